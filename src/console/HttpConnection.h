// One HTTP connection without its socket: the bytes received go through the parser to the handler one
// request at a time, answers go out in order, and the limits hold (back-pressure, the request and idle
// times, the size of a request, what a stream's client may send). The socket adapter feeds it what it
// reads (never more than Room()), tells it what the network took, and closes when its deadline passes.
// Free of any toolkit, so that the limits are tested on a virtual clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/HttpHandler.h"

namespace vk::http {

// What a connection does with its socket.
class Transport {
  public:
    virtual ~Transport() = default;
    virtual void Write(const std::string& bytes) = 0;
    // Closes the socket: after what was written has gone out, or at once (discard: a client that does not
    // read, or one beyond a limit).
    virtual void Close(bool discard) = 0;
    // Room() has grown from nothing: read what waits.
    virtual void WantRead() = 0;
    // The transport's monotonic clock.
    virtual std::int64_t NowMs() const = 0;
};

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(Handler& handler, const Limits& limits, Client client, Transport& transport,
               std::int64_t nowMs);

    // How many bytes it takes now: none while an answer is being made, while maxAnswersWaiting answers or
    // maxUnsentBytes wait to go out, or once closed.
    std::size_t Room() const;
    void Received(std::string_view bytes, std::int64_t nowMs);
    // The network took bytes of what was written.
    void Written(std::size_t bytes, std::int64_t nowMs);
    // When it is closed for want of a complete request; none while the handler makes an answer or a stream
    // is open.
    std::optional<std::int64_t> Deadline() const;
    // Closes it when its deadline has passed.
    void Tick(std::int64_t nowMs);
    // Since when it waits for a request that is not complete: the one to close first when room is needed.
    // None while it has a request with the handler, an answer unsent or a stream.
    std::optional<std::int64_t> WaitingSince() const;
    // Closed by the server (to make room) or by the client's going.
    void Close(bool discard);
    bool Closed() const { return closed_; }
    bool Streaming() const { return streaming_; }
    // Answers (or stream pieces) written and not yet taken by the network.
    std::size_t AnswersWaiting() const { return pieceEnds_.size(); }
    std::size_t Unsent() const { return static_cast<std::size_t>(queued_ - written_); }

  private:
    friend class ConnectionResponder;
    void Respond(const Response& response);
    void OpenStream(const Response& head);
    void Send(const std::string& bytes);
    void Process();
    void Put(const std::string& bytes);
    bool Blocked() const;
    void WakeIfRoom(bool hadRoom);

    Handler& handler_;
    const Limits& limits_;
    Client client_;
    Transport& transport_;
    RequestParser parser_;
    std::int64_t nowMs_ = 0;
    std::int64_t waitingSinceMs_ = 0;
    std::optional<std::int64_t> deadlineMs_;
    bool withHandler_ = false;
    bool keepAlive_ = true;
    bool trusted_ = false;  // has carried a logged-in request: idles as long as idleMs
    bool streaming_ = false;
    bool closed_ = false;
    bool processing_ = false;
    std::size_t streamInput_ = 0;
    std::int64_t queued_ = 0;
    std::int64_t written_ = 0;
    std::deque<std::int64_t> pieceEnds_;  // where each answer or stream piece ends in what was queued
};

// The client's address as the transport sees it ("::ffff:127.0.0.1" is 127.0.0.1).
std::string PlainAddress(std::string address);

}  // namespace vk::http
