// What the tool sends stays inside the game server's rules: every command is one line of at most 128 bytes,
// texts placed in a command cannot end it or start another, nothing but the login goes out before the
// login, and an over-long warning is reported once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rcon/Wire.h"
#include "support/Fakes.h"
#include "support/PlayerRows.h"

namespace vk {
namespace {

using test::Rig;

constexpr std::string_view kForbidden = "\r\n\x02\x04";

void ExpectOneSafeLine(const std::string& framed) {
    ASSERT_GE(framed.size(), 2u);
    EXPECT_EQ(framed.front(), '\x02');
    EXPECT_EQ(framed.back(), '\n');
    const std::string body = framed.substr(1, framed.size() - 2);
    EXPECT_EQ(body.find_first_of(kForbidden), std::string::npos) << body;
    EXPECT_LE(framed.size() - 1, wire::kMaxLineBytes) << framed;
}

TEST(WireCommands, TextsAreCleanedAndFittedIntoOneLine) {
    struct Case {
        const char* what;
        std::string command;
        std::string expected;  // empty: only the line rules are checked
        bool shortened;
    };
    bool s1 = false, s2 = false, s3 = false, s4 = false, s5 = false;
    const std::string longText(200, 'm');
    const std::vector<Case> cases{
        {"chat", wire::PlayerChatCommand("9", "No tanks", &s1),
         " bf2cc sendplayerchat 9 '\xA7"
         "3No tanks'",
         false},
        {"chat with a line break and a kick",
         wire::PlayerChatCommand("9", "Bye\n\x02  kick  9 'x'\r\x04", &s2),
         " bf2cc sendplayerchat 9 '\xA7"
         "3Bye  kick  9 x'",
         false},
        {"kick with quotes", wire::KickCommand("12", "it's \"you\"", &s3), "  kick  12 'its \"you\"'", false},
        {"say all with quotes", wire::SayAllCommand("say \"hi\" it's", &s4),
         " exec game.sayAll \"say hi it's\"", false},
        {"long chat", wire::PlayerChatCommand("63", longText, &s5), "", true},
        {"long kick", wire::KickCommand("63", longText), "", true},
        {"long say all", wire::SayAllCommand("Visit http://" + longText + " for more info..."), "", true},
    };
    const bool flags[] = {s1, s2, s3, s4, s5};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string framed = wire::FrameCommand(c.command);
        ExpectOneSafeLine(framed);
        if (!c.expected.empty()) {
            EXPECT_EQ(c.command, c.expected);
        }
        if (c.shortened) {
            EXPECT_EQ(framed.size() - 1, wire::kMaxLineBytes);
        }
        if (i < std::size(flags)) {
            EXPECT_EQ(flags[i], c.shortened);
        }
    }
}

TEST(LinkSafety, NothingButTheLoginGoesOutBeforeTheLogin) {
    Rig rig;
    rig.Edit([&](Settings& s) {
        s.server = "127.0.0.1";
        s.port = "4711";
    });
    rig.controller.StartUp();
    // The announcer runs from start-up: its tick between the connection and the login sends nothing.
    rig.clock.Advance(115000);
    rig.controller.Connect();
    rig.rcon.Accept();
    rig.clock.Advance(5000);
    EXPECT_GE(rig.clock.TickCount(Task::Announcer), 1);
    EXPECT_TRUE(rig.TakeWritten().empty());
    rig.rcon.Receive("### Digest seed: abcdefghijklmnop\n");
    rig.clock.Advance(1000);
    const auto login = rig.TakeWritten();
    ASSERT_EQ(login.size(), 2u);
    EXPECT_EQ(login[0].rfind("\x02login ", 0), 0u);
    EXPECT_EQ(login[1], "\x02 bf2cc setadminname Veltrask\n");
    // A refused login ends it: still nothing else.
    rig.rcon.Receive("Authentication failed.\n");
    rig.clock.Advance(120000);
    EXPECT_TRUE(rig.TakeWritten().empty());
}

struct Offenders {
    Rig rig;
    Offenders(const std::string& annonce, int players) {
        rig.Edit([&](Settings& s) {
            s.conquest = s.tank = s.autokick = true;
            s.annonce = annonce;
        });
        rig.ConnectAndLogIn();
        rig.clock.Advance(2000 - rig.clock.Now() % 2000);  // the next poll
        rig.TakeWritten();
        std::vector<test::PlayerRow> rows;
        for (int id = 0; id < players; ++id)
            rows.push_back(
                test::PlayerRow(std::to_string(id), "Player" + std::to_string(id)).Vehicle("as_tank"));
        rig.rcon.Receive(test::ServerInfoRow().Mode("gpm_cq").Reply());
        rig.rcon.Receive(test::PlayerListReply(rows));
    }
    // The vehicle scan's next ticks (one every 5 ms), and what they sent.
    std::vector<std::string> Scan(int ticks) {
        rig.clock.Advance(5 * ticks);
        return rig.TakeWritten();
    }
};

TEST(LinkSafety, ALongWarningGoesOutShortenedAndIsReportedOnceAfterTheScan) {
    const std::string annonce(200, 'w');
    Offenders o(annonce, 10);
    const std::vector<std::string> sent = o.Scan(10);
    ASSERT_EQ(sent.size(), 20u);  // a warning and a kick for each of ten players
    for (const std::string& line : sent)
        ExpectOneSafeLine(line);
    ASSERT_EQ(o.rig.view.errors.size(), 1u);
    EXPECT_NE(o.rig.view.errors[0].find("shortened"), std::string::npos);
    // The stored message stays as the operator wrote it.
    EXPECT_EQ(o.rig.controller.LiveSettings().annonce.str(), annonce);
    // Another long message is reported again, once.
    o.rig.Edit([&](Settings& s) { s.annonce = std::string(150, 'v'); });
    o.rig.rcon.Receive(test::PlayerListReply({test::PlayerRow("5", "Late").Vehicle("as_tank")}));
    EXPECT_EQ(o.Scan(2).size(), 2u);
    EXPECT_EQ(o.rig.view.errors.size(), 2u);
}

TEST(LinkSafety, AMessageWithALineBreakSendsOneChatAndOneKickPerOffender) {
    Offenders o("Leave the tank\n  kick  9 'x'", 2);
    const std::vector<std::string> sent = o.Scan(3);
    ASSERT_EQ(sent.size(), 4u);
    for (const std::string& line : sent)
        ExpectOneSafeLine(line);
    EXPECT_EQ(sent[0],
              "\x02 bf2cc sendplayerchat 0 '\xA7"
              "3Leave the tank  kick  9 x'\n");
    EXPECT_EQ(sent[1], "\x02  kick  0 'Leave the tank  kick  9 x'\n");
    EXPECT_TRUE(o.rig.view.errors.empty());
    // Each warning is one journal line naming the player, the vehicle, the mode and the kick.
    ASSERT_EQ(o.rig.view.journal.size() -
                  std::count_if(o.rig.view.journal.begin(), o.rig.view.journal.end(),
                                [](const std::string& l) { return l.rfind("connection: ", 0) == 0; }),
              2u);
    EXPECT_NE(std::find(o.rig.view.journal.begin(), o.rig.view.journal.end(),
                        "enforcement: warned player 1 (Player1) for as_tank in gpm_cq, kicked"),
              o.rig.view.journal.end());
}

}  // namespace
}  // namespace vk
