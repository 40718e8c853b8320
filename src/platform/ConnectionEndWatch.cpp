#include "platform/ConnectionEndWatch.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vk {

void ConnectionEndWatch::Watch(qintptr descriptor) {
    Forget();
    // Closed on exec: a helper program started meanwhile must not hold the connection open.
    if (descriptor >= 0) fd_ = ::fcntl(static_cast<int>(descriptor), F_DUPFD_CLOEXEC, 0);
}

bool ConnectionEndWatch::TakeReset() {
    if (fd_ < 0) return false;
    tcp_info info{};
    socklen_t length = sizeof info;
    const bool known = ::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &length) == 0;
    // An orderly close by the peer leaves the connection waiting for our side (CLOSE_WAIT); a reset ends it
    // at once.
    const bool reset = known && info.tcpi_state == TCP_CLOSE;
    if (reset) Forget();
    return reset;
}

void ConnectionEndWatch::Forget() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

SocketError ResetByPeer() {
    SocketError e;
    e.code = 10054;  // WSAECONNRESET
    e.operation = SocketError::Operation::Receive;
    e.systemText = "Connection reset by peer";
    return e;
}

}  // namespace vk
