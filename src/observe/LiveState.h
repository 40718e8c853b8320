// The one live state of the tool, as an operator looks at it: an observer built only from the event stream.
// It holds the connection's phase and address, the status line, the latest server information (every field
// the tool reads) with its panel, the latest player list with each player's enforcement state, the policy in
// force, counters, the recent error reports, and a sequence number that grows with every change. The windows'
// panel and status line, the status board, the journal, the webhook and the console read it; nobody
// re-derives it. Texts are Windows-1252, as the tool holds them. No Qt.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Events.h"

namespace vk {

struct LivePlayer {
    // Columns of the player list.
    std::string id, name, team, kit, vehicle, score, ping, profile;
    // Where he stands under the graduated rules (kicked until he leaves the list), and whether what happened
    // to him was a rehearsal.
    ev::PlayerStanding standing;
    bool rehearsed = false;
    // The stored base name of the category of his latest offence or sighting ("tank"); empty before one.
    std::string category;
    bool operator==(const LivePlayer&) const = default;
};

struct LiveCounters {
    std::int64_t polls = 0, warnings = 0, kicks = 0, rehearsed = 0, reconnects = 0, errors = 0, rounds = 0,
                 uploadsFailed = 0, notificationsFailed = 0, remoteLogins = 0, remoteRefusals = 0;
    bool operator==(const LiveCounters&) const = default;
};

struct LiveError {
    std::int64_t unixMs = 0;
    std::string text;
    bool operator==(const LiveError&) const = default;
};

class LiveState : public EventObserver {
  public:
    enum class Phase { Idle, Opening, LoggingIn, Monitoring, Reconnecting };
    static const char* NameOf(Phase phase);
    // The recent error reports kept.
    static constexpr std::size_t kRecentErrors = 20;

    struct Connection {
        Phase phase = Phase::Idle;
        std::string address;  // host:port of the game server last opened; empty before any
        // The event just handed on ended a logged-in connection (a loss, not the operator's disconnect), or
        // logged in again after such a loss: set for that one event.
        bool lostNow = false;
        bool backNow = false;
    };

    // nowMs: the task table's clock; unixMs: the wall clock of the error reports and of the poll's answers.
    LiveState(std::function<std::int64_t()> nowMs, std::function<std::int64_t()> unixMs);

    void OnEvent(const Event& event) override;

    const Connection& Link() const { return connection_; }
    const std::string& Status() const { return status_; }
    // The latest server information applied; nullopt before the first.
    const std::optional<ServerInfo>& Server() const { return server_; }
    // The players the server counts in its latest information (0 before any, or for a count that is no
    // number).
    std::int64_t PlayerCount() const;
    // When the latest poll's server information was seen (the first sighting after a poll), on the task
    // table's clock and on the wall clock; nullopt before the first.
    std::optional<std::int64_t> LastAnswerMs() const { return lastAnswerMs_; }
    std::optional<std::int64_t> LastAnswerUnixMs() const { return lastAnswerUnixMs_; }
    // The web service's latest verdict on the game server ("online", "offline", "no verdict",
    // "unreachable"); empty before the first check's answer.
    const std::string& Availability() const { return availability_; }
    const std::vector<LivePlayer>& Players() const { return players_; }
    // The player of that id in the latest list, or nullptr.
    const LivePlayer* FindPlayer(const std::string& id) const;
    const ev::PolicyInForce& Policy() const { return policy_; }
    const LiveCounters& Counters() const { return counters_; }
    const std::deque<LiveError>& RecentErrors() const { return errors_; }
    // Grows by one with every change of anything above.
    std::uint64_t Seq() const { return seq_; }

  private:
    void Changed() { ++seq_; }
    LivePlayer* Player(const std::string& id);
    void Listed(const ev::PlayerListReceived& list);

    std::function<std::int64_t()> nowMs_;
    std::function<std::int64_t()> unixMs_;
    Connection connection_;
    bool loggedIn_ = false;
    bool lost_ = false;
    std::string status_;
    std::optional<ServerInfo> server_;
    bool awaitingAnswer_ = false;
    std::optional<std::int64_t> lastAnswerMs_;
    std::optional<std::int64_t> lastAnswerUnixMs_;
    std::string availability_;
    std::vector<LivePlayer> players_;
    ev::PolicyInForce policy_;
    LiveCounters counters_;
    std::deque<LiveError> errors_;
    std::uint64_t seq_ = 0;
};

}  // namespace vk
