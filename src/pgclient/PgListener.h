// A connection of its own that listens on one channel, on a thread of its own: it connects, issues the
// LISTEN, and waits on its socket for notifications. Lost or refused, it connects again by the
// reconnection schedule (1, 2 and 4 s, then every 5 s) and issues the LISTEN again; since a notification
// sent meanwhile is not delivered to it, every LISTEN in force is told, the first one too, so that its
// owner reads again what the channel speaks of. It reports nothing (whoever else holds a connection to the
// same database reports it away and back) and waits on no one: a connection attempt is bounded by its
// time-out, and Stop ends the thread without waiting for the database (only a host name's look-up, which
// libpq makes when a connection starts, is not cut short).
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pgclient/PgConfig.h"
#include "pgclient/PgConnection.h"

namespace vk::pg {

class Listener {
  public:
    struct Callbacks {
        // The LISTEN is in force on a fresh connection (called on the listener's thread).
        std::function<void()> listening;
        // Notifications received on the channel, oldest first (called on the listener's thread).
        std::function<void(std::vector<Notification>)> notified;
    };

    // channel: a name Connection::ListenStatement accepts; any other makes a listener that never connects.
    Listener(ConnectionSpec spec, std::string channel, Callbacks callbacks, int connectTimeoutMs = 5000);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Ends the thread (closing its connection) without waiting on the database; idempotent.
    void Stop();
    // LISTENs that came into force so far.
    int Subscriptions() const { return subscriptions_.load(); }

  private:
    void Loop();
    ConnectionSpec spec_;
    std::string channel_;
    Callbacks callbacks_;
    int connectTimeoutMs_;
    std::atomic<int> subscriptions_{0};
    int wake_ = -1;  // an eventfd: written to stop the thread
    std::thread thread_;
};

}  // namespace vk::pg
