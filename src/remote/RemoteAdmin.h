// Remote administration as the tool runs it: the WatchRemoteListener tick that opens and closes the
// listener as the settings say, and the set of accepted connections whose messages go to the protocol,
// with the limits that keep strangers from holding the port or guessing the password.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/Events.h"
#include "core/HandlerRunner.h"
#include "core/LoginAttemptLimit.h"
#include "remote/RemoteAdminServer.h"
#include "remote/RemoteProtocol.h"
#include "settings/Settings.h"

namespace vk {

// Monotonic time in milliseconds.
using Clock = std::function<std::int64_t()>;

class RemoteAdmin : public RemoteAdminEvents {
  public:
    // A connection that has not logged in this long after its accept is closed.
    static constexpr std::int64_t kLoginTimeoutMs = 30000;
    // Connections that have not logged in yet, held at most; a further one is closed as it is accepted.
    static constexpr std::size_t kMaxWaiting = 32;
    // Resets of connections that never logged in are reported at most once in this time.
    static constexpr std::int64_t kStrangerResetReportMs = 60000;

    // Attaches itself to the server's events. Every event is handled through runHandler; nowMs gives the
    // time that the login time-out and the limits are measured on.
    // events receives each password check and each refusal of a peer's logins (by address, never a
    // password).
    RemoteAdmin(RemoteAdminServer& server, const Settings& settings, RemoteOperations& operations,
                EventSink& events, HandlerRunner runHandler, Clock nowMs);
    ~RemoteAdmin() override;
    RemoteAdmin(const RemoteAdmin&) = delete;
    RemoteAdmin& operator=(const RemoteAdmin&) = delete;

    // The body of WatchRemoteListener: with activate set, a closed listener is opened on port_distant;
    // with activate clear, an open one is closed together with every connection. A failure to open
    // throws; while the same failure repeats on later ticks it is not thrown again, until the listener
    // has opened or activate has been cleared. While the listener is open, every tick also closes the
    // connections whose time to log in is over.
    void WatchRemoteListener();

    std::size_t ConnectionCount() const { return connections_.size(); }
    // The connections that have never logged in.
    std::size_t WaitingCount() const;

    void OnRemoteAccepted(RemoteConnectionId id, const std::string& peerAddress) override;
    void OnRemoteMessage(RemoteConnectionId id, std::string_view message) override;
    void OnRemoteClosed(RemoteConnectionId id) override;
    void OnRemoteFailed(RemoteConnectionId id, const std::string& reason) override;

  private:
    class MessageActions;
    // One accepted connection: the protocol's state and what the limits need to know of it.
    struct Peer {
        RemoteAdminConnection connection;
        std::string address;
        std::int64_t acceptedMs = 0;
        bool everLoggedIn = false;
    };
    void Open();
    bool LoginTimeIsOver(const Peer& peer, std::int64_t nowMs) const;
    // Closes and drops every connection whose time to log in is over.
    void CloseLatecomers(std::int64_t nowMs);

    RemoteAdminServer& server_;
    const Settings& settings_;
    RemoteOperations& operations_;
    EventSink& events_;
    HandlerRunner runHandler_;
    Clock nowMs_;
    // Shared so that a connection dropped while one of its messages waits in a nested event loop stays
    // valid until that message has been handled.
    std::map<RemoteConnectionId, std::shared_ptr<Peer>> connections_;
    std::optional<std::string> reportedFailure_;
    LoginAttemptLimit attempts_;
    std::optional<std::int64_t> strangerResetReportedMs_;
};

// port_distant as a listening port: an integer from 1 to 65535. Throws ConversionError for a text that is
// no integer and Failure for an integer that is no port.
std::uint16_t ListeningPortOf(const std::string& portText);

}  // namespace vk
