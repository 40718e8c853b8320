// The webhook end to end: the headless tool monitors the game-server simulator and posts its warnings to
// an HTTP sink on loopback that checks every signature with the reference service's own HMAC (OpenSSL's,
// not the tool's). A burst of offenders arrives in few posts with every event; a sink that refuses posts
// (a 429 with Retry-After, then a 500) still gets every event, each seq once after dropping the repeats,
// and the tool waits what it was told.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "WebhookSink.h"
#include "harness/Headless.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using itest::HeadlessTool;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr char kSecret[] = "hook-s3cret-for-tests";

struct Received {
    Clock::time_point at;
    int status = 200;  // what the sink answered
    std::string body;
    std::string signature;
    std::string timestamp;
};

// An HTTP sink on loopback: answers the posts with the scripted statuses in turn (a 429 with its
// Retry-After), then 200, and records each with the time it arrived.
class Sink {
  public:
    struct Answer {
        int status;
        std::string retryAfter;
    };
    explicit Sink(std::vector<Answer> script = {}) : script_(std::move(script)) {
        server_.Post("/hook", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            Received r{Clock::now(), 200, request.body, request.get_header_value("X-Veltrask-Signature"),
                       request.get_header_value("X-Veltrask-Timestamp")};
            if (posts_.size() < script_.size()) {
                r.status = script_[posts_.size()].status;
                if (!script_[posts_.size()].retryAfter.empty())
                    response.set_header("Retry-After", script_[posts_.size()].retryAfter);
            }
            response.status = r.status;
            posts_.push_back(std::move(r));
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~Sink() {
        server_.stop();
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/hook"; }
    std::vector<Received> Posts() const {
        std::lock_guard lock(mutex_);
        return posts_;
    }
    // The events of the posts answered with success, by seq (a repeat replaces nothing).
    std::map<std::int64_t, json> Delivered() const {
        std::map<std::int64_t, json> out;
        for (const Received& r : Posts()) {
            if (r.status / 100 != 2) continue;
            const json body = json::parse(r.body);
            for (const json& e : body["events"])
                out.emplace(e["seq"].get<std::int64_t>(), e);
        }
        return out;
    }

  private:
    std::vector<Answer> script_;
    mutable std::mutex mutex_;
    std::vector<Received> posts_;
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
};

// count players on foot; from step 2 on, perStep of them take a tank at each step.
json Offenders(int count, int perStep) {
    json players = json::array();
    for (int id = 1; id <= count; ++id)
        players.push_back(
            {{"id", id}, {"name", id == 1 ? "J\xC3\xB6rg" : "P" + std::to_string(id)}, {"team", 1}});
    json steps = json::array({json::object()});
    for (int first = 1; first <= count; first += perStep) {
        json step{{"update_players", json::array()}};
        for (int id = first; id < first + perStep && id <= count; ++id)
            step["update_players"].push_back({{"id", id}, {"vehicle", "as_tank"}, {"vehicle_type", 0}});
        steps.push_back(step);
    }
    return json{{"password", "secret"},
                {"seed", "AbCdEfGhIjKlMnOp"},
                {"server", {{"game_mode", "gpm_cq"}, {"name", "Hook Test"}, {"map", "verdun"}}},
                {"players", players},
                {"steps", steps}};
}

// Tanks forbidden in conquest, a ladder of three warnings (one warning each within the test's time), the
// webhook to the sink.
json Settings(int port, const std::string& url) {
    return itest::AutoConnectSettings(port, "secret",
                                      {{"conquest", 1},
                                       {"tank", 1},
                                       {"annonce", "No tanks"},
                                       {"warnings", 3},
                                       {"warn_interval", 600},
                                       {"webhook_url", url},
                                       {"webhook_secret", kSecret},
                                       {"webhook_format", "json"}});
}

void ExpectSigned(const std::vector<Received>& posts) {
    for (const Received& r : posts) {
        EXPECT_TRUE(web::SignatureMatches(kSecret, r.body, r.signature)) << r.signature << " " << r.body;
        EXPECT_EQ(r.timestamp, std::to_string(json::parse(r.body)["timestamp"].get<std::int64_t>()));
    }
}

TEST(HeadlessWebhook, ABurstOfFiftyOffendersArrivesSignedInAtMostSixPosts) {
    test::TempFolder folder("e2e-hook-burst");
    Sink sink;
    itest::Simulator sim(folder, Offenders(50, 10));
    itest::WebService web(folder, {"--ping-status", "404"});
    HeadlessTool tool(folder, Settings(sim.Port(), sink.Url()), web.Site());

    ASSERT_TRUE(itest::WaitUntil([&] { return sink.Delivered().size() >= 50; }, 40s))
        << sink.Posts().size() << " posts, " << sink.Delivered().size() << " events"
        << (sink.Posts().empty() ? "" : ", the first: " + sink.Posts()[0].body);
    const auto posts = sink.Posts();
    ExpectSigned(posts);
    const auto delivered = sink.Delivered();
    ASSERT_EQ(delivered.size(), 50u);
    EXPECT_EQ(delivered.begin()->first, 1);
    EXPECT_EQ(delivered.rbegin()->first, 50);
    std::set<std::string> players;
    for (const auto& [seq, e] : delivered) {
        EXPECT_EQ(e["event"], "warn");
        EXPECT_EQ(e["category"], "tank");
        EXPECT_EQ(e["mode"], "gpm_cq");
        EXPECT_EQ(e["step"], 1);
        EXPECT_EQ(e["of"], 3);
        players.insert(e["player"].get<std::string>());
        if (e["player"] == "1") {
            EXPECT_EQ(e["name"], "J\xC3\xB6rg");
        }
    }
    EXPECT_EQ(players.size(), 50u);
    // The burst came over five polls, two seconds apart.
    EXPECT_LE(posts.size(), 6u);
    // The secret went out in no line of the tool's.
    EXPECT_EQ(tool.Stop(), 0);
    tool.Process().ReadToEnd(5s);
    ASSERT_FALSE(tool.Process().Lines().empty());
    for (const std::string& line : tool.Process().Lines())
        EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
}

TEST(HeadlessWebhook, RefusedPostsAreRetriedAsToldAndEveryEventArrivesOnce) {
    test::TempFolder folder("e2e-hook-faults");
    Sink sink({{429, "3"}, {500, ""}});
    itest::Simulator sim(folder, Offenders(6, 2));
    itest::WebService web(folder, {"--ping-status", "404"});
    HeadlessTool tool(folder, Settings(sim.Port(), sink.Url()), web.Site());

    ASSERT_TRUE(itest::WaitUntil([&] { return sink.Delivered().size() >= 6; }, 40s))
        << sink.Posts().size() << " posts";
    const auto posts = sink.Posts();
    ASSERT_GE(posts.size(), 3u);
    ExpectSigned(posts);
    // The 429's Retry-After: 3 is waited out; the 500 starts the back-off at 2 s.
    EXPECT_GE(posts[1].at - posts[0].at, 3s);
    EXPECT_GE(posts[2].at - posts[1].at, 2s);
    // A refused post's events come again in the next one.
    const auto seqsOf = [](const Received& r) {
        std::vector<std::int64_t> seqs;
        const json body = json::parse(r.body);
        for (const json& e : body["events"])
            seqs.push_back(e["seq"].get<std::int64_t>());
        return seqs;
    };
    const auto first = seqsOf(posts[0]);
    const auto second = seqsOf(posts[1]);
    ASSERT_GE(second.size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), second.begin()));
    // Every event once after dropping the repeats: seq 1 to 6, each a player of his own.
    const auto delivered = sink.Delivered();
    ASSERT_EQ(delivered.size(), 6u);
    EXPECT_EQ(delivered.begin()->first, 1);
    EXPECT_EQ(delivered.rbegin()->first, 6);
    std::set<std::string> players;
    for (const auto& [seq, e] : delivered)
        players.insert(e["player"].get<std::string>());
    EXPECT_EQ(players.size(), 6u);
    EXPECT_EQ(tool.Stop(), 0);
}

}  // namespace
}  // namespace vk
