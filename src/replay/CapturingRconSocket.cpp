/*
 * Sits between an RCON socket and its user, passing calls down and events up, and records the
 * traffic in a file on the way. Each record is made before the call or event is forwarded, so a
 * Write made while a chunk is being handled lands after that chunk's Read. Open sets the time base
 * and the mask that the later records rely on.
 */
#include "replay/CapturingRconSocket.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vk {

CapturingRconSocket::CapturingRconSocket(RconSocket& inner, std::filesystem::path file,
                                         const TimerPort& clock, const WallClock& wall)
    : inner_(inner), path_(std::move(file)), clock_(clock), wall_(wall) {
    // The file is truncated only here, so each later Open adds its session to the same file.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    // A file that was there before keeps its inode: it becomes the owner's alone too.
    if (fd_ >= 0 && ::fchmod(fd_, 0600) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0) openError_ = "The capture " + path_.string() + " cannot be written: " + std::strerror(errno);
    inner_.SetEvents(this);
}

CapturingRconSocket::~CapturingRconSocket() {
    // Detached first, so that inner_, which has to outlive this object, keeps no pointer to it.
    inner_.SetEvents(nullptr);
    if (fd_ >= 0) ::close(fd_);
}

void CapturingRconSocket::Record(CaptureRecord record) {
    std::string error = openError_;
    if (fd_ >= 0) {
        const std::string line = ToCaptureLine(record) + "\n";
        if (::write(fd_, line.data(), line.size()) == static_cast<ssize_t>(line.size())) return;
        error = "The capture " + path_.string() + " cannot be written: " + std::strerror(errno);
    }
    // The failure counts as reported even with no reporter set, so SetReporter has to come before
    // the first record.
    if (failureReported_) return;
    failureReported_ = true;
    if (report_) report_(error);
}

void CapturingRconSocket::Open(const std::string& host, std::uint16_t port) {
    openedAt_ = clock_.NowMs();
    // A fresh mask keeps a seed cut off on the previous connection from blanking the start of this
    // one.
    mask_ = SecretMask();
    CaptureRecord r;
    r.kind = CaptureRecord::Kind::Open;
    r.host = host;
    r.port = port;
    r.wallMs = wall_.UnixMs();
    Record(r);
    inner_.Open(host, port);
}

void CapturingRconSocket::Write(std::string_view bytes) {
    // Bytes written while inner_ is not open are passed on but not recorded.
    if (inner_.GetState() == State::Open)
        Record(MakeRecord(CaptureRecord::Kind::Write, clock_.NowMs() - openedAt_, mask_.Sent(bytes)));
    inner_.Write(bytes);
}

void CapturingRconSocket::OnRconConnected() {
    Record(MakeRecord(CaptureRecord::Kind::Connected, clock_.NowMs() - openedAt_));
    if (events_) events_->OnRconConnected();
}

void CapturingRconSocket::OnRconChunk(std::string_view chunk) {
    Record(MakeRecord(CaptureRecord::Kind::Read, clock_.NowMs() - openedAt_, mask_.Read(chunk)));
    if (events_) events_->OnRconChunk(chunk);
}

void CapturingRconSocket::OnRconClosed() {
    Record(MakeRecord(CaptureRecord::Kind::Closed, clock_.NowMs() - openedAt_));
    if (events_) events_->OnRconClosed();
}

void CapturingRconSocket::OnRconError(const SocketError& error) {
    Record(MakeRecord(CaptureRecord::Kind::Error, clock_.NowMs() - openedAt_, DescribeSocketError(error)));
    if (events_) events_->OnRconError(error);
}

}  // namespace vk
