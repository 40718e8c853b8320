// Tests of what the bans leave behind: their journal lines (ban_added, ban_lifted, ban_expired, ban_kick and
// a rehearsal's would_kick), the webhook's posts of them in both formats, and the bans' metrics, absent
// until the bans feed them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "journal/BanRecords.h"
#include "journal/JournalRecord.h"
#include "observe/StatusBoard.h"
#include "observe/Webhook.h"
#include "support/VirtualClock.h"

namespace vk {
namespace {

using nlohmann::json;

// 2027-01-01 20:00:00 UTC.
constexpr std::int64_t kNow = 1798833600;

// Builds the one ban the journal and webhook tests share. No minutes leaves until empty, which
// makes the ban permanent; 90 minutes gives kNow + 5400, so 21:30 UTC. The lift's time and author
// are set whatever the event, so an event that named the lifter by mistake would show "cli:root"
// where "alice" is expected.
Ban SampleBan(std::optional<int> minutes) {
    Ban ban;
    ban.id = 4;
    ban.profile = "70000001";
    // Stored as a Windows-1252 byte, while the journal line and the posts are expected in UTF-8:
    // the single byte E9 has to come out as the pair C3 A9.
    ban.reason = "\xE9lan's cheating";  // Windows-1252
    ban.by = "alice";
    ban.since = kNow;
    // The minutes are widened before the multiplication, so the product is computed in 64 bits.
    if (minutes) ban.until = kNow + std::int64_t{*minutes} * 60;
    ban.lifted = kNow + 30;
    ban.liftedBy = "cli:root";
    return ban;
}

// Compares whole lines as text, so the order of the members is fixed as well as their values. An
// empty name or player leaves its member out entirely, and a ban without an end is written as
// "permanent" instead of a time.
TEST(BanRecords, EachEventIsOneJournalLineWithTheBansMembers) {
    const std::string head = "{\"time\":\"2027-01-01T20:00:05.250Z\",\"event\":";
    const std::string reason = "\"reason\":\"\xC3\xA9lan's cheating\"";
    struct Row {
        BanEvent event;
        std::optional<int> minutes;
        const char* name;
        const char* player;
        std::string line;
    };
    // The Lifted row expects "cli:root" under "by", while the others expect "alice": in a lift's
    // line that member names who lifted the ban, not who issued it.
    const std::vector<Row> rows{
        {BanEvent::Added, 90, "Vex", "",
         head + "\"ban_added\",\"name\":\"Vex\",\"profile\":\"70000001\"," + reason +
             ",\"by\":\"alice\",\"until\":\"2027-01-01T21:30:00.000Z\"}"},
        {BanEvent::Added, std::nullopt, "", "",
         head + "\"ban_added\",\"profile\":\"70000001\"," + reason +
             ",\"by\":\"alice\",\"until\":\"permanent\"}"},
        {BanEvent::Lifted, 90, "Vex", "",
         head + "\"ban_lifted\",\"name\":\"Vex\",\"profile\":\"70000001\"," + reason +
             ",\"by\":\"cli:root\",\"until\":\"2027-01-01T21:30:00.000Z\"}"},
        {BanEvent::Expired, 90, "", "",
         head + "\"ban_expired\",\"profile\":\"70000001\"," + reason +
             ",\"by\":\"alice\",\"until\":\"2027-01-01T21:30:00.000Z\"}"},
        {BanEvent::Kick, std::nullopt, "Vex", "3",
         head + "\"ban_kick\",\"player\":\"3\",\"name\":\"Vex\",\"profile\":\"70000001\"," + reason +
             ",\"by\":\"alice\",\"until\":\"permanent\"}"},
        {BanEvent::WouldKick, std::nullopt, "Vex", "3",
         head + "\"would_kick\",\"player\":\"3\",\"name\":\"Vex\",\"profile\":\"70000001\"," + reason +
             ",\"by\":\"alice\",\"until\":\"permanent\"}"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        // 5250 ms after kNow, to show that the milliseconds reach the line: 20:00:05.250Z.
        const std::string line =
            BanJournalLine(r.event, SampleBan(r.minutes), kNow * 1000 + 5250, r.name, r.player);
        EXPECT_EQ(line, r.line);
        // Read back as the journal's readers do.
        const auto back = ParseJournalLine(line);
        // Stops here on a line that can't be parsed, since the next check dereferences the result.
        ASSERT_TRUE(back);
        // BanRecordOf takes no time, so the expected record gets the line's time by hand before
        // the two are compared. This ties the text from BanJournalLine to the record from
        // BanRecordOf: a member added to one and not to the other fails here.
        EXPECT_EQ(*back, [&] {
            JournalRecord record = BanRecordOf(r.event, SampleBan(r.minutes), r.name, r.player);
            record.time = "2027-01-01T20:00:05.250Z";
            return record;
        }());
    }
}

// The reason is set on the ban directly, without the check of a request, as a ban read from
// storage could carry it. DEL has to be escaped too, although JSON itself demands that just for
// characters below 0x20.
TEST(BanRecords, AControlCharacterInAReasonReadBackIsEscapedInTheLine) {
    Ban ban = SampleBan(std::nullopt);
    ban.reason = "a\x1b[2Jb\x7f";
    const std::string line = BanJournalLine(BanEvent::Added, ban, kNow * 1000);
    EXPECT_NE(line.find("\"reason\":\"a\\u001b[2Jb\\u007f\""), std::string::npos) << line;
}

// Answers inside Post itself: the body is stored, then done reports status 200 before the call
// returns. A test can therefore read bodies as soon as the clock has moved, and no post stays open
// or is reported as failed.
class RecordingPoster : public WebhookPoster {
  public:
    void Post(const std::string&, const std::vector<WebhookHeader>&, const std::string& body,
              Done done) override {
        // Stored before done runs, so whatever the callback sets off already finds this body
        // recorded.
        bodies.push_back(body);
        done(200, std::nullopt);
    }
    std::vector<std::string> bodies;
};

// A webhook wired to a virtual clock and the recording poster. Members are initialised in the
// order of their declaration, and the webhook's arguments use the clock and the poster, so both
// must stay declared above it. A lambda also captures this, so a Hook must stay where it was built
// and not be copied or moved.
struct Hook {
    using LineOf = std::function<std::optional<std::string>(const Event&, std::int64_t)>;
    test::VirtualClock clock;
    RecordingPoster poster;
    Webhook hook;
    // fromEvents: the events it is handed become the journal's lines (else only posted records are).
    explicit Hook(const std::string& format, bool fromEvents = false)
        : hook({clock,
                poster,
                [this] { return kNow * 1000 + clock.Now(); },
                [](std::string_view, std::string_view) { return std::string("mac"); },
                [](const std::string&) {},
                [](std::int64_t) {},
                fromEvents ? LineOf(JournalLineOf)
                           : LineOf([](const Event&, std::int64_t) { return std::optional<std::string>(); }),
                {}}) {
        // Switches the webhook on with the format under test. A test that wants it off configures
        // it again with an empty configuration.
        hook.Configure({"https://hooks.example.org/h", "k", format});
    }
    // Goes the way of a finished journal line: the event is turned into text first, stamped with
    // kNow plus the virtual clock, and the webhook gets that text instead of the event.
    void Post(BanEvent event, const Ban& ban, const char* name, const char* player = "") {
        hook.PostRecord(BanJournalLine(event, ban, kNow * 1000 + clock.Now(), name, player));
    }
    // Runs the clock to the next post, at most 10 s.
    void UntilPost() {
        const auto n = poster.bodies.size();
        // Steps by one millisecond and stops at the tick that posts, so a test needn't know the
        // webhook's delay. What was handed over before the call can then be looked for in the
        // newest body.
        for (int i = 0; i < 10000 && poster.bodies.size() == n; ++i)
            clock.Advance(1);
        // Fails when the 10 s pass without a post.
        ASSERT_GT(poster.bodies.size(), n);
    }
};

// Both records are handed over before the clock moves, so they're expected together in one body,
// in the order they came.
TEST(BanRecords, TheWebhookPostsThemInTheJsonFormatWithTheirSeq) {
    Hook h("json");
    h.Post(BanEvent::Added, SampleBan(90), "Vex");
    h.Post(BanEvent::Kick, SampleBan(90), "Vex", "3");
    h.UntilPost();
    const json body = json::parse(h.poster.bodies.back());
    ASSERT_EQ(body["events"].size(), 2u);
    const json& added = body["events"][0];
    EXPECT_EQ(added["event"], "ban_added");
    EXPECT_EQ(added["profile"], "70000001");
    EXPECT_EQ(added["name"], "Vex");
    EXPECT_EQ(added["reason"], "\xC3\xA9lan's cheating");
    EXPECT_EQ(added["until"], "2027-01-01T21:30:00.000Z");
    EXPECT_EQ(added["by"], "alice");
    // The numbering starts at 1 for a new webhook and goes on within the body: the kick that
    // follows gets 2.
    EXPECT_EQ(added["seq"], 1);
    EXPECT_EQ(body["events"][1]["event"], "ban_kick");
    EXPECT_EQ(body["events"][1]["player"], "3");
    EXPECT_EQ(body["events"][1]["seq"], 2);
}

// Five records make one content, a line for each. The rows cover the wordings: a timed ban gives
// its end to the minute, a permanent one reads "for good", the lift and the expiry name no end,
// and a lift without a name keeps just the profile in brackets.
TEST(BanRecords, TheWebhookPostsThemInTheDiscordFormatAsReadableLines) {
    Hook h("discord");
    h.Post(BanEvent::Added, SampleBan(90), "Vex");
    h.Post(BanEvent::Lifted, SampleBan(std::nullopt), "");
    h.Post(BanEvent::Expired, SampleBan(90), "Vex");
    h.Post(BanEvent::Kick, SampleBan(std::nullopt), "Vex", "3");
    h.Post(BanEvent::WouldKick, SampleBan(90), "Vex", "3");
    h.UntilPost();
    EXPECT_EQ(
        json::parse(h.poster.bodies.back())["content"],
        "alice banned Vex (profile 70000001) until 2027-01-01 21:30 UTC: \xC3\xA9lan's cheating\n"
        "cli:root lifted the ban of (profile 70000001): \xC3\xA9lan's cheating\n"
        "the ban of Vex (profile 70000001) ran out: \xC3\xA9lan's cheating\n"
        "Vex (profile 70000001) kicked as banned for good: \xC3\xA9lan's cheating\n"
        "Vex (profile 70000001) would have been kicked as banned until 2027-01-01 21:30 UTC: \xC3\xA9lan's "
        "cheating (rehearsal)");
}

TEST(BanRecords, TheBansThisProcessIssuedAndLiftedArePostedFromItsEvents) {
    // With true, events become lines through JournalLineOf; without it they yield no line, and the
    // two calls below would post nothing.
    Hook h("json", true);
    h.hook.OnEvent(ev::BanAdded{4, "70000001", "Vex", "\xE9lan's cheating", kNow + 5400, "alice"});
    // No end and no name: the first is expected as "permanent". The last argument is the lifter,
    // who appears under "by".
    h.hook.OnEvent(ev::BanLifted{4, "70000001", "", "\xE9lan's cheating", std::nullopt, "bob"});
    h.UntilPost();
    const json events = json::parse(h.poster.bodies.back())["events"];
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["event"], "ban_added");
    EXPECT_EQ(events[0]["name"], "Vex");
    EXPECT_EQ(events[0]["by"], "alice");
    EXPECT_EQ(events[0]["reason"], "\xC3\xA9lan's cheating");
    EXPECT_EQ(events[0]["until"], "2027-01-01T21:30:00.000Z");
    EXPECT_EQ(events[1]["event"], "ban_lifted");
    EXPECT_EQ(events[1]["by"], "bob");
    EXPECT_EQ(events[1]["until"], "permanent");
}

TEST(BanRecords, AWebhookThatIsOffPostsNone) {
    Hook h("json");
    // Replaces the configuration set by the constructor, before the record is handed over.
    h.hook.Configure({});
    h.Post(BanEvent::Added, SampleBan(90), "Vex");
    // As long as UntilPost would wait at most.
    h.clock.Advance(10000);
    EXPECT_TRUE(h.poster.bodies.empty());
    // Nothing may be queued either; otherwise the record could still go out once the webhook is
    // configured again.
    EXPECT_EQ(h.hook.Waiting(), 0u);
}

TEST(BanRecords, TheBansMetricsAppearOnceFed) {
    test::VirtualClock clock;
    // Two readings of the same clock: the plain one, and one moved to kNow in epoch milliseconds.
    // The lambdas hold the clock by reference, so it's declared first and outlives them.
    LiveState live{[&clock] { return clock.Now(); }, [&clock] { return kNow * 1000 + clock.Now(); }};
    StatusBoard board(live, clock);
    // The prefix matches both metric names, so neither the gauge nor the counter may show up yet,
    // not even as a 0.
    EXPECT_EQ(board.Metrics().body.find("veltrask_ban"), std::string::npos);
    // Fed by the events of the bans: the number in force, and each ban kick sent (a rehearsal's is none).
    board.OnEvent(ev::BansInForce{2});
    ev::BanKicked kicked;
    kicked.offence.playerId = "3";
    board.OnEvent(kicked);
    board.OnEvent(kicked);
    // The same event a third time, now as a rehearsal: three events arrive, yet the counter must
    // read 2.
    kicked.rehearsal = true;
    board.OnEvent(kicked);
    const std::string body = board.Metrics().body;
    EXPECT_NE(body.find("# TYPE veltrask_bans_active gauge\nveltrask_bans_active 2\n"), std::string::npos)
        << body;
    EXPECT_NE(body.find("# TYPE veltrask_ban_kicks_total counter\nveltrask_ban_kicks_total 2\n"),
              std::string::npos)
        << body;
    // A gauge takes the latest number, so it falls from 2 to 1 when a ban ends.
    board.OnEvent(ev::BansInForce{1});
    EXPECT_NE(board.Metrics().body.find("veltrask_bans_active 1\n"), std::string::npos);
}

}  // namespace
}  // namespace vk
