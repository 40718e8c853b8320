// The writer thread's hold on the database: it connects when the reconnection schedule says an attempt is
// due, prepares each new connection (a LISTEN, the schema), and reports the outage once when the database
// goes and once when it is back. The clock of the schedule is handed in; a connection attempt waits at most
// its time-out, in the thread that calls, which is never the event loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "pgclient/Outage.h"
#include "pgclient/PgConfig.h"
#include "pgclient/PgConnection.h"

namespace vk::pg {

class Link {
  public:
    using Report = std::function<void(const std::string&)>;
    // Prepares a fresh connection; the fault when it could not (the connection is then given up as lost).
    using SetUp = std::function<std::optional<std::string>(Connection&)>;

    Link(ConnectionSpec spec, ClockMs nowMs, Report report, int connectTimeoutMs = 5000);
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    void SetSetUp(SetUp setUp) { setUp_ = std::move(setUp); }

    // True when the connection is ready for work. When it is not and an attempt is due (at once the first
    // time, then by the schedule), makes it. `waiting` is how many records wait in the queue, for the
    // report when the database is back.
    bool Usable(std::size_t waiting);
    // A statement failed in a way that tells the database is away (a lost connection, a transient fault):
    // the connection is closed, the first attempt to reconnect due 1 s from now, and the first loss reported.
    void Lost(const std::string& reason);
    // Records the queue dropped while the database is away, for the report when it is back.
    void Dropped(std::size_t count) { reports_.Dropped(count); }

    Connection& Current() { return connection_; }
    bool IsAway() const { return reports_.IsAway(); }
    // Milliseconds until the next attempt; nothing while connected or before the first.
    std::optional<std::int64_t> WaitMs() const { return schedule_.WaitMs(); }
    // Connection attempts made so far.
    int Attempts() const { return attempts_; }
    const Target& Where() const { return spec_.target; }

  private:
    void Failed(const std::string& reason);
    ConnectionSpec spec_;
    Report report_;
    int connectTimeoutMs_;
    ReconnectSchedule schedule_;
    OutageReports reports_;
    SetUp setUp_;
    Connection connection_;
    int attempts_ = 0;
};

}  // namespace vk::pg
