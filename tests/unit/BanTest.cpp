// Tests of a ban's rules: who may issue which ban and lift which, the faults of a request by member, the
// ban's text, and its command lines made safe and cut to one line of the game server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bans/Ban.h"
#include "rcon/Wire.h"
#include "settings/Settings.h"

namespace vk {
namespace {

// 2027-01-01 20:00:00 UTC.
constexpr std::int64_t kNow = 1798833600;

// The names matter as much as the roles: an issued ban keeps the issuer's name in by, and a
// moderator's right to lift is tested against it.
const BanIssuer kAdmin{BanRole::Admin, "alice"};
const BanIssuer kModerator{BanRole::Moderator, "mo"};
const BanIssuer kViewer{BanRole::Viewer, "vi"};

// Empty minutes ask for a permanent ban. The AI flag and the key hash keep their defaults, and a
// test that needs them sets them on the result.
BanRequest Request(std::string profile, std::optional<int> minutes, std::string reason = "team killing") {
    BanRequest r;
    r.profile = std::move(profile);
    r.minutes = minutes;
    r.reason = std::move(reason);
    return r;
}

// Reduces the faults to their member names in the order they were reported, so a comparison with a
// list also checks that order.
std::vector<std::string> Members(const std::vector<BanFault>& faults) {
    std::vector<std::string> members;
    for (const BanFault& f : faults)
        members.push_back(f.member);
    return members;
}

TEST(Ban, RequestsAreRefusedByTheMemberAtFault) {
    Settings settings;  // moderator_ban_minutes 1440
    struct Row {
        const char* what;
        BanRequest request;
        BanIssuer issuer;
        std::vector<std::string> faults;
    };
    // The profile number itself is valid here. The flag alone puts the fault on the profile, while
    // the bots' key hash below is reported under its own member.
    BanRequest ai = Request("81234567", 60);
    ai.aiPlayer = true;
    BanRequest botKey = Request("81234567", 60);
    botKey.keyHash = "Bot - No Hash";
    BanRequest withKey = Request("81234567", 60);
    withKey.keyHash = "4f2a9c01d3b5e7f8a9c0b1d2e3f4a5b6";
    // Limits are tried from both sides: 5256000 minutes pass and 5256001 don't, 200 characters
    // pass and 201 don't, and a moderator gets 1440 but not 1441. 0 minutes is a fault, not a
    // permanent ban. A permanent ban counts as beyond a moderator's limit. The last row shows that
    // the check goes on after the first fault and reports profile, minutes and reason in that
    // order.
    const std::vector<Row> rows{
        {"an admin's timed ban", Request("81234567", 60), kAdmin, {}},
        {"an admin's permanent ban", Request("81234567", std::nullopt), kAdmin, {}},
        {"the longest timed ban", Request("81234567", 5256000), kAdmin, {}},
        {"the shortest ban", Request("81234567", 1), kAdmin, {}},
        {"a ban with the key hash", withKey, kAdmin, {}},
        {"profile 0", Request("0", 60), kAdmin, {"profile"}},
        {"profile 000", Request("000", 60), kAdmin, {"profile"}},
        {"a profile with a letter", Request("8123x", 60), kAdmin, {"profile"}},
        {"a signed profile", Request("-5", 60), kAdmin, {"profile"}},
        {"an empty profile", Request("", 60), kAdmin, {"profile"}},
        {"an AI player", ai, kAdmin, {"profile"}},
        {"the bots' key hash", botKey, kAdmin, {"key_hash"}},
        {"0 minutes", Request("81234567", 0), kAdmin, {"minutes"}},
        {"beyond 10 years", Request("81234567", 5256001), kAdmin, {"minutes"}},
        {"an empty reason", Request("81234567", 60, ""), kAdmin, {"reason"}},
        {"200 characters", Request("81234567", 60, std::string(200, 'r')), kAdmin, {}},
        {"201 characters", Request("81234567", 60, std::string(201, 'r')), kAdmin, {"reason"}},
        {"a line feed", Request("81234567", 60, "one\ntwo"), kAdmin, {"reason"}},
        {"an escape", Request("81234567", 60, "red \x1b[31m"), kAdmin, {"reason"}},
        {"a tab", Request("81234567", 60, "a\tb"), kAdmin, {"reason"}},
        {"DEL", Request("81234567", 60, "a\x7f"), kAdmin, {"reason"}},
        {"an undefined Windows-1252 byte", Request("81234567", 60, "a\x9d"), kAdmin, {"reason"}},
        {"accents and quotes are text", Request("81234567", 60, "\xE9lan's \"camping\""), kAdmin, {}},
        {"a moderator within his limit", Request("81234567", 1440), kModerator, {}},
        {"a moderator beyond his limit", Request("81234567", 1441), kModerator, {"minutes"}},
        {"a moderator's permanent ban", Request("81234567", std::nullopt), kModerator, {"minutes"}},
        {"a viewer", Request("81234567", 60), kViewer, {"role"}},
        {"everything wrong", Request("0", 0, ""), kAdmin, {"profile", "minutes", "reason"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::vector<BanFault> faults = CheckBanRequest(r.request, r.issuer, settings);
        // An empty list means the request is accepted. The comparison is exact, so an additional
        // fault fails the row as much as a missing one.
        EXPECT_EQ(Members(faults), r.faults);
        for (const BanFault& f : faults)
            EXPECT_FALSE(f.reason.empty());
    }
}

// With the setting at 30, a moderator's 30 minutes pass and 31 are refused, so the limit is
// inclusive and isn't fixed at the default of 1440.
TEST(Ban, TheModeratorsLimitIsTheSetting) {
    Settings settings;
    settings.moderator_ban_minutes = 30;
    EXPECT_TRUE(CheckBanRequest(Request("81234567", 30), kModerator, settings).empty());
    EXPECT_EQ(Members(CheckBanRequest(Request("81234567", 31), kModerator, settings)),
              std::vector<std::string>{"minutes"});
    // The admin's limit is the ten years alone.
    EXPECT_TRUE(CheckBanRequest(Request("81234567", 100000), kAdmin, settings).empty());
}

// The end itself is outside the ban: with 90 minutes it's active up to kNow + 5399 and no longer
// at kNow + 5400. Code that looks for expired bans has to use the same edge.
TEST(Ban, IssuedBansEndToTheSecondAndAreActiveUntilThenOrUntilLifted) {
    const Ban timed = IssueBan(Request("81234567", 90), kAdmin, kNow);
    EXPECT_EQ(timed.profile, "81234567");
    EXPECT_EQ(timed.by, "alice");
    EXPECT_EQ(timed.since, kNow);
    ASSERT_TRUE(timed.until);
    EXPECT_EQ(*timed.until, kNow + 90 * 60);
    EXPECT_TRUE(timed.ActiveAt(kNow));
    EXPECT_TRUE(timed.ActiveAt(kNow + 90 * 60 - 1));
    EXPECT_FALSE(timed.ActiveAt(kNow + 90 * 60));

    const Ban permanent = IssueBan(Request("81234567", std::nullopt), kAdmin, kNow);
    EXPECT_TRUE(permanent.Permanent());
    // Twenty years on, twice the longest timed ban. The LL suffix keeps the multiplication in 64
    // bits.
    EXPECT_TRUE(permanent.ActiveAt(kNow + 20LL * 365 * 86400));

    // The result is a ban of its own with the lift written into it. The lift counts from its own
    // second on, so the ban is already inactive at kNow + 5, though it has no end.
    const Ban lifted = LiftBan(permanent, kAdmin, kNow + 5);
    EXPECT_EQ(lifted.lifted, kNow + 5);
    EXPECT_EQ(lifted.liftedBy, "alice");
    EXPECT_FALSE(lifted.ActiveAt(kNow + 5));
}

// An admin may lift a ban whoever issued it, while a moderator needs his own name on it.
TEST(Ban, AnAdminLiftsAnyBanAModeratorHisOwn) {
    const Ban bansByMo = IssueBan(Request("81234567", 60), kModerator, kNow);
    const Ban bansByAlice = IssueBan(Request("81234567", 60), kAdmin, kNow);
    // Issued with the admin role but under the name "auto", which is neither moderator's name, so
    // a moderator can't lift it.
    const Ban automatic = IssueBan(Request("81234567", 60), BanIssuer{BanRole::Admin, "auto"}, kNow);
    struct Row {
        const char* what;
        Ban ban;
        BanIssuer issuer;
        std::int64_t at;
        LiftVerdict verdict;
    };
    // The moderator "max" is refused the ban of "mo": sharing the role isn't enough. An expired or
    // lifted ban answers Ended even to an admin, who may otherwise lift any. The 60-minute ban is
    // tried at kNow + 3600, its very end, which already counts as expired.
    const std::vector<Row> rows{
        {"a moderator, his own", bansByMo, kModerator, kNow, LiftVerdict::Allowed},
        {"a moderator, an admin's", bansByAlice, kModerator, kNow, LiftVerdict::Forbidden},
        {"a moderator, the escalation's", automatic, kModerator, kNow, LiftVerdict::Forbidden},
        {"another moderator", bansByMo, BanIssuer{BanRole::Moderator, "max"}, kNow, LiftVerdict::Forbidden},
        {"an admin, a moderator's", bansByMo, kAdmin, kNow, LiftVerdict::Allowed},
        {"an admin, the escalation's", automatic, kAdmin, kNow, LiftVerdict::Allowed},
        {"a viewer", bansByMo, kViewer, kNow, LiftVerdict::Forbidden},
        {"an expired ban", bansByAlice, kAdmin, kNow + 3600, LiftVerdict::Ended},
        {"a lifted ban", LiftBan(bansByAlice, kAdmin, kNow), kAdmin, kNow, LiftVerdict::Ended},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(CheckLift(r.ban, r.issuer, r.at), r.verdict);
    }
}

TEST(Ban, TheTextNamesTheEndInUtcToTheMinute) {
    struct Row {
        std::int64_t since;
        std::optional<int> minutes;
        const char* text;
    };
    // The second start is kNow less 72030 seconds. Its ban ends at 00:00:30, which would still
    // show 00:00 if rounded down but never 00:01. The permanent ban has no date, and its text goes
    // straight to the reason.
    const std::vector<Row> rows{
        {kNow, 90, "Banned until 2027-01-01 21:30 UTC: camping"},
        // 2026-12-31 23:59:30 plus one minute: the next year, the seconds cut away.
        {1798761570, 1, "Banned until 2027-01-01 00:00 UTC: camping"},
        // Over a leap day: 2028-02-28 20:00 plus one day.
        {1835380800, 1440, "Banned until 2028-02-29 20:00 UTC: camping"},
        {kNow, std::nullopt, "Banned: camping"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(BanText(IssueBan(Request("81234567", r.minutes, "camping"), kAdmin, r.since)), r.text);
    }
}

TEST(Ban, TheCommandLinesCarryTheTextWithoutQuotesHashesOrControlCharacters) {
    // A reason read back from a shared registry file is made safe again, whoever wrote it.
    Ban ban = IssueBan(Request("81234567", 90, "x"), kAdmin, kNow);
    // Written after IssueBan, so no check of a request has seen it. The unwanted characters are
    // dropped and not replaced by spaces: "it's #1", the control bytes and " camper" join up as
    // "its 1 camper". A quote left in would end the quoted argument early, and a line feed would
    // end the command.
    ban.reason = "it's #1\r\n\x02\x04\x1b\x7f\x81 camper";
    // Starts as true, so the checks for false prove that the builder writes the flag even when
    // nothing was cut.
    bool shortened = true;
    // The expected text is split after the byte A7 because a hex escape takes in all hex digits
    // that follow, and would swallow the 3 and the "Ba" of "Banned".
    EXPECT_EQ(wire::FrameCommand(wire::PlayerChatCommand("7", BanCommandText(ban), &shortened)),
              "\x02 bf2cc sendplayerchat 7 '\xA7"
              "3Banned until 2027-01-01 21:30 UTC: its 1 camper'\n");
    EXPECT_FALSE(shortened);
    EXPECT_EQ(wire::FrameCommand(wire::KickCommand("7", BanCommandText(ban), &shortened)),
              "\x02  kick  7 'Banned until 2027-01-01 21:30 UTC: its 1 camper'\n");
    EXPECT_FALSE(shortened);
    ban.until.reset();
    // Compared without FrameCommand, so the leading 0x02 and the line end are missing here.
    // Without an end the text is just "Banned: " and the reason.
    EXPECT_EQ(wire::KickCommand("12", BanCommandText(ban)), "  kick  12 'Banned: its 1 camper'");
}

// Half of the 200 characters are quotes, which are dropped, so 100 letters remain. With player 3,
// the part up to the reason takes 47 bytes and the closing quote one, which leaves 80 of the 128
// bytes: 80 letters stay and 20 are cut.
TEST(Ban, ALongReasonFullOfQuotesIsCutSoTheWholeLineFitsOneCommandLine) {
    std::string reason;
    while (reason.size() < 200)
        reason += "o'";
    Ban ban = IssueBan(Request("81234567", 90, reason), kAdmin, kNow);
    // A longer id takes room from the reason: with "63" one letter fewer fits, and the line keeps
    // the same total length.
    for (const std::string& id : {std::string("3"), std::string("63")}) {
        SCOPED_TRACE(id);
        bool shortened = false;
        const std::string kick = wire::FrameCommand(wire::KickCommand(id, BanCommandText(ban), &shortened));
        EXPECT_TRUE(shortened);
        // 0x02 and the command: 128 bytes, then the line end.
        EXPECT_EQ(kick.size(), wire::kMaxLineBytes + 1);
        const std::string head = "\x02  kick  " + id + " 'Banned until 2027-01-01 21:30 UTC: ";
        // Stops the test if the head differs, since the next line cuts the reason out by the
        // head's length.
        ASSERT_EQ(kick.substr(0, head.size()), head);
        // The 2 stands for the closing quote and the line end, neither of which belongs to the
        // reason.
        const std::string cut = kick.substr(head.size(), kick.size() - head.size() - 2);
        EXPECT_EQ(cut, std::string(cut.size(), 'o'));
        // The closing quote has to survive the cut, so the builder must shorten the text inside
        // the quotes and not the finished line.
        EXPECT_EQ(kick.substr(kick.size() - 2), "'\n");

        const std::string warning =
            wire::FrameCommand(wire::PlayerChatCommand(id, BanCommandText(ban), &shortened));
        EXPECT_TRUE(shortened);
        EXPECT_EQ(warning.size(), wire::kMaxLineBytes + 1);
        // Looks for the second quote and expects it right before the line end. No quote from the
        // reason may therefore stand between the opening one and the closing one.
        EXPECT_EQ(warning.find('\'', warning.find('\'') + 1), warning.size() - 2);
    }
}

// Either sign is enough: a 1 in column 7 or the bots' key hash in column 42, both counted from 0.
TEST(Ban, TheRowsOfAiPlayersAreKnownByTheirColumnOrTheirKeyHash) {
    std::vector<std::string> columns(46, "0");
    columns[42] = "4f2a";
    // Holds the columns by reference, so each call joins them as they are at that moment, with
    // tabs between them and none in front.
    const auto row = [&columns] {
        std::string text;
        for (std::size_t i = 0; i < columns.size(); ++i)
            text += (i ? "\t" : "") + columns[i];
        return text;
    };
    const std::string human = row();
    columns[7] = "1";
    const std::string aiColumn = row();
    // Set back to 0, so the third row can be recognised by its key hash alone.
    columns[7] = "0";
    columns[42] = "Bot - No Hash";
    const std::string botHash = row();
    // The index given to IsAiRow follows this order: 0 is the human, 1 the flagged column and 2
    // the bots' hash.
    const ev::PlayerListReceived list({human, aiColumn, botHash});
    EXPECT_FALSE(IsAiRow(list, 0));
    EXPECT_TRUE(IsAiRow(list, 1));
    EXPECT_TRUE(IsAiRow(list, 2));
}

}  // namespace
}  // namespace vk
