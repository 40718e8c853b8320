/*
 * Runs a libpq connection as a state machine that moves only when its owner calls it. Start begins
 * connecting, Advance goes as far as the socket allows, and Send queues one statement. Advance
 * gathers the answer in collected_ and, once libpq signals the end, moves it to done_, where
 * TakeResult picks it up; until then Send refuses the next statement. A broken connection goes
 * through Abandon, which closes it and turns a pending statement into a failed result. The helpers
 * at the end repeat these steps, waiting in poll between them until a deadline.
 */
#include "pgclient/PgConnection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <charconv>
#include <chrono>

namespace vk::pg {

namespace {

// libpq's messages end with a line end, and some span lines: one line for a report.
std::string OneLine(const char* text) {
    std::string line = text != nullptr ? text : "";
    while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    for (char& c : line)
        if (c == '\n' || c == '\t') c = ' ';
    // A null or blank message still gives a text, so a failure does not end up with an empty
    // reason.
    return line.empty() ? "unknown error" : line;
}

// Whether the socket is ready for what is asked (without a socket libpq's next step is due at once).
bool Ready(int socket, bool write, int timeoutMs) {
    if (socket < 0) return true;
    pollfd fd{socket, static_cast<short>(write ? POLLOUT : POLLIN), 0};
    int n;
    do {
        n = ::poll(&fd, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    // An error or hang-up on the socket also counts as ready, so that libpq takes its step and
    // finds the failure.
    return n > 0;
}

// The length of the well-formed UTF-8 sequence at the start of text (none of NUL, an overlong form or a
// surrogate), or 0.
std::size_t SequenceAt(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead == 0) return 0;
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // The range allowed for the second byte, narrowed below for four leads: E0 and F0 raise the
    // low end to shut out overlong forms, ED lowers the high end to shut out surrogates, F4 to
    // stop at U+10FFFF. ED A0 80 would be U+D800; its A0 is above 9F, so the result is 0.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // A continuation byte on its own, C0, C1 or anything from F5 up cannot start a sequence.
        return 0;
    }
    // The size is tested first, so a sequence cut off at the end of the text is refused before its
    // missing bytes are read.
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Whole milliseconds only: less than one left counts as 0, which the callers take as time
    // over.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

std::string Utf8Text(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = SequenceAt(text);
        // Only one byte is dropped, and the scan starts again at the next. After a C3 followed by
        // "A", the C3 becomes U+FFFD and the "A" is kept.
        if (length == 0) {
            clean += "\xEF\xBF\xBD";
            text.remove_prefix(1);
        } else {
            clean.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return clean;
}

void Result::Free::operator()(pg_result* result) const {
    PQclear(result);
}

Result Result::Failure(std::string error) {
    Result result;
    result.error_ = std::move(error);
    return result;
}

int Result::Rows() const {
    return result_ ? PQntuples(result_.get()) : 0;
}
int Result::Columns() const {
    return result_ ? PQnfields(result_.get()) : 0;
}

// A row or column out of range, or a result without rows from the server, reads as null, which
// spares Text and Int their own bounds checks.
bool Result::IsNull(int row, int column) const {
    return !result_ || row < 0 || row >= Rows() || column < 0 || column >= Columns() ||
           PQgetisnull(result_.get(), row, column) != 0;
}

// The view points into libpq's result and stays valid only while this Result or a copy of it holds
// that result.
std::string_view Result::Text(int row, int column) const {
    if (IsNull(row, column)) return {};
    return {PQgetvalue(result_.get(), row, column),
            static_cast<std::size_t>(PQgetlength(result_.get(), row, column))};
}

std::int64_t Result::Int(int row, int column) const {
    const std::string_view text = Text(row, column);
    std::int64_t value = 0;
    // Parsing stops at the first character that is no digit, so "12.5" gives 12. Text without a
    // leading number, or a number too big for 64 bits, leaves 0.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::int64_t Result::Affected() const {
    if (!result_) return 0;
    // libpq gives the count as text, and an empty one for a command without a count, which leaves
    // 0.
    const std::string_view text = PQcmdTuples(result_.get());
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

Connection::~Connection() {
    Close();
}

void Connection::Start(const ConnectionSpec& spec) {
    Close();
    error_.clear();
    std::vector<const char*> keywords, values;
    for (const auto& [keyword, value] : spec.params) {
        keywords.push_back(keyword.c_str());
        values.push_back(value.c_str());
    }
    if (spec.password) {
        keywords.push_back("password");
        values.push_back(spec.password->c_str());
    }
    // A fallback only: an application_name in the URL or in libpq's environment takes its place.
    keywords.push_back("fallback_application_name");
    values.push_back("veltrask");
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    // expand_dbname 0: a dbname is a name, never a second connection string that could bring options along.
    conn_ = PQconnectStartParams(keywords.data(), values.data(), 0);
    if (conn_ == nullptr) {
        Abandon("libpq could not start a connection (out of memory)");
        return;
    }
    // Settings libpq cannot use show up here at once. The message is copied before Abandon closes
    // the connection, as PQfinish frees the text it points to.
    if (PQstatus(conn_) == CONNECTION_BAD) {
        Abandon(OneLine(PQerrorMessage(conn_)));
        return;
    }
    // The server's notices (a table that exists already...) are not the tool's to print.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    phase_ = Phase::Connecting;
    pollWrite_ = true;  // as if the connection's last step had asked to write
}

Connection::Phase Connection::Advance() {
    if (phase_ == Phase::Connecting) {
        // Only a socket that is ready lets libpq take the next step: asked too early, it would take a
        // connection still being made for one that is made.
        while (phase_ == Phase::Connecting && Ready(PQsocket(conn_), pollWrite_, 0)) {
            switch (PQconnectPoll(conn_)) {
                case PGRES_POLLING_OK:
                    // From here on sending must not block, so Send relies on this mode. If it
                    // cannot be set, Abandon makes the phase Failed, which ends the loop before
                    // the null conn_ is used again.
                    if (PQsetnonblocking(conn_, 1) != 0) {
                        Abandon(OneLine(PQerrorMessage(conn_)));
                        break;
                    }
                    phase_ = Phase::Ready;
                    break;
                case PGRES_POLLING_READING:
                    pollWrite_ = false;
                    break;
                case PGRES_POLLING_WRITING:
                    pollWrite_ = true;
                    break;
                default:
                    Abandon(OneLine(PQerrorMessage(conn_)));
                    break;
            }
        }
    }
    if (phase_ != Phase::Ready) return phase_;
    // PQflush returns 1 while part of the statement is still unsent, so flushing_ stays set and
    // Wants keeps asking for a writable socket.
    if (flushing_) {
        const int flushed = PQflush(conn_);
        if (flushed < 0) {
            Abandon(OneLine(PQerrorMessage(conn_)));
            return phase_;
        }
        flushing_ = flushed == 1;
    }
    // Runs without a pending statement too; this is how notifications and a lost connection are
    // noticed between statements.
    if (PQconsumeInput(conn_) == 0 || PQstatus(conn_) == CONNECTION_BAD) {
        Abandon(OneLine(PQerrorMessage(conn_)));
        return phase_;
    }
    CollectNotifications();
    // PQgetResult would wait for the server while libpq is busy, so it is called only when an
    // answer or the end is already here.
    while (pending_ && PQisBusy(conn_) == 0) {
        pg_result* raw = PQgetResult(conn_);
        // Null marks the end of the statement. Only now is the outcome final and the connection
        // free for another one.
        if (raw == nullptr) {
            pending_ = false;
            done_ = collected_ ? std::move(*collected_) : Result::Failure("the statement gave no result");
            collected_.reset();
            break;
        }
        Result result;
        result.result_.reset(raw, Result::Free{});
        const ExecStatusType status = PQresultStatus(raw);
        result.ok_ = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY;
        if (!result.ok_) {
            result.error_ = OneLine(PQresultErrorMessage(raw));
            const char* state = PQresultErrorField(raw, PG_DIAG_SQLSTATE);
            if (state != nullptr) result.sqlState_ = state;
            const char* primary = PQresultErrorField(raw, PG_DIAG_MESSAGE_PRIMARY);
            if (primary != nullptr) result.message_ = OneLine(primary);
        }
        // One statement gives one result; should a failure follow it, the failure is what counts.
        if (!collected_ || collected_->Ok()) collected_ = std::move(result);
    }
    if (PQstatus(conn_) == CONNECTION_BAD) Abandon(OneLine(PQerrorMessage(conn_)));
    return phase_;
}

Connection::Interest Connection::Wants() const {
    if (phase_ == Phase::Connecting) return {!pollWrite_, pollWrite_};
    // Reading is wanted even without a statement, for notifications. Writing is asked for only
    // while something is unsent: a socket can nearly always be written, and poll would return at
    // once.
    if (phase_ == Phase::Ready) return {true, flushing_};
    return {};
}

int Connection::Socket() const {
    return conn_ != nullptr ? PQsocket(conn_) : -1;
}

// Drops a pending statement and a result not yet taken. Notifications already collected and the
// error text stay.
void Connection::Close() {
    if (conn_ != nullptr) PQfinish(conn_);
    conn_ = nullptr;
    phase_ = Phase::Idle;
    flushing_ = pending_ = false;
    collected_.reset();
    done_.reset();
}

void Connection::Abandon(std::string reason) {
    // Read before Close clears it. The failed result is likewise set after Close, which would
    // otherwise reset it.
    const bool wasPending = pending_;
    Close();
    error_ = std::move(reason);
    phase_ = Phase::Failed;
    if (wasPending) done_ = Result::Failure(error_);
}

bool Connection::Send(std::string_view sql, const Values& values) {
    // A result not yet taken blocks the next statement, so one outcome cannot overwrite another.
    if (phase_ != Phase::Ready || pending_ || done_) return false;
    std::vector<const char*> texts;
    texts.reserve(values.size());
    // A null pointer is SQL's null. The others point into values, which has to stay alive until
    // libpq has queued the statement, and each text ends at its first NUL.
    for (const Value& value : values)
        texts.push_back(value ? value->c_str() : nullptr);
    const std::string statement(sql);
    // No types are given, so the server infers them; without lengths and formats the parameters go
    // as text, and the final 0 asks for results as text.
    if (PQsendQueryParams(conn_, statement.c_str(), static_cast<int>(texts.size()), nullptr, texts.data(),
                          nullptr, nullptr, 0) == 0) {
        // A refusal on a healthy connection leaves it Ready with the reason in error_; only a
        // broken one is abandoned.
        error_ = OneLine(PQerrorMessage(conn_));
        if (PQstatus(conn_) == CONNECTION_BAD) Abandon(error_);
        return false;
    }
    pending_ = true;
    flushing_ = true;
    // Starts sending at once. If the connection breaks in this call, Send still returns true,
    // because the failure arrives as the statement's result.
    Advance();
    return true;
}

std::optional<Result> Connection::TakeResult() {
    std::optional<Result> result = std::move(done_);
    // A moved-from optional still counts as set, and Send would go on refusing statements without
    // this reset.
    done_.reset();
    return result;
}

void Connection::CollectNotifications() {
    if (conn_ == nullptr) return;
    // PQnotifies only hands out what has already been read from the socket, so this does not wait.
    // Each notification is libpq's allocation and is freed once copied.
    while (PGnotify* notify = PQnotifies(conn_)) {
        notifications_.push_back(
            {notify->relname, notify->extra != nullptr ? notify->extra : "", notify->be_pid});
        PQfreemem(notify);
    }
}

std::vector<Notification> Connection::TakeNotifications() {
    CollectNotifications();
    std::vector<Notification> taken = std::move(notifications_);
    notifications_.clear();
    return taken;
}

// LISTEN takes no parameters, so the name goes into the statement's text and only plain lower-case
// names pass. "jobs_1" gives "LISTEN jobs_1"; "Jobs" gives nothing, as PostgreSQL would fold an
// unquoted name to lower case.
std::optional<std::string> Connection::ListenStatement(std::string_view channel) {
    if (channel.empty() || channel.size() > 63 || (channel[0] >= '0' && channel[0] <= '9'))
        return std::nullopt;
    for (const char c : channel)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return std::nullopt;
    return "LISTEN " + std::string(channel);
}

bool WaitForSocket(const Connection& connection, int timeoutMs) {
    const Connection::Interest interest = connection.Wants();
    const int socket = connection.Socket();
    // With nothing to wait for, the caller goes straight back to Advance, which reports the phase.
    if (socket < 0 || (!interest.read && !interest.write)) return true;
    pollfd fd{socket, static_cast<short>((interest.read ? POLLIN : 0) | (interest.write ? POLLOUT : 0)), 0};
    int n;
    do {
        n = ::poll(&fd, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

bool ConnectWithin(Connection& connection, const ConnectionSpec& spec, int timeoutMs) {
    // Taken before Start, so the time Start itself needs counts towards the limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    connection.Start(spec);
    for (;;) {
        const Connection::Phase phase = connection.Advance();
        if (phase == Connection::Phase::Ready) return true;
        if (phase != Connection::Phase::Connecting) return false;
        const int left = RemainingMs(deadline);
        if (left == 0) {
            connection.Abandon("no connection to " + spec.target.Describe() + " within " +
                               std::to_string(timeoutMs) + " ms");
            return false;
        }
        WaitForSocket(connection, left);
    }
}

Result RunWithin(Connection& connection, std::string_view sql, const Values& values, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!connection.Send(sql, values))
        return Result::Failure(connection.Error().empty() ? "the connection is not ready"
                                                          : connection.Error());
    for (;;) {
        connection.Advance();
        // Looked for before the clock, so an answer that arrives at the last moment still counts.
        if (std::optional<Result> result = connection.TakeResult()) return std::move(*result);
        const int left = RemainingMs(deadline);
        if (left == 0) {
            // Left open, the connection would keep the statement pending and refuse the next one.
            // Abandon turns it into the failed result taken below.
            connection.Abandon("no answer within " + std::to_string(timeoutMs) + " ms");
            if (std::optional<Result> result = connection.TakeResult()) return std::move(*result);
            return Result::Failure(connection.Error());
        }
        WaitForSocket(connection, left);
    }
}

}  // namespace vk::pg
