// What checking one poll's player list against the bans in force costs, by the number of bans held: the set
// is in memory, so a check touches no disk. 64 listed players, 8 of them banned (by profile or by key hash).
// Prints microseconds per list; nothing is asserted.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bans/BanList.h"
#include "support/PlayerRows.h"

namespace {

constexpr std::int64_t kNow = 1798833600;

vk::Ban MakeBan(std::int64_t id, std::string profile, bool withKey) {
    vk::Ban ban;
    ban.id = id;
    ban.profile = std::move(profile);
    if (withKey) ban.keyHash = "key-" + ban.profile;
    ban.reason = "cheating";
    ban.by = "alice";
    ban.since = kNow - 60;
    if (id % 3 != 0) ban.until = kNow + 3600;
    return ban;
}

}  // namespace

int main() {
    std::vector<std::string> rows;
    for (int p = 0; p < 64; ++p) {
        // Every eighth player is banned: by his profile, or (every sixteenth) under another profile by his
        // key.
        const std::string profile = std::to_string(p % 8 == 0 ? 50000000 + p : 80000000 + p);
        const std::string key =
            p % 16 == 0 ? "key-" + std::to_string(50000000 + p) : "hash-" + std::to_string(p);
        rows.push_back(vk::test::PlayerRow(std::to_string(p), "Player" + std::to_string(p))
                           .Column(10, p % 16 == 0 ? std::to_string(70000000 + p) : profile)
                           .Column(42, key)
                           .Text());
    }
    const vk::ev::PlayerListReceived list(rows);
    std::printf("%10s %16s %10s\n", "bans held", "us per list", "banned");
    for (const int held : {10, 1000, 10000, 100000}) {
        std::vector<vk::Ban> bans;
        for (int i = 0; i < held; ++i)
            bans.push_back(MakeBan(i + 1, std::to_string(10000000 + i), i % 2 == 0));
        for (int p = 0; p < 64; p += 8)
            bans.push_back(MakeBan(held + p + 1, std::to_string(50000000 + p), true));
        vk::BanList set;
        set.Replace(std::move(bans), kNow);
        vk::BanJudge judge;
        constexpr int kLists = 2000;
        std::size_t banned = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kLists; ++i)
            banned = judge.OnPlayerList(list, set, std::int64_t{i} * 2000, kNow, false).bannedRows.size();
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
            kLists;
        std::printf("%10d %16.2f %10zu\n", held, us, banned);
    }
    return 0;
}
