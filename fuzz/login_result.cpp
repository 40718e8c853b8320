// Fuzz target: the whole controller on a virtual clock, connected to a fake game server whose bytes, cut
// into reads, are the input; the reads go through the reply assembler as the socket adapter hands them on,
// 100 ms apart, so the seed watch and the login result checks run between them as they would. Properties:
// every line written is a sendable command line and nothing is written while the connection is not open; a
// login line is "login" and 32 lowercase hex digits, never the seed or the password, sent at most once per
// seed line received, and followed by the admin name; polling starts only after a login was sent and a line
// holding the success text came back; the failure box shows at most once per failure line received; no error
// reaches the general error report but a commander column that is not a number.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/Chunks.h"
#include "common/CommandLines.h"
#include "common/Property.h"
#include "core/Text.h"
#include "rcon/ReplyAssembler.h"
#include "rcon/Wire.h"
#include "support/Fakes.h"

namespace vk::fuzz {
namespace {

// How many lines of the stream hold the text, compared without regard to case; a line as the receive buffer
// gets it: cut at every line break and after every 0x04, which ends a reply and so a chunk.
std::size_t LinesHolding(std::string_view stream, std::string_view text) {
    std::size_t count = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= stream.size(); ++i) {
        if (i < stream.size() && stream[i] != '\r' && stream[i] != '\n' && stream[i] != '\x04') continue;
        if (ContainsNoCase(stream.substr(start, i - start), text)) ++count;
        start = i + 1;
    }
    return count;
}

bool IsLoginLine(std::string_view line) {
    constexpr std::string_view kPrefix = "\x02login ";
    if (line.size() != kPrefix.size() + 32 + 1 || line.substr(0, kPrefix.size()) != kPrefix) return false;
    const std::string_view digest = line.substr(kPrefix.size(), 32);
    return digest.find_first_not_of("0123456789abcdef") == std::string_view::npos && line.back() == '\n';
}

}  // namespace
}  // namespace vk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vk;
    using namespace vk::fuzz;
    const ChunkedInput input = CutIntoChunks(data, size);
    test::Rig rig;
    rig.Edit([](Settings& settings) {
        settings.server = "127.0.0.1";
        settings.port = "4711";
        settings.rcon = "secret";
    });
    rig.StartUp();
    rig.controller.Connect();
    rig.rcon.Accept();

    // The socket adapter hands bytes on through the reply assembler and gives up a held tail after 250 ms
    // without more bytes; the reads here come 100 ms apart.
    ReplyAssembler assembler;
    // A closed connection receives nothing more (the tool closes one that has not logged in within 15 s).
    const auto open = [&] { return rig.rcon.state == RconSocket::State::Open; };
    for (std::string_view read : input.chunks) {
        if (!open()) break;
        for (const std::string& chunk : assembler.Push(read))
            rig.rcon.Receive(chunk);
        rig.clock.Advance(100);
    }
    if (open() && assembler.HasTail()) rig.rcon.Receive(assembler.TakeTail());
    rig.clock.Advance(2000);

    const std::vector<std::string>& written = rig.rcon.written;
    Require(rig.rcon.writesWhileNotOpen == 0, "nothing is written while the connection is not open");
    std::size_t logins = 0;
    for (std::size_t i = 0; i < written.size(); ++i) {
        CheckSendableCommandLine(written[i]);
        if (written[i].rfind("\x02login", 0) != 0) continue;
        Require(IsLoginLine(written[i]), "a login line is the word login and an MD5 digest", written[i]);
        Require(written[i].find(rig.controller.LiveSettings().rcon) == std::string::npos,
                "the password never goes out");
        Require(i + 1 < written.size() && written[i + 1] == wire::FrameCommand(wire::SetAdminNameCommand()),
                "the admin name follows the login");
        ++logins;
    }
    Require(logins <= LinesHolding(input.payload, wire::kSeedMarker), "one login at most per seed line",
            input.payload);
    if (rig.clock.IsRunning(Task::Poller)) {
        Require(logins > 0 && LinesHolding(input.payload, wire::kLoginOk) > 0,
                "polling starts only after a login accepted by the server", input.payload);
    }
    Require(rig.view.messages.size() <= LinesHolding(input.payload, wire::kLoginFailed),
            "the failure box shows at most once per failure line",
            std::to_string(rig.view.messages.size()) + " boxes for " + std::string(input.payload));
    Require(rig.view.messages.empty() || logins > 0, "no failure box before a login was sent");
    for (const std::string& error : rig.view.errors) {
        // Besides a commander column that is no number, only the end of a connection that did not log in
        // within 15 s, or that fell silent for 10 s once logged in (long inputs take that long), and a
        // round's stats kept for want of an FTP host (the rig has none) are reported.
        const bool lost =
            error == "The game server did not complete the login within 15 s of the connection" ||
            error == "The game server has not answered for 10 s";
        const bool kept = error.rfind("no FTP host configured: stats kept in stats-", 0) == 0;
        Require(lost || kept || error.find("is not a valid integer value") != std::string::npos,
                "only a commander column that is no number, a lost connection or kept stats reach the error "
                "report",
                error);
    }
    return 0;
}
