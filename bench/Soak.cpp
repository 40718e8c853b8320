// A long run of the headless tool monitoring 64 players while the game server restarts now and then: the
// tool's resident memory after the first minute and at the end, and how many logins it made. Prints the
// figures; asserts nothing.
// Usage: bench_soak [minutes, default 30] [seconds between restarts, default 180]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "ProcessFigures.h"
#include "harness/Headless.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

json SixtyFourPlayers() {
    json players = json::array();
    for (int i = 0; i < 64; ++i) {
        json p{{"id", i}, {"name", "Player" + std::to_string(i)}, {"team", 1 + i % 2}};
        // One in eight drives a tank: warned (not kicked) at every poll.
        if (i % 8 == 0) p["vehicle"] = "as_tank";
        players.push_back(p);
    }
    return json{{"password", "secret"},
                {"server", {{"game_mode", "gpm_cq"}, {"name", "Soak"}}},
                {"players", players}};
}

}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 30;
    const int restartSeconds = argc > 2 ? std::atoi(argv[2]) : 180;
    vk::test::TempFolder folder("bench-soak");
    auto sim = std::make_unique<vk::itest::Simulator>(folder, SixtyFourPlayers());
    const int port = sim->Port();
    vk::itest::WebService web(folder, {"--ping-status", "404"});
    vk::itest::HeadlessTool tool(
        folder,
        vk::itest::AutoConnectSettings(port, "secret", {{"conquest", 1}, {"tank", 1}, {"annonce", "Soak"}}),
        web.Site());
    const pid_t pid = tool.Process().Pid();
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
    long rssAfterMinute = -1;
    int restarts = 0;
    auto nextRestart = start + std::chrono::seconds(restartSeconds);
    while (elapsed() < std::chrono::minutes(minutes)) {
        // Reading the tool's output as it comes keeps its pipe from filling (a full pipe would stop it).
        tool.Process().WaitForLine([](const std::string&) { return false; }, 1s);
        if (rssAfterMinute < 0 && elapsed() >= 1min) {
            rssAfterMinute = vk::bench::RssKb(pid);
            std::printf("RSS after the first minute: %ld kB\n", rssAfterMinute);
            std::fflush(stdout);
        }
        if (std::chrono::steady_clock::now() >= nextRestart) {
            sim.reset();
            sim = std::make_unique<vk::itest::Simulator>(folder, SixtyFourPlayers(), port);
            ++restarts;
            nextRestart += std::chrono::seconds(restartSeconds);
        }
    }
    const long rssEnd = vk::bench::RssKb(pid);
    // Drain the tool's output so far to count its logins.
    tool.Process().WaitForLine([](const std::string&) { return false; }, 2s);
    const auto lines = tool.Process().Lines();
    int logins = 0, warnings = 0;
    for (const std::string& l : lines) {
        logins += l.rfind("connection: logged in", 0) == 0 ? 1 : 0;
        warnings += l.rfind("enforcement: ", 0) == 0 ? 1 : 0;
    }
    std::printf("RSS at the end (%d min, %d restarts): %ld kB, growth %ld kB\n", minutes, restarts, rssEnd,
                rssEnd - rssAfterMinute);
    std::printf("logins: %d, warnings journalled: %d, CPU: %.1f s\n", logins, warnings,
                vk::bench::CpuMs(pid) / 1000);
    tool.Stop();
    return 0;
}
