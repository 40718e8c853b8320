// How fast a captured session replays: a capture of 30 minutes on a full server (64 players, a poll every
// 2 s, each player list in several reads, some players in tanks that come and go) is written to a file,
// read back and replayed with tanks and the commander post forbidden. Prints the wall time of reading and
// of replaying; nothing is asserted.
#include <chrono>
#include <cstdio>
#include <fstream>

#include "replay/Replay.h"
#include "support/Fakes.h"
#include "support/PlayerRows.h"

namespace {

using Kind = vk::CaptureRecord::Kind;

std::vector<vk::CaptureRecord> ThirtyMinutes() {
    std::vector<vk::CaptureRecord> c{
        {Kind::Open, 0, "", "10.0.0.5", 4711, 1714594500000},
        MakeRecord(Kind::Connected, 10),
        MakeRecord(Kind::Read, 12,
                   "### Battlefield 2142 ModManager Rcon v8.5.\n### Digest seed: ****************\n\n"),
        MakeRecord(Kind::Write, 1010, "\x02login ********************************\n"),
        MakeRecord(Kind::Write, 1010, "\x02 bf2cc setadminname Veltrask\n"),
        MakeRecord(Kind::Read, 1015, "Authentication successful, rcon ready.\n\x04"),
        MakeRecord(Kind::Read, 1016, "Admin name set to Veltrask\n\x04"),
    };
    const int polls = 30 * 60 / 2;
    for (int poll = 0; poll < polls; ++poll) {
        const std::int64_t t = 4000 + 2000LL * poll;
        c.push_back(MakeRecord(Kind::Write, t, "\x02 bf2cc si\n"));
        c.push_back(MakeRecord(Kind::Write, t, "\x02 bf2cc pl\n"));
        c.push_back(MakeRecord(Kind::Read, t + 3, vk::test::ServerInfoRow().Mode("gpm_cq").Reply()));
        std::vector<vk::test::PlayerRow> rows;
        for (int i = 0; i < 64; ++i) {
            // Every 50 polls a new group of four players takes tanks for a while.
            const bool inTank = i % 16 == (poll / 50) % 16 && poll % 50 < 20;
            rows.push_back(vk::test::PlayerRow(std::to_string(i), "Player" + std::to_string(i))
                               .Vehicle(inTank ? "as_tank" : "none")
                               .Column(37, std::to_string(poll + i)));
        }
        const std::string list = vk::test::PlayerListReply(rows);
        // Four reads, each cut after a row.
        std::size_t from = 0;
        for (int part = 1; part <= 4; ++part) {
            std::size_t to = list.size();
            if (part < 4) {
                to = list.find('\r', list.size() * part / 4);
                to = to == std::string::npos ? list.size() : to + 1;
            }
            c.push_back(MakeRecord(Kind::Read, t + 4 + part, list.substr(from, to - from)));
            from = to;
        }
    }
    return c;
}

}  // namespace

int main() {
    vk::test::TempFolder folder("bench-replay");
    const auto path = folder.Path() / "capture.jsonl";
    {
        std::ofstream out(path, std::ios::binary);
        for (const auto& r : ThirtyMinutes())
            out << vk::ToCaptureLine(r) << '\n';
    }
    vk::test::MemoryStore store;
    vk::Settings s;
    s.server = "10.0.0.5";
    s.port = "4711";
    s.rcon = "secret";
    s.annonce = "No tanks";
    s.conquest = 1;
    s.tank = 1;
    s.commandant = 1;
    s.autokick = 1;
    if (vk::SaveSettings(s, store)) return 1;

    const auto start = std::chrono::steady_clock::now();
    const auto capture = vk::ReadCapture(path);
    const auto read = std::chrono::steady_clock::now();
    struct Discard : vk::JournalOutput {
        bool Append(std::string_view, std::string&) override { return true; }
    } out;
    const vk::ReplayResult r =
        vk::RunReplay({capture, store, std::filesystem::path(VELTRASK_SOURCE_DIR) / "lang", {}}, out);
    const auto done = std::chrono::steady_clock::now();
    std::printf("capture: %zu records, %.1f MB, %.0f s of play\n", capture.size(),
                static_cast<double>(std::filesystem::file_size(path)) / 1e6,
                static_cast<double>(r.virtualMs) / 1000);
    std::printf("%s\n", r.summary.c_str());
    std::printf("read: %.2f s, replay: %.2f s, total: %.2f s\n",
                std::chrono::duration<double>(read - start).count(),
                std::chrono::duration<double>(done - read).count(),
                std::chrono::duration<double>(done - start).count());
    return 0;
}
