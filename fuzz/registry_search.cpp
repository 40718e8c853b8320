// Fuzz target: hostile text for the registry's search, a player's record and the search of the bans, over a
// small registry in memory (every player banned once, in the order they were seen). The first byte picks
// the limit; the rest is the text, any bytes. Properties: no read fails; the search returns at most the
// limit, only players that exist, most recently seen first; for printable ASCII it returns exactly the
// players one of whose names holds the text (ASCII case folded) or whose profile id it is, and the bans'
// search exactly their bans in the same order; a record is found only for a profile id that exists; nothing
// read changes the registry.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/Property.h"
#include "registry/SqliteRegistryStore.h"

namespace vk::fuzz {
namespace {

struct Seeded {
    std::string profile;
    std::vector<std::string> names;
};

const std::vector<Seeded>& Players() {
    static const std::vector<Seeded> players{
        {"100", {"Sabre", "Blackbird"}},  {"200", {"Jos\xC3\xA9", "O'Brien"}}, {"300", {"sabrecat"}},
        {"400", {"100%_done"}},           {"500", {"\"quoted\" name"}},        {"600", {"a*b(c)d:e^f"}},
        {"700", {"DROP TABLE players;"}}, {"800", {"NEAR AND OR NOT"}},
    };
    return players;
}

SqliteRegistryStore& Store() {
    static SqliteRegistryStore* store = [] {
        auto* s = new SqliteRegistryStore(":memory:");
        std::vector<reg::Write> writes;
        std::int64_t t = 1714594503000;
        for (const Seeded& p : Players())
            for (const std::string& name : p.names)
                writes.push_back(reg::NameSeen{p.profile, name, t += 1000});
        s->Apply(writes);
        for (const Seeded& p : Players()) {
            reg::BanRow ban;
            ban.profile = p.profile;
            ban.reason = "seeded";
            ban.by = "auto";
            ban.sinceMs = t += 1000;
            s->AddBan(ban);
        }
        return s;
    }();
    return *store;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool PrintableAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

}  // namespace
}  // namespace vk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vk;
    using namespace vk::fuzz;
    if (size == 0) return 0;
    const int limit = 1 + data[0] % 10;
    const std::string q(reinterpret_cast<const char*>(data + 1), size - 1);
    SqliteRegistryStore& store = Store();
    const reg::Totals before = store.Totals();
    std::vector<reg::PlayerSummary> found;
    std::optional<reg::PlayerRecord> record;
    std::vector<reg::BanEntry> bans;
    reg::BanQuery banQuery;
    banQuery.q = q;
    banQuery.limit = limit;
    try {
        found = store.Search(q, limit);
        record = store.Record(q, std::nullopt);
        bans = store.FindBans(banQuery);
    } catch (const StoreError& e) {
        PropertyViolated("a read of hostile text fails", std::string(e.what()) + " for " + Escaped(q));
    }
    Require(store.Totals() == before && store.ActiveBans(0).size() == Players().size(),
            "a read changes the registry", Escaped(q));
    Require(static_cast<int>(bans.size()) <= limit, "the bans' search passes its limit", Escaped(q));
    Require(static_cast<int>(found.size()) <= limit, "the search passes its limit", Escaped(q));
    std::set<std::string> profiles;
    for (const auto& p : Players())
        profiles.insert(p.profile);
    for (std::size_t i = 0; i < found.size(); ++i) {
        Require(profiles.count(found[i].profile) == 1, "the search returns a player that does not exist",
                Escaped(q));
        if (i > 0)
            Require(found[i - 1].lastSeenMs >= found[i].lastSeenMs, "the search is not most recent first",
                    Escaped(q));
    }
    Require(!record || profiles.count(q) == 1, "a record is found for a profile that does not exist",
            Escaped(q));
    if (PrintableAscii(q)) {
        std::vector<std::string> expected;
        for (auto it = Players().rbegin(); it != Players().rend(); ++it) {
            const bool holds = std::any_of(it->names.begin(), it->names.end(), [&](const std::string& name) {
                return Lower(name).find(Lower(q)) != std::string::npos;
            });
            if (holds || it->profile == q) expected.push_back(it->profile);
        }
        if (static_cast<int>(expected.size()) > limit) expected.resize(static_cast<std::size_t>(limit));
        std::vector<std::string> got;
        for (const auto& p : found)
            got.push_back(p.profile);
        Require(got == expected, "the search does not find exactly the players whose names hold the text",
                Escaped(q));
        std::vector<std::string> banned;
        for (const auto& b : bans)
            banned.push_back(b.ban.profile);
        Require(banned == expected, "the bans' search does not find exactly the bans of those players",
                Escaped(q));
    }
    return 0;
}
