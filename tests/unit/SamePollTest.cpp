// Each player list is judged with the server information of its own poll: at a change of game mode the
// first list of the new mode is judged under the new mode, by the vehicle scan, the commander rule and the
// graduated rules alike, even when the list comes in several pieces; and a round's end comes with the list
// that goes into its stats file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/Fakes.h"
#include "support/PlayerRows.h"

namespace vk {
namespace {

using test::PlayerListReply;
using test::PlayerRow;
using test::Rig;
using test::ServerInfoRow;

// Tanks and the commander post are forbidden in gpm_cq and allowed in gpm_ti; both modes are on.
struct Polled {
    Rig rig;
    explicit Polled(const std::function<void(Settings&)>& options = nullptr) {
        rig.folder.Write("lang/EN.TXT", test::TestLanguageText());
        rig.controller.StartUp();
        test::EditSettings(rig.controller, [&](Settings& s) {
            s.conquest = s.ti = s.tank = s.commandant = s.autokick = true;
            s.annonce = "Out";
            if (options) options(s);
        });
        rig.ConnectAndLogIn();
        Poll("gpm_cq", {PlayerRow("5", "Walker")});
        rig.clock.Advance(1000);
        rig.TakeWritten();
    }
    // The next poll's replies, the list in as many pieces as given; then 20 ms for the scan and the
    // queue, well before the reply watch's next tick.
    void Poll(const std::string& mode, const std::vector<PlayerRow>& rows, std::size_t pieces = 1,
              const std::string& state = "1") {
        const auto polls = rig.clock.TickCount(Task::Poller);
        while (rig.clock.TickCount(Task::Poller) == polls)
            rig.clock.Advance(1);
        rig.TakeWritten();
        rig.rcon.Receive(ServerInfoRow().Mode(mode).State(state).Reply());
        // The pieces end at row ends, as the socket hands rows on (it joins a row cut between two reads).
        const std::string list = PlayerListReply(rows);
        std::vector<std::string> cut(pieces);
        std::size_t row = 0;
        for (std::size_t at = 0; at < list.size();) {
            const std::size_t end = std::min(list.find('\r', at), list.size() - 1) + 1;
            cut[std::min(row++ * pieces / rows.size(), pieces - 1)] += list.substr(at, end - at);
            at = end;
        }
        for (const std::string& piece : cut) {
            rig.rcon.Receive(piece);
            rig.clock.Advance(7);  // the scan and the queue run between the pieces
        }
        rig.clock.Advance(20);
    }
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        for (const std::string& line : rig.TakeWritten()) {
            if (line.find("sendplayerchat") != std::string::npos || line.find("kick") != std::string::npos)
                out.push_back(line);
        }
        return out;
    }
};

const std::vector<PlayerRow> kOffenders{PlayerRow("3", "Tanker").Vehicle("as_tank"),
                                        PlayerRow("7", "Boss").Commander("1")};

TEST(SamePoll, TheFirstListOfANewModeIsJudgedUnderThatMode) {
    struct Case {
        const char* name;
        std::function<void(Settings&)> options;
        std::size_t pieces;
    };
    const std::vector<Case> cases{
        {"specified scan, whole list", nullptr, 1},
        {"specified scan, list in three pieces", nullptr, 3},
        {"graduated rules", [](Settings& s) { s.warnings = 2; }, 1},
        {"graduated rules, list in three pieces", [](Settings& s) { s.warnings = 2; }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Polled p(c.options);
        p.Poll("gpm_ti", kOffenders, c.pieces);
        EXPECT_EQ(p.Sent(), std::vector<std::string>{});
        EXPECT_TRUE(p.rig.view.EventsOf<ev::Warned>().empty());
        // Back in gpm_cq: the same rows are offences again, at once.
        p.Poll("gpm_cq", kOffenders, c.pieces);
        EXPECT_FALSE(p.Sent().empty());
        const auto warned = p.rig.view.EventsOf<ev::Warned>();
        ASSERT_EQ(warned.size(), 2u);
        for (const ev::Warned& w : warned)
            EXPECT_EQ(w.offence.mode, "gpm_cq");
    }
}

// The stats step sees the round's end together with the rows of the free camera that go into the file.
TEST(SamePoll, TheRoundsEndComesWithItsList) {
    Polled p;
    p.Poll("gpm_cq",
           {PlayerRow("5", "Walker").Vehicle("MultiPlayerFreeCamera"),
            PlayerRow("6", "Runner").Vehicle("MultiPlayerFreeCamera")},
           3, "2");
    const auto written = p.rig.view.EventsOf<ev::StatsWritten>();
    ASSERT_EQ(written.size(), 1u);
    const std::string& file = p.rig.files.files.at(written[0].file);
    EXPECT_NE(file.find("Walker"), std::string::npos) << file;
    EXPECT_NE(file.find("Runner"), std::string::npos) << file;
}

}  // namespace
}  // namespace vk
