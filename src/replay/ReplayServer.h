// The game server as a capture saw it, behind the RCON socket port, for the replay. The captured reads are
// cut into replies at each 0x04 and paired in order with the captured requests they answer; when the
// replayed tool sends its k-th request of a kind (" bf2cc pl", " bf2cc si", ...) it receives the capture's
// k-th reply to that kind, read by read through the reply assembler, after the delay the capture measured.
// So a different policy sees the same server:
// - a warning or kick that the capture lacks gets the reply the server would give;
// - a player the replayed tool kicked leaves the later player lists as the game server lets him go: the
//   kick delay after the replay's first kick of him, unless the capture kicked him at the same moment (then
//   the capture's lists say how long he stayed); he is forgotten once the capture's lists no longer hold
//   him (he left, or the capture kicked him too);
// - a player the capture kicked but the replay did not leaves when the capture's lists say so.
// The bytes read before the first request (the greeting with the seed) and the close of the connection
// come at their captured times.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "rcon/RconSocket.h"
#include "rcon/ReplyAssembler.h"
#include "replay/Capture.h"
#include "replay/ReplayClock.h"

namespace vk {

class ReplayServer : public RconSocket {
  public:
    // The game server lets a kicked player go about 5 s after the kick.
    static constexpr std::int64_t kDefaultKickDelayMs = 5000;
    // A kick of the replay and one of the capture at most this far apart are the same kick: the tool acts
    // on a player list as soon as it arrives, so with the same policy they fall within the same poll.
    static constexpr std::int64_t kSameKickMs = 1000;

    ReplayServer(const std::vector<CaptureRecord>& capture, ReplayClock& clock,
                 std::int64_t kickDelayMs = kDefaultKickDelayMs);

    void SetEvents(RconEvents* events) override { events_ = events; }
    State GetState() const override { return state_; }
    // Plays the next captured session from now on.
    void Open(const std::string& host, std::uint16_t port) override;
    void Close() override;
    void Write(std::string_view bytes) override;
    std::string Host() const override { return host_; }
    std::uint16_t Port() const override { return port_; }

    // The virtual time at which the session being played (or the next one) ends.
    std::int64_t EndOfPlay() const;
    bool Playing() const { return playing_ != nullptr; }
    std::int64_t Sessions() const { return static_cast<std::int64_t>(sessions_.size()); }
    // The wall-clock time of the first session's opening (ms since 1970), 0 without one.
    std::int64_t FirstWallMs() const { return sessions_.empty() ? 0 : sessions_.front().wallMs; }
    // Virtual time of the first opening (-1 before it).
    std::int64_t FirstOpenedAt() const { return firstOpenedAt_; }

  private:
    struct Piece {
        std::int64_t t = 0;  // captured time of the read
        std::string bytes;
    };
    struct Reply {
        std::string request;  // the captured request it answers (masked)
        std::int64_t requestT = 0;
        std::vector<Piece> pieces;
    };
    struct CapturedKick {
        std::int64_t t = 0;
        std::string player;
    };
    struct Session {
        std::int64_t wallMs = 0;
        std::vector<CapturedKick> kicks;  // the kicks the live run sent, in order
        std::int64_t connectedT = -1;
        std::vector<Piece> greeting;
        std::map<std::string, std::deque<Reply>> replies;  // by kind of request
        std::int64_t endT = 0;                             // the last record's time
        bool closedByServer = false;
        bool failed = false;
        std::string error;
    };
    static std::vector<Session> Split(const std::vector<CaptureRecord>& capture);
    void Deliver(std::int64_t at, std::string bytes);
    void Closed(bool failed, const std::string& error);
    // A kick the replayed tool sent now.
    void NoteKick(const std::string& player, std::int64_t now);
    // The reads of a player list given at the time at without the rows of the players the replay kicked
    // and the server has let go by then; forgets a kicked player that the list no longer holds.
    std::vector<std::string> WithoutKicked(const std::vector<Piece>& pieces, std::int64_t at);

    ReplayClock& clock_;
    std::vector<Session> sessions_;
    std::size_t next_ = 0;
    Session* playing_ = nullptr;
    std::int64_t openedAt_ = 0;
    std::int64_t firstOpenedAt_ = -1;
    std::int64_t lastDelivery_ = 0;
    std::uint64_t deliveries_ = 0;  // reads handed over so far: a held tail waits for the next one
    std::uint64_t generation_ = 0;  // of the connection: actions of an earlier one do nothing
    RconEvents* events_ = nullptr;
    State state_ = State::Closed;
    std::string host_;
    std::uint16_t port_ = 0;
    ReplyAssembler assembler_;
    std::int64_t kickDelayMs_;
    // The players the replay kicked, by id: when the server lets them go (virtual time).
    std::map<std::string, std::int64_t> kickedByReplay_;
    // The players the live run kicked at the same moment as the replay: the capture's lists say how long
    // they stay.
    std::set<std::string> kickedAsCaptured_;
};

// The kind of a request line, as the replay pairs requests and replies: "login", "si", "pl", "admin",
// "chat", "kick", "say", or the command's text for any other.
std::string RequestKind(std::string_view line);

}  // namespace vk
