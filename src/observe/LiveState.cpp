/*
 * Folds the event stream into one picture of the connection, the server, its players, the policy
 * and the counters. OnEvent is where the state changes: it clears the one-event flags, lets
 * std::visit choose the branch for the event's type, and raises the sequence number once when that
 * branch reports a change. A player list replaces the whole vector; judgements and offences then
 * edit its entries in place, so they reach only players the latest list holds. Three flags,
 * loggedIn_, lost_ and awaitingAnswer_, carry meaning from one event to the next, so events must
 * be handed over in the order they happened.
 */
#include "observe/LiveState.h"

#include <algorithm>
#include <charconv>
#include <type_traits>
#include <utility>

#include "core/Text.h"
#include "rcon/Wire.h"

namespace vk {

const char* LiveState::NameOf(Phase phase) {
    switch (phase) {
        case Phase::Idle:
            return "idle";
        case Phase::Opening:
            return "opening";
        case Phase::LoggingIn:
            return "logging_in";
        case Phase::Monitoring:
            return "monitoring";
        case Phase::Reconnecting:
            return "reconnecting";
    }
    // Reached only for a value outside the enumeration. The switch has no default, so compilers
    // that check this can point out a new phase without a name.
    return "idle";
}

LiveState::LiveState(std::function<std::int64_t()> nowMs, std::function<std::int64_t()> unixMs)
    : nowMs_(std::move(nowMs)), unixMs_(std::move(unixMs)) {}

std::int64_t LiveState::PlayerCount() const {
    if (!server_) return 0;
    const std::string& text = server_->players;
    std::int64_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text has to be a number: "12" gives 12, while "", " 12", "12/64", "-1" and a value
    // too large for 64 bits all give 0.
    return error == std::errc() && end == text.data() + text.size() && n >= 0 ? n : 0;
}

// The pointer leads into players_, so it must not be kept past the event: the next list or the
// next opened connection invalidates it.
LivePlayer* LiveState::Player(const std::string& id) {
    for (LivePlayer& p : players_) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

const LivePlayer* LiveState::FindPlayer(const std::string& id) const {
    for (const LivePlayer& p : players_) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

// A new list: the players in it, in the server's order; a player listed before keeps his enforcement state
// while his name stays the same.
void LiveState::Listed(const ev::PlayerListReceived& list) {
    namespace c = wire::player;
    // Pairs each text member with its column so one loop can copy them all. The enforcement
    // members are missing here because the list does not carry them.
    static constexpr std::pair<std::string LivePlayer::*, std::size_t> kColumns[] = {
        {&LivePlayer::id, c::Id},       {&LivePlayer::name, c::Name},       {&LivePlayer::team, c::Team},
        {&LivePlayer::ping, c::Ping},   {&LivePlayer::profile, c::Profile}, {&LivePlayer::kit, c::Kit},
        {&LivePlayer::score, c::Score}, {&LivePlayer::vehicle, c::Vehicle}};
    std::vector<LivePlayer> listed;
    listed.reserve(list.rows.size());
    for (std::size_t r = 0; r < list.rows.size(); ++r) {
        LivePlayer p;
        for (const auto& [member, column] : kColumns)
            p.*member = list.Column(r, column);
        // players_ is still the previous list here, as the new one is built aside and moved in
        // after the loop. The name is compared too: if id 5 was "Sabre" at step 2 and is now
        // "Otter", Otter starts with a fresh standing.
        if (const LivePlayer* before = FindPlayer(p.id); before && before->name == p.name) {
            p.standing = before->standing;
            p.rehearsed = before->rehearsed;
            p.category = before->category;
        }
        listed.push_back(std::move(p));
    }
    players_ = std::move(listed);
}

void LiveState::OnEvent(const Event& event) {
    // Cleared before the visit, so a flag that is set afterwards speaks of this event alone.
    connection_.lostNow = false;
    connection_.backNow = false;
    const auto lose = [this] {
        // A logged-in connection that the tool did not close itself: lost until the next login.
        connection_.lostNow = loggedIn_;
        // Kept by "or", so a failed retry does not forget the loss. After a logged-in connection
        // drops, a later ConnectionFailed finds loggedIn_ false: lostNow stays false, yet lost_
        // remains true for the next login.
        lost_ = lost_ || loggedIn_;
        loggedIn_ = false;
    };
    const auto offence = [this](const ev::Offence& o, int step, int of, bool kicked, bool rehearsal) {
        LivePlayer* p = Player(o.playerId);
        // A player who is no longer listed is skipped; the callers have already raised their
        // counter by then.
        if (!p) return;
        p->standing.step = step;
        p->standing.of = of;
        // A kick sticks: a later warning for the same entry moves the step but does not clear the
        // mark.
        p->standing.kicked = p->standing.kicked || kicked;
        p->rehearsed = rehearsal;
        p->category = o.category;
    };
    // Each branch is compiled only for its own event type, so it may use members the other types
    // lack. Leaving the chain means a change; returning false early means none.
    const bool changed = std::visit(
        [&](const auto& e) -> bool {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ev::StatusChanged>) {
                status_ = e.text;
            } else if constexpr (std::is_same_v<E, ev::Opening>) {
                connection_.phase = Phase::Opening;
                connection_.address = e.address;
            } else if constexpr (std::is_same_v<E, ev::Opened>) {
                connection_.phase = Phase::LoggingIn;
                connection_.address = e.address;
                // Standings are carried over by id and name, so emptying the list here keeps those
                // of an earlier connection out of the new one.
                players_.clear();
            } else if constexpr (std::is_same_v<E, ev::LoggedIn>) {
                connection_.phase = Phase::Monitoring;
                connection_.address = e.address;
                // Read before lost_ is reset on the next line. On a first login lost_ is still
                // false, so nothing is reported as back.
                connection_.backNow = lost_;
                lost_ = false;
                loggedIn_ = true;
            } else if constexpr (std::is_same_v<E, ev::ClosedByServer> ||
                                 std::is_same_v<E, ev::ConnectionFailed>) {
                lose();
                connection_.phase = Phase::Idle;
                // Forgets an unanswered poll, so a sighting on the next connection is not timed as
                // its answer.
                awaitingAnswer_ = false;
            } else if constexpr (std::is_same_v<E, ev::Closed> || std::is_same_v<E, ev::ReconnectCancelled>) {
                // The tool closed it, or gave up coming back: no loss.
                loggedIn_ = false;
                // lost_ is left alone, so a login after a cancelled reconnection still counts as
                // coming back.
                connection_.phase = Phase::Idle;
                awaitingAnswer_ = false;
            } else if constexpr (std::is_same_v<E, ev::ReconnectScheduled> ||
                                 std::is_same_v<E, ev::Reconnecting>) {
                // A scheduled reconnection follows a loss at once, and says so.
                connection_.phase = Phase::Reconnecting;
                // Counts attempts, not schedules: one ReconnectScheduled followed by one
                // Reconnecting adds 1.
                if constexpr (std::is_same_v<E, ev::Reconnecting>) ++counters_.reconnects;
            } else if constexpr (std::is_same_v<E, ev::ServerInfoApplied>) {
                server_ = static_cast<const ServerInfo&>(e);
            } else if constexpr (std::is_same_v<E, ev::ServerInfoSeen>) {
                // The first sighting after a poll is its answer; later checks see the same reply again.
                if (!awaitingAnswer_) return false;
                // For Polled, Seen, Seen, the first Seen stores both times and clears the flag;
                // the second has already returned false, leaving the times and the sequence number
                // untouched.
                awaitingAnswer_ = false;
                lastAnswerMs_ = nowMs_();
                lastAnswerUnixMs_ = unixMs_();
            } else if constexpr (std::is_same_v<E, ev::PlayerListReceived>) {
                Listed(e);
            } else if constexpr (std::is_same_v<E, ev::PlayersJudged>) {
                for (const ev::PlayerJudgement& j : e.players) {
                    LivePlayer* p = Player(j.playerId);
                    if (!p) continue;
                    // Replaces the whole standing, kicked mark included, unlike an offence, which
                    // only adds to it.
                    p->standing = j.standing;
                    // A rehearsal marks only players something has happened to: step 0 without a
                    // kick stays false.
                    p->rehearsed = e.rehearsal && (j.standing.step > 0 || j.standing.kicked);
                }
            } else if constexpr (std::is_same_v<E, ev::Warned>) {
                ++counters_.warnings;
                offence(e.offence, e.step, e.of, e.kicked, false);
            } else if constexpr (std::is_same_v<E, ev::Kicked>) {
                ++counters_.kicks;
                offence(e.offence, e.step, e.of, true, false);
            } else if constexpr (std::is_same_v<E, ev::WouldWarn>) {
                ++counters_.rehearsed;
                offence(e.offence, e.step, e.of, e.kicked, true);
            } else if constexpr (std::is_same_v<E, ev::WouldKick>) {
                ++counters_.rehearsed;
                offence(e.offence, e.step, e.of, true, true);
            } else if constexpr (std::is_same_v<E, ev::ExemptSighted>) {
                if (LivePlayer* p = Player(e.offence.playerId)) {
                    p->standing.exempt = true;
                    p->category = e.offence.category;
                }
            } else if constexpr (std::is_same_v<E, ev::Polled>) {
                ++counters_.polls;
                awaitingAnswer_ = true;
            } else if constexpr (std::is_same_v<E, ev::RoundEnded>) {
                ++counters_.rounds;
            } else if constexpr (std::is_same_v<E, ev::UploadFailed>) {
                ++counters_.uploadsFailed;
            } else if constexpr (std::is_same_v<E, ev::NotificationFailed>) {
                ++counters_.notificationsFailed;
            } else if constexpr (std::is_same_v<E, ev::ErrorReported>) {
                ++counters_.errors;
                errors_.push_back({unixMs_(), e.text});
                // The newest report is at the back, so a 21st pushes out the oldest.
                while (errors_.size() > kRecentErrors)
                    errors_.pop_front();
            } else if constexpr (std::is_same_v<E, ev::PolicyInForce>) {
                // The same policy announced again is no change, so readers who watch the sequence
                // number are not woken for it.
                if (policy_ == e) return false;
                policy_ = e;
            } else if constexpr (std::is_same_v<E, ev::RemoteLogin>) {
                if (e.accepted) ++counters_.remoteLogins;
            } else if constexpr (std::is_same_v<E, ev::RemoteLoginsRefused>) {
                ++counters_.remoteRefusals;
            } else if constexpr (std::is_same_v<E, ev::AvailabilityAnswered>) {
                availability_ = e.verdict;
            } else {
                return false;
            }
            return true;
        },
        event);
    if (changed) Changed();
}

}  // namespace vk
