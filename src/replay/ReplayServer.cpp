#include "replay/ReplayServer.h"

#include <algorithm>

namespace vk {
namespace {

std::string_view Trimmed(std::string_view line) {
    while (!line.empty() && (line.front() == '\x02' || line.front() == ' '))
        line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The first word after the command's own words: the player id of a chat or kick line.
std::string PlayerOf(std::string_view line, std::size_t words) {
    std::size_t i = 0;
    for (std::size_t w = 0; w <= words; ++w) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (w == words) return std::string(line.substr(start, i - start));
    }
    return {};
}

std::string IdOfRow(std::string_view row) {
    const std::size_t tab = row.find('\t');
    return std::string(row.substr(0, tab));
}

}  // namespace

std::string RequestKind(std::string_view line) {
    const std::string_view text = Trimmed(line);
    if (StartsWith(text, "login")) return "login";
    if (StartsWith(text, "bf2cc si")) return "si";
    if (StartsWith(text, "bf2cc pl")) return "pl";
    if (StartsWith(text, "bf2cc setadminname")) return "admin";
    if (StartsWith(text, "bf2cc sendplayerchat")) return "chat";
    if (StartsWith(text, "kick")) return "kick";
    if (StartsWith(text, "exec game.sayAll")) return "say";
    return std::string(text);
}

std::vector<ReplayServer::Session> ReplayServer::Split(const std::vector<CaptureRecord>& capture) {
    std::vector<Session> sessions;
    Session* s = nullptr;
    std::deque<Reply> waiting;  // requests sent whose reply has not ended yet, in order
    Reply* current = nullptr;   // the reply being read
    const auto finishSession = [&] {
        waiting.clear();
        current = nullptr;
    };
    for (const CaptureRecord& r : capture) {
        if (r.kind == CaptureRecord::Kind::Open) {
            finishSession();
            sessions.emplace_back();
            s = &sessions.back();
            s->wallMs = r.wallMs;
            continue;
        }
        if (!s) continue;
        s->endT = std::max(s->endT, r.t);
        switch (r.kind) {
            case CaptureRecord::Kind::Connected:
                s->connectedT = r.t;
                break;
            case CaptureRecord::Kind::Write:
                if (RequestKind(r.bytes) == "kick") s->kicks.push_back({r.t, PlayerOf(Trimmed(r.bytes), 1)});
                // Every request marked as non-interactive gets one reply ending in 0x04.
                if (!r.bytes.empty() && r.bytes.front() == '\x02') waiting.push_back({r.bytes, r.t, {}});
                break;
            case CaptureRecord::Kind::Read: {
                std::string_view rest = r.bytes;
                while (!rest.empty()) {
                    if (waiting.empty() && !current) {
                        // Nothing asked yet: the greeting (or text no request asked for).
                        s->greeting.push_back({r.t, std::string(rest)});
                        break;
                    }
                    if (!current) current = &waiting.front();
                    const std::size_t end = rest.find('\x04');
                    const std::size_t n = end == std::string_view::npos ? rest.size() : end + 1;
                    current->pieces.push_back({r.t, std::string(rest.substr(0, n))});
                    rest.remove_prefix(n);
                    if (end != std::string_view::npos) {
                        Reply done = std::move(waiting.front());
                        waiting.pop_front();
                        current = nullptr;
                        s->replies[RequestKind(done.request)].push_back(std::move(done));
                    }
                }
                break;
            }
            case CaptureRecord::Kind::Closed:
                s->closedByServer = true;
                break;
            case CaptureRecord::Kind::Error:
                s->failed = true;
                s->error = r.bytes;
                break;
            case CaptureRecord::Kind::Open:
                break;
        }
    }
    return sessions;
}

ReplayServer::ReplayServer(const std::vector<CaptureRecord>& capture, ReplayClock& clock,
                           std::int64_t kickDelayMs)
    : clock_(clock), sessions_(Split(capture)), kickDelayMs_(kickDelayMs) {}

std::int64_t ReplayServer::EndOfPlay() const {
    if (playing_) return openedAt_ + playing_->endT;
    if (next_ < sessions_.size()) return clock_.NowMs() + sessions_[next_].endT;
    return clock_.NowMs();
}

void ReplayServer::Open(const std::string& host, std::uint16_t port) {
    host_ = host;
    port_ = port;
    ++generation_;
    assembler_.TakeTail();
    if (next_ >= sessions_.size()) {
        // The capture holds no further session: what the server would have answered is not known, so the
        // attempt stays unanswered, and the replay ends with the captured time.
        state_ = State::Opening;
        return;
    }
    playing_ = &sessions_[next_++];
    openedAt_ = clock_.NowMs();
    if (firstOpenedAt_ < 0) firstOpenedAt_ = openedAt_;
    lastDelivery_ = openedAt_;
    state_ = State::Opening;
    const std::uint64_t g = generation_;
    const Session& s = *playing_;
    if (s.connectedT >= 0) {
        clock_.At(openedAt_ + s.connectedT, [this, g] {
            if (g != generation_) return;
            state_ = State::Open;
            if (events_) events_->OnRconConnected();
        });
    }
    for (const Piece& p : s.greeting)
        Deliver(openedAt_ + p.t, p.bytes);
    if (s.closedByServer || s.failed) {
        clock_.At(openedAt_ + s.endT, [this, g, failed = s.failed, error = s.error] {
            if (g != generation_ || state_ == State::Closed) return;
            Closed(failed, error);
        });
    }
}

void ReplayServer::Closed(bool failed, const std::string& error) {
    if (const std::string tail = assembler_.TakeTail(); !tail.empty() && events_) events_->OnRconChunk(tail);
    const bool wasOpen = state_ == State::Open;
    state_ = State::Closed;
    playing_ = nullptr;
    ++generation_;
    if (!events_) return;
    if (failed) {
        events_->OnRconError({10054, SocketError::Operation::Receive, error});
        if (wasOpen) events_->OnRconClosed();
    } else if (wasOpen) {
        events_->OnRconClosed();
    }
}

void ReplayServer::Close() {
    if (state_ != State::Open) return;
    state_ = State::Closed;
    playing_ = nullptr;
    ++generation_;
    if (events_) events_->OnRconClosed();
}

// Bytes of one captured read, through the reply assembler as a live read goes, at the given time (never
// before what was delivered earlier, so replies keep their order).
void ReplayServer::Deliver(std::int64_t at, std::string bytes) {
    at = std::max(at, lastDelivery_);
    lastDelivery_ = at;
    const std::uint64_t g = generation_;
    clock_.At(at, [this, g, at, bytes = std::move(bytes)] {
        if (g != generation_ || !events_) return;
        const std::uint64_t delivery = ++deliveries_;
        for (const std::string& chunk : assembler_.Push(bytes))
            events_->OnRconChunk(chunk);
        // As the live socket does, a tail without a line end waits for the next read, and goes on as it is
        // when none has come within the tail's wait.
        if (!assembler_.HasTail()) return;
        clock_.At(at + ReplyAssembler::kTailWaitMs, [this, g, delivery] {
            if (g != generation_ || delivery != deliveries_ || !events_ || !assembler_.HasTail()) return;
            events_->OnRconChunk(assembler_.TakeTail());
        });
    });
}

void ReplayServer::NoteKick(const std::string& player, std::int64_t now) {
    const std::int64_t at = now - openedAt_;  // the captured time of this moment
    const bool captured =
        std::any_of(playing_->kicks.begin(), playing_->kicks.end(), [&](const CapturedKick& k) {
            return k.player == player && k.t >= at - kSameKickMs && k.t <= at + kSameKickMs;
        });
    if (captured && !kickedByReplay_.contains(player)) kickedAsCaptured_.insert(player);
    // The server lets him go the kick delay after the first kick; a kick repeated meanwhile changes nothing.
    if (!kickedAsCaptured_.contains(player)) kickedByReplay_.emplace(player, now + kickDelayMs_);
}

// The reply's reads without the rows of the players the replay kicked and the server has let go. A row may
// be cut between two reads: rows are told apart in the whole reply, and each read keeps its own bytes of the
// rows that stay.
std::vector<std::string> ReplayServer::WithoutKicked(const std::vector<Piece>& pieces, std::int64_t at) {
    std::string whole;
    for (const Piece& p : pieces)
        whole += p.bytes;
    struct Row {
        std::size_t start, end;
        std::string id;  // empty: no player row
    };
    std::vector<Row> rows;
    std::set<std::string> present;
    for (std::size_t start = 0; start < whole.size();) {
        std::size_t end = whole.find_first_of("\r\x04", start);
        end = end == std::string::npos ? whole.size() : end + 1;
        const std::string_view row = std::string_view(whole).substr(start, end - start);
        std::string id;
        if (row.find('\t') != std::string_view::npos) {
            id = IdOfRow(row);
            present.insert(id);
        }
        rows.push_back({start, end, std::move(id)});
        start = end;
    }
    // Who the capture lists now: a kicked player it no longer lists has left, and one with his id later is
    // someone else.
    std::erase_if(kickedByReplay_, [&](const auto& kicked) { return !present.contains(kicked.first); });
    std::erase_if(kickedAsCaptured_, [&](const std::string& id) { return !present.contains(id); });
    std::vector<bool> keep(whole.size(), true);
    for (const Row& row : rows) {
        const auto kicked = row.id.empty() ? kickedByReplay_.end() : kickedByReplay_.find(row.id);
        if (kicked != kickedByReplay_.end() && kicked->second <= at)
            std::fill(keep.begin() + static_cast<std::ptrdiff_t>(row.start),
                      keep.begin() + static_cast<std::ptrdiff_t>(row.end), false);
    }
    std::vector<std::string> out;
    std::size_t offset = 0;
    for (const Piece& p : pieces) {
        std::string kept;
        for (std::size_t i = 0; i < p.bytes.size(); ++i) {
            if (keep[offset + i]) kept += p.bytes[i];
        }
        out.push_back(std::move(kept));
        offset += p.bytes.size();
    }
    return out;
}

void ReplayServer::Write(std::string_view bytes) {
    if (state_ != State::Open || !playing_) return;
    const std::string kind = RequestKind(bytes);
    const std::string_view text = Trimmed(bytes);
    const std::int64_t now = clock_.NowMs();
    auto& queue = playing_->replies[kind];

    if (kind == "chat" || kind == "kick" || kind == "say") {
        if (kind == "kick") NoteKick(PlayerOf(text, 1), now);
        // The capture's own reply to the same line where it has one, else the server's usual answer.
        const auto same = std::find_if(queue.begin(), queue.end(),
                                       [&](const Reply& r) { return Trimmed(r.request) == text; });
        if (same != queue.end()) {
            const std::int64_t delay = same->pieces.empty() ? 0 : same->pieces.front().t - same->requestT;
            for (const Piece& p : same->pieces)
                Deliver(now + delay + (p.t - same->pieces.front().t), p.bytes);
            queue.erase(same);
            return;
        }
        std::string made;
        if (kind == "chat") made = "Chat sent to player " + PlayerOf(text, 2) + "\n";
        if (kind == "kick") made = "Player " + PlayerOf(text, 1) + " kicked\n";
        Deliver(now, made + "\x04");
        return;
    }
    if (queue.empty()) return;  // the capture has no further reply of this kind
    Reply reply = std::move(queue.front());
    queue.pop_front();
    if (reply.pieces.empty()) return;
    const std::int64_t first = reply.pieces.front().t;
    const std::int64_t delay = std::max<std::int64_t>(0, first - reply.requestT);
    if (kind == "pl") {
        const std::vector<std::string> kept = WithoutKicked(reply.pieces, now + delay);
        for (std::size_t i = 0; i < reply.pieces.size(); ++i)
            Deliver(now + delay + (reply.pieces[i].t - first), kept[i]);
        return;
    }
    for (const Piece& p : reply.pieces)
        Deliver(now + delay + (p.t - first), p.bytes);
}

}  // namespace vk
