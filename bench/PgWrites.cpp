// The registry on PostgreSQL under the writes of many instances: 10 instances at once on one database (a
// server of the benchmark's own: tests/support's PostgresServer, initdb in a temporary folder, no fsync),
// each its own connection and 64 players of its own, each writing one poll per batch (the owner's beat with
// the 64 sightings, a player leaving and one joining). Prints the polls and records written per second and a
// batch's time; asserts nothing. The search and a player's page on PostgreSQL: bench_registry --postgres.
// Usage: bench_pg_writes [polls per instance, default 300]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pgclient/PgConfig.h"
#include "registry/pg/PgRegistryStore.h"
#include "support/PostgresServer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t kT0 = 1714594503000;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Spread {
    double p50 = 0, p95 = 0, max = 0;
};
Spread SpreadOf(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) {
        return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))];
    };
    return {at(0.5), at(0.95), ms.back()};
}

std::unique_ptr<vk::PgRegistryStore> Open(const vk::test::PostgresServer& server) {
    vk::pg::UrlCheck check = vk::pg::CheckUrl(server.Url());
    check.spec->password = server.Password();
    vk::PgRegistryStore::Options options;
    options.report = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    return std::make_unique<vk::PgRegistryStore>(*check.spec, options);
}

}  // namespace

int main(int argc, char** argv) {
    const int polls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    if (const auto reason = vk::test::PostgresServer::Unavailable()) {
        std::fprintf(stderr, "no PostgreSQL here: %s\n", reason->c_str());
        return 1;
    }
    vk::test::PostgresServer server;
    Open(server);  // the schema, once

    // Ten instances, each its own connection and 64 players of its own.
    constexpr int kInstances = 10;
    constexpr int kPlayers = 64;
    std::vector<std::vector<double>> batches(kInstances);
    std::vector<std::int64_t> records(kInstances, 0);
    std::vector<std::thread> threads;
    const auto writing = Clock::now();
    for (int n = 0; n < kInstances; ++n) {
        threads.emplace_back([&, n] {
            auto own = Open(server);
            const std::string owner = "bench-" + std::to_string(n);
            const std::string address = "10.0.1." + std::to_string(n) + ":4711";
            const auto profile = [&](int j) { return std::to_string(300000 + n * 1000 + j); };
            std::vector<vk::reg::Write> opening;
            for (int j = 0; j < kPlayers; ++j)
                opening.push_back(vk::reg::SessionOpened{profile(j),
                                                         "Bench" + profile(j),
                                                         address,
                                                         "Bench",
                                                         "suez_canal",
                                                         "gpm_cq",
                                                         "1",
                                                         owner,
                                                         kT0,
                                                         {}});
            own->Apply(opening);
            int next = kPlayers;
            for (int i = 1; i <= polls; ++i) {
                const std::int64_t at = kT0 + i * 2000;
                vk::reg::OwnerBeat beat{owner, address, at, {}};
                for (int j = next - kPlayers; j < next; ++j)
                    beat.sightings.push_back({profile(j), "Bench" + profile(j), at});
                std::vector<vk::reg::Write> batch = {
                    beat, vk::reg::SessionClosed{profile(next - kPlayers), address, owner, at},
                    vk::reg::SessionOpened{profile(next),
                                           "Bench" + profile(next),
                                           address,
                                           "Bench",
                                           "suez_canal",
                                           "gpm_cq",
                                           "2",
                                           owner,
                                           at,
                                           {}}};
                ++next;
                const auto start = Clock::now();
                own->Apply(batch);
                batches[static_cast<std::size_t>(n)].push_back(Ms(Clock::now() - start));
                records[static_cast<std::size_t>(n)] +=
                    static_cast<std::int64_t>(batch.size()) + kPlayers - 1;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    const double seconds = Ms(Clock::now() - writing) / 1000;
    std::vector<double> all;
    std::int64_t written = 0;
    for (int n = 0; n < kInstances; ++n) {
        all.insert(all.end(), batches[static_cast<std::size_t>(n)].begin(),
                   batches[static_cast<std::size_t>(n)].end());
        written += records[static_cast<std::size_t>(n)];
    }
    const Spread w = SpreadOf(all);
    std::printf(
        "writes, %d instances at once, %d polls each of 64 players' sightings + 1 leave + 1 join: "
        "%.0f polls/s, %.0f records/s (a sighting counted as one); one poll's batch p50 %.2f ms, p95 %.2f "
        "ms, "
        "max %.2f ms\n",
        kInstances, polls, kInstances * polls / seconds, written / seconds, w.p50, w.p95, w.max);
    return 0;
}
