// Tells a TCP connection that the peer reset from one that it closed in order. Qt reports both alike, as
// RemoteHostClosedError, and has closed its own descriptor by the time it says so; the watch keeps a second
// descriptor of the connection, so the kernel's record of it lasts until the watch has read how it ended.
#pragma once

#include <QtGlobal>

#include "rcon/RconSocket.h"

namespace vk {

class ConnectionEndWatch {
  public:
    ConnectionEndWatch() = default;
    ~ConnectionEndWatch() { Forget(); }
    ConnectionEndWatch(const ConnectionEndWatch&) = delete;
    ConnectionEndWatch& operator=(const ConnectionEndWatch&) = delete;

    // Watches the open connection behind descriptor (forgetting any earlier one). Without a descriptor to
    // spare, the connection is not watched and its end counts as a close.
    void Watch(qintptr descriptor);
    // True (once) when the watched connection was reset by the peer; the watch then forgets it.
    bool TakeReset();
    void Forget();

  private:
    int fd_ = -1;
};

// The error a reset by the peer is reported as: Windows' WSAECONNRESET, met while receiving.
SocketError ResetByPeer();

}  // namespace vk
