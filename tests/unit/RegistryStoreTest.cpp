// Tests of the registry's store: sessions, names and time played; the name search (the trigram index and
// the plain scan of short texts, hostile texts harmless); a player's record; notes and flags; the stale
// sessions of a silent owner; retention in batches; erasure; the history. These RegistryStore tests are the
// store contract: the unit tests run them on SQLite in memory, the PostgreSQL tests on a database of a
// server of their own (support/RegistryStoreContract.h). Then the SQLite file's own rules (modes, migration
// from an empty file, a newer schema, garbage, a lock held by another connection), each leaving a file it
// cannot use byte for byte as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "registry/SqliteRegistryStore.h"
#include "support/RegistryStoreContract.h"
#include "support/TempFolder.h"

namespace vk {
namespace {

// Drives a fresh store through batches of writes and checks what its reads give back. The
// RegistryStore tests take their store from NewContractStore and speak to it through the
// RegistryStore interface, so the same checks serve whichever engine the linked factory makes. The
// RegistryFile tests open SqliteRegistryStore on paths in a temporary folder, some of them beside
// a second store or a raw sqlite3 connection on the same file. Times are passed in as offsets from
// one fixed moment and no test reads a clock, so each expected value can be worked out by hand.
constexpr std::int64_t kT0 = 1714594503000;  // 2024-05-01T20:15:03Z
// The store's times are in milliseconds but secondsPlayed is in seconds: a session from kT0 to kT0
// + 90 * kS is expected as 90, not 90000.
constexpr std::int64_t kS = 1000;

reg::SessionOpened Join(std::string profile, std::string name, std::int64_t at, std::string owner = "me",
                        std::string server = "10.0.0.5:4711") {
    // The members are filled by position, so a change in the order of SessionOpened's string
    // members would compile and put values in the wrong fields. The last one is left empty, and
    // tests that need a label set it afterwards.
    return {std::move(profile),
            std::move(name),
            std::move(server),
            "Veltrask Test",
            "suez_canal",
            "gpm_cq",
            "1",
            std::move(owner),
            at,
            {}};
}

// Builds an offence on the same server and map as Join's defaults, with a fixed player name. Two
// calls with equal arguments give equal offences, which the test of repeated imports relies on.
reg::OffenceAdded Offence(std::string profile, std::string action, std::int64_t at, std::string by = "auto") {
    return {std::move(profile),
            "Sabre",
            std::move(action),
            "10.0.0.5:4711",
            "tank",
            "as_tank",
            "gpm_cq",
            "suez_canal",
            std::move(by),
            at,
            {}};
}

// Reduces summaries to their profile ids and keeps the order of the result, so that one comparison
// checks both who was found and in what order.
std::vector<std::string> Profiles(const std::vector<reg::PlayerSummary>& found) {
    std::vector<std::string> profiles;
    for (const auto& p : found)
        profiles.push_back(p.profile);
    return profiles;
}

// The first session lasts from kT0 to +90 s and sees a change of name at +30 s; the second opens
// at +600 s and is left open. Only the closed one gives time played, hence 2 sessions but 90
// seconds.
TEST(RegistryStore, SessionsNamesAndTimePlayedMakeOneRecord) {
    const auto owned = test::NewContractStore();
    // The reference is only a shorthand: the unique_ptr above owns the store and must live to the
    // end of the test.
    RegistryStore& store = *owned;
    store.Apply({Join("81234", "Sabre", kT0), reg::NameSeen{"81234", "Sabre2", kT0 + 30 * kS},
                 reg::SessionClosed{"81234", "10.0.0.5:4711", "me", kT0 + 90 * kS}});
    store.Apply({Join("81234", "Sabre2", kT0 + 600 * kS)});
    const auto r = store.Record("81234", std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->summary.name, "Sabre2");
    EXPECT_EQ(r->summary.sessions, 2);
    EXPECT_EQ(r->summary.secondsPlayed, 90);
    EXPECT_EQ(r->summary.lastSeenMs, kT0 + 600 * kS);
    EXPECT_EQ(r->firstSeenMs, kT0);
    ASSERT_EQ(r->names.size(), 2u);
    // Each name keeps its own first and last sighting, the latest used first. The second join came
    // under Sabre2, so that name runs from +30 s to +600 s, while Sabre was seen at the first join
    // alone and both its times are kT0.
    EXPECT_EQ(r->names[0], (reg::NameUse{"Sabre2", kT0 + 30 * kS, kT0 + 600 * kS}));
    EXPECT_EQ(r->names[1], (reg::NameUse{"Sabre", kT0, kT0}));
    ASSERT_EQ(r->sessions.size(), 2u);
    EXPECT_EQ(r->sessions[0].leftMs, std::nullopt);
    // The session keeps the name it was opened with: Sabre2 was seen during it, yet the row still
    // says Sabre.
    EXPECT_EQ(r->sessions[1], (reg::SessionRow{kT0, kT0 + 90 * kS, "10.0.0.5:4711", "Veltrask Test",
                                               "suez_canal", "gpm_cq", "1", "Sabre"}));
    EXPECT_FALSE(store.Record("99999", std::nullopt));
}

TEST(RegistryStore, OffencesAreCountedKeptOnceAndListedNewestFirst) {
    const auto owned = test::NewContractStore();
    RegistryStore& store = *owned;
    // The warn and the first kick share profile and time and differ only in their action, so both
    // must be kept: the time alone does not identify an offence.
    store.Apply({Join("81234", "Sabre", kT0), Offence("81234", "warn", kT0 + kS),
                 Offence("81234", "kick", kT0 + kS), Offence("81234", "would_warn", kT0 + 2 * kS),
                 Offence("81234", "kick", kT0 + 3 * kS, "alice")});
    // The same offence again (an import of the same journal) adds nothing.
    store.Apply({Offence("81234", "kick", kT0 + kS)});
    // An offence of a profile never listed records the player with it.
    store.Apply({Offence("55555", "warn", kT0 + 5 * kS)});
    const auto r = store.Record("81234", std::nullopt);
    ASSERT_TRUE(r);
    // would_warn is listed but not counted. Of the four rows, one warn gives 1 warning, the kicks
    // at +1 s and +3 s give 2 kicks, and would_warn adds to neither.
    EXPECT_EQ(r->summary.warnings, 1);
    EXPECT_EQ(r->summary.kicks, 2);
    ASSERT_EQ(r->offences.size(), 4u);
    EXPECT_EQ(r->offences[0].by, "alice");
    EXPECT_EQ(r->offences[0].timeMs, kT0 + 3 * kS);
    EXPECT_EQ(r->offences[1].action, "would_warn");
    // Two offences fall on +1 s, and the one written later comes first among them: the kick is row
    // 2 and the warn row 3. A store that sorted by time alone could give these two in either
    // order.
    EXPECT_EQ(r->offences[3], (reg::OffenceRow{kT0 + kS, "warn", "10.0.0.5:4711", "tank", "as_tank", "gpm_cq",
                                               "suez_canal", "auto"}));
    ASSERT_TRUE(store.Record("55555", std::nullopt));
    EXPECT_EQ(store.Record("55555", std::nullopt)->summary.warnings, 1);
}

TEST(RegistryStore, SearchFindsAnyNameOrTheProfileMostRecentFirst) {
    const auto owned = test::NewContractStore();
    RegistryStore& store = *owned;
    // The joins are a second apart so that the order by last sighting is never a tie. Profile 100
    // is last seen at +1 s, through its second name, and so comes after 300, seen at +3 s.
    store.Apply({Join("100", "Sabre", kT0), reg::NameSeen{"100", "Blackbird", kT0 + kS},
                 Join("200", "José", kT0 + 2 * kS), Join("300", "sabrecat", kT0 + 3 * kS),
                 Join("400", "O'Brien", kT0 + 4 * kS), Join("500", "100%", kT0 + 5 * kS)});
    struct Case {
        std::string q;
        std::vector<std::string> profiles;
    };
    // The text with NULs is given its length of 6, since a string built from the bare literal
    // would end at the first NUL. Its literal is split after \x06 because a and b are hexadecimal
    // digits and would otherwise be read as part of that escape.
    const std::vector<Case> cases{
        {"abr", {"300", "100"}},    // the trigram index, in any name, newest first
        {"SABRE", {"300", "100"}},  // case does not matter
        {"ab", {"300", "100"}},     // too short for the index: a plain scan
        {"bird", {"100"}},          // an earlier name
        {"osé", {"200"}},           // UTF-8
        {"é", {"200"}},             // one character
        {"200", {"200"}},           // the profile id
        {"O'B", {"400"}},           // a quote is a character like any other
        {"%", {"500"}},             // as are the wildcards of LIKE
        {"_", {}},
        {"' OR 1=1 --", {}},
        {"\" OR \"", {}},
        {"abr\" OR name:*", {}},
        {"x'); DROP TABLE players; --", {}},
        {std::string("\0\0\x06"
                     "abr",
                     6),
         {}},  // a NUL and a control character: nothing holds them
        {"", {"500", "400", "300", "200", "100"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Profiles(store.Search(c.q, 50)), c.profiles) << c.q;
    // The limit cuts after the ordering: the two kept are the two seen last, not any two of the
    // five.
    EXPECT_EQ(Profiles(store.Search("", 2)), (std::vector<std::string>{"500", "400"}));
    // Nothing above changed the players.
    EXPECT_EQ(store.Search("", 50).size(), 5u);
}

TEST(RegistryStore, ATextManyNamesHoldIsFoundMostRecentFirstUpToTheLimit) {
    const auto owned = test::NewContractStore();
    RegistryStore& store = *owned;
    std::vector<reg::Write> writes;
    // Profiles run from 1000 to 2499 and the names from Sabre0 to Sabre1499, each seen a second
    // after the one before, so the newest match for every text in the loop below is profile 2499,
    // named Sabre1499.
    for (int i = 0; i < 1500; ++i)
        writes.push_back(Join(std::to_string(1000 + i), "Sabre" + std::to_string(i), kT0 + i * kS));
    // Kestrel is seen after all the others but holds none of the texts searched in the loop, so a
    // walk from the most recent player has to pass over it without spending a place of the limit
    // on it.
    writes.push_back(Join("9", "Kestrel", kT0 + 5000 * kS));
    store.Apply(writes);
    for (const std::string q : {"abr", "ABRE1", "br"}) {
        const auto found = store.Search(q, 50);
        ASSERT_EQ(found.size(), 50u) << q;
        EXPECT_EQ(found.front().profile, "2499") << q;
        // Strictly greater, as no two players share a sighting. It would also catch a player
        // returned twice.
        for (std::size_t i = 1; i < found.size(); ++i)
            EXPECT_GT(found[i - 1].lastSeenMs, found[i].lastSeenMs) << q;
    }
    // "ABRE1" (611 names) and "abre149" (11) go through the index, "abr" (1,500) and "br" walk the players.
    EXPECT_EQ(store.Search("abre149", 50).size(), 11u);
    EXPECT_EQ(Profiles(store.Search("Kes", 50)), (std::vector<std::string>{"9"}));
}

TEST(RegistryStore, RecordShowsTheLatestFiftySessionsAndOlderOnesBeforeATime) {
    const auto owned = test::NewContractStore();
    RegistryStore& store = *owned;
    std::vector<reg::Write> writes;
    // Seventy sessions that start 100 s apart and last 60 s each, so none overlaps the next and
    // the total played is 70 * 60 = 4200 s.
    for (int i = 0; i < 70; ++i) {
        writes.push_back(Join("81234", "Sabre", kT0 + i * 100 * kS));
        writes.push_back(reg::SessionClosed{"81234", "10.0.0.5:4711", "me", kT0 + i * 100 * kS + 60 * kS});
    }
    store.Apply(writes);
    const auto latest = store.Record("81234", std::nullopt);
    ASSERT_TRUE(latest);
    ASSERT_EQ(latest->sessions.size(), 50u);
    // The page holds sessions 69 down to 20. The summary below still counts all 70 and their whole
    // time, so it must not be worked out from the rows of the page.
    EXPECT_EQ(latest->sessions.front().joinedMs, kT0 + 69 * 100 * kS);
    EXPECT_EQ(latest->sessions.back().joinedMs, kT0 + 20 * 100 * kS);
    EXPECT_EQ(latest->summary.sessions, 70);
    EXPECT_EQ(latest->summary.secondsPlayed, 70 * 60);
    // The joining time of the last row shown serves as the mark for the next page. The bound is
    // exclusive: session 20 is not repeated, and the 20 left are sessions 19 down to 0.
    const auto older = store.Record("81234", latest->sessions.back().joinedMs);
    ASSERT_EQ(older->sessions.size(), 20u);
    EXPECT_EQ(older->sessions.front().joinedMs, kT0 + 19 * 100 * kS);
    EXPECT_EQ(older->sessions.back().joinedMs, kT0);
}

TEST(RegistryStore, NotesAndFlags) {
    const auto owned = test::NewContractStore();
    RegistryStore& store = *owned;
    store.Apply({Join("81234", "Sabre", kT0), Join("777", "Kestrel", kT0)});
    EXPECT_FALSE(store.AddNote("99999", "who?", "alice", kT0));
    const auto note = store.AddNote("81234", "<b>tank thief</b> 'again'", "alice", kT0 + kS);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text, "<b>tank thief</b> 'again'");
    ASSERT_TRUE(store.AddNote("81234", "second", "bob", kT0 + 2 * kS));
    // A note is deleted only under its own player.
    EXPECT_FALSE(store.DeleteNote("777", note->id));
    EXPECT_TRUE(store.DeleteNote("81234", note->id));
    EXPECT_FALSE(store.DeleteNote("81234", note->id));
    // Expecting note->id + 1 relies on a new store numbering notes one after another, with the
    // refused note for the unknown player 99999 taking no number between these two.
    EXPECT_EQ(store.Record("81234", std::nullopt)->notes,
              (std::vector<reg::Note>{{note->id + 1, "second", "bob", kT0 + 2 * kS}}));

    // Flags, like notes, are refused for a profile the store has no player for, and the empty
    // result tells the caller so. Bans differ: a later test bans a profile never seen.
    EXPECT_FALSE(store.SetFlags("99999", {true, "x", std::nullopt, "alice", kT0}));
    auto flags = store.SetFlags("81234", {true, "steals tanks", std::nullopt, "alice", kT0 + 3 * kS});
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->watch, (reg::Watch{"steals tanks", "alice", kT0 + 3 * kS}));
    EXPECT_FALSE(flags->trusted);
    // Members left out stay as they are.
    flags = store.SetFlags("81234", {std::nullopt, "", true, "bob", kT0 + 4 * kS});
    EXPECT_TRUE(flags->watch);
    EXPECT_TRUE(flags->trusted);
    ASSERT_EQ(store.Watched().size(), 1u);
    EXPECT_EQ(store.Watched()[0].profile, "81234");
    const auto summary = store.Search("Sabre", 5);
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_TRUE(summary[0].watch);
    EXPECT_TRUE(summary[0].trusted);
    // An explicit false takes the watch away, and the player leaves Watched(), while the absent
    // second flag keeps the value set by the call before.
    flags = store.SetFlags("81234", {false, "", std::nullopt, "bob", kT0 + 5 * kS});
    EXPECT_FALSE(flags->watch);
    EXPECT_TRUE(flags->trusted);
    EXPECT_TRUE(store.Watched().empty());
}

TEST(RegistryStore, StaleSessionsOfTheServerCloseAtTheirLastSighting) {
    const auto owned = test::NewContractStore();
    RegistryStore& store = *owned;
    const std::string here = "10.0.0.5:4711", there = "10.0.0.6:4711";
    store.Apply({
        // "dead" beat last at T0 + 10 s with its player seen then; "alive" beats at T0 + 100 s.
        Join("1", "Dead's", kT0, "dead"),
        reg::OwnerBeat{"dead", here, kT0 + 10 * kS, {{"1", "Dead's", kT0 + 10 * kS}}},
        Join("2", "Alive's", kT0, "alive"),
        reg::OwnerBeat{"alive", here, kT0 + 100 * kS, {}},
        // A session with no owner row at all, and one on another server.
        Join("3", "Orphan", kT0, "gone"),
        Join("4", "Elsewhere", kT0, "dead", there),
        // This instance's own.
        Join("5", "Mine", kT0, "me"),
    });
    // The limit works out to T0 + 40 s. The last beat of "dead", at +10 s, lies before it and that
    // of "alive", at +100 s, after it, so only the first owner counts as silent here.
    store.Apply({reg::StaleSessionsClosed{here, "me", kT0 + 100 * kS - 60 * kS}});
    const auto left = [&store](const char* profile) {
        return store.Record(profile, std::nullopt)->sessions[0].leftMs;
    };
    EXPECT_EQ(left("1"), kT0 + 10 * kS);
    EXPECT_EQ(left("2"), std::nullopt);
    // An owner that never beat counts as silent too. Nothing was seen of this player after his
    // join, so the session closes at kT0 with no time played.
    EXPECT_EQ(left("3"), kT0);
    // The owner is the one whose session "1" was closed, but this session is on the other server,
    // and closing is limited to the server named in the write.
    EXPECT_EQ(left("4"), std::nullopt);
    EXPECT_EQ(left("5"), std::nullopt);
    EXPECT_EQ(store.Record("1", std::nullopt)->summary.secondsPlayed, 10);
    // The beat brought his last sighting to the player and the name he used.
    EXPECT_EQ(store.Record("1", std::nullopt)->summary.lastSeenMs, kT0 + 10 * kS);
    EXPECT_EQ(store.Record("1", std::nullopt)->names[0].lastSeenMs, kT0 + 10 * kS);
}

TEST(RegistryStore, RetentionDeletesOldSessionsAndOffencesInBatchesAndKeepsThePlayer) {
    const auto owned = test::NewContractStore();
    RegistryStore& store = *owned;
    std::vector<reg::Write> writes;
    // Each session is closed half a second after it opens, before the next begins, so all 150 are
    // ended ones by the time retention runs.
    for (int i = 0; i < 150; ++i) {
        writes.push_back(Join("81234", "Sabre", kT0 + i * kS));
        writes.push_back(reg::SessionClosed{"81234", "10.0.0.5:4711", "me", kT0 + i * kS + 500});
        writes.push_back(Offence("81234", "warn", kT0 + i * kS));
    }
    const std::int64_t recent = kT0 + 400LL * 24 * 3600 * kS;
    writes.push_back(Join("81234", "Sabre", recent));
    writes.push_back(Offence("81234", "kick", recent));
    store.Apply(writes);
    ASSERT_TRUE(store.AddNote("81234", "kept", "alice", kT0));
    // Falls 35 days after kT0. The 150 old sessions and offences lie within the first 150 seconds
    // and are all before it; the last join and the kick, at 400 days, are not.
    const std::int64_t cutoff = recent - 365LL * 24 * 3600 * kS;
    std::vector<std::int64_t> batches;
    // 150 old sessions and 150 old offences, at most 100 of each a batch.
    while (const std::int64_t n = store.PruneBefore(cutoff, 100))
        batches.push_back(n);
    // The first batch takes 100 sessions and 100 offences, the second the remaining 50 and 50, and
    // the third deletes nothing and returns 0. That 0 is what ends the loop, so a store must
    // return it once nothing old is left.
    EXPECT_EQ(batches, (std::vector<std::int64_t>{200, 100}));
    const auto r = store.Record("81234", std::nullopt);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->sessions.size(), 1u);
    EXPECT_EQ(r->sessions[0].joinedMs, recent);
    ASSERT_EQ(r->offences.size(), 1u);
    EXPECT_EQ(r->offences[0].action, "kick");
    // The note is dated kT0, well before the limit, and still stays: retention removes sessions
    // and offences, not notes.
    EXPECT_EQ(r->notes.size(), 1u);
    // The count of sessions is a total kept apart from the rows: 150 deleted and one left still
    // make 151.
    EXPECT_EQ(r->summary.sessions, 151);
}

TEST(RegistryStore, ErasingAPlayerLeavesNothingOfHim) {
    const auto owned = test::NewContractStore();
    RegistryStore& store = *owned;
    store.Apply({Join("81234", "Sabre", kT0), Offence("81234", "kick", kT0), Join("777", "Sabrina", kT0)});
    ASSERT_TRUE(store.AddNote("81234", "note", "alice", kT0));
    EXPECT_TRUE(store.ErasePlayer("81234"));
    EXPECT_FALSE(store.ErasePlayer("81234"));
    EXPECT_FALSE(store.Record("81234", std::nullopt));
    // Three letters and then two, so that both the trigram index and the plain scan are asked. An
    // erased name left behind in either would show here, while Sabrina proves that the search
    // itself still works.
    EXPECT_EQ(Profiles(store.Search("Sab", 10)), (std::vector<std::string>{"777"}));
    EXPECT_EQ(Profiles(store.Search("Sa", 10)), (std::vector<std::string>{"777"}));
    // The integrity check belongs to the SQLite class and not to the interface, so on a store of
    // another engine this step is passed over.
    if (auto* file = dynamic_cast<SqliteRegistryStore*>(&store)) {
        EXPECT_EQ(file->IntegrityCheck(), "ok");
    }
}

// Builds a ban that nobody has lifted; an empty end makes it permanent. The reason holds quotes
// and a number sign so that a store which pasted it into its SQL would fail or return it changed.
reg::BanRow NewBan(std::string profile, std::int64_t since, std::optional<std::int64_t> until,
                   std::string by = "cli:ops") {
    reg::BanRow b;
    b.profile = std::move(profile);
    b.reason = "Tank 'rush' #3";
    b.by = std::move(by);
    b.sinceMs = since;
    b.untilMs = until;
    return b;
}

TEST(RegistryStore, OneActiveBanPerProfileAndEndedOnesStayAsHistory) {
    auto store = test::NewContractStore();
    // A profile never seen may be banned; the values come back as they went in, quotes and all.
    reg::BanRow first = NewBan("12345", kT0, kT0 + 60 * kS);
    first.keyHash = "0123456789abcdef0123456789abcdef";
    const auto stored = store->AddBan(first);
    ASSERT_TRUE(stored);
    EXPECT_GT(stored->id, 0);
    // The store gives the id, so it is copied into the expected row before the whole rows are
    // compared. Every other member must come back exactly as it was handed in.
    first.id = stored->id;
    EXPECT_EQ(*stored, first);
    EXPECT_EQ(store->BansOf("12345"), std::vector<reg::BanRow>{first});

    struct Case {
        const char* what;
        reg::BanRow ban;
        bool stored;
    };
    // The end of a ban is exclusive. The first one runs to +60 s, so a new ban at +59 s is refused
    // and one starting at exactly +60 s is stored. The cases build on each other and must keep
    // this order.
    const Case cases[] = {
        {"a second while the first holds", NewBan("12345", kT0 + 59 * kS, std::nullopt), false},
        {"another profile", NewBan("777", kT0 + 10 * kS, std::nullopt, "auto"), true},
        {"the same profile once the first ran out", NewBan("12345", kT0 + 60 * kS, kT0 + 120 * kS), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counted before each attempt, so that a refused ban is shown to leave no row behind and a
        // stored one to add exactly one.
        const std::size_t before = store->BansOf(c.ban.profile).size();
        EXPECT_EQ(store->AddBan(c.ban).has_value(), c.stored);
        EXPECT_EQ(store->BansOf(c.ban.profile).size(), before + (c.stored ? 1 : 0));
    }

    // Active at a moment: the first is over at its end, the permanent one holds.
    std::vector<std::string> active;
    for (const auto& b : store->ActiveBans(kT0 + 90 * kS))
        active.push_back(b.profile + "@" + std::to_string((b.sinceMs - kT0) / kS));
    // At +90 s the first ban of 12345 is over, its second runs until +120 s and that of 777 has no
    // end. The number after the @ is the start in seconds, which tells the two bans of 12345
    // apart.
    EXPECT_EQ(active, (std::vector<std::string>{"777@10", "12345@60"}));
    // The history newest first.
    const auto history = store->BansOf("12345");
    ASSERT_EQ(history.size(), 2U);
    EXPECT_EQ(history[0].sinceMs, kT0 + 60 * kS);
    EXPECT_EQ(history[1].id, first.id);
}

TEST(RegistryStore, LiftingABanEndsItOnceAndKeepsWhoLiftedIt) {
    auto store = test::NewContractStore();
    const auto timed = store->AddBan(NewBan("12345", kT0, kT0 + 60 * kS));
    const auto permanent = store->AddBan(NewBan("777", kT0, std::nullopt));
    ASSERT_TRUE(timed && permanent);

    const reg::BanLifted lifted = store->LiftBan(permanent->id, "admin", kT0 + 5 * kS);
    EXPECT_EQ(lifted.outcome, reg::LiftOutcome::Lifted);
    ASSERT_TRUE(lifted.ban);
    EXPECT_EQ(lifted.ban->liftedMs, kT0 + 5 * kS);
    EXPECT_EQ(lifted.ban->liftedBy, "admin");
    // The row returned by the lift must equal the one read back afterwards, so a caller can use it
    // without another read.
    EXPECT_EQ(store->BansOf("777").front(), *lifted.ban);

    struct Case {
        const char* what;
        std::int64_t id, atMs;
        reg::LiftOutcome outcome;
    };
    // The timed ban is tried at exactly its end, which already counts as over, the same limit as
    // in AddBan. The unknown id is the sum of both real ones plus 100, so with positive ids it is
    // larger than either.
    const Case cases[] = {
        {"already lifted", permanent->id, kT0 + 6 * kS, reg::LiftOutcome::Ended},
        {"past its end", timed->id, kT0 + 60 * kS, reg::LiftOutcome::Ended},
        {"unknown", permanent->id + timed->id + 100, kT0, reg::LiftOutcome::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(store->LiftBan(c.id, "other", c.atMs).outcome, c.outcome);
    }
    // Nothing of those attempts was stored: the lifted one keeps its first lifter, the ended one none.
    EXPECT_EQ(store->BansOf("777").front().liftedBy, "admin");
    EXPECT_FALSE(store->BansOf("12345").front().liftedMs);
    // A lifted ban frees the profile for a new one at once.
    EXPECT_TRUE(store->AddBan(NewBan("777", kT0 + 7 * kS, std::nullopt)));
    // At +8 s these are the timed ban, which runs until +60 s, and the new permanent one. The
    // lifted ban of 777 is not among them.
    EXPECT_EQ(store->ActiveBans(kT0 + 8 * kS).size(), 2U);
}

TEST(RegistryStore, FindBansGivesWhatTheQueryAsksNewestFirstWithThePlayersName) {
    auto store = test::NewContractStore();
    // Sabre used two names (the last one is shown); 777 was never seen.
    store->Apply({Join("12345", "Old_Name", kT0), reg::NameSeen{"12345", "Sabre%Tank", kT0 + kS},
                  Join("555", "W\u00e4lker", kT0)});
    const auto old = store->AddBan(NewBan("12345", kT0, kT0 + 60 * kS));
    const auto walker = store->AddBan(NewBan("555", kT0 + 2 * kS, std::nullopt));
    const auto stranger = store->AddBan(NewBan("777", kT0 + 3 * kS, kT0 + 600 * kS));
    ASSERT_TRUE(old && walker && stranger);
    ASSERT_EQ(store->LiftBan(walker->id, "ada", kT0 + 4 * kS).outcome, reg::LiftOutcome::Lifted);
    // Starts at +70 s, after the first ban of the same profile ended at +60 s; any earlier than
    // that end and it would be refused and the test stop at the next line.
    const auto again = store->AddBan(NewBan("12345", kT0 + 70 * kS, std::nullopt));
    ASSERT_TRUE(again);

    // Turns each entry into "id:name", so one comparison covers which bans were found, their order
    // and the name shown with them.
    const auto ids = [&](const reg::BanQuery& q) {
        std::vector<std::string> out;
        for (const reg::BanEntry& e : store->FindBans(q))
            out.push_back(std::to_string(e.ban.id) + ":" + e.name);
        return out;
    };
    const auto one = [](std::int64_t id, const char* name) { return std::to_string(id) + ":" + name; };
    struct Case {
        const char* what;
        reg::BanQuery query;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {"all",
         {},
         {one(again->id, "Sabre%Tank"), one(stranger->id, ""), one(walker->id, "W\u00e4lker"),
          one(old->id, "Sabre%Tank")}},
        {"active",
         {std::nullopt, "", kT0 + 80 * kS, "", 500},
         {one(again->id, "Sabre%Tank"), one(stranger->id, "")}},
        {"one by its number", {walker->id, "", std::nullopt, "", 500}, {one(walker->id, "W\u00e4lker")}},
        {"a profile's",
         {std::nullopt, "12345", std::nullopt, "", 500},
         {one(again->id, "Sabre%Tank"), one(old->id, "Sabre%Tank")}},
        {"any name used, any case",
         {std::nullopt, "", std::nullopt, "old_n", 500},
         {one(again->id, "Sabre%Tank"), one(old->id, "Sabre%Tank")}},
        {"a name's letters in another case",
         {std::nullopt, "", std::nullopt, "W\u00c4LK", 500},
         {one(walker->id, "W\u00e4lker")}},
        {"a profile id as the text", {std::nullopt, "", std::nullopt, "777", 500}, {one(stranger->id, "")}},
        {"a wildcard is a character",
         {std::nullopt, "", std::nullopt, "e%t", 500},
         {one(again->id, "Sabre%Tank"), one(old->id, "Sabre%Tank")}},
        {"nothing like it", {std::nullopt, "", std::nullopt, "r%k", 500}, {}},
        {"SQL-looking text", {std::nullopt, "", std::nullopt, "' OR 1=1 --", 500}, {}},
        {"the limit", {std::nullopt, "", std::nullopt, "", 1}, {one(again->id, "Sabre%Tank")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ids(c.query), c.found);
    }
    // The rows as the other calls give them.
    EXPECT_EQ(store->FindBans({walker->id, "", std::nullopt, "", 1}).front().ban,
              store->BansOf("555").front());
}

TEST(RegistryStore, HistoryCountsPlayersOnlineAndWarningsAndKicksPerBucket) {
    const auto owned = test::NewContractStore();
    RegistryStore& store = *owned;
    const std::int64_t h = 3600 * kS;
    store.Apply({Join("1", "A", kT0), reg::SessionClosed{"1", "10.0.0.5:4711", "me", kT0 + h + 10 * kS},
                 Join("2", "B", kT0 + 2 * h + 5 * kS), Offence("2", "warn", kT0 + 2 * h + 6 * kS),
                 Offence("2", "kick", kT0 + 2 * h + 7 * kS),
                 Offence("2", "would_kick", kT0 + 2 * h + 8 * kS)});
    // Buckets are counted from the start asked for, not from the full hour: kT0 is at 20:15:03.
    // The first session runs 10 s into the second hour and so counts in both hours. The third hour
    // has the open session, one warning and one kick, and would_kick adds to neither number.
    EXPECT_EQ(store.History(kT0, kT0 + 3 * h, h),
              (std::vector<reg::HistoryBucket>{{kT0, 1, 0, 0}, {kT0 + h, 1, 0, 0}, {kT0 + 2 * h, 1, 1, 1}}));
}

TEST(RegistryStore, SessionsAndOffencesShowTheLabelTheyWereRecordedWithOrTheirServer) {
    const auto owned = test::NewContractStore();
    RegistryStore& store = *owned;
    struct Case {
        std::string profile, label, server, shown;
    };
    const std::vector<Case> cases{{"81234", "Berlin #1 \xc3\x9c", "10.0.0.5:4711", "Berlin #1 \xc3\x9c"},
                                  {"81235", "", "10.0.0.6:4711", "10.0.0.6:4711"}};
    for (const Case& c : cases) {
        reg::SessionOpened join = Join(c.profile, "Sabre", kT0, "me", c.server);
        join.label = c.label;
        reg::OffenceAdded offence = Offence(c.profile, "warn", kT0 + kS);
        offence.server = c.server;
        offence.label = c.label;
        store.Apply({join, offence});
    }
    // A session of the first player recorded by another instance under another label.
    reg::SessionOpened elsewhere = Join("81234", "Sabre", kT0 + 2 * kS, "other", "10.0.1.9:4711");
    elsewhere.label = "Paris";
    store.Apply({elsewhere});
    for (const Case& c : cases) {
        const auto r = store.Record(c.profile, std::nullopt);
        ASSERT_TRUE(r) << c.profile;
        ASSERT_FALSE(r->sessions.empty()) << c.profile;
        // The oldest session is the last row. For 81234 that skips the newer one labelled Paris;
        // 81235 has only this one, and with no label its server address is shown.
        EXPECT_EQ(r->sessions.back().server, c.shown) << c.profile;
        ASSERT_EQ(r->offences.size(), 1u) << c.profile;
        EXPECT_EQ(r->offences[0].server, c.shown) << c.profile;
    }
    const auto both = store.Record("81234", std::nullopt);
    ASSERT_EQ(both->sessions.size(), 2u);
    EXPECT_EQ(both->sessions[0].server, "Paris");
    // The sessions stay keyed by the server's address: closing on 10.0.0.5 ends the labelled one only.
    store.Apply({reg::SessionClosed{"81234", "10.0.0.5:4711", "me", kT0 + 60 * kS}});
    const auto closed = store.Record("81234", std::nullopt);
    EXPECT_EQ(closed->sessions[0].leftMs, std::nullopt);
    // Both sessions of the player were open at once on different servers. The one closed is the
    // older, row 1, found by its address although the record shows its label.
    EXPECT_EQ(closed->sessions[1].leftMs, kT0 + 60 * kS);
}

// The file's own rules.
class RegistryFile : public ::testing::Test {
  protected:
    test::TempFolder folder{"registry"};
    // The "state" folder is not made by the fixture, so the first store opened on this path has to
    // create it. Tests that open the file with sqlite3 directly do so only after a store has made
    // it.
    std::filesystem::path File() const { return folder.Path() / "state" / "registry.sqlite"; }
};

TEST_F(RegistryFile, ANewFileIsMadeOwnerOnlyMigratedAndKeepsItsRecords) {
    {
        // The inner block closes this store before the modes are read and the file is opened
        // again, so the record found later must have come from the file.
        SqliteRegistryStore store(File());
        EXPECT_EQ(store.FileVersion(), SqliteRegistryStore::SchemaVersion());
        store.Apply({Join("81234", "Sabre", kT0)});
    }
    EXPECT_EQ(folder.Mode("state"), 0700u);
    EXPECT_EQ(folder.Mode("state/registry.sqlite"), 0600u);
    SqliteRegistryStore again(File());
    EXPECT_TRUE(again.Record("81234", std::nullopt));
    EXPECT_EQ(again.IntegrityCheck(), "ok");
    // The journal mode stays WAL for every connection.
    sqlite3* db = nullptr;
    // A plain connection, set up by nothing of the store's, still reports WAL because SQLite keeps
    // that mode in the file itself.
    ASSERT_EQ(sqlite3_open(File().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal");
    sqlite3_finalize(s);
    sqlite3_close(db);
}

TEST_F(RegistryFile, AFileOfTheFirstVersionGetsTheLabelsOfItsServers) {
    {
        // A current store makes the file first and is closed at the end of the block; the next
        // block then takes away what the first version did not have.
        SqliteRegistryStore store(File());
        reg::SessionOpened join = Join("81234", "Sabre", kT0);
        store.Apply({join, Offence("81234", "kick", kT0 + kS)});
    }
    // The file as the first version left it: no label, no bans, version 1.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(File().c_str(), &db), SQLITE_OK);
        // Setting user_version back to 1 is what makes the next open migrate. Without it the file
        // would claim the current schema while lacking the columns and the table.
        ASSERT_EQ(
            sqlite3_exec(db,
                         "ALTER TABLE sessions DROP COLUMN label; ALTER TABLE offences DROP COLUMN label; "
                         "DROP TABLE bans; PRAGMA user_version=1;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }
    SqliteRegistryStore store(File());
    EXPECT_EQ(store.FileVersion(), SqliteRegistryStore::SchemaVersion());
    const auto r = store.Record("81234", std::nullopt);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->sessions.size(), 1u);
    // Rows written before labels existed show their server's address after the migration, just as
    // new rows without a label do.
    EXPECT_EQ(r->sessions[0].server, "10.0.0.5:4711");
    ASSERT_EQ(r->offences.size(), 1u);
    EXPECT_EQ(r->offences[0].server, "10.0.0.5:4711");
    // New records after the migration carry their label.
    reg::SessionOpened later = Join("81234", "Sabre", kT0 + 600 * kS);
    later.label = "Berlin";
    store.Apply({later});
    EXPECT_EQ(store.Record("81234", std::nullopt)->sessions[0].server, "Berlin");
    EXPECT_EQ(store.IntegrityCheck(), "ok");
}

TEST_F(RegistryFile, AFileItCannotUseIsRefusedAndLeftByteForByte) {
    // A database of a newer schema, made by hand.
    const std::filesystem::path newer = folder.Path() / "newer.sqlite";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(newer.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(db, "CREATE TABLE future(x); PRAGMA user_version=99;", nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }
    // Long enough to hold a database header, but its first bytes are not SQLite's, so the refusal
    // comes from the content and not from a file that is too short.
    folder.Write("garbage.sqlite", std::string(4096, '\x5A') + "not a database at all");
    struct Case {
        std::string name;
        std::string reason;
    };
    const std::vector<Case> cases{{"newer.sqlite", "its schema version 99 is newer than this program's " +
                                                       std::to_string(SqliteRegistryStore::SchemaVersion())},
                                  {"garbage.sqlite", "file is not a database"}};
    for (const Case& c : cases) {
        // Read before the attempt and compared after the store's block has ended, so that anything
        // written while opening or giving up would be noticed.
        const std::string before = folder.Read(c.name);
        try {
            SqliteRegistryStore store(folder.Path() / c.name);
            ADD_FAILURE() << c.name << " was opened";
        } catch (const StoreError& e) {
            EXPECT_EQ(std::string(e.what()), c.reason);
            // Neither fault goes away by waiting, so neither may be marked transient, which would
            // tell a caller to try again.
            EXPECT_FALSE(e.Transient());
        }
        EXPECT_EQ(folder.Read(c.name), before) << c.name;
    }
}

TEST_F(RegistryFile, InstancesThatOpenTheSameNewFileTogetherAllGetIt) {
    // Instances of one machine started at once on a shared file that is not there yet: each makes or finds
    // it, none is turned away by the others' hold on it.
    for (int round = 0; round < 10; ++round) {
        const auto file = folder.Path() / ("together-" + std::to_string(round) + ".sqlite");
        // One slot for each thread. No two threads write the same string and the slots are read
        // only after all are joined, so no lock is needed.
        std::vector<std::string> faults(4);
        std::atomic<int> ready{0};
        std::vector<std::thread> openers;
        for (std::size_t i = 0; i < faults.size(); ++i)
            openers.emplace_back([&, i] {
                ++ready;
                // Each thread waits until all four are running, so that they reach the opening
                // together. Without this the first could finish before the last had started, and
                // nothing would be contended.
                while (ready.load() < static_cast<int>(faults.size()))
                    std::this_thread::yield();
                try {
                    const SqliteRegistryStore store(file);
                } catch (const StoreError& e) {
                    faults[i] = e.what();
                }
            });
        // Joined before the faults are read and before the vector goes: destroying a thread that
        // can still be joined ends the program.
        for (std::thread& t : openers)
            t.join();
        // Compared with four empty strings, so a failure prints the message of each thread that
        // was turned away, in its slot.
        EXPECT_EQ(faults, std::vector<std::string>(faults.size())) << "round " << round;
    }
    SqliteRegistryStore store(folder.Path() / "together-0.sqlite");
    EXPECT_EQ(store.IntegrityCheck(), "ok");
}

TEST_F(RegistryFile, AWriteLockHeldElsewhereIsTransientAndTheBatchGoesInLater) {
    // Opened before the lock is taken, so the file is already migrated and the first failure below
    // is that of the write and not of the opening.
    SqliteRegistryStore store(File(), {50, nullptr});
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(File().c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once without writing anything, and holds it
    // until the COMMIT below.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    try {
        store.Apply({Join("81234", "Sabre", kT0)});
        ADD_FAILURE() << "written past another connection's lock";
    } catch (const StoreError& e) {
        EXPECT_TRUE(e.Transient()) << e.what();
    }
    // Opening waits for the lock too, and gives up as transient.
    try {
        SqliteRegistryStore second(File(), {50, nullptr});
        ADD_FAILURE() << "migrated past another connection's lock";
    } catch (const StoreError& e) {
        EXPECT_TRUE(e.Transient()) << e.what();
    }
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // The same store and the same batch as before: a write refused by the lock must leave the
    // connection usable, with no half-open transaction, so that the caller can simply send the
    // batch again.
    store.Apply({Join("81234", "Sabre", kT0)});
    EXPECT_TRUE(store.Record("81234", std::nullopt));
}

TEST_F(RegistryFile, TheBansMarkMovesOnlyForAnotherConnectionsCommit) {
    SqliteRegistryStore running(File());
    // Two stores in one process stand for two processes. What matters to the mark is which
    // connection committed, not which process it belongs to.
    SqliteRegistryStore other(File());
    std::int64_t mark = running.BansMark();
    // Its own writes leave it: a running tool does not read its bans again for its own sessions.
    running.Apply({Join("81234", "Sabre", kT0)});
    ASSERT_TRUE(running.AddBan(NewBan("81234", kT0, std::nullopt)));
    EXPECT_EQ(running.BansMark(), mark);
    // A ban issued by another process moves it, and the next read holds that ban.
    const auto issued = other.AddBan(NewBan("777", kT0, kT0 + 60 * kS));
    ASSERT_TRUE(issued);
    // The mark is compared only for equality: a different value means that the bans must be read
    // again. Nothing here relies on it growing.
    EXPECT_NE(running.BansMark(), mark);
    mark = running.BansMark();
    // Asking for the mark does not move it, so a caller may poll it as often as it likes.
    EXPECT_EQ(running.BansMark(), mark);
    EXPECT_EQ(running.ActiveBans(kT0 + kS).size(), 2U);
    EXPECT_EQ(other.LiftBan(issued->id, "cli:ops", kT0 + 2 * kS).outcome, reg::LiftOutcome::Lifted);
    EXPECT_NE(running.BansMark(), mark);
    // A lift by the other connection moves the mark just as a new ban does. At +3 s the ban of 777
    // is lifted although it would have run until +60 s, which leaves the permanent one of 81234.
    EXPECT_EQ(running.ActiveBans(kT0 + 3 * kS).size(), 1U);
}

TEST_F(RegistryFile, TheOnlineBackupIsAWholeDatabase) {
    SqliteRegistryStore store(File());
    store.Apply({Join("81234", "Sabre", kT0), Offence("81234", "kick", kT0)});
    // Taken while the store is still open on the source. The copy is then opened as an ordinary
    // store, so it has to pass the check of its schema version as well as the integrity check.
    store.BackupTo(folder.Path() / "backup.sqlite");
    SqliteRegistryStore copy(folder.Path() / "backup.sqlite");
    EXPECT_EQ(copy.IntegrityCheck(), "ok");
    EXPECT_EQ(copy.Record("81234", std::nullopt)->summary.kicks, 1);
}

}  // namespace
}  // namespace vk
