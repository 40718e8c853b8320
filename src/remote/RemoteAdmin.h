// Remote administration as the tool runs it: the WatchRemoteListener tick that opens and closes the
// listener as the settings say, and the set of accepted connections whose messages go to the protocol.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "remote/RemoteAdminServer.h"
#include "remote/RemoteProtocol.h"
#include "settings/Settings.h"

namespace vk {

// Runs one handler; an error that escapes it goes to the general error report.
using HandlerRunner = std::function<void(const std::function<void()>& handler)>;

class RemoteAdmin : public RemoteAdminEvents {
  public:
    // Attaches itself to the server's events. Every event is handled through runHandler.
    RemoteAdmin(RemoteAdminServer& server, Settings& settings, RemoteOperations& operations,
                HandlerRunner runHandler);
    ~RemoteAdmin() override;
    RemoteAdmin(const RemoteAdmin&) = delete;
    RemoteAdmin& operator=(const RemoteAdmin&) = delete;

    // The body of WatchRemoteListener: with activate set, a closed listener is opened on port_distant;
    // with activate clear, an open one is closed together with every connection. A failure to open
    // throws; while the same failure repeats on later ticks it is not thrown again, until the listener
    // has opened or activate has been cleared.
    void WatchRemoteListener();

    std::size_t ConnectionCount() const { return connections_.size(); }

    void OnRemoteAccepted(RemoteConnectionId id) override;
    void OnRemoteMessage(RemoteConnectionId id, std::string_view message) override;
    void OnRemoteClosed(RemoteConnectionId id) override;
    void OnRemoteFailed(RemoteConnectionId id, const std::string& reason) override;

  private:
    class MessageActions;
    void Open();

    RemoteAdminServer& server_;
    Settings& settings_;
    RemoteOperations& operations_;
    HandlerRunner runHandler_;
    // Shared so that a connection dropped while one of its messages waits in a nested event loop stays
    // valid until that message has been handled.
    std::map<RemoteConnectionId, std::shared_ptr<RemoteAdminConnection>> connections_;
    std::optional<std::string> reportedFailure_;
};

// port_distant as a listening port: an integer from 1 to 65535. Throws ConversionError for a text that is
// no integer and Failure for an integer that is no port.
std::uint16_t ListeningPortOf(const std::string& portText);

}  // namespace vk
