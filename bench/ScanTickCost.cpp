// The cost of one vehicle-scan tick on a full server: 64 players, every category forbidden, nobody in a
// forbidden vehicle, so a tick that follows a reply searches all 26 names and finds nothing, and the ticks
// after it repeat no search until something changes. Runs the core on its virtual clock and prints the
// time of both; nothing is asserted.
#include <chrono>
#include <cstdio>

#include "autokick/ForbiddenTable.h"
#include "support/Fakes.h"
#include "support/PlayerRows.h"

int main() {
    vk::test::Rig rig;
    vk::Settings& s = rig.controller.LiveSettings();
    s.conquest = true;
    for (std::string_view base : vk::CategoryBaseNames())
        s.Flag(base) = true;
    rig.ConnectAndLogIn();
    std::vector<vk::test::PlayerRow> rows;
    for (int i = 0; i < 64; ++i)
        rows.emplace_back(std::to_string(i), "Player" + std::to_string(i));
    rig.clock.Advance(2000);  // the next poll clears the buffer
    rig.rcon.Receive(vk::test::ServerInfoRow().Text() + "\n\x04");
    rig.rcon.Receive(vk::test::PlayerListReply(rows));
    rig.clock.Advance(1000);  // the server information is applied: the game mode is known
    if (rig.controller.Info().gameMode != "gpm_cq") {
        std::fprintf(stderr, "game mode not set\n");
        return 1;
    }
    std::printf("receive buffer: %zu lines, %zu characters\n", rig.controller.ReceiveBuffer().Count(),
                rig.controller.ReceiveBuffer().CharCount());
    constexpr int kTicks = 20000;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kTicks; ++i)
        rig.controller.Enforcement().VehicleScan();
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kTicks;
    std::printf(
        "vehicle-scan tick, 64 players, 26 names searched: %.2f us per tick, %.2f %% of one core at 200 "
        "ticks per second\n",
        us, us * 200 / 1e4);
    // A tick after nothing has changed repeats no search; what a tick that follows a new reply costs is the
    // search itself: every name of the nine scanned categories over the whole buffer.
    const vk::LineBuffer& buffer = rig.controller.ReceiveBuffer();
    std::size_t found = 0;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kTicks; ++i) {
        for (vk::VehicleCategory category : vk::ScanCategories()) {
            for (std::string_view name : vk::VehicleNames(category))
                found += buffer.FindLine(name);
        }
    }
    const double searchUs =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kTicks;
    std::printf("the search of a tick after a new reply: %.2f us (%zu found)\n", searchUs, found);
    return 0;
}
