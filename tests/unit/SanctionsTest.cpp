// The sanctioning step alone: the command lines it writes for each rule set's request, which of them count
// as a warning or a kick (the events), the one report of the commands the connection dropped, and an
// operator's own commands.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "autokick/Sanctions.h"
#include "core/Overloaded.h"
#include "rcon/Wire.h"
#include "support/Fakes.h"
#include "support/PartsRig.h"

namespace vk {
namespace {

using Lines = std::vector<std::string>;

// A connection whose answers are scripted command by command (Sent once the script is used up); every
// attempt is kept, as the bytes the connection would write.
class ScriptedCommands : public CommandSink {
  public:
    SendResult SendCommand(std::string_view commandText) override {
        attempts.push_back(wire::FrameCommand(commandText));
        if (script.empty()) return SendResult::Sent;
        const SendResult result = script.front();
        script.pop_front();
        return result;
    }
    std::deque<SendResult> script;
    Lines attempts;
};

std::string Warning(const std::string& id, const std::string& text) {
    return "\x02 bf2cc sendplayerchat " + id + " '\xA7" + "3" + text + "'\n";
}
std::string Kick(const std::string& id, const std::string& reason) {
    return "\x02  kick  " + id + " '" + reason + "'\n";
}

// Each event as one line of text: its kind, the player, the kick flag and the step.
Lines Described(const std::vector<Event>& events) {
    Lines out;
    const auto step = [](int s, int of) { return " " + std::to_string(s) + "/" + std::to_string(of); };
    for (const Event& event : events) {
        out.push_back(std::visit(
            Overloaded{
                [&](const ev::Warned& e) {
                    return "Warned " + e.offence.playerId + (e.kicked ? " kicked" : "") + step(e.step, e.of);
                },
                [&](const ev::Kicked& e) { return "Kicked " + e.offence.playerId + step(e.step, e.of); },
                [&](const ev::WouldWarn& e) {
                    return "WouldWarn " + e.offence.playerId + (e.kicked ? " kicked" : "") +
                           step(e.step, e.of);
                },
                [&](const ev::WouldKick& e) {
                    return "WouldKick " + e.offence.playerId + step(e.step, e.of);
                },
                [](const ev::OperatorAction& e) { return "OperatorAction " + e.event + " " + e.playerId; },
                [](const auto&) { return std::string("other"); },
            },
            event));
    }
    return out;
}

Sanction For(const std::string& id, const std::string& name, bool kick, int step = 1, int of = 1) {
    Sanction s;
    s.offence.playerId = id;
    s.offence.name = name;
    s.offence.category = "tank";
    s.warning = "No tanks" + (of > 1 ? " (" + std::to_string(step) + "/" + std::to_string(of) + ")" : "");
    s.kick = kick;
    s.reason = "No tanks";
    s.step = step;
    s.of = of;
    return s;
}

struct Rig {
    ScriptedCommands commands;
    test::RecordingNotices notices;
    test::EventLog events;
    Sanctions sanctions{commands, notices, events};
};

TEST(Sanctions, WhatCountsOfAWarningAndAKick) {
    const SendResult sent = SendResult::Sent, off = SendResult::NotConnected, early = SendResult::NotLoggedIn;
    struct Case {
        const char* name;
        Sanction sanction;
        Counting counting;
        std::deque<SendResult> script;
        Lines events;
        Lines reports;
    };
    const std::vector<Case> cases{
        {"warning alone", For("3", "Anna", false), Counting::EachCommand, {}, {"Warned 3 1/1"}, {}},
        {"warning then kick",
         For("3", "Anna", true),
         Counting::EachCommand,
         {},
         {"Warned 3 kicked 1/1", "Kicked 3 1/1"},
         {}},
        {"the ladder's last step",
         For("3", "Anna", true, 3, 3),
         Counting::WarningFirst,
         {},
         {"Warned 3 kicked 3/3", "Kicked 3 3/3"},
         {}},
        {"kick dropped",
         For("3", "Anna", true),
         Counting::EachCommand,
         {sent, early},
         {"Warned 3 1/1"},
         {"kick of player 3 (Anna) not sent: not logged in"}},
        {"warning dropped, each command counts",
         For("3", "Anna", true),
         Counting::EachCommand,
         {off, sent},
         {"Kicked 3 1/1"},
         {"warning for player 3 (Anna) not sent: not connected"}},
        {"warning dropped, nothing counts without it",
         For("3", "Anna", true, 2, 2),
         Counting::WarningFirst,
         {off, sent},
         {},
         {"warning for player 3 (Anna) not sent: not connected"}},
        {"both dropped",
         For("3", "Anna", true),
         Counting::EachCommand,
         {off, off},
         {},
         {"warning and kick for player 3 (Anna) not sent: not connected"}},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.commands.script = c.script;
        {
            const Sanctions::Scan scan(rig.sanctions);
            const Sanctions::Outcome outcome = rig.sanctions.WarnThenKick(c.sanction, c.counting);
            EXPECT_EQ(outcome.warned, !c.events.empty() && c.events.front().starts_with("Warned")) << c.name;
            EXPECT_TRUE(rig.notices.later.empty()) << c.name << ": reported before the scan ended";
        }
        Lines wanted{Warning("3", c.sanction.warning)};
        if (c.sanction.kick) wanted.push_back(Kick("3", "No tanks"));
        EXPECT_EQ(rig.commands.attempts, wanted) << c.name;
        EXPECT_EQ(Described(rig.events.events), c.events) << c.name;
        EXPECT_EQ(rig.notices.later, c.reports) << c.name;
    }
}

TEST(Sanctions, OneReportPerScanNamingEveryDroppedCommandWithTheFirstReason) {
    Rig rig;
    rig.commands.script = {SendResult::Sent, SendResult::NotLoggedIn, SendResult::NotConnected};
    {
        const Sanctions::Scan outer(rig.sanctions);
        rig.sanctions.WarnThenKick(For("3", "Anna", true), Counting::EachCommand);
        {
            // A scan inside another (a warning given inside the vehicle scan) reports nothing of its own.
            const Sanctions::Scan inner(rig.sanctions);
            rig.sanctions.WarnThenKick(For("4", "Bert", false), Counting::EachCommand);
        }
        EXPECT_TRUE(rig.notices.later.empty());
        rig.sanctions.KickAgain(For("5", "Carl", true, 2, 2));
    }
    EXPECT_EQ(rig.notices.later,
              Lines{"kick of player 3 (Anna), warning for player 4 (Bert) not sent: not logged in"});
    EXPECT_EQ(rig.commands.attempts, (Lines{Warning("3", "No tanks"), Kick("3", "No tanks"),
                                            Warning("4", "No tanks"), Kick("5", "No tanks")}));
    // The repeated kick alone: its event carries the step it repeats.
    EXPECT_EQ(Described(rig.events.events), (Lines{"Warned 3 1/1", "Kicked 5 2/2"}));
    // The next scan starts with nothing to report.
    rig.commands.script = {SendResult::NotConnected};
    {
        const Sanctions::Scan scan(rig.sanctions);
        EXPECT_FALSE(rig.sanctions.KickAgain(For("6", "Dora", true)));
    }
    EXPECT_EQ(rig.notices.later.back(), "kick of player 6 (Dora) not sent: not connected");
}

TEST(Sanctions, RehearsalSendsNothingAndRaisesWhatWouldHaveGoneOut) {
    Rig rig;
    rig.sanctions.Rehearse(For("3", "Anna", false, 1, 2));
    rig.sanctions.Rehearse(For("3", "Anna", true, 2, 2));
    EXPECT_TRUE(rig.commands.attempts.empty());
    EXPECT_EQ(Described(rig.events.events),
              (Lines{"WouldWarn 3 1/2", "WouldWarn 3 kicked 2/2", "WouldKick 3 2/2"}));
}

TEST(Sanctions, AWarningTooLongForOneLineIsReportedOncePerText) {
    Rig rig;
    Sanction longOne = For("3", "Anna", false);
    longOne.warning = std::string(wire::kMaxLineBytes, 'x');
    rig.sanctions.WarnThenKick(longOne, Counting::EachCommand);
    rig.sanctions.WarnThenKick(longOne, Counting::EachCommand);
    ASSERT_EQ(rig.notices.later.size(), 1u);
    EXPECT_NE(rig.notices.later[0].find("sent shortened"), std::string::npos);
    ASSERT_EQ(rig.commands.attempts.size(), 2u);
    EXPECT_EQ(rig.commands.attempts[0].size(), wire::kMaxLineBytes + 1);
    longOne.warning += "y";
    rig.sanctions.WarnThenKick(longOne, Counting::EachCommand);
    EXPECT_EQ(rig.notices.later.size(), 2u);
}

TEST(Sanctions, AnOperatorsCommandIsHisActionOnceTheGameServerHasIt) {
    struct Case {
        const char* name;
        OperatorOrder order;
        SendResult result;
        std::string line;
    };
    const std::vector<Case> cases{
        {"message", {OperatorOrder::Kind::Message, "7", "hello"}, SendResult::Sent, Warning("7", "hello")},
        {"warning",
         {OperatorOrder::Kind::Warning, "7", "No tanks"},
         SendResult::Sent,
         Warning("7", "No tanks")},
        {"kick, quote dropped",
         {OperatorOrder::Kind::Kick, "7", "it's over"},
         SendResult::Sent,
         Kick("7", "its over")},
        {"kick not sent", {OperatorOrder::Kind::Kick, "7", "bye"}, SendResult::NotLoggedIn, Kick("7", "bye")},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.commands.script = {c.result};
        EXPECT_EQ(rig.sanctions.ForOperator(c.order, {"manual", "mo", "", "7", "Gus", c.order.text}),
                  c.result)
            << c.name;
        EXPECT_EQ(rig.commands.attempts, Lines{c.line}) << c.name;
        EXPECT_EQ(Described(rig.events.events),
                  c.result == SendResult::Sent ? Lines{"OperatorAction manual 7"} : Lines{})
            << c.name;
        // What became of it goes back to the operator, not into a report.
        EXPECT_TRUE(rig.notices.later.empty()) << c.name;
    }
}

}  // namespace
}  // namespace vk
