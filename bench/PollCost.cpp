// What the core spends on one poll of a full server, without the event loop and the sockets: 64 players,
// every category forbidden in the mode in force and nobody in a vehicle, the live state watching. Each
// poll is the request, the server-information reply, the player-list reply and the ticks that follow until
// the next poll (the vehicle scan, the commander rule, the reply watch), on the virtual clock. Prints the
// time per poll; nothing is asserted.
// Usage: bench_poll_cost [polls, default 2000]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "autokick/ForbiddenTable.h"
#include "observe/LiveState.h"
#include "support/Fakes.h"
#include "support/PlayerRows.h"

int main(int argc, char** argv) {
    const int polls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    vk::test::Rig rig;
    const vk::LiveState& live = rig.live;
    vk::test::EditSettings(rig.controller, [](vk::Settings& s) {
        s.conquest = true;
        s.autokick = true;
        for (std::string_view base : vk::CategoryBaseNames())
            s.Flag(base) = true;
    });
    rig.ConnectAndLogIn();
    std::vector<vk::test::PlayerRow> rows;
    for (int i = 0; i < 64; ++i)
        rows.emplace_back(std::to_string(i), "Player" + std::to_string(i));
    const std::string info = vk::test::ServerInfoRow().Reply();
    const std::string list = vk::test::PlayerListReply(rows);

    const auto onePoll = [&] {
        rig.clock.Advance(2000);  // the poll: the buffer is cleared, both requests go out
        rig.rcon.Receive(info);
        rig.rcon.Receive(list);
        rig.clock.Advance(5);  // the ticks the replies wake
        rig.TakeWritten();
        rig.view.events.clear();
    };
    for (int i = 0; i < 20; ++i)
        onePoll();
    if (!live.Server() || live.Server()->gameMode != "gpm_cq" || live.Players().size() != rows.size()) {
        std::fprintf(stderr, "the polls were not taken in\n");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < polls; ++i)
        onePoll();
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / polls;
    std::printf(
        "one poll of 64 players (%zu bytes of replies), %d polls: %.1f us per poll, %.4f %% of a core "
        "at one poll every 2 s\n",
        info.size() + list.size(), polls, us, us / 2e6 * 100);
    return 0;
}
