// The audit view of the journal (its filter, its pages over a journal of thousands of records, the CSV
// that defuses formulas), the forwarded client address, and what a login with a right password answers:
// the second factor asked, taken once under the lock, and the enrol-only session of require_2fa.
#include <gtest/gtest.h>

#include "console/Audit.h"
#include "console/Forwarded.h"
#include "console/Passwords.h"
#include "console/SecondFactor.h"
#include "support/TempFolder.h"

namespace vk {
namespace {

// A journal of n records, seq 1..n, newest first on reading; every third a kick by ada or bob.
class FakeJournal {
  public:
    // Seqs divisible by 3 are kicks: the odd ones by ada (3, 9, 15), the even ones by bob (6, 12,
    // 18). The player's id is the seq itself, and only 300 has another name.
    explicit FakeJournal(int n) {
        for (int seq = 1; seq <= n; ++seq) {
            nlohmann::json r = {{"event", "poll"}};
            if (seq % 3 == 0)
                r = {{"event", "manual_kick"},
                     {"by", seq % 2 ? "ada" : "bob"},
                     {"player", std::to_string(seq)},
                     {"name", seq == 300 ? "Tank Driver" : "Walker"}};
            records_.push_back({seq, r});
        }
    }
    // Answers as the journal's reader: at most limit records, newest first, with before itself
    // left out, so the seq of a page's last record starts the next page without repeating it.
    std::vector<JournalEntry> operator()(std::size_t limit, std::optional<std::int64_t> before) {
        ++reads;
        std::vector<JournalEntry> out;
        for (auto it = records_.rbegin(); it != records_.rend() && out.size() < limit; ++it)
            if (!before || it->seq < *before) out.push_back(*it);
        return out;
    }
    // The tests pass the journal by std::ref so that this count is kept here and not in a copy.
    int reads = 0;

  private:
    std::vector<JournalEntry> records_;
};

std::vector<std::int64_t> Seqs(const AuditPage& page) {
    std::vector<std::int64_t> seqs;
    for (const auto& e : page.records)
        seqs.push_back(e.seq);
    return seqs;
}

TEST(ConsoleAudit, FiltersByAccountPlayerAndActionNewestFirstAPageAtATime) {
    FakeJournal journal(3000);
    const auto read = [&](const std::string& query) {
        std::string error;
        const auto filter = AuditFilter::FromQuery(query, &error);
        EXPECT_TRUE(filter.has_value()) << query << ": " << error;
        return ReadAudit(*filter, std::ref(journal));
    };
    // 3000 is bob's, so ada's newest is 2997 and hers follow six apart. next is the seq of the
    // page's last record, and before=2985 goes on with 2979.
    auto page = read("by=ada&limit=3");
    EXPECT_EQ(Seqs(page), (std::vector<std::int64_t>{2997, 2991, 2985}));
    EXPECT_EQ(page.next, 2985);
    EXPECT_EQ(Seqs(read("by=ada&limit=2&before=2985")), (std::vector<std::int64_t>{2979, 2973}));
    EXPECT_EQ(Seqs(read("player=tank%20DRIVER")), std::vector<std::int64_t>{300})
        << "part of a name, any case";
    EXPECT_EQ(Seqs(read("player=600&action=manual_kick")), std::vector<std::int64_t>{600})
        << "the player's id";
    EXPECT_TRUE(read("action=poll").records.empty()) << "not an operator action";
    EXPECT_TRUE(read("by=eve").records.empty());

    // The last page of all of bob's kicks ends the listing; a filter nothing matches reads a bounded part.
    page = read("by=bob&before=20");
    // Below 6 bob has no kick and the journal ends, so there is no next.
    EXPECT_EQ(Seqs(page), (std::vector<std::int64_t>{18, 12, 6}));
    EXPECT_FALSE(page.next.has_value());
    FakeJournal big(50000);
    std::string error;
    page = ReadAudit(*AuditFilter::FromQuery("by=nobody", &error), std::ref(big));
    EXPECT_TRUE(page.records.empty());
    // Nothing matched, so next comes from the scan: counting down from 50000, the last of
    // kMaxScanned records has this seq, and the next page starts right below it.
    EXPECT_EQ(page.next, 50000 - static_cast<std::int64_t>(AuditPage::kMaxScanned) + 1) << "where to go on";
    EXPECT_LE(big.reads, 41);

    for (const char* bad : {"limit=0", "limit=1001", "limit=x", "before=-1", "before=1e3"}) {
        // Emptied before each query, so that an earlier message cannot pass for this one's.
        error.clear();
        EXPECT_FALSE(AuditFilter::FromQuery(bad, &error).has_value()) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(ConsoleAudit, TheConsolesOwnRecordsCountAndTheCsvDefusesFormulas) {
    // A kick counts only when by names who did it; the failed-login record has no such member and
    // counts by its event.
    EXPECT_TRUE(IsAuditRecord({{"event", "console_logins_failed"}, {"count", 3}}));
    EXPECT_TRUE(IsAuditRecord({{"event", "kick"}, {"by", "ada"}}));
    EXPECT_FALSE(IsAuditRecord({{"event", "kick"}}));

    const std::vector<JournalEntry> records = {
        {7,
         {{"time", "2027-01-01T19:00:00.000Z"},
          {"event", "manual_kick"},
          {"by", "ada"},
          {"player", "3"},
          {"name", "=HYPERLINK(\"http://x\",\"y\")"},
          {"text", "camping, again"}}},
        {6, {{"event", "console_logins_failed"}, {"count", 12}, {"addresses", {"127.0.0.2", "::1"}}}},
        {5, {{"event", "settings_changed"}, {"by", "bob"}, {"members", {"strikes", "tank"}}}},
    };
    const std::string csv = AuditCsv(records);
    // Missing members leave empty cells and lists are joined with spaces. The name gets an
    // apostrophe before its = so that a spreadsheet takes it as text, then the usual CSV quoting
    // with its own quotes doubled; the text is quoted for its comma.
    EXPECT_EQ(csv,
              "seq,time,event,by,address,player,name,text,members,count\r\n"
              "7,2027-01-01T19:00:00.000Z,manual_kick,ada,,3,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\","
              "\"camping, again\",,\r\n"
              "6,,console_logins_failed,,127.0.0.2 ::1,,,,,12\r\n"
              "5,,settings_changed,bob,,,,,strikes tank,\r\n");
    // Only a leading sign matters: a=b stays as it is, and a line break inside needs quotes but no
    // apostrophe.
    const struct {
        const char* name;
        const char* cell;
    } cells[] = {{"+1", "'+1"},   {"-2", "'-2"},  {"@SUM(A1)", "'@SUM(A1)"},
                 {"\tx", "'\tx"}, {"a=b", "a=b"}, {"line\nbreak", "\"line\nbreak\""}};
    for (const auto& c : cells) {
        const std::string line = AuditCsv({{1, {{"event", "manual_warn"}, {"by", "ada"}, {"name", c.name}}}});
        EXPECT_NE(line.find(",," + std::string(c.cell) + ",,,\r\n"), std::string::npos) << line;
    }
}

// When the last entry is no bare address, be it one with a port or nothing after the comma, the
// answer is none and not the entry before it.
TEST(ConsoleForwarded, OnlyTheLastEntryAndOnlyAnAddress) {
    const struct {
        const char* header;
        std::optional<std::string> address;
    } cases[] = {
        {"203.0.113.7", "203.0.113.7"},
        {"10.0.0.1, 203.0.113.7", "203.0.113.7"},
        {"203.0.113.7 ,  2001:db8::1 ", "2001:db8::1"},
        {"::ffff:255.255.255.255", "::ffff:255.255.255.255"},
        {"203.0.113.7, <script>alert(1)</script>", std::nullopt},
        {"203.0.113.7,", std::nullopt},
        {"", std::nullopt},
        {"example.org", std::nullopt},
        {"1.2.3.4:80", std::nullopt},
        {"0000:0000:0000:0000:0000:0000:0000:0000:0000", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LastForwardedAddress(c.header), c.address) << c.header;
    EXPECT_FALSE(LastForwardedAddress(std::string(60000, '1')).has_value());
}

TEST(ConsoleRequire2fa, TheRoleAtOrAboveMustEnrolAndReachesOnlyEnrolment) {
    EXPECT_EQ(ParseRequire2fa("none"), std::nullopt);
    EXPECT_EQ(ParseRequire2fa("moderator"), Role::Moderator);
    // An unknown word throws instead of reading as none, so a misspelt setting cannot quietly drop
    // the requirement.
    EXPECT_THROW(ParseRequire2fa("root"), std::invalid_argument);
    EXPECT_THROW(ParseRequire2fa(""), std::invalid_argument);
    Account viewer(Role::Viewer, "h"), moderator(Role::Moderator, "h"), admin(Role::Admin, "h");
    EXPECT_FALSE(MustEnrol(admin, std::nullopt));
    EXPECT_TRUE(MustEnrol(admin, Role::Moderator));
    EXPECT_TRUE(MustEnrol(moderator, Role::Moderator));
    EXPECT_FALSE(MustEnrol(viewer, Role::Moderator));
    admin.totp.on = true;
    admin.totp.secret = "AA";
    EXPECT_FALSE(MustEnrol(admin, Role::Viewer));
    for (const char* open : {"/", "/index.html", "/console.js", "/api/session", "/api/logout",
                             "/api/account/2fa", "/api/account/2fa/confirm"})
        EXPECT_TRUE(EnrolOnlyMayReach(open)) << open;
    // Paths are matched whole, not by prefix: /api/account/2fa/confirm is open while
    // /api/account/2fa/x and the bare trailing slash are not.
    for (const char* closed : {"/api/state", "/api/events", "/api/account/2fa/", "/api/account/2fa/x",
                               "/api/sessions", "/api/password", "/api", "/api/audit.csv"})
        EXPECT_FALSE(EnrolOnlyMayReach(closed)) << closed;
}

TEST(ConsoleLoginDecision, ARightPasswordAsksForTheCodeAndTakesItOnce) {
    constexpr std::int64_t kNow = 1'800'000'010;
    test::TempFolder folder;
    AccountFile file(folder.Path() / "console-users.json");
    Account ada(Role::Admin, "h");
    BeginEnrolment(ada, "ada", "Veltrask", RandomHex);
    const auto secret = Base32Decode(ada.totp.pendingSecret).value();
    // Confirmed 300 seconds earlier, ten steps of thirty seconds, so the code for kNow belongs to
    // a later step than the one enrolment used.
    const auto codes =
        ConfirmEnrolment(ada, TotpCode(secret, TotpStep(kNow - 300)), kNow - 300, RandomHex).value();
    ada.sessionEpoch = 4;
    file.Write({{"ada", ada}, {"bob", {Role::Moderator, "h"}}});

    auto d = DecideAfterPassword(file, "ada", std::nullopt, kNow, std::nullopt);
    EXPECT_EQ(d.step, LoginStep::CodeWanted);
    const std::string code = TotpCode(secret, TotpStep(kNow));
    d = DecideAfterPassword(file, "ada", code, kNow, std::nullopt);
    EXPECT_EQ(d.step, LoginStep::Session);
    EXPECT_EQ(d.verdict, CodeVerdict::Accepted);
    EXPECT_EQ(d.role, Role::Admin);
    EXPECT_EQ(d.epoch, 4u);
    // kNow + 1 is still in the same step, 11 seconds into it instead of 10, so the code still fits
    // the time and is refused for having been used.
    EXPECT_EQ(DecideAfterPassword(file, "ada", code, kNow + 1, std::nullopt).step, LoginStep::Refused)
        << "the same code again in its step";
    EXPECT_EQ(DecideAfterPassword(file, "ada", "000000", kNow, std::nullopt).step, LoginStep::Refused);
    // A recovery code works although the current step's code is spent, and it costs its hash in
    // the file.
    d = DecideAfterPassword(file, "ada", codes[2], kNow + 1, std::nullopt);
    EXPECT_EQ(d.verdict, CodeVerdict::RecoveryCodeUsed);
    EXPECT_EQ(file.Read().at("ada").totp.recoveryHashes.size(), kRecoveryCodeCount - 1)
        << "spent in the file";

    // bob has no second factor: he gets a full session with no requirement or with one above his
    // role, and an enrol-only one once it reaches moderators.
    EXPECT_EQ(DecideAfterPassword(file, "bob", std::nullopt, kNow, std::nullopt).step, LoginStep::Session);
    EXPECT_EQ(DecideAfterPassword(file, "bob", std::nullopt, kNow, Role::Admin).step, LoginStep::Session);
    EXPECT_EQ(DecideAfterPassword(file, "bob", std::nullopt, kNow, Role::Moderator).step,
              LoginStep::EnrolOnlySession);
    // An account that is not in the file is refused, even with a code.
    EXPECT_EQ(DecideAfterPassword(file, "gone", "123456", kNow, std::nullopt).step, LoginStep::Refused);
}

}  // namespace
}  // namespace vk
