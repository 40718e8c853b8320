// The headless front end's lines: one per event the operator follows, the texts of the daemon's journal
// byte for byte, and an error that repeats written once a minute with its count.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "headless/HeadlessView.h"
#include "support/VirtualClock.h"

namespace vk {
namespace {

TEST(HeadlessView, EachEventGivesItsLine) {
    ev::Offence tank{"3", "Tanker0", "1234", "tank", "as_tank", "gpm_cq", "Verdun"};
    ev::Offence commander{"0", "Kestrel", "99", "commandant", "", "gpm_cq", "Verdun"};
    const struct {
        Event event;
        std::optional<HeadlessLine> line;
    } cases[] = {
        {ev::StatusChanged{"Idle"}, HeadlessLine{"status", "Idle"}},
        {ev::Opening{"127.0.0.1:4711"}, HeadlessLine{"connection", "opening 127.0.0.1:4711"}},
        {ev::Opened{"127.0.0.1:4711"}, HeadlessLine{"connection", "opened 127.0.0.1:4711"}},
        {ev::LoggedIn{"127.0.0.1:4711"}, HeadlessLine{"connection", "logged in to 127.0.0.1:4711"}},
        {ev::LoginRefused{"127.0.0.1:4711"}, HeadlessLine{"connection", "login refused by 127.0.0.1:4711"}},
        {ev::ClosedByServer{}, HeadlessLine{"connection", "closed by the server"}},
        {ev::Closed{}, HeadlessLine{"connection", "closed"}},
        {ev::ConnectionFailed{"Socket error 10054"},
         HeadlessLine{"connection", "failed: Socket error 10054"}},
        {ev::ReconnectScheduled{20}, HeadlessLine{"connection", "reconnect in 20 s"}},
        {ev::Reconnecting{}, HeadlessLine{"connection", "reconnecting"}},
        {ev::ReconnectCancelled{}, HeadlessLine{"connection", "reconnection cancelled"}},
        {ev::Warned{tank, true},
         HeadlessLine{"enforcement", "warned player 3 (Tanker0) for as_tank in gpm_cq, kicked"}},
        {ev::Warned{commander, false},
         HeadlessLine{"enforcement", "warned player 0 (Kestrel) for commander post in gpm_cq, not kicked"}},
        {ev::Kicked{tank}, std::nullopt},
        // A rehearsal says its offence in one line too.
        {ev::WouldWarn{tank, true},
         HeadlessLine{"enforcement", "would warn player 3 (Tanker0) for as_tank in gpm_cq, would kick"}},
        {ev::WouldWarn{tank, false, 1, 2},
         HeadlessLine{"enforcement", "would warn player 3 (Tanker0) for as_tank in gpm_cq, not kicked, 1/2"}},
        {ev::WouldKick{tank}, std::nullopt},
        {ev::ErrorReported{"boom"}, HeadlessLine{"error", "boom"}},
        {ev::NoticeGiven{"no FTP host configured: stats kept in stats-1.txt"},
         HeadlessLine{"error", "no FTP host configured: stats kept in stats-1.txt"}},
        {ev::RoundEnded{}, std::nullopt},
        // A ban issued or lifted by this instance (the console's), 2027-01-01 21:00 UTC its end.
        {ev::BanAdded{7, "1001", "Kestrel", "spawn camping", 1798837200, "mo"},
         HeadlessLine{"bans",
                      "banned 1001 (Kestrel) until 2027-01-01 21:00 UTC: spawn camping (ban 7, by mo)"}},
        {ev::BanLifted{8, "5550001", "", "aimbot", std::nullopt, "ada"},
         HeadlessLine{"bans", "lifted ban 8 of 5550001 (permanently): aimbot, by ada"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HeadlessLineOf(c.event), c.line) << (c.line ? c.line->text : "(none)");
    }
}

// The view writing into memory, its flush timer on a virtual clock.
struct Written {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&buffer, &size);
    test::VirtualClock clock;
    HeadlessView view{clock, out};
    // Moves the clock to ms, delivering the flush timer's ticks on the way.
    void At(std::int64_t ms) { clock.Advance(ms - clock.Now()); }
    ~Written() {
        std::fclose(out);
        std::free(buffer);
    }
    std::vector<std::string> Lines() {
        std::fflush(out);
        std::vector<std::string> lines;
        std::string text(buffer, size);
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }
};

TEST(HeadlessView, AnErrorThatRepeatsWithinAMinuteIsWrittenOnceThenCounted) {
    Written w;
    const std::string reset = "Socket error 10054 (Connection reset by peer) on receive";
    w.view.OnEvent(ev::ErrorReported{reset});
    for (int i = 1; i <= 5; ++i) {
        w.At(i * 10000);
        w.view.OnEvent(ev::ErrorReported{reset});
        w.view.Flush();
    }
    w.view.OnEvent(ev::ErrorReported{"another"});
    w.view.OnEvent(ev::StatusChanged{"Idle"});
    EXPECT_EQ(w.Lines(), (std::vector<std::string>{"error: " + reset, "error: another", "status: Idle"}));
    w.At(60000);  // the first line's minute ends: its five repeats, once
    w.view.Flush();
    w.view.Flush();
    EXPECT_EQ(w.Lines().back(), "error: " + reset +
                                    " (\xC3\x97"
                                    "5 more in the last minute)");
    EXPECT_EQ(w.Lines().size(), 4u);
    // After its minute the text is written at once again; a line with no repeat leaves no count.
    w.view.OnEvent(ev::ErrorReported{reset});
    w.At(200000);
    w.view.Flush();
    EXPECT_EQ(w.Lines().size(), 5u);
    EXPECT_EQ(w.Lines().back(), "error: " + reset);
}

TEST(HeadlessView, CountsStillHeldAreWrittenAtTheEndOfTheRun) {
    Written w;
    w.view.OnEvent(ev::ErrorReported{"web service down"});
    w.At(5000);
    w.view.OnEvent(ev::ErrorReported{"web service down"});
    w.view.FlushAll();
    EXPECT_EQ(w.Lines(), (std::vector<std::string>{"error: web service down",
                                                   "error: web service down (\xC3\x97"
                                                   "1 more in the last minute)"}));
}

// The flush timer sleeps while no count waits, and wakes by itself when a minute that holds repeats ends:
// nobody calls Flush here.
TEST(HeadlessView, TheFlushTimerRunsOnlyWhileACountWaitsAndWritesItWhenItsMinuteEnds) {
    Written w;
    w.view.OnEvent(ev::ErrorReported{"A"});
    w.At(1000);
    w.view.OnEvent(ev::ErrorReported{"B"});
    EXPECT_FALSE(w.clock.IsRunning(0));  // lines written once have nothing to count
    w.At(20000);
    w.view.OnEvent(ev::ErrorReported{"B"});
    EXPECT_TRUE(w.clock.IsRunning(0));
    EXPECT_TRUE(w.view.RepeatsWaiting());
    w.view.OnEvent(ev::ErrorReported{"A"});
    w.view.OnEvent(ev::ErrorReported{"A"});
    w.At(59999);
    EXPECT_EQ(w.Lines().size(), 2u);
    w.At(60000);  // A's minute
    EXPECT_EQ(w.Lines().back(),
              "error: A (\xC3\x97"
              "2 more in the last minute)");
    EXPECT_TRUE(w.clock.IsRunning(0));  // B's minute still holds a repeat
    w.At(61000);
    EXPECT_EQ(w.Lines().back(),
              "error: B (\xC3\x97"
              "1 more in the last minute)");
    EXPECT_FALSE(w.clock.IsRunning(0));
    EXPECT_FALSE(w.view.RepeatsWaiting());
    EXPECT_EQ(w.clock.TickCount(0), 2);  // one wake-up per minute that ended with repeats
    w.At(600000);
    EXPECT_EQ(w.Lines().size(), 4u);
    EXPECT_EQ(w.clock.TickCount(0), 2);
}

// Texts from outside (a player's name, a server's or a remote administrator's bytes) reach the terminal
// with every control character shown as \xNN, whatever the line: nothing moves the cursor or rewrites the
// screen. Printable Windows-1252 stays itself; only its five undefined bytes become C1 controls.
TEST(HeadlessView, ControlCharactersOfEveryLineAreShownAsEscapes) {
    ev::Offence escaper{"9", "\x1B[2J\x1B]0;pwned\x07Sabre", "1", "tank", "as_tank", "gpm_cq", "Verdun"};
    const struct {
        Event event;
        std::string line;
    } cases[] = {
        {ev::Warned{escaper, true},
         R"(enforcement: warned player 9 (\x1B[2J\x1B]0;pwned\x07Sabre) for as_tank in gpm_cq, kicked)"},
        {ev::ExemptSighted{escaper},
         R"(enforcement: exempt player 9 (\x1B[2J\x1B]0;pwned\x07Sabre) in as_tank)"},
        {ev::StatusChanged{"Idle\r\nagain\tand\x7F"}, R"(status: Idle\x0D\x0Aagain)"
                                                      "\tand"
                                                      R"(\x7F)"},
        {ev::ConnectionFailed{std::string("nul\0here", 8)}, R"(connection: failed: nul\x00here)"},
        // 0x81, 0x8D, 0x8F, 0x90, 0x9D: undefined in Windows-1252, U+0081 ... after the conversion.
        {ev::ErrorReported{"\x81\x8D\x8F\x90\x9D"}, R"(error: \x81\x8D\x8F\x90\x9D)"},
        // The euro sign, the dagger and a-acute are printable: their UTF-8 stays.
        {ev::ErrorReported{"\x80 \x86 \xE1 \x9B"}, "error: \xE2\x82\xAC \xE2\x80\xA0 \xC3\xA1 \xE2\x80\xBA"},
    };
    for (const auto& c : cases) {
        Written w;
        w.view.OnEvent(c.event);
        ASSERT_EQ(w.Lines().size(), 1u) << c.line;
        EXPECT_EQ(w.Lines()[0], c.line);
    }
    Written w;
    w.view.ShowMessage("box\x1B[31mred");
    EXPECT_EQ(w.Lines(), std::vector<std::string>{R"(message: box\x1B[31mred)"});
}

}  // namespace
}  // namespace vk
