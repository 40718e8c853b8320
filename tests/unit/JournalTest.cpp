// Tests of the enforcement journal: the line each event gives, the file's mode, rotation and whole-line
// appends, the readers that skip a cut line, a failing journal reported once, and no secret in it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "journal/Journal.h"
#include "journal/JournalReader.h"
#include "support/Fakes.h"
#include "support/PlayerRows.h"

namespace vk {
namespace {

using test::FixedWallClock;
using test::MemoryOutput;

ev::Offence SampleOffence() {
    return {"7", "Jos\xE9", "81234", "tank", "as_tank", "gpm_cq", "Suez_Canal"};
}

TEST(JournalLine, EachEventGivesItsLine) {
    const std::string t = R"("time":"2024-05-01T20:15:03.250Z")";
    const std::string s = R"("server":"10.0.0.5:4711")";
    const std::string offence =
        R"("player":"7","name":"José","profile":"81234","category":"tank","vehicle":"as_tank","mode":"gpm_cq","map":"Suez_Canal")";
    ev::Offence commander = SampleOffence();
    commander.category = "commandant";
    commander.vehicle.clear();
    struct Case {
        Event event;
        std::string line;  // empty: no line
    };
    const std::vector<Case> cases{
        {ev::Opened{"10.0.0.5:4711"}, "{" + t + R"(,"event":"connect",)" + s + "}"},
        {ev::LoggedIn{"10.0.0.5:4711"}, "{" + t + R"(,"event":"login",)" + s + "}"},
        {ev::LoginRefused{"10.0.0.5:4711"}, "{" + t + R"(,"event":"login_refused",)" + s + "}"},
        {ev::ClosedByServer{}, "{" + t + R"(,"event":"disconnect",)" + s + "}"},
        {ev::Closed{}, "{" + t + R"(,"event":"disconnect",)" + s + "}"},
        {ev::ConnectionFailed{"Socket error 10054 on receive"},
         "{" + t + R"(,"event":"disconnect",)" + s + R"(,"text":"Socket error 10054 on receive"})"},
        {ev::Warned{SampleOffence(), true}, "{" + t + R"(,"event":"warn",)" + s + "," + offence + "}"},
        {ev::Kicked{SampleOffence()}, "{" + t + R"(,"event":"kick",)" + s + "," + offence + "}"},
        {ev::Warned{commander, false},
         "{" + t + R"(,"event":"warn",)" + s +
             R"(,"player":"7","name":"José","profile":"81234","category":"commandant","mode":"gpm_cq","map":"Suez_Canal"})"},
        // The ladder's step and count appear when it has more than one step.
        {ev::Warned{SampleOffence(), false, 2, 3},
         "{" + t + R"(,"event":"warn",)" + s + "," + offence + R"(,"step":2,"of":3})"},
        {ev::Kicked{SampleOffence(), 3, 3},
         "{" + t + R"(,"event":"kick",)" + s + "," + offence + R"(,"step":3,"of":3})"},
        {ev::WouldWarn{SampleOffence(), true},
         "{" + t + R"(,"event":"would_warn",)" + s + "," + offence + "}"},
        {ev::WouldWarn{SampleOffence(), false, 1, 2},
         "{" + t + R"(,"event":"would_warn",)" + s + "," + offence + R"(,"step":1,"of":2})"},
        {ev::WouldKick{SampleOffence()}, "{" + t + R"(,"event":"would_kick",)" + s + "," + offence + "}"},
        {ev::ExemptSighted{SampleOffence()}, "{" + t + R"(,"event":"exempt",)" + s + "," + offence + "}"},
        {ev::RoundEnded{}, "{" + t + R"(,"event":"round_end",)" + s + "}"},
        {ev::StatsWritten{"stats-0123.txt"}, "{" + t + R"(,"event":"stats_written",)" + s + "}"},
        {ev::UploadFailed{3}, "{" + t + R"(,"event":"upload_failed",)" + s + "}"},
        {ev::NotificationSent{}, "{" + t + R"(,"event":"notified",)" + s + "}"},
        {ev::NotificationFailed{"HTTP 500"},
         "{" + t + R"(,"event":"notify_failed",)" + s + R"(,"text":"HTTP 500"})"},
        {ev::ErrorReported{"Line one\nline \"two\" \xE0"},
         "{" + t + R"(,"event":"error",)" + s + R"(,"text":"Line one\nline \"two\" à"})"},
        // No control character reaches a terminal that shows the journal: DEL and the C1 controls (the
        // undefined bytes of Windows-1252) are escaped like the others; the euro sign is printable.
        {ev::ErrorReported{"esc\x1B del\x7F c1\x81\x9D \x80"},
         "{" + t + R"(,"event":"error",)" + s + R"(,"text":"esc\u001b del\u007f c1\u0081\u009d €"})"},
        {ev::NoticeGiven{"no FTP host configured: stats kept in stats-0123.txt"},
         "{" + t + R"(,"event":"notice",)" + s +
             R"(,"text":"no FTP host configured: stats kept in stats-0123.txt"})"},
        // A watched player joined: his name converted, the watch's reason and who set it as the registry
        // keeps them (UTF-8).
        {ev::WatchedJoined{"7", "81234", "Jos\xE9", "steals tanks \xC3\xA0 gogo", "alice"},
         "{" + t + R"(,"event":"watched_joined",)" + s +
             R"(,"player":"7","name":"José","profile":"81234","reason":"steals tanks à gogo","by":"alice"})"},
        {ev::StatusChanged{"Idle"}, ""},
        {ev::Opening{"10.0.0.5:4711"}, ""},
        {[] {
             ev::ServerInfoApplied applied;
             applied.state = "1";
             applied.map = "Suez_Canal";
             applied.gameMode = "gpm_cq";
             applied.players = "12";
             return applied;
         }(),
         ""},
        {ev::UploadStarted{"stats-0123.txt"}, ""},
        {ev::ReconnectScheduled{5}, ""},
    };
    for (const Case& c : cases) {
        MemoryOutput out;
        FixedWallClock clock;
        Journal journal(out, clock, nullptr);
        // The server of every record is the one the live state names.
        LiveState live([] { return std::int64_t{0}; }, [&clock] { return clock.UnixMs(); });
        journal.ServerFrom(live);
        for (const Event& e : {Event(ev::Opening{"10.0.0.5:4711"}), c.event}) {
            live.OnEvent(e);
            journal.OnEvent(e);
        }
        if (c.line.empty()) {
            EXPECT_TRUE(out.lines.empty()) << c.event.index() << ": " << out.lines.front();
        } else {
            ASSERT_EQ(out.lines.size(), 1u) << c.event.index();
            EXPECT_EQ(out.lines[0], c.line);
            // Every line reads back as the record it was written from.
            const auto back = ParseJournalLine(out.lines[0]);
            ASSERT_TRUE(back);
            EXPECT_EQ(ToJsonLine(*back), c.line);
        }
    }
}

// A failure that carries its reason (a lost connection, a notification the service did not take) is one
// line: its general error report, which follows with the same text, is not written a second time. Other
// reports are written, and a report of the same text later is a new failure.
TEST(JournalLine, AFailureWithItsReasonIsWrittenOnce) {
    MemoryOutput out;
    FixedWallClock clock;
    Journal journal(out, clock, nullptr);
    const std::string lost = "The game server has not answered for 10 s";
    const std::string unreachable = "GET http://127.0.0.1:8142/stats.php?svr=x failed: Connection refused";
    for (const Event& e : std::vector<Event>{
             ev::ConnectionFailed{lost}, ev::Closed{}, ev::ReconnectScheduled{10}, ev::ErrorReported{lost},
             ev::NotificationFailed{unreachable}, ev::ErrorReported{"something else"},
             ev::ErrorReported{unreachable}, ev::ErrorReported{unreachable}})
        journal.OnEvent(e);
    std::vector<std::string> events;
    for (const std::string& line : out.lines) {
        const auto r = ParseJournalLine(line);
        ASSERT_TRUE(r);
        events.push_back(r->event + (r->text.empty() ? "" : ": " + r->text));
    }
    EXPECT_EQ(events,
              (std::vector<std::string>{"disconnect: " + lost, "disconnect", "notify_failed: " + unreachable,
                                        "error: something else", "error: " + unreachable}));
}

TEST(JournalLine, LadderStepsAreNumbers) {
    JournalRecord r;
    r.event = "warn";
    r.step = 2;
    r.of = 3;
    EXPECT_EQ(ToJsonLine(r), R"({"event":"warn","step":2,"of":3})");
    EXPECT_EQ(ParseJournalLine(ToJsonLine(r)), r);
}

TEST(JournalLine, TimesAreUtcWithMilliseconds) {
    EXPECT_EQ(IsoTimeOf(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(IsoTimeOf(1714594503250), "2024-05-01T20:15:03.250Z");
    EXPECT_EQ(IsoTimeOf(951782400007), "2000-02-29T00:00:00.007Z");
}

TEST(JournalFileTest, CreatedOwnerOnlyInAFolderOfItsOwn) {
    test::TempFolder folder("journal");
    const mode_t old = ::umask(0);  // the modes are the journal's own, not the umask's
    {
        JournalFile file(folder.Path() / "state/Veltrask/journal.jsonl");
        std::string error;
        ASSERT_TRUE(file.Append("{\"event\":\"login\"}", error)) << error;
    }
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat((folder.Path() / "state/Veltrask/journal.jsonl").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat((folder.Path() / "state/Veltrask").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(folder.Read("state/Veltrask/journal.jsonl"), "{\"event\":\"login\"}\n");
}

TEST(JournalFileTest, AppendsToWhatAnEarlierRunWrote) {
    test::TempFolder folder("journal");
    folder.Write("journal.jsonl", "{\"event\":\"connect\"}\n");
    JournalFile file(folder.Path() / "journal.jsonl");
    std::string error;
    ASSERT_TRUE(file.Append("{\"event\":\"login\"}", error));
    EXPECT_EQ(folder.Read("journal.jsonl"), "{\"event\":\"connect\"}\n{\"event\":\"login\"}\n");
}

TEST(JournalFileTest, RotatesAtItsLimitKeepingFiveOlderFiles) {
    test::TempFolder folder("journal");
    // Lines of 10 bytes with their line end; a limit of 35 bytes holds three of them.
    JournalFile file(folder.Path() / "journal.jsonl", 35);
    std::string error;
    for (int i = 0; i < 21; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "line %04d", i);
        ASSERT_TRUE(file.Append(line, error)) << error;
    }
    // 21 lines: seven files of three, the oldest of which is dropped.
    EXPECT_EQ(folder.Names(),
              (std::vector<std::string>{"journal.jsonl", "journal.jsonl.1", "journal.jsonl.2",
                                        "journal.jsonl.3", "journal.jsonl.4", "journal.jsonl.5"}));
    EXPECT_EQ(folder.Read("journal.jsonl"), "line 0018\nline 0019\nline 0020\n");
    EXPECT_EQ(folder.Read("journal.jsonl.1"), "line 0015\nline 0016\nline 0017\n");
    EXPECT_EQ(folder.Read("journal.jsonl.5"), "line 0003\nline 0004\nline 0005\n");
    EXPECT_EQ(folder.Mode("journal.jsonl"), 0600u);
}

TEST(JournalReaderTest, SkipsACutLastLineAndLinesThatAreNoEntries) {
    const std::string text =
        "{\"event\":\"connect\"}\n"
        "not json\n"
        "{\"event\":\"warn\",\"player\":\"3\"}\n"
        "{\"time\":\"x\"}\n"
        "{\"event\":\"kick\",\"player\":\"3\"}\n"
        "{\"event\":\"kick\",\"pla";
    const auto all = ParseJournalText(text);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].event, "connect");
    EXPECT_EQ(all[1].event, "warn");
    EXPECT_EQ(all[2].event, "kick");
    // A cut line that happens to be whole JSON is still cut: it has no line end.
    EXPECT_EQ(ParseJournalText("{\"event\":\"login\"}").size(), 0u);
}

TEST(JournalReaderTest, LatestEntriesNewestFirstAcrossRotatedFiles) {
    test::TempFolder folder("journal");
    folder.Write("journal.jsonl.1", "{\"event\":\"e1\"}\n{\"event\":\"e2\"}\n");
    folder.Write("journal.jsonl", "{\"event\":\"e3\"}\n{\"event\":\"e4\"}\n{\"event\":\"e5\",\"pla");
    const auto three = ReadLatestEntries(folder.Path() / "journal.jsonl", 3);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].event, "e4");
    EXPECT_EQ(three[1].event, "e3");
    EXPECT_EQ(three[2].event, "e2");
    EXPECT_EQ(ReadLatestEntries(folder.Path() / "journal.jsonl", 500).size(), 4u);
    EXPECT_TRUE(ReadLatestEntries(folder.Path() / "missing.jsonl", 500).empty());
}

// A journal that cannot be written is reported once; the tool goes on, and a later line is written once
// the output works again.
TEST(JournalFailure, ReportedOnceThenTheToolRunsOn) {
    test::Rig rig;
    MemoryOutput out;
    out.failing = true;
    FixedWallClock clock;
    Journal journal(out, clock, [&rig](const std::string& text) { rig.controller.ReportError(text); });
    rig.controller.AddObserver(journal);
    rig.ConnectAndLogIn();
    rig.controller.Disconnect();
    EXPECT_GE(out.attempts, 4);  // connect, login, disconnect, and the report of the failure itself
    ASSERT_EQ(rig.view.errors.size(), 1u);
    EXPECT_EQ(rig.view.errors[0], "disk full");
    EXPECT_TRUE(journal.FailureReported());
    out.failing = false;
    rig.controller.Connect();
    rig.rcon.Accept();
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_NE(out.lines[0].find("\"event\":\"connect\""), std::string::npos);
    EXPECT_EQ(rig.view.errors.size(), 1u);
}

TEST(JournalFailure, AFileThatCannotBeMadeIsReportedWithItsPath) {
    test::TempFolder folder("journal");
    folder.Write("blocker", "a file where the folder should be");
    JournalFile file(folder.Path() / "blocker/Veltrask/journal.jsonl");
    FixedWallClock clock;
    std::vector<std::string> reports;
    Journal journal(file, clock, [&](const std::string& text) { reports.push_back(text); });
    journal.OnEvent(ev::LoggedIn{"h:1"});
    journal.OnEvent(ev::Closed{});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("blocker"), std::string::npos);
    EXPECT_EQ(journal.Written(), 0);
}

// A session through the controller with a digest login: no password, digest or seed in the journal.
TEST(JournalSession, NoSecretOfTheLogin) {
    test::Rig rig;
    rig.LoadTestLanguage();
    rig.controller.StartUp();
    rig.Edit([&](Settings& s) {
        s.server = "127.0.0.1";
        s.port = "4711";
        s.rcon = "Pa55word";
        s.annonce = "No tanks";
        s.autokick = 1;
        s.conquest = 1;
        s.tank = 1;
    });
    MemoryOutput out;
    FixedWallClock clock;
    Journal journal(out, clock, nullptr);
    rig.controller.AddObserver(journal);
    const std::string seed = "QwErTyUiOpAsDfGh";
    rig.ConnectAndLogIn(seed);
    std::string digest;
    for (const std::string& w : rig.TakeWritten()) {
        if (w.rfind("\x02login ", 0) == 0) digest = w.substr(7, 32);
    }
    ASSERT_EQ(digest.size(), 32u);
    rig.controller.Disconnect();

    std::vector<std::string> events;
    std::string all;
    for (const std::string& line : out.lines) {
        all += line + "\n";
        events.push_back(ParseJournalLine(line)->event);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"connect", "login", "disconnect"}));
    for (const std::string& secret : {rig.controller.LiveSettings().rcon, digest, seed}) {
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
    }
}

}  // namespace
}  // namespace vk

namespace vk {
namespace {

// The journal file numbers its records: each seq one more than the one before, across restarts and past
// a rotation; a journal written before records had numbers starts at 1; the replay's stream numbers none.
TEST(JournalSeq, GoesOnFromTheFilesLastRecord) {
    test::TempFolder folder("journal");
    const auto path = folder.Path() / "journal.jsonl";
    FixedWallClock clock;
    const auto seqs = [&path] {
        std::vector<std::int64_t> out;
        for (const auto& r : ReadLatestEntries(path, 100))
            out.insert(out.begin(), r.seq.value_or(-1));
        return out;
    };
    folder.Write("journal.jsonl", "{\"event\":\"login\"}\n");  // from before the numbers
    {
        JournalFile file(path);
        Journal journal(file, clock, nullptr);
        EXPECT_EQ(journal.NextSeq(), 1);
        journal.OnEvent(ev::LoggedIn{"h:1"});
        journal.OnEvent(ev::Closed{});
    }
    {
        JournalFile file(path);
        Journal journal(file, clock, nullptr);
        std::vector<std::int64_t> told;
        journal.SetListener([&told](const JournalRecord& r) { told.push_back(r.seq.value_or(-1)); });
        journal.OnEvent(ev::LoggedIn{"h:1"});
        EXPECT_EQ(told, std::vector<std::int64_t>{3});
    }
    EXPECT_EQ(seqs(), (std::vector<std::int64_t>{-1, 1, 2, 3}));
    // Rotated away with nothing written since: the numbers go on from the renamed file.
    std::filesystem::rename(path, folder.Path() / "journal.jsonl.1");
    {
        JournalFile file(path);
        Journal journal(file, clock, nullptr);
        journal.OnEvent(ev::RoundEnded{});
    }
    EXPECT_EQ(ReadLatestEntries(path, 1).at(0).seq, 4);
    // A page of the numbered journal across the rotated file: the console's "older" pages.
    const auto seqsOfPage = [&path](std::size_t count, std::optional<std::int64_t> before) {
        std::vector<std::int64_t> out;
        for (const auto& r : ReadJournalPage(path, count, before))
            out.push_back(*r.seq);
        return out;
    };
    EXPECT_EQ(seqsOfPage(2, std::nullopt), (std::vector<std::int64_t>{4, 3}));
    EXPECT_EQ(seqsOfPage(10, 4), (std::vector<std::int64_t>{3, 2, 1}));
    EXPECT_EQ(seqsOfPage(10, 1), std::vector<std::int64_t>{});
    // A line cut short by a crash is passed over.
    folder.Write("journal.jsonl", folder.Read("journal.jsonl") + "{\"event\":\"warn\",\"seq\":9");
    JournalFile file(path);
    EXPECT_EQ(file.LastSeq(), 4);

    MemoryOutput out;
    Journal toStream(out, clock, nullptr);
    toStream.OnEvent(ev::RoundEnded{});
    EXPECT_EQ(out.lines.at(0).find("seq"), std::string::npos);
}

// Several writers on one journal file (the daemon and a ban from the command line): each record is
// numbered after the file's last one at the moment it is written, whatever its writer saw before, and a
// writer whose file was renamed aside by another goes on in the new file.
std::vector<std::int64_t> SeqsOf(const std::string& text) {
    std::vector<std::int64_t> seqs;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const auto record = ParseJournalLine(std::string_view(text).substr(start, end - start));
        seqs.push_back(record && record->seq ? *record->seq : -1);
        start = end + 1;
    }
    return seqs;
}

TEST(JournalSeq, TwoWritersOnOneFileNumberEachRecordAfterTheFilesLast) {
    test::TempFolder folder("journal");
    const auto path = folder.Path() / "journal.jsonl";
    FixedWallClock clock;
    JournalFile fileA(path);
    JournalFile fileB(path);
    Journal a(fileA, clock, nullptr);
    Journal b(fileB, clock, nullptr);
    std::vector<std::int64_t> toldA;
    std::vector<std::int64_t> toldB;
    a.SetListener([&toldA](const JournalRecord& r) { toldA.push_back(r.seq.value_or(-1)); });
    b.SetListener([&toldB](const JournalRecord& r) { toldB.push_back(r.seq.value_or(-1)); });
    // Both began on the empty file; a third writer (a ban from the command line) comes in between.
    a.OnEvent(ev::LoggedIn{"h:1"});
    b.OnEvent(ev::LoggedIn{"h:2"});
    a.OnEvent(ev::RoundEnded{});
    {
        JournalFile once(path);
        std::string error;
        ASSERT_TRUE(once.AppendAfterLast(
            [](std::int64_t last) {
                return "{\"event\":\"ban_added\",\"seq\":" + std::to_string(last + 1) + "}";
            },
            error))
            << error;
    }
    b.OnEvent(ev::RoundEnded{});
    b.OnEvent(ev::Closed{});
    a.OnEvent(ev::Closed{});
    EXPECT_EQ(SeqsOf(folder.Read("journal.jsonl")), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7}));
    // What the listeners (the console's event stream) were told is what went into the file.
    EXPECT_EQ(toldA, (std::vector<std::int64_t>{1, 3, 7}));
    EXPECT_EQ(toldB, (std::vector<std::int64_t>{2, 5, 6}));
    EXPECT_EQ(a.NextSeq(), 8);
}

TEST(JournalSeq, WritersRacingOnOneFileNeverShareASeq) {
    test::TempFolder folder("journal");
    const auto path = folder.Path() / "journal.jsonl";
    constexpr int kEach = 300;
    // Each writer its own descriptor, as two processes have.
    const auto writer = [&path] {
        FixedWallClock clock;
        JournalFile file(path);
        Journal journal(file, clock, nullptr);
        for (int i = 0; i < kEach; ++i)
            journal.OnEvent(ev::RoundEnded{});
    };
    std::thread one(writer);
    std::thread two(writer);
    one.join();
    two.join();
    std::vector<std::int64_t> expected(2 * kEach);
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<std::int64_t>(i) + 1;
    EXPECT_EQ(SeqsOf(folder.Read("journal.jsonl")), expected);
}

TEST(JournalSeq, AWriterWhoseFileWasRotatedByAnotherWritesOnInTheNewFile) {
    test::TempFolder folder("journal");
    const auto path = folder.Path() / "journal.jsonl";
    FixedWallClock clock;
    JournalFile fileA(path);
    Journal a(fileA, clock, nullptr);
    a.OnEvent(ev::LoggedIn{"h:1"});  // its descriptor is open on the file from here on
    const std::string firstLine = folder.Read("journal.jsonl");
    {
        // The other writer's limit is passed by its first line: it renames the file aside.
        JournalFile fileB(path, firstLine.size() + 10);
        Journal b(fileB, clock, nullptr);
        b.OnEvent(ev::RoundEnded{});
    }
    EXPECT_EQ(folder.Read("journal.jsonl.1"), firstLine);
    a.OnEvent(ev::Closed{});
    EXPECT_EQ(folder.Read("journal.jsonl.1"), firstLine);
    EXPECT_EQ(SeqsOf(folder.Read("journal.jsonl")), (std::vector<std::int64_t>{2, 3}));
    // Renamed aside with no new file made yet: the writer makes it and numbers on from the renamed one.
    std::filesystem::rename(path, folder.Path() / "journal.jsonl.1");
    a.OnEvent(ev::RoundEnded{});
    EXPECT_EQ(SeqsOf(folder.Read("journal.jsonl.1")), (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(SeqsOf(folder.Read("journal.jsonl")), std::vector<std::int64_t>{4});
    EXPECT_EQ(folder.Mode("journal.jsonl"), 0600u);
}

}  // namespace
}  // namespace vk
