// The one interface between the HTTP transport and what answers requests: a parsed request and its client
// go to a handler, which answers through a responder with one response, or opens an event stream and sends
// its pieces. The console and the status endpoint are two handlers; the transport knows only this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "console/Http.h"

namespace vk::http {

// Who sent a request: the socket's peer.
struct Client {
    std::string address;  // an IP address, "127.0.0.1", "::1"
};

// Where the answer to one request goes: the transport's connection. Respond may come later than Handle's
// return (a login waits for its hash); a connection the client has closed ignores it.
class Responder {
  public:
    virtual ~Responder() = default;
    virtual void Respond(const Response& response) = 0;
    // Answers with the head of an event stream; the connection then carries what Send gives it, and its
    // request time limit no longer applies.
    virtual void OpenStream(const Response& head) = 0;
    virtual void Send(const std::string& bytes) = 0;
    // The pieces given to Send that have not yet gone out to the network.
    virtual std::size_t Backlog() const = 0;
    // False once the client has gone or the connection was closed.
    virtual bool IsOpen() const = 0;
    virtual void Close() = 0;
};

class Handler {
  public:
    virtual ~Handler() = default;
    virtual void Handle(const Request& request, const Client& client,
                        std::shared_ptr<Responder> responder) = 0;
};

// The limits of one listener; each an operator's key where one may need another value.
struct Limits {
    // A request with its body.
    std::size_t maxRequestBytes = RequestParser::kMaxBytes;
    // A request completes within this, counted from the connection or from the last answer.
    std::int64_t requestMs = 10000;
    // A kept-alive connection that has carried a logged-in request may wait this long for the next one.
    std::int64_t idleMs = 30000;
    // Connections at once; a new one beyond makes room by closing the one that has waited longest
    // without a complete request.
    std::size_t maxConnections = 256;
    // A connection is read only while fewer answers than this wait to go out and less than maxUnsentBytes
    // is unsent: a client that does not read stops being read.
    std::size_t maxAnswersWaiting = 4;
    std::size_t maxUnsentBytes = 256 * 1024;
    // A request beyond maxRequestBytes is answered 413 or 431 before the close; false: closed unanswered.
    bool answerTooLarge = true;
};

}  // namespace vk::http
