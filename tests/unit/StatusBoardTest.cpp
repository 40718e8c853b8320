// The status board on a virtual clock, watching a whole controller: the health answer through the
// connection's life (healthy only while logged in with a server-information reply at most 10 s old), and
// the metrics in the Prometheus text format: what they count, their labels, their families.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "observe/StatusBoard.h"
#include "support/Fakes.h"
#include "support/PlayerRows.h"
#include "support/TempFolder.h"

namespace vk {
namespace {

using nlohmann::json;
using test::Rig;
using test::ServerInfoRow;

constexpr std::int64_t kEpochMs = 1'700'000'000'000;  // the wall clock when the virtual one reads 0

// The unattended tool (it reconnects by itself) with the board watching it.
struct Watched {
    test::TempFolder languages;
    Rig rig{Deployment{}, ControllerOptions{"veltrask-ftp", true, test::EnglishIn(languages)}};
    LiveState live{[this] { return rig.clock.Now(); }, [this] { return kEpochMs + rig.clock.Now(); }};
    StatusBoard board{live, rig.clock};

    Watched() {
        rig.controller.AddObserver(live);
        rig.controller.AddObserver(board);
        rig.Edit([&](Settings& s) {
            s.server = "127.0.0.1";
            s.port = "4711";
            s.auto_ = true;
        });
        rig.web.reply = {404, ""};
    }
    // An event as the controller hands it on: the live state first.
    void Feed(const Event& event) {
        live.OnEvent(event);
        board.OnEvent(event);
    }
    json Health() const { return json::parse(board.Health().body); }
    int Status() const { return board.Health().status; }
    // Runs the clock to the next poll.
    void UntilPoll() {
        const auto polls = rig.view.EventsOf<ev::Polled>().size();
        for (int i = 0; i < 3000 && rig.view.EventsOf<ev::Polled>().size() == polls; ++i)
            rig.clock.Advance(1);
        ASSERT_GT(rig.view.EventsOf<ev::Polled>().size(), polls);
    }
    // The server answers the poll just sent; the next check (within a second) sees the reply.
    void Answer(const std::string& players = "3") {
        rig.rcon.Receive(ServerInfoRow().Field(3, players).Reply());
        const auto seen = rig.view.EventsOf<ev::ServerInfoSeen>().size();
        for (int i = 0; i < 1000 && rig.view.EventsOf<ev::ServerInfoSeen>().size() == seen; ++i)
            rig.clock.Advance(1);
        ASSERT_GT(rig.view.EventsOf<ev::ServerInfoSeen>().size(), seen);
    }
};

TEST(StatusBoardHealth, FollowsTheConnectionAndTheAgeOfTheLastReply) {
    Watched w;
    EXPECT_EQ(w.Health()["connection"], "idle");
    EXPECT_EQ(w.Status(), 503);
    w.rig.controller.Connect();
    EXPECT_EQ(w.Health()["connection"], "opening");
    EXPECT_EQ(w.Health()["server"], "127.0.0.1:4711");
    EXPECT_EQ(w.Status(), 503);
    w.rig.rcon.Accept();
    EXPECT_EQ(w.Health()["connection"], "logging_in");
    w.rig.rcon.Receive("### Digest seed: abcdefghijklmnop\n");
    w.rig.clock.Advance(1000);
    w.rig.rcon.Receive("Authentication successful, rcon ready.\n\x04");
    w.rig.clock.Advance(1000);
    ASSERT_EQ(w.Health()["connection"], "monitoring");
    // Logged in, but no reply yet.
    EXPECT_EQ(w.Status(), 503);
    EXPECT_TRUE(w.Health()["last_poll_age_seconds"].is_null());

    w.UntilPoll();
    w.Answer();
    const std::int64_t repliedAt = w.rig.clock.Now();
    EXPECT_EQ(w.Status(), 200);
    EXPECT_EQ(w.Health()["last_poll_age_seconds"], 0.0);
    EXPECT_DOUBLE_EQ(w.Health()["uptime_seconds"].get<double>(), static_cast<double>(repliedAt) / 1000.0);

    // The server stops sending its server information while the connection stays up (something still comes
    // back, so the link keeps it): the polls go on, the reply the buffer still holds is not counted again,
    // and the probe fails once the reply is more than 10 s old.
    for (int second = 0; second < StatusBoard::kFreshReplyMs / 1000; ++second) {
        w.rig.clock.Advance(1000);
        w.rig.rcon.Receive("\x04");
    }
    EXPECT_EQ(w.Status(), 200);
    EXPECT_EQ(w.Health()["last_poll_age_seconds"], 10.0);
    w.rig.clock.Advance(1);
    EXPECT_EQ(w.Status(), 503);
    EXPECT_EQ(w.Health()["connection"], "monitoring");

    w.UntilPoll();
    w.Answer();
    EXPECT_EQ(w.Status(), 200);

    // A loss: the unattended tool schedules its way back.
    w.rig.rcon.PeerCloses();
    EXPECT_EQ(w.Health()["connection"], "reconnecting");
    EXPECT_EQ(w.Status(), 503);
}

TEST(StatusBoardHealth, TheSameReplySeenAgainDoesNotRefreshIt) {
    Watched w;
    w.rig.ConnectAndLogIn();
    w.UntilPoll();
    w.Answer();
    // The next check, a second later, finds the same reply in the buffer.
    const auto seen = w.rig.view.EventsOf<ev::ServerInfoSeen>().size();
    w.rig.clock.Advance(1000);
    ASSERT_GT(w.rig.view.EventsOf<ev::ServerInfoSeen>().size(), seen);
    EXPECT_EQ(w.Health()["last_poll_age_seconds"], 1.0);
}

// Every family of the text: its HELP and TYPE lines, and its samples, each "name{labels} value".
struct Family {
    std::string type;
    bool help = false;
    std::map<std::string, std::string> samples;  // name with labels -> value
};
std::map<std::string, Family> Families(const std::string& text) {
    std::map<std::string, Family> out;
    std::istringstream in(text);
    std::string line;
    const std::regex sample(R"(([a-z_]+)(\{.*\})? (\S+))");
    while (std::getline(in, line)) {
        std::smatch m;
        if (line.starts_with("# HELP ")) {
            out[line.substr(7, line.find(' ', 7) - 7)].help = true;
        } else if (line.starts_with("# TYPE ")) {
            const auto name = line.substr(7, line.find(' ', 7) - 7);
            out[name].type = line.substr(line.find(' ', 7) + 1);
        } else if (std::regex_match(line, m, sample)) {
            out[m[1]].samples[std::string(m[1]) + std::string(m[2])] = m[3];
        } else {
            ADD_FAILURE() << "not a line of the text format: " << line;
        }
    }
    return out;
}

ev::Offence OffenceIn(std::string mode, std::string category) {
    return {"3", "Kestrel", "1234", std::move(category), "", std::move(mode), "map"};
}

TEST(StatusBoardMetrics, CountWhatTheToolDidByModeAndCategory) {
    Watched w;
    w.rig.ConnectAndLogIn();
    w.UntilPoll();
    w.Answer("7");
    const std::int64_t repliedAt = w.rig.clock.Now();
    w.UntilPoll();  // a second poll, unanswered

    // The enforcement's events as the controller hands them on: a warning alone, and warnings followed
    // by a kick.
    w.Feed(ev::Warned{OffenceIn("gpm_cq", "tank"), false});
    w.Feed(ev::Warned{OffenceIn("gpm_cq", "tank"), true});
    w.Feed(ev::Kicked{OffenceIn("gpm_cq", "tank")});
    w.Feed(ev::Warned{OffenceIn("gpm_ti", "commandant"), true});
    w.Feed(ev::Kicked{OffenceIn("gpm_ti", "commandant")});
    w.Feed(ev::ErrorReported{"x"});
    w.Feed(ev::RoundEnded{});
    w.Feed(ev::UploadFailed{1});
    w.Feed(ev::UploadFailed{-1});
    w.Feed(ev::NotificationFailed{"HTTP 404"});
    w.Feed(ev::NotificationSent{});
    w.board.CountWebhookDropped(4);

    const auto answer = w.board.Metrics();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.contentType, "text/plain; version=0.0.4; charset=utf-8");
    auto f = Families(answer.body);
    const std::map<std::string, std::string> expected{
        {"veltrask_build_info{version=\"" VELTRASK_VERSION "\"}", "1"},
        {"veltrask_up", "1"},
        {"veltrask_players", "7"},
        {"veltrask_polls_total", "2"},
        {"veltrask_last_poll_timestamp_seconds",
         std::to_string((kEpochMs + repliedAt) / 1000) + "." +
             std::to_string((kEpochMs + repliedAt) % 1000 + 1000).substr(1)},
        {"veltrask_warnings_total{mode=\"gpm_cq\",category=\"tank\"}", "2"},
        {"veltrask_warnings_total{mode=\"gpm_ti\",category=\"commandant\"}", "1"},
        {"veltrask_kicks_total{mode=\"gpm_cq\",category=\"tank\"}", "1"},
        {"veltrask_kicks_total{mode=\"gpm_ti\",category=\"commandant\"}", "1"},
        {"veltrask_reconnects_total", "0"},
        {"veltrask_errors_total", "1"},
        {"veltrask_rounds_total", "1"},
        {"veltrask_uploads_failed_total", "2"},
        {"veltrask_notifications_failed_total", "1"},
        {"veltrask_webhook_dropped_total", "4"},
    };
    std::map<std::string, std::string> all;
    for (const auto& [name, family] : f) {
        EXPECT_TRUE(family.help) << name;
        EXPECT_TRUE(family.type == "counter" || family.type == "gauge") << name;
        EXPECT_EQ(family.type == "counter", name.ends_with("_total")) << name;
        all.insert(family.samples.begin(), family.samples.end());
    }
    EXPECT_EQ(all, expected);
    // The rehearsals' family is declared, with no sample until a rehearsal happens.
    ASSERT_TRUE(f.count("veltrask_rehearsed_total"));
    EXPECT_EQ(f["veltrask_rehearsed_total"].type, "counter");

    // A loss and the way back: the attempt counts, the gauge falls.
    w.rig.rcon.PeerCloses();
    for (int i = 0; i < 30 && w.board.ConnectionState() != StatusBoard::Connection::Opening; ++i)
        w.rig.clock.Advance(1000);
    f = Families(w.board.Metrics().body);
    EXPECT_EQ(f["veltrask_reconnects_total"].samples["veltrask_reconnects_total"], "1");
    EXPECT_EQ(f["veltrask_up"].samples["veltrask_up"], "0");
}

TEST(StatusBoardMetrics, RehearsalsCountByActionApartFromWhatReachedTheServer) {
    Watched w;
    w.Feed(ev::WouldWarn{OffenceIn("gpm_cq", "tank"), false});
    w.Feed(ev::WouldWarn{OffenceIn("gpm_cq", "tank"), true, 2, 2});
    w.Feed(ev::WouldKick{OffenceIn("gpm_cq", "tank"), 2, 2});
    w.Feed(ev::WouldWarn{OffenceIn("gpm_ti", "jeep"), false});
    auto f = Families(w.board.Metrics().body);
    const std::map<std::string, std::string> expected{
        {"veltrask_rehearsed_total{action=\"warn\",mode=\"gpm_cq\",category=\"tank\"}", "2"},
        {"veltrask_rehearsed_total{action=\"kick\",mode=\"gpm_cq\",category=\"tank\"}", "1"},
        {"veltrask_rehearsed_total{action=\"warn\",mode=\"gpm_ti\",category=\"jeep\"}", "1"},
    };
    EXPECT_EQ(f["veltrask_rehearsed_total"].samples, expected);
    // Nothing reached the game server.
    EXPECT_TRUE(f["veltrask_warnings_total"].samples.empty());
    EXPECT_TRUE(f["veltrask_kicks_total"].samples.empty());
}

TEST(StatusBoardMetrics, LabelValuesAreEscapedUtf8) {
    Watched w;
    // A mode as odd as a game server could send it, in Windows-1252: quote, backslash, line feed, "é".
    w.Feed(ev::Warned{OffenceIn("a\"b\\c\nd\xE9", "tank"), false});
    const std::string body = w.board.Metrics().body;
    EXPECT_NE(body.find("veltrask_warnings_total{mode=\"a\\\"b\\\\c\\nd\xC3\xA9\",category=\"tank\"} 1\n"),
              std::string::npos)
        << body;
}

}  // namespace
}  // namespace vk
