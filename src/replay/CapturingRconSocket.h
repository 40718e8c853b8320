// A decorator of the RCON socket port that records the session it carries into a capture file (see
// Capture.h): the opening with the server's address and the wall-clock time, the connect, every chunk read
// and every line written with its time since the opening, the close and the errors. The file is created
// afresh with mode 0600; each record is one line written whole. A file that cannot be written is reported
// once, and the connection goes on unrecorded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/TaskTable.h"
#include "journal/Journal.h"
#include "rcon/RconSocket.h"
#include "replay/Capture.h"

namespace vk {

class CapturingRconSocket : public RconSocket, private RconEvents {
  public:
    using Reporter = std::function<void(const std::string&)>;
    // clock: the monotonic time of the records; wall: the time of day noted at each opening.
    CapturingRconSocket(RconSocket& inner, std::filesystem::path file, const TimerPort& clock,
                        const WallClock& wall);
    ~CapturingRconSocket() override;
    CapturingRconSocket(const CapturingRconSocket&) = delete;
    CapturingRconSocket& operator=(const CapturingRconSocket&) = delete;

    // Told once, when the capture file first fails.
    void SetReporter(Reporter report) { report_ = std::move(report); }

    void SetEvents(RconEvents* events) override { events_ = events; }
    State GetState() const override { return inner_.GetState(); }
    void Open(const std::string& host, std::uint16_t port) override;
    void Close() override { inner_.Close(); }
    void Write(std::string_view bytes) override;
    std::string Host() const override { return inner_.Host(); }
    std::uint16_t Port() const override { return inner_.Port(); }

  private:
    void OnRconConnected() override;
    void OnRconChunk(std::string_view chunk) override;
    void OnRconClosed() override;
    void OnRconError(const SocketError& error) override;
    void Record(CaptureRecord record);

    RconSocket& inner_;
    std::filesystem::path path_;
    const TimerPort& clock_;
    const WallClock& wall_;
    Reporter report_;
    RconEvents* events_ = nullptr;
    int fd_ = -1;
    std::string openError_;
    bool failureReported_ = false;
    std::int64_t openedAt_ = 0;
    SecretMask mask_;
};

}  // namespace vk
