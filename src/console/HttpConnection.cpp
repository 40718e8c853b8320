/*
 * Drives one client's connection: Received feeds the parser, Process hands complete requests to
 * the handler one at a time, and the handler answers through a ConnectionResponder with Respond or
 * OpenStream. withHandler_ marks a request under way and holds back the next, so answers leave in
 * the order of the requests. Put counts what goes to the transport and Written what has left it;
 * outside a stream, a backlog at its limits brings Room to zero and pauses Process until it
 * shrinks. After OpenStream the connection carries Send pieces until it closes.
 */
#include "console/HttpConnection.h"

namespace vk::http {

// The handler's handle on the connection; harmless once the connection is gone.
class ConnectionResponder : public Responder {
  public:
    // Holds the connection weakly, so a handler that keeps its responder does not keep the
    // connection alive.
    explicit ConnectionResponder(std::weak_ptr<Connection> connection) : connection_(std::move(connection)) {}
    void Respond(const Response& response) override {
        if (const auto c = connection_.lock()) c->Respond(response);
    }
    void OpenStream(const Response& head) override {
        if (const auto c = connection_.lock()) c->OpenStream(head);
    }
    void Send(const std::string& bytes) override {
        if (const auto c = connection_.lock()) c->Send(bytes);
    }
    std::size_t Backlog() const override {
        const auto c = connection_.lock();
        return c ? c->AnswersWaiting() : 0;
    }
    bool IsOpen() const override {
        const auto c = connection_.lock();
        return c && !c->Closed();
    }
    void Close() override {
        if (const auto c = connection_.lock()) {
            // What was sent goes out first, unless the client is not reading it.
            c->Close(c->AnswersWaiting() > 0);
        }
    }

  private:
    std::weak_ptr<Connection> connection_;
};

// Strips the seven characters that mark an IPv4 address mapped into IPv6, so the same client reads
// alike in both forms.
std::string PlainAddress(std::string address) {
    if (address.starts_with("::ffff:")) address.erase(0, 7);
    return address;
}

Connection::Connection(Handler& handler, const Limits& limits, Client client, Transport& transport,
                       std::int64_t nowMs)
    : handler_(handler),
      limits_(limits),
      client_(std::move(client)),
      transport_(transport),
      parser_(limits.maxRequestBytes),
      nowMs_(nowMs),
      waitingSinceMs_(nowMs),
      deadlineMs_(nowMs + limits.requestMs) {}

bool Connection::Blocked() const {
    return pieceEnds_.size() >= limits_.maxAnswersWaiting || Unsent() >= limits_.maxUnsentBytes;
}

std::size_t Connection::Room() const {
    if (closed_) return 0;
    // A stream's client has nothing more to say, but its close must be seen: what it sends is counted.
    if (streaming_) return 4096;
    if (withHandler_ || Blocked()) return 0;
    // One byte beyond the limit, so that the parser sees a request too large.
    const std::size_t most = limits_.maxRequestBytes + 1;
    return parser_.Pending() >= most ? 0 : most - parser_.Pending();
}

std::optional<std::int64_t> Connection::Deadline() const {
    if (closed_ || streaming_ || withHandler_) return std::nullopt;
    return deadlineMs_;
}

std::optional<std::int64_t> Connection::WaitingSince() const {
    if (closed_ || streaming_ || withHandler_ || !pieceEnds_.empty()) return std::nullopt;
    return waitingSinceMs_;
}

void Connection::Tick(std::int64_t nowMs) {
    nowMs_ = nowMs;
    if (const auto deadline = Deadline(); deadline && nowMs >= *deadline) Close(true);
}

void Connection::Close(bool discard) {
    if (closed_) return;
    closed_ = true;
    streaming_ = false;
    transport_.Close(discard);
}

void Connection::Received(std::string_view bytes, std::int64_t nowMs) {
    nowMs_ = nowMs;
    if (closed_) return;
    if (streaming_) {
        streamInput_ += bytes.size();
        if (streamInput_ > limits_.maxRequestBytes) Close(true);
        return;
    }
    // The first bytes of a request on a connection that may idle long: the request's own time counts.
    if (parser_.Pending() == 0 && !bytes.empty() && deadlineMs_)
        deadlineMs_ = std::min(*deadlineMs_, nowMs + limits_.requestMs);
    parser_.Feed(bytes);
    Process();
}

void Connection::Written(std::size_t bytes, std::int64_t nowMs) {
    nowMs_ = nowMs;
    // Taken before the counters change: WantRead is called when room appears, not on each write.
    const bool hadRoom = Room() > 0;
    written_ += static_cast<std::int64_t>(bytes);
    // Ends are running totals: pieces of 100 and 50 bytes end at 100 and 150, so with 120 written
    // the first is done and the second still waits.
    while (!pieceEnds_.empty() && pieceEnds_.front() <= written_)
        pieceEnds_.pop_front();
    if (pieceEnds_.empty() && !withHandler_) waitingSinceMs_ = std::max(waitingSinceMs_, nowMs);
    if (!streaming_) Process();
    WakeIfRoom(hadRoom);
}

void Connection::WakeIfRoom(bool hadRoom) {
    if (!hadRoom && Room() > 0) transport_.WantRead();
}

void Connection::Put(const std::string& bytes) {
    queued_ += static_cast<std::int64_t>(bytes.size());
    pieceEnds_.push_back(queued_);
    transport_.Write(bytes);
}

void Connection::Process() {
    // The handler may answer inside Handle, and Respond calls Process again. The inner call
    // returns here and the outer loop takes the next request, so a run of quick answers does not
    // deepen the stack.
    if (processing_) return;
    processing_ = true;
    while (!closed_ && !withHandler_ && !streaming_ && !Blocked()) {
        Request request;
        const auto result = parser_.Next(request);
        if (result == RequestParser::Result::NeedMore) break;
        if (result == RequestParser::Result::Error) {
            const int status = parser_.ErrorStatus();
            if ((status == 413 || status == 431) && !limits_.answerTooLarge) {
                Close(true);
                break;
            }
            Response r = ErrorResponse(status, ReasonOf(status));
            r.With("Connection", "close");
            Put(Serialize(r));
            Close(false);
            break;
        }
        // Set before Handle, since Respond ignores an answer when no request is with the handler.
        withHandler_ = true;
        keepAlive_ = request.keepAlive;
        handler_.Handle(request, client_, std::make_shared<ConnectionResponder>(weak_from_this()));
    }
    processing_ = false;
}

void Connection::Respond(const Response& response) {
    // Without a request under way an answer is dropped, as is one after the close.
    if (!withHandler_ || closed_) return;
    const std::int64_t nowMs = transport_.NowMs();
    const bool hadRoom = Room() > 0;
    withHandler_ = false;
    if (response.authenticated) trusted_ = true;
    if (keepAlive_) {
        Put(Serialize(response));
    } else {
        Response r = response;
        r.With("Connection", "close");
        Put(Serialize(r));
        // Passes false, so the transport is not told to discard the answer just put.
        Close(false);
        return;
    }
    waitingSinceMs_ = nowMs;
    // trusted_ stays set, so after one authenticated answer later ones without the mark also get
    // idleMs.
    deadlineMs_ = nowMs + (trusted_ ? limits_.idleMs : limits_.requestMs);
    // Requests that came while this one was being answered.
    Process();
    WakeIfRoom(hadRoom);
}

void Connection::OpenStream(const Response& head) {
    if (!withHandler_ || closed_) return;
    // From here Received counts input instead of parsing it, and Deadline gives none, so Tick does
    // not close a quiet stream.
    withHandler_ = false;
    streaming_ = true;
    Put(Serialize(head, true));
}

void Connection::Send(const std::string& bytes) {
    if (!streaming_ || closed_) return;
    Put(bytes);
}

}  // namespace vk::http
