// What a health probe and a metrics scraper see of the tool: an observer of the event stream that keeps the
// connection's state, when the game server last answered a poll, and counters of what the tool did, and
// renders them as the health answer (a small JSON object) and as the Prometheus text format. No Qt: the
// HTTP listener around it is a platform adapter.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>

#include "core/Events.h"
#include "core/TaskTable.h"

namespace vk {

// An answer for the HTTP listener to send.
struct StatusAnswer {
    int status = 200;
    std::string contentType;
    std::string body;
};

class StatusBoard : public EventObserver {
  public:
    enum class Connection { Idle, Opening, LoggingIn, Monitoring, Reconnecting };

    // How old the last server-information reply may be while the tool counts as healthy.
    static constexpr std::int64_t kFreshReplyMs = 10000;

    // clock: the monotonic clock of the task table (ages and the uptime); unixMs: the wall clock, for the
    // timestamps of the metrics. The uptime counts from the construction.
    StatusBoard(const TimerPort& clock, std::function<std::int64_t()> unixMs);

    void OnEvent(const Event& event) override;

    // Healthy: logged in, and the last server-information reply is at most kFreshReplyMs old.
    bool Healthy() const;
    // 200 when healthy, 503 otherwise; the same JSON object either way.
    StatusAnswer Health() const;
    StatusAnswer Metrics() const;

    // The webhook's queue dropped events.
    void CountWebhookDropped(std::int64_t count) { webhookDropped_ += count; }

    Connection ConnectionState() const { return connection_; }
    static const char* NameOf(Connection connection);

  private:
    // mode, category: the labels of the warnings and the kicks.
    using ModeCategory = std::tuple<std::string, std::string>;
    // action, mode, category: the labels of the rehearsals.
    using Rehearsal = std::tuple<std::string, std::string, std::string>;

    const TimerPort& clock_;
    std::function<std::int64_t()> unixMs_;
    std::int64_t startMs_;

    Connection connection_ = Connection::Idle;
    std::string server_;
    // A poll went out and its server-information reply has not been seen yet.
    bool awaitingReply_ = false;
    bool replySeen_ = false;
    std::int64_t lastReplyMs_ = 0;
    std::int64_t lastReplyUnixMs_ = 0;
    std::int64_t players_ = 0;

    std::int64_t polls_ = 0;
    std::map<ModeCategory, std::int64_t> warnings_;
    std::map<ModeCategory, std::int64_t> kicks_;
    std::map<Rehearsal, std::int64_t> rehearsed_;
    std::int64_t reconnects_ = 0;
    std::int64_t errors_ = 0;
    std::int64_t rounds_ = 0;
    std::int64_t uploadsFailed_ = 0;
    std::int64_t notificationsFailed_ = 0;
    std::int64_t webhookDropped_ = 0;
};

}  // namespace vk
