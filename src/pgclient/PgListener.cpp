#include "pgclient/PgListener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "pgclient/Outage.h"

namespace vk::pg {

namespace {

std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A connection that only waits is not noticed when the network under it is cut: the system's keep-alive
// probes find it out within about a minute, unless the URL says otherwise.
ConnectionSpec WithKeepAlives(ConnectionSpec spec) {
    const std::pair<const char*, const char*> keepAlives[] = {
        {"keepalives_idle", "30"}, {"keepalives_interval", "10"}, {"keepalives_count", "3"}};
    for (const auto& keepAlive : keepAlives) {
        const std::string_view keyword = keepAlive.first;
        const bool given = std::any_of(spec.params.begin(), spec.params.end(),
                                       [keyword](const auto& param) { return param.first == keyword; });
        if (!given) spec.params.emplace_back(keepAlive.first, keepAlive.second);
    }
    return spec;
}

}  // namespace

Listener::Listener(ConnectionSpec spec, std::string channel, Callbacks callbacks, int connectTimeoutMs)
    : spec_(WithKeepAlives(std::move(spec))),
      channel_(std::move(channel)),
      callbacks_(std::move(callbacks)),
      connectTimeoutMs_(connectTimeoutMs),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    thread_ = std::thread([this] { Loop(); });
}

Listener::~Listener() {
    Stop();
    if (wake_ >= 0) ::close(wake_);
}

void Listener::Stop() {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    if (wake_ >= 0) {
        ssize_t written;
        do {
            written = ::write(wake_, &one, sizeof one);
        } while (written < 0 && errno == EINTR);
    }
    thread_.join();
}

void Listener::Loop() {
    if (wake_ < 0) return;
    const std::optional<std::string> listen = Connection::ListenStatement(channel_);
    ReconnectSchedule schedule(SteadyMs);
    Connection connection;
    enum class Step { Down, Connecting, Subscribing, Listening };
    Step step = Step::Down;
    std::int64_t connectDeadline = 0;
    // The connection failed, broke or was refused: the next attempt by the schedule.
    const auto fail = [&] {
        connection.Close();
        if (schedule.Running()) {
            schedule.AttemptFailed();
        } else {
            schedule.Lost();
        }
        step = Step::Down;
    };
    for (;;) {
        if (step == Step::Down && listen && (!schedule.Running() || schedule.Due())) {
            connection.Start(spec_);
            connectDeadline = SteadyMs() + connectTimeoutMs_;
            step = Step::Connecting;
        }
        if (step == Step::Connecting) {
            const Connection::Phase phase = connection.Advance();
            if (phase == Connection::Phase::Ready) {
                if (connection.Send(*listen)) {
                    step = Step::Subscribing;
                } else {
                    fail();
                }
            } else if (phase != Connection::Phase::Connecting || SteadyMs() >= connectDeadline) {
                fail();
            }
        }
        if (step == Step::Subscribing || step == Step::Listening) {
            connection.Advance();
            if (step == Step::Subscribing) {
                if (std::optional<Result> result = connection.TakeResult()) {
                    if (result->Ok()) {
                        schedule.Connected();
                        step = Step::Listening;
                        ++subscriptions_;
                        if (callbacks_.listening) callbacks_.listening();
                    } else {
                        fail();
                    }
                }
            }
            if (step == Step::Listening) {
                std::vector<Notification> received = connection.TakeNotifications();
                if (!received.empty() && callbacks_.notified) callbacks_.notified(std::move(received));
                if (connection.CurrentPhase() != Connection::Phase::Ready) fail();
            }
        }

        pollfd fds[2] = {{wake_, POLLIN, 0}, {-1, 0, 0}};
        int timeoutMs = -1;
        if (step == Step::Down) {
            if (listen && schedule.Running())
                timeoutMs = static_cast<int>(std::max<std::int64_t>(0, schedule.WaitMs().value_or(0)));
        } else {
            const Connection::Interest interest = connection.Wants();
            fds[1].fd = connection.Socket();
            fds[1].events = static_cast<short>((interest.read ? POLLIN : 0) | (interest.write ? POLLOUT : 0));
            if (step == Step::Connecting)
                timeoutMs = static_cast<int>(std::max<std::int64_t>(0, connectDeadline - SteadyMs()));
        }
        int n;
        do {
            n = ::poll(fds, 2, timeoutMs);
        } while (n < 0 && errno == EINTR);
        if (fds[0].revents != 0) break;
    }
    connection.Close();
}

}  // namespace vk::pg
