/*
 * Turns events into single text lines for the operator and holds back error lines that repeat.
 * OnEvent asks HeadlessLineOf for a line; errors go through Error, which counts repeats, and other
 * kinds go straight to Line. recentErrors_ holds the error texts written lately with their repeat
 * counts, and flushDueMs_ is the moment the timer is armed for. Flush, FlushAll and a counted
 * repeat change the first and then call ArmFlush to bring the second into line with it.
 */
#include "headless/HeadlessView.h"

#include <algorithm>
#include <type_traits>

#include "bans/BanList.h"
#include "core/Cp1252.h"

namespace vk {
namespace {

// An offence without a vehicle is one about the commander post.
std::string Reason(const ev::Offence& o) {
    return o.vehicle.empty() ? std::string("commander post") : o.vehicle;
}

std::string Player(const ev::Offence& o) {
    return "player " + o.playerId + " (" + o.name + ")";
}

// The place on the warning ladder; nothing without a ladder.
// A ban issued or lifted by this process: its profile (and name), its end, its reason.
template <typename E>
std::string BanChange(const E& e) {
    std::string who = e.profile + (e.name.empty() ? std::string() : " (" + e.name + ")");
    // A ban without an end is a permanent one; until is read only when it is set.
    const std::string terms =
        e.until ? "until " + UtcMinuteText(*e.until) + " UTC" : std::string("permanently");
    // The return after this block is compiled for both event types, so both need id, reason and
    // by.
    if constexpr (std::is_same_v<E, ev::BanAdded>)
        return "banned " + who + " " + terms + ": " + e.reason + " (ban " + std::to_string(e.id) + ", by " +
               e.by + ")";
    return "lifted ban " + std::to_string(e.id) + " of " + who + " (" + terms + "): " + e.reason + ", by " +
           e.by;
}

std::string Step(int step, int of) {
    // Step 2 of 3 gives ", 2/3"; a ladder of one step or none adds nothing to the line.
    return of > 1 ? ", " + std::to_string(step) + "/" + std::to_string(of) : std::string();
}

std::string WarningText(const ev::Warned& w) {
    const ev::Offence& o = w.offence;
    return "warned " + Player(o) + " for " + Reason(o) + " in " + o.mode +
           (w.kicked ? ", kicked" : ", not kicked") + Step(w.step, w.of);
}

std::string WouldWarnText(const ev::WouldWarn& w) {
    const ev::Offence& o = w.offence;
    return "would warn " + Player(o) + " for " + Reason(o) + " in " + o.mode +
           (w.kicked ? ", would kick" : ", not kicked") + Step(w.step, w.of);
}

std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    // The separator goes in front of a name once something is there, so neither end of the list
    // has a stray comma.
    for (const std::string& name : names)
        out += (out.empty() ? "" : ", ") + name;
    return out;
}

// "3 members changed (tank, t_tank, strikes)", and what waits for its next use or connection.
std::string ReloadText(const ev::SettingsReloaded& r) {
    // Three cases: no member, "1 member changed (tank)", or "2 members changed (tank, strikes)".
    std::string text = r.members.empty() ? std::string("no member changed")
                                         : std::to_string(r.members.size()) +
                                               (r.members.size() == 1 ? " member" : " members") +
                                               " changed (" + Joined(r.members) + ")";
    if (r.atNextConnection)
        text += "; the game server's address and password take effect at the next connection";
    if (!r.deployment.empty())
        text += "; deployment.ini: " + Joined(r.deployment) + " changed, in force at the next use";
    return text;
}

}  // namespace

std::optional<HeadlessLine> HeadlessLineOf(const Event& event) {
    // The branch is chosen at compile time by the type the event holds. An event type that no
    // branch names falls to the last one and gives no line, without any complaint from the
    // compiler, so a new event that should be seen needs a branch here.
    return std::visit(
        [](const auto& e) -> std::optional<HeadlessLine> {
            using E = std::decay_t<decltype(e)>;
            const auto connection = [](std::string text) {
                return HeadlessLine{"connection", std::move(text)};
            };
            if constexpr (std::is_same_v<E, ev::StatusChanged>) {
                return HeadlessLine{"status", e.text};
            } else if constexpr (std::is_same_v<E, ev::Opening>) {
                return connection("opening " + e.address);
            } else if constexpr (std::is_same_v<E, ev::Opened>) {
                return connection("opened " + e.address);
            } else if constexpr (std::is_same_v<E, ev::LoggedIn>) {
                return connection("logged in to " + e.address);
            } else if constexpr (std::is_same_v<E, ev::LoginRefused>) {
                return connection("login refused by " + e.address);
            } else if constexpr (std::is_same_v<E, ev::ClosedByServer>) {
                return connection("closed by the server");
            } else if constexpr (std::is_same_v<E, ev::Closed>) {
                return connection("closed");
            } else if constexpr (std::is_same_v<E, ev::ConnectionFailed>) {
                return connection("failed: " + e.error);
            } else if constexpr (std::is_same_v<E, ev::ReconnectScheduled>) {
                return connection("reconnect in " + std::to_string(e.seconds) + " s");
            } else if constexpr (std::is_same_v<E, ev::Reconnecting>) {
                return connection("reconnecting");
            } else if constexpr (std::is_same_v<E, ev::ReconnectCancelled>) {
                return connection("reconnection cancelled");
            } else if constexpr (std::is_same_v<E, ev::Warned>) {
                // One line per offence: a kick that follows its warning is said in the warning's line
                // (", kicked", ", would kick"), so neither Kicked nor WouldKick has a line of its own.
                return HeadlessLine{"enforcement", WarningText(e)};
            } else if constexpr (std::is_same_v<E, ev::WouldWarn>) {
                return HeadlessLine{"enforcement", WouldWarnText(e)};
            } else if constexpr (std::is_same_v<E, ev::BanKicked>) {
                return HeadlessLine{"enforcement", BanActionText({e.offence.playerId, e.offence.name,
                                                                  e.offence.profile, BanOf(e), e.rehearsal})};
            } else if constexpr (std::is_same_v<E, ev::BanAdded> || std::is_same_v<E, ev::BanLifted>) {
                // One template serves both events; it picks the wording by type.
                return HeadlessLine{"bans", BanChange(e)};
            } else if constexpr (std::is_same_v<E, ev::ExemptSighted>) {
                return HeadlessLine{"enforcement",
                                    "exempt " + Player(e.offence) + " in " + Reason(e.offence)};
            } else if constexpr (std::is_same_v<E, ev::OperatorAction>) {
                // The browser console's actions and logins: what, by whom, for which player, from where.
                std::string text = e.event;
                // The parts that are empty are left out, so the line has only what the event
                // knows.
                if (!e.by.empty()) text += " by " + e.by;
                if (!e.playerId.empty()) text += " for player " + e.playerId + " " + e.name;
                if (!e.address.empty()) text += " from " + e.address;
                return HeadlessLine{"console", text};
            } else if constexpr (std::is_same_v<E, ev::SettingsReloaded>) {
                return HeadlessLine{"settings reloaded", ReloadText(e)};
            } else if constexpr (std::is_same_v<E, ev::ErrorReported>) {
                return HeadlessLine{"error", e.text};
            } else if constexpr (std::is_same_v<E, ev::NoticeGiven>) {
                // The headless tool has always written this one among its error lines.
                return HeadlessLine{"error", e.text};
            } else {
                return std::nullopt;
            }
        },
        event);
}

// The handler holds this, and the view keeps references to the timer and the file, so both must
// live longer than the view.
HeadlessView::HeadlessView(TimerPort& flushTimer, std::FILE* out) : flushTimer_(flushTimer), out_(out) {
    // One tick per arming: the flush arms the timer again for the next minute that holds a repeat.
    flushTimer_.SetTickHandler([this](TaskId) {
        // The timer would go on ticking at the same interval if it were not stopped.
        flushTimer_.Stop(0);
        // Forgetting the moment makes ArmFlush start the stopped timer again. If a tick came
        // slightly early, the next moment would equal the old one, and ArmFlush would take the
        // timer for armed and return.
        flushDueMs_.reset();
        Flush();
    });
}

HeadlessView::~HeadlessView() {
    // Counts still held are written first, which also stops the timer; then the handler goes,
    // because it would call into a view that no longer exists.
    FlushAll();
    flushTimer_.SetTickHandler(nullptr);
}

void HeadlessView::OnEvent(const Event& event) {
    const auto line = HeadlessLineOf(event);
    if (!line) return;
    // Reported errors and notices both arrive with this kind, so they share the counting of
    // repeats.
    if (line->kind == "error") {
        Error(line->text);
    } else {
        Line(line->kind, line->text);
    }
}

void HeadlessView::Error(const std::string& text) {
    // Entries whose minute has ended must go before the search. Otherwise an error that returns
    // after 70 s would be counted as a repeat of the old line and not be written as a new one.
    Flush();
    const auto found = recentErrors_.find(text);
    if (found != recentErrors_.end()) {
        // The minute runs from the written line and is not prolonged by repeats: written at 0 ms
        // and repeated at 20000 and 50000, the count of 2 is due at 60000.
        ++found->second.repeats;
        ArmFlush();
        return;
    }
    // Starts at 0 repeats, since the line itself is written right below.
    recentErrors_[text] = {flushTimer_.NowMs(), 0};
    Line("error", text);
}

void HeadlessView::Flush() {
    const std::int64_t now = flushTimer_.NowMs();
    for (auto it = recentErrors_.begin(); it != recentErrors_.end();) {
        // An entry of exactly 60000 ms is already over, which matches the moment ArmFlush
        // computes.
        if (now - it->second.writtenAtMs < kRepeatWindowMs) {
            ++it;
            continue;
        }
        WriteRepeats(it->first, it->second.repeats);
        // erase returns the entry that follows; the erased iterator must not be advanced.
        it = recentErrors_.erase(it);
    }
    ArmFlush();
}

void HeadlessView::ArmFlush() {
    std::optional<std::int64_t> due;
    for (const auto& [text, recent] : recentErrors_) {
        // Entries without repeats do not wake the timer. They stay in the map until some later
        // Flush, at the latest the one before the next error, drops them silently.
        if (recent.repeats > 0 && (!due || recent.writtenAtMs + kRepeatWindowMs < *due))
            due = recent.writtenAtMs + kRepeatWindowMs;
    }
    // Already armed for this moment, or idle with nothing to wait for. Starting the timer anew for
    // each repeat would gain nothing.
    if (due == flushDueMs_) return;
    flushDueMs_ = due;
    if (!due) {
        flushTimer_.Stop(0);
        return;
    }
    // At least 1 ms, for a moment that has passed meanwhile. With a clock that does not run
    // backwards the delay is at most 60000, so it fits an int.
    const std::int64_t delay = std::max<std::int64_t>(*due - flushTimer_.NowMs(), 1);
    flushTimer_.Start(0, static_cast<int>(delay));
}

// Writes the counts whatever their age. With the map empty, ArmFlush finds nothing due and stops
// the timer.
void HeadlessView::FlushAll() {
    for (const auto& [text, recent] : recentErrors_)
        WriteRepeats(text, recent.repeats);
    recentErrors_.clear();
    ArmFlush();
}

void HeadlessView::WriteRepeats(const std::string& text, int repeats) {
    // 0xD7 is the multiplication sign in Windows-1252; Line converts the whole text to UTF-8, so
    // it must not be written as UTF-8 here. Without repeats nothing is written, because the line
    // has been out since the error first came.
    if (repeats > 0) Line("error", text + " (\xD7" + std::to_string(repeats) + " more in the last minute)");
}

void HeadlessView::Line(const std::string& kind, const std::string& text) {
    // One event, one line, and nothing in it that a terminal would take as a command: line breaks and
    // every other control character (a player's name may hold an escape sequence) are shown as \xNN.
    const std::string utf8 = ShowControls(Cp1252ToUtf8(text));
    // The text is an argument and not the format, so a percent sign in a player's name is printed
    // as it is. Only text is converted and has its controls shown; kind is printed as given.
    std::fprintf(out_, "%s: %s\n", kind.c_str(), utf8.c_str());
    // Output to a pipe or a file is usually held in a buffer, and the operator would see the lines
    // late.
    std::fflush(out_);
}

}  // namespace vk
