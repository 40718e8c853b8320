// The port of the RCON connection: an event-driven TCP client. Reads deliver every available byte as one
// chunk; closing always reports the close; sends on a connection that is not open are dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vk {

struct SocketError {
    enum class Operation { Lookup, Connect, Send, Receive, Close };
    int code = 0;  // a Windows socket error code (10061 refused, 11001 host not found, ...)
    Operation operation = Operation::Connect;
    std::string systemText;
};

// Notifications of the connection, delivered by the adapter on the event loop.
class RconEvents {
  public:
    virtual ~RconEvents() = default;
    virtual void OnRconConnected() = 0;
    virtual void OnRconChunk(std::string_view chunk) = 0;
    virtual void OnRconClosed() = 0;
    virtual void OnRconError(const SocketError& error) = 0;
};

class RconSocket {
  public:
    enum class State { Closed, Opening, Open };
    virtual ~RconSocket() = default;
    virtual void SetEvents(RconEvents* events) = 0;
    virtual State GetState() const = 0;
    // Starts the name lookup and the connect; completion comes by notification.
    virtual void Open(const std::string& host, std::uint16_t port) = 0;
    // Closes an open connection; OnRconClosed is delivered before Close returns.
    virtual void Close() = 0;
    // One write; dropped while the connection is not open.
    virtual void Write(std::string_view bytes) = 0;
    // Host and port the connection was opened with.
    virtual std::string Host() const = 0;
    virtual std::uint16_t Port() const = 0;
};

std::string DescribeSocketError(const SocketError& error);

}  // namespace vk
