// The port of the remote-administration listener: a TCP server on every local address that accepts
// connections, reports what happens on each of them on the event loop, and closes one when told to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vk {

// Names one accepted connection for as long as the server runs; never reused.
using RemoteConnectionId = std::uint64_t;

// Notifications of the server, each delivered as an event of its own, never from inside Open, Close or
// Send. A connection's message and its end come in the order they happened on it.
class RemoteAdminEvents {
  public:
    virtual ~RemoteAdminEvents() = default;
    // peerAddress: the peer's IP address as text ("192.0.2.7", "2001:db8::1"); an IPv4 peer reached over
    // an IPv6 socket is named by its IPv4 address.
    virtual void OnRemoteAccepted(RemoteConnectionId id, const std::string& peerAddress) = 0;
    // Everything one read returned: the bytes are one message.
    virtual void OnRemoteMessage(RemoteConnectionId id, std::string_view message) = 0;
    // The peer closed the connection; it is gone.
    virtual void OnRemoteClosed(RemoteConnectionId id) = 0;
    // The connection failed (reset, for instance) and has been dropped; reason is for the operator.
    virtual void OnRemoteFailed(RemoteConnectionId id, const std::string& reason) = 0;
};

class RemoteAdminServer {
  public:
    virtual ~RemoteAdminServer() = default;
    virtual void SetEvents(RemoteAdminEvents* events) = 0;
    // Starts listening on port on all local addresses. Throws Failure, naming the port and the reason,
    // when that is not possible (port in use, no permission); the server then stays closed.
    virtual void Open(std::uint16_t port) = 0;
    // Stops listening and closes every accepted connection; no event is delivered for them any more.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // The port the server was opened on.
    virtual std::uint16_t ListeningPort() const = 0;
    // Closes one accepted connection at once; no event is delivered for it any more, and what it sends
    // afterwards is never read. Nothing happens for a connection that is gone.
    virtual void CloseConnection(RemoteConnectionId id) = 0;
    // Writes bytes on a connection; dropped when the connection is gone.
    virtual void Send(RemoteConnectionId id, std::string_view bytes) = 0;
};

}  // namespace vk
