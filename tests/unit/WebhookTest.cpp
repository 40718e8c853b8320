// The webhook on a virtual clock with a recording HTTP client: which events it posts and with which
// members, the json format's signature and the discord format's split, the coalescing (one post every 2 s
// at most), the retries (2 s doubling to 5 min; a 429's Retry-After), the bound on waiting events, and the
// checks of its stored members.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "journal/JournalRecord.h"
#include "observe/Webhook.h"
#include "support/VirtualClock.h"

namespace vk {
namespace {

using nlohmann::json;

constexpr std::int64_t kEpochMs = 1'700'000'000'000;  // the wall clock when the virtual one reads 0

// Stands in for HMAC-SHA256: any change of key or message changes it.
std::string FakeHmac(std::string_view key, std::string_view message) {
    return "mac" + std::to_string(std::hash<std::string>{}(std::string(key) + '\0' + std::string(message)));
}

// The journal's line of an event, as the programs hand it to the webhook.
std::optional<std::string> JournalLine(const Event& event, std::int64_t unixMs) {
    auto record = RecordOf(event);
    if (record) record->time = IsoTimeOf(unixMs);
    return record ? std::optional<std::string>(ToJsonLine(*record)) : std::nullopt;
}

struct SentPost {
    std::int64_t at = 0;
    std::string url;
    std::vector<WebhookHeader> headers;
    std::string body;
    WebhookPoster::Done done;

    std::optional<std::string> Header(const std::string& name) const {
        for (const auto& h : headers)
            if (h.name == name) return h.value;
        return std::nullopt;
    }
    json Body() const { return json::parse(body); }
    std::vector<std::int64_t> Seqs() const {
        std::vector<std::int64_t> out;
        const json parsed = Body();
        for (const auto& e : parsed["events"])
            out.push_back(e["seq"].get<std::int64_t>());
        return out;
    }
};

// Records every post with the time it was made; the test answers them.
class RecordingPoster : public WebhookPoster {
  public:
    explicit RecordingPoster(const test::VirtualClock& clock) : clock_(clock) {}
    void Post(const std::string& url, const std::vector<WebhookHeader>& headers, const std::string& body,
              Done done) override {
        posts.push_back({clock_.Now(), url, headers, body, std::move(done)});
    }
    std::vector<SentPost> posts;

  private:
    const test::VirtualClock& clock_;
};

ev::Offence Offence(std::string id, std::string name = "Kestrel") {
    return {std::move(id), std::move(name), "1234", "tank", "usa_tnk_m1a2", "gpm_cq", "Verdun"};
}

struct Hooked {
    test::VirtualClock clock;
    RecordingPoster poster{clock};
    std::vector<std::string> reports;
    std::int64_t dropped = 0;
    // The live settings whose webhook members the hook follows.
    Settings settings;
    Webhook hook{{clock, poster, [this] { return kEpochMs + clock.Now(); }, FakeHmac,
                  [this](const std::string& text) { reports.push_back(text); },
                  [this](std::int64_t n) { dropped += n; }, JournalLine,
                  [this] { return WebhookMembers(settings); }}};

    // The live state the hook reads the connection from.
    LiveState live{[this] { return clock.Now(); }, [this] { return kEpochMs + clock.Now(); }};

    explicit Hooked(WebhookConfig config = {"https://hooks.example.org/h", "s3cret", "json"}) {
        hook.Configure(config);
        hook.ConnectionFrom(live);
    }
    // An event as the controller hands it on: the live state first.
    void Feed(const Event& event) {
        live.OnEvent(event);
        hook.OnEvent(event);
    }
    void Warn(const std::string& id) { Feed(ev::Warned{Offence(id), false}); }
    // Runs the clock until a post more than there are now is made, at most limitMs.
    void UntilPost(std::int64_t limitMs = 400000) {
        const auto n = poster.posts.size();
        for (std::int64_t i = 0; i < limitMs && poster.posts.size() == n; ++i)
            clock.Advance(1);
        ASSERT_GT(poster.posts.size(), n) << "no post within " << limitMs << " ms";
    }
    void Answer(int status, std::optional<int> retryAfter = std::nullopt) {
        poster.posts.back().done(status, retryAfter);
    }
};

TEST(WebhookMembers, TheAddressAndTheFormatAreCheckedNamingTheMember) {
    struct Row {
        const char* url;
        bool taken;
    };
    const std::vector<Row> urls{
        {"", true},
        {"https://hooks.example.org/path?q=1", true},
        {"HTTPS://hooks.example.org", true},
        {"https://[2001:db8::1]:8443/h", true},
        {"http://127.0.0.1:8080/webhook", true},
        {"http://127.255.3.4/h", true},
        {"http://localhost/h", true},
        {"http://LocalHost:9/h", true},
        {"http://[::1]:8080/h", true},
        {"http://user:pw@127.0.0.1/h", true},
        {"http://hooks.example.org/h", false},
        {"http://128.0.0.1/h", false},
        {"http://127.0.0.1.example.org/h", false},
        {"http://localhost.example.org/h", false},
        {"http://127.0.0.1@evil.example.org/h", false},
        {"http://[::2]/h", false},
        {"http://127.0.0.256/h", false},
        {"ftp://127.0.0.1/h", false},
        {"https://", false},
        {"https:///path", false},
        {"https://hooks.example.org/a b", false},
        {"hooks.example.org", false},
    };
    for (const Row& r : urls) {
        SCOPED_TRACE(r.url);
        const auto fault = CheckWebhookUrl(r.url);
        EXPECT_EQ(!fault, r.taken);
        if (fault) {
            EXPECT_NE(fault->find("'webhook_url'"), std::string::npos);
            if (std::string_view(r.url).size() > 10) {
                EXPECT_EQ(fault->find(r.url), std::string::npos);
            }
        }
    }
    for (const char* taken : {"", "json", "discord"})
        EXPECT_EQ(CheckWebhookFormat(taken), std::nullopt) << taken;
    for (const char* refused : {"JSON", "slack", "json "}) {
        const auto fault = CheckWebhookFormat(refused);
        ASSERT_TRUE(fault) << refused;
        EXPECT_NE(fault->find("'webhook_format'"), std::string::npos);
    }
}

TEST(WebhookMembers, AnInvalidMemberIsReportedOnceAndLeavesTheWebhookOff) {
    struct Row {
        WebhookConfig config;
        const char* member;
    };
    const std::vector<Row> rows{
        {{"http://hooks.example.org/h", "s3cret-value", "json"}, "'webhook_url'"},
        {{"https://hooks.example.org/h", "s3cret-value", "xml"}, "'webhook_format'"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.member);
        Hooked h(r.config);
        ASSERT_EQ(h.reports.size(), 1u);
        EXPECT_NE(h.reports[0].find(r.member), std::string::npos);
        EXPECT_EQ(h.reports[0].find("s3cret-value"), std::string::npos);
        // Said once, at the end of the report.
        const std::string off = "; the webhook is off";
        EXPECT_EQ(h.reports[0].find(off), h.reports[0].size() - off.size()) << h.reports[0];
        EXPECT_FALSE(h.hook.On());
        h.Warn("3");
        h.clock.Advance(10000);
        EXPECT_TRUE(h.poster.posts.empty());
        // Configured again with the same members: no second report.
        h.hook.Configure(r.config);
        EXPECT_EQ(h.reports.size(), 1u);
    }
    // No address: off, and nothing to report.
    Hooked off(WebhookConfig{"", "s3cret-value", ""});
    EXPECT_TRUE(off.reports.empty());
    EXPECT_FALSE(off.hook.On());
    off.Warn("3");
    off.clock.Advance(10000);
    EXPECT_TRUE(off.poster.posts.empty());
}

TEST(WebhookJson, TheEventsOfAMomentGoOutInOneSignedPostWithTheirMembersAndSeq) {
    Hooked h;
    h.clock.Advance(5000);
    h.Feed(ev::Opening{"10.0.0.9:4711"});
    h.Feed(ev::LoggedIn{"10.0.0.9:4711"});
    h.Feed(ev::Polled{});
    // A name in Windows-1252 ("é" is E9), a ladder of three warnings, the kick at its end.
    h.Feed(ev::Warned{Offence("3", "R\xE9mi"), false, 2, 3});
    h.Feed(ev::Warned{Offence("3", "R\xE9mi"), true, 3, 3});
    h.Feed(ev::Kicked{Offence("3", "R\xE9mi"), 3, 3});
    h.Feed(ev::Warned{Offence("4"), false});  // no ladder: no step
    h.Feed(ev::WouldWarn{Offence("5"), false});
    h.Feed(ev::ExemptSighted{Offence("6", "[ADM]Boss")});
    h.Feed(ev::ErrorReported{"something"});
    h.Feed(ev::StatsWritten{"stats_1.txt"});
    h.Feed(ev::UploadFailed{2});
    h.UntilPost();
    ASSERT_EQ(h.poster.posts.size(), 1u);
    const SentPost& p = h.poster.posts[0];
    EXPECT_EQ(p.at, 5001);  // at once: the events of one moment together
    EXPECT_EQ(p.url, "https://hooks.example.org/h");
    const json body = p.Body();
    const std::int64_t seconds = (kEpochMs + 5001) / 1000;
    EXPECT_EQ(body["timestamp"], seconds);
    EXPECT_EQ(p.Header("X-Veltrask-Timestamp"), std::to_string(seconds));
    EXPECT_EQ(p.Header("Content-Type"), "application/json");
    EXPECT_EQ(p.Header("X-Veltrask-Signature"), "sha256=" + FakeHmac("s3cret", p.body));
    EXPECT_EQ(p.body.find("s3cret"), std::string::npos);

    std::vector<std::string> names;
    for (const auto& e : body["events"])
        names.push_back(e["event"]);
    EXPECT_EQ(names, (std::vector<std::string>{"warn", "warn", "kick", "warn", "exempt", "stats_written",
                                               "upload_failed"}));
    EXPECT_EQ(p.Seqs(), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7}));
    const json& first = body["events"][0];
    EXPECT_EQ(first["name"], "R\xC3\xA9mi");
    EXPECT_EQ(first["player"], "3");
    EXPECT_EQ(first["profile"], "1234");
    EXPECT_EQ(first["category"], "tank");
    EXPECT_EQ(first["vehicle"], "usa_tnk_m1a2");
    EXPECT_EQ(first["mode"], "gpm_cq");
    EXPECT_EQ(first["map"], "Verdun");
    EXPECT_EQ(first["server"], "10.0.0.9:4711");
    EXPECT_EQ(first["step"], 2);
    EXPECT_EQ(first["of"], 3);
    EXPECT_EQ(first["time"], IsoTimeOf(kEpochMs + 5000));
    EXPECT_EQ(body["events"][2]["step"], 3);
    EXPECT_FALSE(body["events"][3].contains("step"));
    EXPECT_EQ(body["events"][4]["name"], "[ADM]Boss");
}

TEST(WebhookJson, TheConnectionLostAndBackArePostedOncePerLoss) {
    Hooked h;
    const std::vector<Event> stream{
        ev::Opening{"10.0.0.9:4711"},
        ev::LoggedIn{"10.0.0.9:4711"},  // the first login: no news
        ev::ConnectionFailed{"The game server has not answered for 10 s"},
        ev::Closed{},                                // the end of the same loss
        ev::ConnectionFailed{"Connection refused"},  // an attempt that failed: no news
        ev::Opening{"10.0.0.9:4711"},
        ev::LoggedIn{"10.0.0.9:4711"},  // back
        ev::ClosedByServer{},           // lost again
        ev::LoggedIn{"10.0.0.9:4711"},  // back
        ev::Closed{},                   // the operator disconnects
        ev::LoggedIn{"10.0.0.9:4711"},  // and connects again: no news
    };
    for (const Event& e : stream)
        h.Feed(e);
    h.UntilPost();
    const json events = h.poster.posts[0].Body()["events"];
    ASSERT_EQ(events.size(), 4u) << events.dump();
    EXPECT_EQ(events[0]["event"], "connection_lost");
    EXPECT_EQ(events[0]["text"], "The game server has not answered for 10 s");
    EXPECT_EQ(events[1]["event"], "connection_back");
    EXPECT_EQ(events[2]["event"], "connection_lost");
    EXPECT_EQ(events[3]["event"], "connection_back");
}

TEST(WebhookTiming, AtMostOnePostEveryTwoSecondsHoldingTheEventsOfTheMeantime) {
    Hooked h;
    h.Warn("1");
    h.UntilPost();
    EXPECT_EQ(h.poster.posts[0].at, 1);
    h.Answer(200);
    // Events every 100 ms for 10 s.
    for (int i = 0; i < 100; ++i) {
        h.clock.Advance(100);
        h.Warn(std::to_string(i + 2));
        if (h.poster.posts.back().done) {
            h.Answer(204);
            h.poster.posts.back().done = nullptr;
        }
    }
    h.clock.Advance(3000);
    if (h.poster.posts.back().done) h.Answer(200);
    std::vector<std::int64_t> seqs;
    for (std::size_t i = 0; i < h.poster.posts.size(); ++i) {
        if (i > 0) {
            EXPECT_GE(h.poster.posts[i].at - h.poster.posts[i - 1].at, Webhook::kMinPostIntervalMs);
        }
        for (auto s : h.poster.posts[i].Seqs())
            seqs.push_back(s);
    }
    // 10 s of events: the first post and five or six more, every event once, in order.
    EXPECT_LE(h.poster.posts.size(), 7u);
    std::vector<std::int64_t> expected(101);
    for (int i = 0; i < 101; ++i)
        expected[i] = i + 1;
    EXPECT_EQ(seqs, expected);
}

TEST(WebhookTiming, AFailedPostIsTriedAgainAfterTwoSecondsDoublingToFiveMinutes) {
    Hooked h;
    h.Warn("1");
    h.UntilPost();
    std::vector<std::int64_t> gaps;
    // Errors, and posts that got no answer (status 0), alike.
    for (int i = 0; i < 11; ++i) {
        h.Answer(i % 2 ? 0 : 500);
        const std::int64_t answeredAt = h.clock.Now();
        h.UntilPost();
        gaps.push_back(h.poster.posts.back().at - answeredAt);
    }
    EXPECT_EQ(gaps, (std::vector<std::int64_t>{2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000,
                                               300000, 300000}));
    // Every try repeats the same event; a later event rides along.
    h.Warn("2");
    h.Answer(503);
    h.UntilPost();
    EXPECT_EQ(h.poster.posts.back().Seqs(), (std::vector<std::int64_t>{1, 2}));
    // A success ends the back-off: the next failure waits 2 s again.
    h.Answer(200);
    h.Warn("3");
    h.UntilPost();
    EXPECT_EQ(h.poster.posts.back().Seqs(), (std::vector<std::int64_t>{3}));
    h.Answer(500);
    const std::int64_t failedAt = h.clock.Now();
    h.UntilPost();
    EXPECT_EQ(h.poster.posts.back().at - failedAt, 2000);
}

TEST(WebhookTiming, ATooManyRequestsAnswerWaitsWhatRetryAfterSays) {
    Hooked h;
    h.Warn("1");
    h.UntilPost();
    h.Answer(429, 30);
    std::int64_t answeredAt = h.clock.Now();
    h.Warn("2");
    h.UntilPost();
    EXPECT_EQ(h.poster.posts.back().at - answeredAt, 30000);
    EXPECT_EQ(h.poster.posts.back().Seqs(), (std::vector<std::int64_t>{1, 2}));
    // Without Retry-After: the back-off.
    h.Answer(429);
    answeredAt = h.clock.Now();
    h.UntilPost();
    EXPECT_EQ(h.poster.posts.back().at - answeredAt, 2000);
    // A Retry-After shorter than the 2 s between posts does not shorten them.
    h.Answer(200);
    h.Warn("3");
    h.UntilPost();
    const std::int64_t postedAt = h.poster.posts.back().at;
    h.Answer(429, 1);
    h.UntilPost();
    EXPECT_EQ(h.poster.posts.back().at - postedAt, 2000);
}

TEST(WebhookBound, AtMostAThousandEventsWaitTheOldestDroppedAndReportedOncePerEpisode) {
    Hooked h;
    h.Warn("0");
    h.UntilPost();  // seq 1 under way, not answered yet
    for (int i = 0; i < 1005; ++i)
        h.Warn(std::to_string(i));
    EXPECT_EQ(h.hook.Waiting(), Webhook::kMaxWaiting);
    EXPECT_EQ(h.dropped, 5);
    ASSERT_EQ(h.reports.size(), 1u);
    // The post under way fails and comes back in front: the oldest drops out again, in the same episode.
    h.Answer(500);
    EXPECT_EQ(h.dropped, 6);
    EXPECT_EQ(h.reports.size(), 1u);
    h.UntilPost();
    const auto seqs = h.poster.posts.back().Seqs();
    ASSERT_EQ(seqs.size(), 1000u);
    EXPECT_EQ(seqs.front(), 7);  // 1 to 6 dropped
    EXPECT_EQ(seqs.back(), 1006);
    h.Answer(200);
    EXPECT_EQ(h.hook.Waiting(), 0u);
    // Nothing waits: no post.
    const auto posts = h.poster.posts.size();
    h.clock.Advance(10000);
    EXPECT_EQ(h.poster.posts.size(), posts);
    // The queue drained: the next overflow is a new episode, reported again.
    h.Warn("x");
    h.UntilPost();
    for (int i = 0; i < 1001; ++i)
        h.Warn(std::to_string(i));
    EXPECT_EQ(h.dropped, 7);
    EXPECT_EQ(h.reports.size(), 2u);
}

TEST(WebhookDiscord, ReadableLinesOfAtMostTwoThousandCharactersAndNoSignature) {
    Hooked h(WebhookConfig{"https://discord.example.org/api/webhooks/1/x", "s3cret", "discord"});
    h.Feed(ev::LoggedIn{"10.0.0.9:4711"});
    // Names of 40 characters, each "é" two bytes in UTF-8: the limit counts characters.
    const std::string name(40, '\xE9');
    for (int i = 0; i < 60; ++i)
        h.Feed(ev::Warned{Offence(std::to_string(i), name), false});
    std::vector<std::string> lines;
    std::vector<std::size_t> sizes;
    for (int round = 0; round < 10 && lines.size() < 60; ++round) {
        h.UntilPost();
        const SentPost& p = h.poster.posts.back();
        EXPECT_EQ(p.Header("X-Veltrask-Signature"), std::nullopt);
        EXPECT_EQ(p.Header("Content-Type"), "application/json");
        const json body = p.Body();
        const std::string content = body["content"];
        // Characters, not bytes.
        std::size_t chars = 0;
        for (unsigned char c : content)
            chars += (c & 0xC0) != 0x80;
        EXPECT_LE(chars, 2000u);
        sizes.push_back(chars);
        EXPECT_EQ(body["allowed_mentions"]["parse"], json::array());
        std::size_t at = 0;
        while (at <= content.size()) {
            const auto end = std::min(content.find('\n', at), content.size());
            lines.push_back(content.substr(at, end - at));
            at = end + 1;
        }
        h.Answer(204);
    }
    ASSERT_EQ(lines.size(), 60u);
    // Every post but the last is full: the next line would not have fitted.
    ASSERT_GT(sizes.size(), 1u);
    // (every line is the same length: 40 characters of name and 85 of sentence)
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i)
        EXPECT_GT(sizes[i] + 1 + 125, 2000u) << i;
    std::string utf8Name;
    for (int i = 0; i < 40; ++i)
        utf8Name += "\xC3\xA9";
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(lines[i]);
        // A sentence in the console's words, the server last.
        EXPECT_EQ(
            lines[i],
            utf8Name +
                " (profile 1234) warned for Tanks (usa_tnk_m1a2) in Conquest on Verdun [10.0.0.9:4711]");
    }
}

TEST(WebhookMembers, AChangeStartsAfreshAndAnAnswerToTheOldPostIsIgnored) {
    Hooked h;
    h.Warn("1");
    h.UntilPost();
    auto oldDone = h.poster.posts.back().done;
    h.hook.Configure({"https://other.example.org/h", "k2", "json"});
    h.Warn("2");
    h.UntilPost();
    EXPECT_EQ(h.poster.posts.back().url, "https://other.example.org/h");
    EXPECT_EQ(h.poster.posts.back().Seqs(), (std::vector<std::int64_t>{2}));
    // The old post's failure neither brings its event back nor holds up the new post's answer.
    oldDone(500, std::nullopt);
    h.Answer(200);
    h.Warn("3");
    h.UntilPost(2100);
    EXPECT_EQ(h.poster.posts.back().Seqs(), (std::vector<std::int64_t>{3}));
    // Switched off: nothing more goes out.
    h.hook.Configure({"", "", ""});
    h.Warn("4");
    const auto n = h.poster.posts.size();
    h.clock.Advance(10000);
    EXPECT_EQ(h.poster.posts.size(), n);
}

// The webhook follows the live settings: a change that names one of its members puts the members the settings
// hold in force; a change of other members leaves the webhook as it is.
TEST(WebhookMembers, ASettingsChangeNamingAWebhookMemberReconfiguresIt) {
    Hooked h(WebhookConfig{"", "", ""});
    ASSERT_FALSE(h.hook.On());
    h.settings.webhook_url = "https://hooks.example.org/live";
    h.Feed(ev::SettingsChanged{{"tank", "strikes"}, "window"});
    EXPECT_FALSE(h.hook.On());
    h.Feed(ev::SettingsChanged{{"tank", "webhook_url"}, "remote 192.0.2.1"});
    EXPECT_TRUE(h.hook.On());
    h.Warn("5");
    h.UntilPost();
    EXPECT_EQ(h.poster.posts.back().url, "https://hooks.example.org/live");
    // Back to no address: off again, and nothing more goes out.
    h.Answer(200);
    h.settings.webhook_url.clear();
    h.Feed(ev::SettingsChanged{{"webhook_url"}, "reload"});
    EXPECT_FALSE(h.hook.On());
    h.Warn("6");
    const auto n = h.poster.posts.size();
    h.clock.Advance(10000);
    EXPECT_EQ(h.poster.posts.size(), n);
}

// The browser console's actions are posted with their account; a settings change only when it is the
// console's (the predicate the console sets), never one of the windows, a reload or the remote save.
TEST(WebhookPosts, TheConsolesActionsAndOnlyItsSettingsChanges) {
    Hooked h;
    h.Feed(ev::SettingsChanged{{"tank"}, "window"});
    h.clock.Advance(10000);
    EXPECT_TRUE(h.poster.posts.empty());
    h.hook.PostSettingsChangesWhen([](const ev::SettingsChanged& c) { return c.by == "ada"; });
    h.Feed(ev::SettingsChanged{{"strikes"}, "reload"});
    h.Feed(ev::SettingsChanged{{"tank", "annonce"}, "ada"});
    h.Feed(ev::OperatorAction{"manual_kick", "ada", "", "3", "J\xF6rg", "Spawn camping"});
    h.Feed(ev::OperatorAction{"console_login_failed", "", "192.0.2.7", "", "", ""});
    std::vector<std::string> posted;
    for (std::size_t i = 0; i < 5 && posted.size() < 3; ++i) {
        h.clock.Advance(10000);
        if (h.poster.posts.size() <= i) break;
        const json body = h.poster.posts[i].Body();
        for (const auto& e : body["events"])
            posted.push_back(e.value("event", "") + "|" + e.value("by", "") + "|" + e.value("name", "") +
                             "|" + e.value("address", "") + "|" +
                             (e.contains("members") ? e["members"].dump() : ""));
        h.poster.posts[i].done(200, std::nullopt);
    }
    EXPECT_EQ(posted,
              (std::vector<std::string>{"settings_changed|ada|||[\"tank\",\"annonce\"]",
                                        "manual_kick|ada|J\u00f6rg||", "console_login_failed|||192.0.2.7|"}));
}

}  // namespace
}  // namespace vk
