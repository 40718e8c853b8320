// What a health probe and a metrics scraper see of the tool: the live state (the connection, when the game
// server last answered a poll, the counters) rendered as the health answer (a small JSON object) and as the
// Prometheus text format, with the warnings, kicks and rehearsals counted by their labels, which it observes
// itself. No Qt: the HTTP listener around it is a platform adapter.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/Events.h"
#include "core/TaskTable.h"
#include "observe/LiveState.h"

namespace vk {

// An answer for the HTTP listener to send.
struct StatusAnswer {
    int status = 200;
    std::string contentType;
    std::string body;
};

class StatusBoard : public EventObserver {
  public:
    using Connection = LiveState::Phase;

    // How old the last server-information reply may be while the tool counts as healthy.
    static constexpr std::int64_t kFreshReplyMs = 10000;

    // live: the live state, which sees every event before the board; clock: the monotonic clock of the task
    // table (ages and the uptime). The uptime counts from the construction.
    StatusBoard(const LiveState& live, const TimerPort& clock);

    void OnEvent(const Event& event) override;

    // Healthy: logged in, and the last server-information reply is at most kFreshReplyMs old.
    bool Healthy() const;
    // 200 when healthy, 503 otherwise; the same JSON object either way.
    StatusAnswer Health() const;
    StatusAnswer Metrics() const;

    // More metric families, in the text format, after the board's own (the registry's, while it is on).
    void AddMetrics(std::function<std::string()> more) { moreMetrics_.push_back(std::move(more)); }

    // The webhook's queue dropped events.
    void CountWebhookDropped(std::int64_t count) { webhookDropped_ += count; }
    // The bans: how many are in force now, and one more kick of a banned player sent.
    void SetBansActive(std::int64_t count) { bansActive_ = count; }
    void CountBanKick() {
        if (!bansActive_) bansActive_ = 0;
        ++banKicks_;
    }

    Connection ConnectionState() const { return live_.Link().phase; }
    static const char* NameOf(Connection connection) { return LiveState::NameOf(connection); }

  private:
    // mode, category: the labels of the warnings and the kicks.
    using ModeCategory = std::tuple<std::string, std::string>;
    // action, mode, category: the labels of the rehearsals.
    using Rehearsal = std::tuple<std::string, std::string, std::string>;

    const LiveState& live_;
    const TimerPort& clock_;
    std::int64_t startMs_;

    std::map<ModeCategory, std::int64_t> warnings_;
    std::map<ModeCategory, std::int64_t> kicks_;
    // The bans in force (none until the bans feed the board) and their kicks.
    std::optional<std::int64_t> bansActive_;
    std::int64_t banKicks_ = 0;
    std::map<Rehearsal, std::int64_t> rehearsed_;
    std::int64_t webhookDropped_ = 0;
    std::vector<std::function<std::string()>> moreMetrics_;
};

}  // namespace vk
