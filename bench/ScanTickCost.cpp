// The cost of one vehicle-scan tick on a full server: 64 players, every category forbidden, nobody in a
// forbidden vehicle, so a tick that follows a reply searches all 26 names and finds nothing, and the ticks
// after it repeat no search until something changes. Runs the core on its virtual clock and prints the
// time of both; nothing is asserted.
#include <chrono>
#include <cstdio>

#include "autokick/Enforcer.h"
#include "autokick/ForbiddenTable.h"
#include "controller/Tasks.h"
#include "support/PartsRig.h"
#include "support/PlayerRows.h"

int main() {
    // The enforcement alone, on the receive buffer as a poll's replies leave it.
    vk::test::PartsRig parts;
    vk::Settings& s = parts.settings;
    s.conquest = true;
    for (std::string_view base : vk::CategoryBaseNames())
        s.Flag(base) = true;
    parts.info.gameMode = "gpm_cq";
    std::vector<vk::test::PlayerRow> rows;
    for (int i = 0; i < 64; ++i)
        rows.emplace_back(std::to_string(i), "Player" + std::to_string(i));
    parts.receive.AppendChunk(vk::test::ServerInfoRow().Text() + "\n\x04");
    parts.receive.AppendChunk(vk::test::PlayerListReply(rows));
    vk::Enforcer enforcer(parts.settings, parts.info, parts.receive, parts.queue,
                          parts.Handle(vk::Task::QueueConsumer), parts.commands, parts.notices, parts.events);
    std::printf("receive buffer: %zu lines, %zu characters\n", parts.receive.Count(),
                parts.receive.CharCount());
    constexpr int kTicks = 20000;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kTicks; ++i)
        enforcer.VehicleScan();
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kTicks;
    std::printf(
        "vehicle-scan tick, 64 players, 26 names searched: %.2f us per tick, %.2f %% of one core at 200 "
        "ticks per second\n",
        us, us * 200 / 1e4);
    // A tick after nothing has changed repeats no search; what a tick that follows a new reply costs is the
    // search itself: every name of the nine scanned categories over the whole buffer.
    const vk::LineBuffer& buffer = parts.receive;
    std::size_t found = 0;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kTicks; ++i) {
        for (vk::VehicleCategory category : vk::ScanCategories()) {
            for (std::string_view name : vk::VehicleNames(category))
                found += buffer.FindLine(name);
        }
    }
    if (!parts.commands.sent.empty()) {
        std::fprintf(stderr, "somebody was warned: the fixture is wrong\n");
        return 1;
    }
    const double searchUs =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kTicks;
    std::printf("the search of a tick after a new reply: %.2f us (%zu found)\n", searchUs, found);
    return 0;
}
