// The status endpoint of the headless tool on loopback, next to the simulator: the health probe follows the
// game server's life (200 while polling, 503 soon after the server stops, 200 again after the
// reconnection), the metrics pass promtool and count the scenario's warnings and kicks per category, other
// paths answer 404, and a request beyond the size limit is closed unanswered. The Grafana dashboard and the
// Prometheus alert rules of dist/ name only metrics that the tool serves.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "harness/Headless.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A port that was free a moment ago on 127.0.0.1.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

struct Reply {
    int status = 0;
    std::string body;
};

// One request on a connection of its own, read until the server closes it; nothing when the connection
// fails or ends without a status line.
std::optional<Reply> Request(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string in;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        in.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    if (!in.starts_with("HTTP/1.1 ")) return std::nullopt;
    const auto bodyAt = in.find("\r\n\r\n");
    return Reply{std::atoi(in.substr(9, 3).c_str()),
                 bodyAt == std::string::npos ? "" : in.substr(bodyAt + 4)};
}

std::optional<Reply> Get(int port, const std::string& path) {
    return Request(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

int HealthStatus(int port) {
    const auto r = Get(port, "/healthz");
    return r ? r->status : 0;
}

json Scenario() {
    return json{
        {"password", "secret"},
        {"server", {{"game_mode", "gpm_cq"}, {"name", "Status Test"}}},
        {"players",
         json::array(
             {json{{"id", 3}, {"name", "Tanker"}, {"team", 1}, {"vehicle", "as_tank"}, {"vehicle_type", 0}},
              json{{"id", 4}, {"name", "Driver"}, {"team", 2}, {"vehicle", "as_tank"}, {"vehicle_type", 0}},
              json{{"id", 7}, {"name", "Boss"}, {"team", 2}, {"commander", true}}})}};
}

json Policy(int port) {
    return itest::AutoConnectSettings(
        port, "secret",
        {{"conquest", 1}, {"tank", 1}, {"commandant", 1}, {"autokick", 1}, {"annonce", "No"}});
}

// promtool's verdict on a metrics text: its exit status and what it said.
std::pair<int, std::string> Promtool(const test::TempFolder& folder, const std::string& text) {
    folder.Write("metrics.txt", text);
    const auto in = folder.Path() / "metrics.txt";
    const auto out = folder.Path() / "promtool.txt";
    const int status =
        std::system(("promtool check metrics < '" + in.string() + "' > '" + out.string() + "' 2>&1").c_str());
    std::ifstream said(out);
    return {WEXITSTATUS(status), std::string(std::istreambuf_iterator<char>(said), {})};
}

TEST(HeadlessStatus, TheProbeFollowsTheServerAndTheMetricsCountItsKicks) {
    test::TempFolder folder("e2e-status");
    auto sim = std::make_unique<itest::Simulator>(folder, Scenario());
    const int simPort = sim->Port();
    itest::WebService web(folder, {"--ping-status", "404"});
    const int port = FreePort();
    itest::HeadlessTool tool(folder, Policy(simPort), web.Site(), "",
                             {"--status-listen", "127.0.0.1:" + std::to_string(port)});

    ASSERT_TRUE(itest::WaitUntil([&] { return HealthStatus(port) == 200; }, 30s))
        << ::testing::PrintToString(tool.Process().Lines());
    const json health = json::parse(Get(port, "/healthz")->body);
    EXPECT_EQ(health["connection"], "monitoring");
    EXPECT_EQ(health["server"], "127.0.0.1:" + std::to_string(simPort));
    EXPECT_LE(health["last_poll_age_seconds"].get<double>(), 10.0);
    EXPECT_GT(health["uptime_seconds"].get<double>(), 0.0);

    // Both drivers and the commander are warned and kicked.
    ASSERT_TRUE(itest::WaitUntil(
        [&] {
            return sim->CountInLog("player 3 kicked") == 1 && sim->CountInLog("player 4 kicked") == 1 &&
                   sim->CountInLog("player 7 kicked") == 1;
        },
        30s))
        << sim->Log();
    ASSERT_TRUE(tool.WaitFor("enforcement", "warned player 7 (Boss) for commander post in gpm_cq, kicked"));
    const auto metrics = Get(port, "/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->status, 200);
    const auto [verdict, said] = Promtool(folder, metrics->body);
    EXPECT_EQ(verdict, 0) << said << metrics->body;
    for (const std::string sample : {
             "veltrask_up 1\n",
             "veltrask_warnings_total{mode=\"gpm_cq\",category=\"tank\"} 2\n",
             "veltrask_kicks_total{mode=\"gpm_cq\",category=\"tank\"} 2\n",
             "veltrask_warnings_total{mode=\"gpm_cq\",category=\"commandant\"} 1\n",
             "veltrask_kicks_total{mode=\"gpm_cq\",category=\"commandant\"} 1\n",
             "veltrask_reconnects_total 0\n",
         }) {
        EXPECT_NE(metrics->body.find(sample), std::string::npos) << sample << metrics->body;
    }

    // Anything else: 404.
    EXPECT_EQ(Get(port, "/")->status, 404);
    EXPECT_EQ(Get(port, "/healthz/x")->status, 404);
    EXPECT_EQ(
        Request(port, "POST /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            ->status,
        404);
    // A request beyond 8 KiB is closed without an answer.
    EXPECT_FALSE(Request(port, "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Padding: " + std::string(9000, 'p') +
                                   "\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(HealthStatus(port), 200);

    // The game server stops: the probe fails within 10 s.
    sim.reset();
    EXPECT_TRUE(itest::WaitUntil([&] { return HealthStatus(port) == 503; }, 10s));
    const json down = json::parse(Get(port, "/healthz")->body);
    EXPECT_NE(down["connection"], "monitoring");

    // It comes back on the same port: the tool reconnects, the probe passes again.
    sim = std::make_unique<itest::Simulator>(folder, Scenario(), simPort);
    ASSERT_TRUE(itest::WaitUntil([&] { return HealthStatus(port) == 200; }, 40s))
        << ::testing::PrintToString(tool.Process().Lines());
    // Each attempt after the loss counts (the first may come before the server is back).
    const std::string after = Get(port, "/metrics")->body;
    const auto at = after.find("\nveltrask_reconnects_total ");
    ASSERT_NE(at, std::string::npos) << after;
    EXPECT_GE(std::atoi(after.c_str() + at + 27), 1) << after;
    EXPECT_EQ(tool.Stop(), 0);
}

TEST(HeadlessStatus, AMalformedAddressEndsTheToolAtOnce) {
    test::TempFolder folder("e2e-status-bad");
    itest::WebService web(folder, {"--ping-status", "404"});
    for (const std::string bad :
         {"localhost:9100", "127.0.0.1", "127.0.0.1:0", "::1:9100", "127.0.0.1:http"}) {
        SCOPED_TRACE(bad);
        itest::HeadlessTool tool(folder, itest::AutoConnectSettings(1, "x"), web.Site(), "",
                                 {"--status-listen", bad});
        EXPECT_EQ(tool.Process().Wait(10s), 2);  // a command-line error
        ASSERT_TRUE(tool.Process().ReadToEnd(5s));
        const auto lines = tool.Process().Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find("--status-listen wants an IP address and a port"), std::string::npos)
            << lines.back();
    }
}

// The metric names a text holds ("veltrask_" and lower-case letters and "_").
std::set<std::string> MetricNames(const std::string& text) {
    static const std::regex name("veltrask_[a-z_]+");
    std::set<std::string> names;
    for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it)
        names.insert(it->str());
    return names;
}

std::string SourceFile(const std::string& relative) {
    std::ifstream in(std::string(VELTRASK_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Every query of a dashboard (the panels' "expr" and the variables' queries), where they stand.
void CollectQueries(const json& node, std::vector<std::string>& exprs, std::vector<std::string>& variables) {
    if (node.is_object()) {
        for (const auto& [key, value] : node.items()) {
            if (key == "expr" && value.is_string()) exprs.push_back(value.get<std::string>());
            if (key == "definition" && value.is_string()) variables.push_back(value.get<std::string>());
            CollectQueries(value, exprs, variables);
        }
    } else if (node.is_array()) {
        for (const json& item : node)
            CollectQueries(item, exprs, variables);
    }
}

TEST(HeadlessStatus, TheDashboardAndTheAlertRulesNameTheMetricsTheToolServes) {
    test::TempFolder folder("e2e-status-names");
    const int port = FreePort();
    // No game server: every family is served from the start, with its HELP and TYPE lines.
    itest::HeadlessTool tool(folder, itest::SettingsJson({}), "http://127.0.0.1:1", "",
                             {"--status-listen", "127.0.0.1:" + std::to_string(port)});
    std::optional<Reply> metrics;
    ASSERT_TRUE(itest::WaitUntil([&] { return (metrics = Get(port, "/metrics")).has_value(); }, 15s));
    std::set<std::string> served;
    std::istringstream lines(metrics->body);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("# TYPE ")) served.insert(line.substr(7, line.find(' ', 7) - 7));
    }
    ASSERT_TRUE(served.count("veltrask_kicks_total")) << metrics->body;

    const json dashboard = json::parse(SourceFile("dist/grafana/veltrask-dashboard.json"));
    std::vector<std::string> exprs, variables;
    CollectQueries(dashboard, exprs, variables);
    ASSERT_FALSE(exprs.empty());
    std::string queries;
    for (const std::string& expr : exprs) {
        queries += expr + "\n";
        EXPECT_NE(expr.find("server=~\"$server\""), std::string::npos)
            << "not filtered by the server: " << expr;
    }
    // The server variable comes from the scrape's label.
    EXPECT_EQ(variables, std::vector<std::string>{"label_values(veltrask_up, server)"});
    for (const std::string& v : variables)
        queries += v + "\n";
    const std::set<std::string> charted = MetricNames(queries);
    for (const char* wanted : {"veltrask_players", "veltrask_polls_total", "veltrask_warnings_total",
                               "veltrask_kicks_total", "veltrask_reconnects_total", "veltrask_errors_total"})
        EXPECT_TRUE(charted.count(wanted)) << wanted << " is not on the dashboard";

    const std::set<std::string> alerted = MetricNames(SourceFile("dist/prometheus/veltrask-rules.yml"));
    EXPECT_FALSE(alerted.empty());
    for (const std::set<std::string>* names : {&charted, &alerted}) {
        for (const std::string& name : *names)
            EXPECT_TRUE(served.count(name)) << name << " is not a metric of the tool:\n" << metrics->body;
    }
    EXPECT_EQ(tool.Stop(), 0);
}

}  // namespace
}  // namespace vk
