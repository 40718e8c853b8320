// What the headless tool costs: idle (no game server configured) and monitoring a simulated server with 64
// players, every category forbidden in the mode in force and nobody in a vehicle, so every poll brings a
// full player list and nothing is found; then the same with the browser console serving one logged-in event
// stream (a state event at every poll). For each it prints the share of one core the process used (the
// scheduler's nanosecond count of every thread), the wake-ups a second (context switches of the main
// thread: voluntary ones, one per sleep of the event loop, and involuntary ones, which other load on the
// machine adds; then those of all threads) and the resident memory. The machine's load averages are
// printed before and after, since other work on the same cores shows in the involuntary switches and the
// CPU share. Asserts nothing.
// With "registry" as the third argument it measures only the player registry's cost instead: two tools
// monitoring 64 players each, one with the registry switched off and one with it on, measured one after the
// other in turn, and the difference of the means.
// Usage: bench_monitor_cost [seconds per measurement, default 30] [measurements of each kind, default 1]
//        [registry]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ProcessFigures.h"
#include "harness/Headless.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using vk::bench::ThreadFigures;

json SixtyFourPlayers() {
    json players = json::array();
    for (int i = 0; i < 64; ++i)
        players.push_back(json{{"id", i}, {"name", "Player" + std::to_string(i)}, {"team", 1 + i % 2}});
    return json{{"password", "secret"},
                {"server", {{"game_mode", "gpm_cq"}, {"name", "Bench"}}},
                {"players", players}};
}

json EveryCategoryForbidden(int port) {
    json values{{"conquest", 1}, {"autokick", 1}, {"annonce", "Bench"}};
    for (const char* name : {"jeep", "tourelle", "nacelle", "tank", "hcombat", "htransport", "Meca",
                             "transporteur", "commandant", "titan"})
        values[name] = 1;
    return vk::itest::AutoConnectSettings(port, "secret", values);
}

// One measurement over span: "X % of a core (the main thread's: M %), W wake-ups/s (main thread: V
// voluntary + I involuntary; all threads: A/s)"; share, when given, gets X. The main thread is the
// controller's, which runs the enforcement; the console's HTTP layer has a thread of its own.
std::string Measure(pid_t pid, std::chrono::seconds span, double* share = nullptr) {
    const ThreadFigures mainBefore = vk::bench::MainThreadFigures(pid);
    const vk::bench::ThreadTable allBefore = vk::bench::Threads(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(span);
    const ThreadFigures main = vk::bench::MainThreadFigures(pid) - mainBefore;
    const ThreadFigures all = vk::bench::Growth(allBefore, vk::bench::Threads(pid));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto perSecond = [seconds](unsigned long long n) { return static_cast<double>(n) / seconds; };
    if (share) *share = static_cast<double>(all.runNs) / 1e7 / seconds;
    char text[256];
    std::snprintf(text, sizeof text,
                  "%.3f %% of a core (main thread %.3f %%), %.2f wake-ups/s (main thread: %.2f voluntary + "
                  "%.2f involuntary; all threads %.2f/s)",
                  static_cast<double>(all.runNs) / 1e7 / seconds,
                  static_cast<double>(main.runNs) / 1e7 / seconds,
                  perSecond(main.voluntary + main.involuntary), perSecond(main.voluntary),
                  perSecond(main.involuntary), perSecond(all.voluntary + all.involuntary));
    return text;
}

// A connection to the console on loopback with the request sent; -1 when it cannot connect.
int SendRequest(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The session cookie of a login, or empty.
std::string LogIn(int port, const std::string& user, const std::string& password) {
    const std::string body = json{{"user", user}, {"password", password}}.dump();
    const int fd = SendRequest(port, "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                         "\r\nContent-Type: application/json\r\nConnection: close\r\n"
                                         "Content-Length: " +
                                         std::to_string(body.size()) + "\r\n\r\n" + body);
    if (fd < 0) return {};
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    const auto at = answer.find("veltrask_session=");
    return at == std::string::npos ? std::string() : answer.substr(at, answer.find(';', at) - at);
}

}  // namespace

// The registry off and on, alternated: the share of a core of each, its mean, and the difference.
int RegistryCost(std::chrono::seconds span, int runs) {
    const long long secs = static_cast<long long>(span.count());
    vk::test::TempFolder offFolder("bench-64-registry-off");
    vk::test::TempFolder onFolder("bench-64-registry-on");
    vk::itest::Simulator offSim(offFolder, SixtyFourPlayers());
    vk::itest::Simulator onSim(onFolder, SixtyFourPlayers());
    vk::itest::WebService offWeb(offFolder, {"--ping-status", "404"});
    vk::itest::WebService onWeb(onFolder, {"--ping-status", "404"});
    vk::itest::HeadlessTool off(offFolder, EveryCategoryForbidden(offSim.Port()), offWeb.Site(),
                                "[registry]\nenabled=0\n");
    vk::itest::HeadlessTool on(onFolder, EveryCategoryForbidden(onSim.Port()), onWeb.Site());
    if (!offSim.WaitForLog("recv \\x02 bf2cc pl\\x0a", 20s) ||
        !onSim.WaitForLog("recv \\x02 bf2cc pl\\x0a", 20s))
        return 1;
    double offSum = 0, onSum = 0;
    for (int run = 0; run < runs; ++run) {
        for (const bool registry : {false, true}) {
            vk::itest::HeadlessTool& tool = registry ? on : off;
            double share = 0;
            const std::string figures = Measure(tool.Process().Pid(), span, &share);
            (registry ? onSum : offSum) += share;
            std::printf("64 players, registry %s, over %lld s: %s, resident memory %ld kB\n",
                        registry ? "on" : "off", secs, figures.c_str(),
                        vk::bench::RssKb(tool.Process().Pid()));
            std::fflush(stdout);
        }
    }
    std::printf(
        "mean share of a core over %d measurements each: registry off %.4f %%, on %.4f %%, difference "
        "%+.4f %% of a core\n",
        runs, offSum / runs, onSum / runs, (onSum - offSum) / runs);
    off.Stop();
    on.Stop();
    return 0;
}

int main(int argc, char** argv) {
    const std::chrono::seconds span(argc > 1 ? std::atoi(argv[1]) : 30);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const long long secs = static_cast<long long>(span.count());
    if (argc > 3 && std::string(argv[3]) == "registry") {
        std::printf("load averages at the start: %s\n", vk::bench::LoadAverages().c_str());
        const int status = RegistryCost(span, runs);
        std::printf("load averages at the end: %s\n", vk::bench::LoadAverages().c_str());
        return status;
    }
    std::printf("load averages at the start: %s\n", vk::bench::LoadAverages().c_str());
    std::fflush(stdout);
    {
        vk::test::TempFolder folder("bench-idle");
        vk::itest::WebService web(folder, {"--ping-status", "404"});
        vk::itest::HeadlessTool tool(folder, vk::itest::SettingsJson({}), web.Site());
        if (!tool.WaitFor("status", vk::itest::HeadlessTool::Entry(31))) return 1;
        const pid_t pid = tool.Process().Pid();
        for (int run = 0; run < runs; ++run) {
            const std::string figures = Measure(pid, span);
            std::printf("idle over %lld s: %s, resident memory %ld kB\n", secs, figures.c_str(),
                        vk::bench::RssKb(pid));
            std::fflush(stdout);
        }
        tool.Stop();
    }
    {
        vk::test::TempFolder folder("bench-64");
        vk::itest::Simulator sim(folder, SixtyFourPlayers());
        vk::itest::WebService web(folder, {"--ping-status", "404"});
        vk::itest::HeadlessTool tool(folder, EveryCategoryForbidden(sim.Port()), web.Site());
        if (!sim.WaitForLog("recv \\x02 bf2cc pl\\x0a", 20s)) return 1;
        const pid_t pid = tool.Process().Pid();
        for (int run = 0; run < runs; ++run) {
            const int pollsBefore = sim.CountInLog("recv \\x02 bf2cc pl\\x0a");
            const std::string figures = Measure(pid, span);
            std::printf("monitoring 64 players over %lld s (%d polls): %s, resident memory %ld kB\n", secs,
                        sim.CountInLog("recv \\x02 bf2cc pl\\x0a") - pollsBefore, figures.c_str(),
                        vk::bench::RssKb(pid));
            std::fflush(stdout);
        }
        tool.Stop();
    }
    {
        // The same, with the console serving one logged-in event stream that reads everything it is sent.
        vk::test::TempFolder folder("bench-64-console");
        const std::string password = "bench password 1";
        std::string add = "printf '%s\\n' '" + password + "' | XDG_CONFIG_HOME='" +
                          (folder.Path() / "config").string() + "'";
        for (const std::string& word : vk::itest::HeadlessCommand())
            add += " '" + word + "'";
        add += " --console-user bench --role viewer >/dev/null";
        if (std::system(add.c_str()) != 0) return 1;
        const int port = vk::itest::FreeLoopbackPort();
        vk::itest::Simulator sim(folder, SixtyFourPlayers());
        vk::itest::WebService web(folder, {"--ping-status", "404"});
        vk::itest::HeadlessTool tool(folder, EveryCategoryForbidden(sim.Port()), web.Site(), "",
                                     {"--console-listen", "127.0.0.1:" + std::to_string(port)});
        if (!tool.WaitFor("console", "listening on http://127.0.0.1:" + std::to_string(port) + "/")) return 1;
        if (!sim.WaitForLog("recv \\x02 bf2cc pl\\x0a", 20s)) return 1;
        const std::string cookie = LogIn(port, "bench", password);
        if (cookie.empty()) return 1;
        const int stream =
            SendRequest(port, "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                  "\r\nCookie: " + cookie + "\r\nAccept: text/event-stream\r\n\r\n");
        if (stream < 0) return 1;
        std::atomic<long long> received{0};
        std::atomic<bool> reading{true};
        std::thread reader([&] {
            char buffer[65536];
            for (ssize_t n; reading && (n = ::recv(stream, buffer, sizeof buffer, 0)) > 0;)
                received += n;
        });
        const pid_t pid = tool.Process().Pid();
        for (int run = 0; run < runs; ++run) {
            const int pollsBefore = sim.CountInLog("recv \\x02 bf2cc pl\\x0a");
            const long long bytesBefore = received.load();
            const std::string figures = Measure(pid, span);
            std::printf(
                "monitoring 64 players, one console event stream open, over %lld s (%d polls, %lld "
                "bytes streamed): %s, resident memory %ld kB\n",
                secs, sim.CountInLog("recv \\x02 bf2cc pl\\x0a") - pollsBefore, received.load() - bytesBefore,
                figures.c_str(), vk::bench::RssKb(pid));
            std::fflush(stdout);
        }
        reading = false;
        ::shutdown(stream, SHUT_RDWR);
        reader.join();
        ::close(stream);
        tool.Stop();
    }
    std::printf("load averages at the end: %s\n", vk::bench::LoadAverages().c_str());
    return 0;
}
