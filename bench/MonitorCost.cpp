// The CPU and the resident memory the headless tool uses: idle (no game server configured) and monitoring a
// simulated server with 64 players, every category forbidden in the mode in force and nobody in a vehicle,
// so every poll brings a full player list and nothing is found. Prints the figures; asserts nothing.
// Usage: bench_monitor_cost [seconds per measurement, default 30]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "ProcessFigures.h"
#include "harness/Headless.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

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

// CPU used by the process over the given time, as a percentage of one core.
double CpuPercent(pid_t pid, std::chrono::seconds span) {
    const double before = vk::bench::CpuMs(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(span);
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return (vk::bench::CpuMs(pid) - before) * 100.0 / wall;
}

}  // namespace

int main(int argc, char** argv) {
    const std::chrono::seconds span(argc > 1 ? std::atoi(argv[1]) : 30);
    {
        vk::test::TempFolder folder("bench-idle");
        vk::itest::WebService web(folder, {"--ping-status", "404"});
        vk::itest::HeadlessTool tool(folder, vk::itest::SettingsJson({}), web.Site());
        if (!tool.WaitFor("status", vk::itest::HeadlessTool::Entry(31))) return 1;
        std::printf("idle: %.3f %% of a core over %lld s, resident memory %ld kB\n",
                    CpuPercent(tool.Process().Pid(), span), static_cast<long long>(span.count()),
                    vk::bench::RssKb(tool.Process().Pid()));
        tool.Stop();
    }
    {
        vk::test::TempFolder folder("bench-64");
        vk::itest::Simulator sim(folder, SixtyFourPlayers());
        vk::itest::WebService web(folder, {"--ping-status", "404"});
        vk::itest::HeadlessTool tool(folder, EveryCategoryForbidden(sim.Port()), web.Site());
        if (!sim.WaitForLog("recv \\x02 bf2cc pl\\x0a", 20s)) return 1;
        const int pollsBefore = sim.CountInLog("recv \\x02 bf2cc pl\\x0a");
        const double cpu = CpuPercent(tool.Process().Pid(), span);
        std::printf(
            "monitoring 64 players: %.3f %% of a core over %lld s (%d polls), resident memory %ld kB\n", cpu,
            static_cast<long long>(span.count()), sim.CountInLog("recv \\x02 bf2cc pl\\x0a") - pollsBefore,
            vk::bench::RssKb(tool.Process().Pid()));
        tool.Stop();
    }
    return 0;
}
