// Nothing a stranger sends to the console slows the enforcement: the headless tool monitors the simulator
// while four connections flood its console with pipelined requests for 20 s (two of them never reading
// what comes back) and 2,000 more sit idle. Every poll reaches the simulator within 2.2 s of the one
// before, a tank driver who appears during the flood is warned before the next poll, the tool stays under
// 64 MB, a logged-in admin's GET /api/state is answered within a second, and once the flood stops the
// tool's CPU falls back to idle within 5 s.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "harness/Headless.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr auto kFlood = 20s;

int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One whole answer to a request on a fresh connection, or empty after the deadline.
std::string Exchange(int port, const std::string& request, Clock::duration within) {
    const auto deadline = Clock::now() + within;
    const int fd = Connect(port);
    if (fd < 0) return {};
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[16384];
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(1, left.count()))) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

// Floods one connection with pipelined requests until the end (reconnecting when the tool closes it),
// reading what comes back or never reading it. Bounded by the time and by the bytes it may send.
void Flood(int port, const std::string& request, bool reads, Clock::time_point end) {
    std::string chunk;
    while (chunk.size() < 256 * 1024)
        chunk += request;
    long long budget = 4LL * 1024 * 1024 * 1024;
    char buffer[65536];
    while (Clock::now() < end && budget > 0) {
        const int fd = Connect(port);
        if (fd < 0) {
            std::this_thread::sleep_for(10ms);
            continue;
        }
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        std::size_t at = 0;
        bool open = true;
        while (open && Clock::now() < end && budget > 0) {
            pollfd p{fd, static_cast<short>(POLLOUT | (reads ? POLLIN : 0)), 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            if (p.revents & (POLLERR | POLLHUP)) open = false;
            if (p.revents & POLLIN) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n == 0 || (n < 0 && errno != EAGAIN)) open = false;
            }
            if (p.revents & POLLOUT) {
                const ssize_t n = ::send(fd, chunk.data() + at, chunk.size() - at, MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN) open = false;
                if (n > 0) {
                    budget -= n;
                    at = (at + static_cast<std::size_t>(n)) % chunk.size();
                }
            }
        }
        ::close(fd);
    }
}

long ResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// CPU time of every thread of the process, in milliseconds (10 ms steps).
double CpuMs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream rest(content.substr(content.rfind(')') + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stoull(field);
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

json Scenario() {
    json steps = json::array();
    // The tank driver gets in at the seventh poll, some ten seconds into the flood.
    for (int i = 0; i < 6; ++i)
        steps.push_back(json::object());
    steps.push_back(
        {{"update_players", json::array({{{"id", 3}, {"vehicle", "as_tank"}, {"vehicle_type", 0}}})}});
    return json{{"password", "secret"},
                {"server", {{"game_mode", "gpm_cq"}, {"name", "Flood"}}},
                {"players", json::array({json{{"id", 3}, {"name", "Tanker"}, {"team", 1}},
                                         json{{"id", 5}, {"name", "Walker"}, {"team", 2}}})},
                {"steps", steps}};
}

TEST(HeadlessConsoleFlood, TheEnforcementKeepsItsPaceWhileStrangersFloodTheConsole) {
    test::TempFolder folder("console-flood");
    const std::string password = "flood admin password";
    std::string add =
        "printf '%s\\n' '" + password + "' | XDG_CONFIG_HOME='" + (folder.Path() / "config").string() + "'";
    for (const std::string& word : itest::HeadlessCommand())
        add += " '" + word + "'";
    add += " --console-user ada --role admin >/dev/null";
    ASSERT_EQ(std::system(add.c_str()), 0);

    itest::Simulator sim(folder, Scenario());
    itest::WebService web(folder, {"--ping-status", "404"});
    const int port = itest::FreeLoopbackPort();
    itest::HeadlessTool tool(
        folder,
        itest::AutoConnectSettings(sim.Port(), "secret",
                                   {{"conquest", 1}, {"tank", 1}, {"annonce", "No tanks"}}),
        web.Site(), "", {"--console-listen", "127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(tool.WaitFor("console", "listening on http://127.0.0.1:" + std::to_string(port) + "/"));
    const std::string pl = "recv \\x02 bf2cc pl\\x0a";
    ASSERT_TRUE(sim.WaitForLog(pl, 20s));
    const pid_t pid = tool.Process().Pid();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::string body = json{{"user", "ada"}, {"password", password}}.dump();
    const std::string login = Exchange(
        port,
        "POST /api/login HTTP/1.1\r\n" + host +
            "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
        10s);
    const auto at = login.find("veltrask_session=");
    ASSERT_NE(at, std::string::npos) << login;
    const std::string cookie = login.substr(at, login.find(';', at) - at);

    const auto end = Clock::now() + kFlood;
    std::vector<std::thread> flooders;
    flooders.emplace_back(Flood, port, "GET /favicon.svg HTTP/1.1\r\n" + host + "\r\n", true, end);
    flooders.emplace_back(Flood, port, "GET /favicon.svg HTTP/1.1\r\n" + host + "\r\n", true, end);
    flooders.emplace_back(Flood, port, "GET / HTTP/1.1\r\n" + host + "\r\n", false, end);
    flooders.emplace_back(Flood, port, "GET / HTTP/1.1\r\n" + host + "\r\n", false, end);
    // 2,000 connections that send nothing, opened beside the flood (each beyond the listener's room makes
    // the tool close the one that has waited longest).
    std::vector<int> idle;
    std::thread idler([&] {
        for (int i = 0; i < 2000 && Clock::now() < end; ++i)
            if (const int fd = Connect(port); fd >= 0) idle.push_back(fd);
    });

    // The admin reads the state three times during the flood, on a thread of its own so that the polls
    // are timed meanwhile.
    std::vector<double> stateSeconds;
    std::vector<std::string> stateAnswers;
    std::thread admin([&] {
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_until(end - kFlood + 4s + 5s * i);
            const auto asked = Clock::now();
            stateAnswers.push_back(Exchange(
                port,
                "GET /api/state HTTP/1.1\r\n" + host + "Cookie: " + cookie + "\r\nConnection: close\r\n\r\n",
                5s));
            stateSeconds.push_back(std::chrono::duration<double>(Clock::now() - asked).count());
        }
    });
    // Through the flood: when each poll reached the simulator, and the tool's memory.
    std::vector<Clock::time_point> polls;
    int pollsSeen = sim.CountInLog(pl);
    long mostKb = 0;
    while (Clock::now() < end) {
        std::this_thread::sleep_for(50ms);
        const int now = sim.CountInLog(pl);
        for (; pollsSeen < now; ++pollsSeen)
            polls.push_back(Clock::now());
        mostKb = std::max(mostKb, ResidentKb(pid));
    }
    admin.join();
    for (auto& t : flooders)
        t.join();
    idler.join();
    EXPECT_EQ(idle.size(), 2000u) << "idle connections opened during the flood";
    for (const int fd : idle)
        ::close(fd);

    double longestGap = 0;
    for (std::size_t i = 1; i < polls.size(); ++i)
        longestGap = std::max(longestGap, std::chrono::duration<double>(polls[i] - polls[i - 1]).count());
    std::printf("flood: %zu polls, longest gap %.2f s, resident memory at most %ld kB, state answered in",
                polls.size(), longestGap, mostKb);
    for (const double s : stateSeconds)
        std::printf(" %.3f", s);
    std::printf(" s, %zu idle connections\n", idle.size());
    ASSERT_GE(polls.size(), 8u) << "polls during the flood; the tool said: " <<
        [&] {
            std::string lines;
            for (const auto& l : tool.Process().Lines())
                lines += l + "\n";
            return lines;
        }() << "; the simulator's log ends: "
                                << sim.Log().substr(sim.Log().size() > 600 ? sim.Log().size() - 600 : 0);
    for (std::size_t i = 1; i < polls.size(); ++i)
        EXPECT_LE(std::chrono::duration<double>(polls[i] - polls[i - 1]).count(), 2.2) << "poll " << i;
    EXPECT_LT(mostKb, 64 * 1024);
    ASSERT_EQ(stateSeconds.size(), 3u);
    for (std::size_t i = 0; i < stateSeconds.size(); ++i) {
        EXPECT_TRUE(stateAnswers[i].starts_with("HTTP/1.1 200 ")) << stateAnswers[i].substr(0, 200);
        EXPECT_NE(stateAnswers[i].find("\"name\":\"Flood\""), std::string::npos);
        EXPECT_LE(stateSeconds[i], 1.0) << i;
    }
    // The warning went out after the poll that first showed the tank and before the next one.
    const std::string log = sim.Log();
    const std::string si = "recv \\x02 bf2cc si\\x0a";
    std::size_t seventh = 0;
    for (int i = 0; i < 7; ++i)
        seventh = log.find(si, seventh + 1);
    ASSERT_NE(seventh, std::string::npos);
    const std::size_t warned = log.find("sendplayerchat 3 ");
    ASSERT_NE(warned, std::string::npos) << "the tank driver was warned";
    EXPECT_GT(warned, seventh);
    EXPECT_LT(warned, log.find(si, seventh + 1));

    // Back to idle: within 5 s of the flood's end, a half second in which the tool used at most 10 ms.
    bool quiet = false;
    const auto by = Clock::now() + 5s;
    while (!quiet && Clock::now() < by) {
        const double before = CpuMs(pid);
        std::this_thread::sleep_for(500ms);
        quiet = CpuMs(pid) - before <= 10.0;
    }
    EXPECT_TRUE(quiet) << "still busy 5 s after the flood";
    EXPECT_EQ(tool.Stop(), 0);
}

}  // namespace
}  // namespace vk
