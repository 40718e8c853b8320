// The enforcement driven through the controller on the virtual clock: a rig logged in with one message and
// the tank and commander rules of conquest, fed one poll's replies as socket chunks at a time.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/Fakes.h"
#include "support/PlayerRows.h"

namespace vk::test {

// The warning and kick lines among the lines written.
inline std::vector<std::string> EnforcementLines(const std::vector<std::string>& written) {
    std::vector<std::string> out;
    for (const std::string& line : written) {
        if (line.find("sendplayerchat") != std::string::npos || line.find("kick ") != std::string::npos)
            out.push_back(line);
    }
    return out;
}

class EnforcementRig {
  public:
    // `options` adds to the settings; `beforeLogIn` sees the rig once they are in place.
    EnforcementRig(const std::string& message, const std::function<void(Settings&)>& options,
                   const std::function<void(Rig&)>& beforeLogIn = {}) {
        rig.LoadTestLanguage();
        rig.Edit([&](Settings& s) {
            s.annonce = message;
            s.conquest = true;
            s.tank = true;
            s.commandant = true;
            s.autokick = true;
            options(s);
        });
        if (beforeLogIn) beforeLogIn(rig);
        rig.ConnectAndLogIn();
        // The first poll of the connection and its server information (no list is judged yet).
        rig.clock.Advance(2000);
        rig.rcon.Receive(ServerInfoRow().Reply());
        rig.TakeWritten();
    }

    // One poll's two replies, then two seconds to the next: the warning and kick lines sent meanwhile.
    std::vector<std::string> Run(const std::vector<PlayerRow>& rows,
                                 const ServerInfoRow& info = ServerInfoRow()) {
        rig.rcon.Receive(info.Reply());
        rig.rcon.Receive(PlayerListReply(rows));
        std::vector<std::string> sent = EnforcementLines(rig.TakeWritten());
        rig.clock.Advance(2000);
        const std::vector<std::string> later = EnforcementLines(rig.TakeWritten());
        sent.insert(sent.end(), later.begin(), later.end());
        return sent;
    }

    Rig rig;
};

}  // namespace vk::test
