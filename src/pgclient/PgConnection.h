// One connection to PostgreSQL on libpq's asynchronous API: connecting, sending a statement and taking its
// result never wait. Whoever drives it (the registry's writer thread) asks what the connection waits for and
// waits on its socket itself, or calls the bounded helpers at the end, which wait in poll(2) and are meant
// for that thread only. Every value goes as a bound parameter ($1, $2, ...), never into the statement's
// text. Not thread-safe: one thread at a time uses a connection.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pgclient/PgConfig.h"

struct pg_conn;
struct pg_result;

namespace vk::pg {

// A statement's values: text as PostgreSQL reads it for the parameter's type, or SQL's null.
using Value = std::optional<std::string>;
using Values = std::vector<Value>;

// The outcome of one statement: its rows, or the error with its SQLSTATE.
class Result {
  public:
    Result() = default;
    // A failed outcome made on the client's side (no SQLSTATE).
    static Result Failure(std::string error);
    bool Ok() const { return ok_; }
    // The error: libpq's text of the server's message, and its five-character SQLSTATE (empty when the
    // statement failed on the client's side, a lost connection for example).
    const std::string& Error() const { return error_; }
    const std::string& SqlState() const { return sqlState_; }
    // The server's primary message alone, without the detail lines that may quote the data; the client's
    // error for a failure on its side.
    const std::string& Message() const { return message_.empty() ? error_ : message_; }
    int Rows() const;
    int Columns() const;
    bool IsNull(int row, int column) const;
    // The text of a value; empty for null.
    std::string_view Text(int row, int column) const;
    std::int64_t Int(int row, int column) const;  // the value read as a decimal integer; 0 when null
    // The rows a command changed (INSERT, UPDATE, DELETE), 0 for others.
    std::int64_t Affected() const;

  private:
    friend class Connection;
    struct Free {
        void operator()(pg_result* result) const;
    };
    std::shared_ptr<pg_result> result_;
    bool ok_ = false;
    std::string error_;
    std::string sqlState_;
    std::string message_;
};

// A text as PostgreSQL's text can hold it: UTF-8 without NUL. What is not (a NUL, a byte of a malformed
// sequence) becomes U+FFFD, so that no text from a player, a console user or a file can fail a statement.
std::string Utf8Text(std::string_view text);

// A notification received from a channel the connection listens on.
struct Notification {
    std::string channel;
    std::string payload;
    int senderPid = 0;
    bool operator==(const Notification&) const = default;
};

class Connection {
  public:
    enum class Phase { Idle, Connecting, Ready, Failed };
    // What the connection waits for before Advance can go further.
    struct Interest {
        bool read = false;
        bool write = false;
    };

    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Starts connecting to the database these connection settings name (its password bound as libpq's
    // keyword, never in a connection string); returns at once. An earlier connection is closed first.
    void Start(const ConnectionSpec& spec);
    // Takes the connection as far as it goes without waiting: the steps of the connection, sending what is
    // queued, reading what arrived (results and notifications). Returns the phase it is in.
    Phase Advance();
    Phase CurrentPhase() const { return phase_; }
    Interest Wants() const;
    // The socket to wait on; -1 without one.
    int Socket() const;
    // Why the connection failed or broke: libpq's text, which names the server, never a password.
    const std::string& Error() const { return error_; }
    // Closes the connection (nothing waits); the phase is Idle after.
    void Close();
    // Closes the connection as failed with the reason (a time-out of its owner, for example): the phase
    // is Failed, a pending statement's result is a failure saying so.
    void Abandon(std::string reason);

    // Sends one statement with its values as parameters $1, $2, ... Only when Ready and no statement is
    // pending; false otherwise or when libpq refuses to queue it (see Error).
    bool Send(std::string_view sql, const Values& values = {});
    bool Pending() const { return pending_; }
    // The result of the pending statement once all of it has arrived; nothing while it has not (Advance
    // reads what arrives). A lost connection gives a failed result and the phase Failed.
    std::optional<Result> TakeResult();
    // The notifications received so far, oldest first.
    std::vector<Notification> TakeNotifications();

    // The statement that listens on a channel, for Send. The channel is a name of the tool's own
    // (letters, digits and "_", not starting with a digit); anything else gives nothing.
    static std::optional<std::string> ListenStatement(std::string_view channel);

  private:
    void CollectNotifications();
    pg_conn* conn_ = nullptr;
    Phase phase_ = Phase::Idle;
    bool pollWrite_ = true;  // while connecting: what the last step of libpq asked to wait for
    bool flushing_ = false;  // a statement is not all sent yet
    bool pending_ = false;
    std::optional<Result> collected_;  // of the pending statement, while its end has not arrived
    std::optional<Result> done_;       // of the statement that ended, until taken
    std::vector<Notification> notifications_;
    std::string error_;
};

// The bounded helpers for the thread that owns a connection: they wait on its socket in poll(2), never
// longer than the time given, and return as soon as there is something to take.

// Waits until the connection can go further or the time is over; false on time-out.
bool WaitForSocket(const Connection& connection, int timeoutMs);
// Connects and waits at most timeoutMs; true when Ready. A failure or a time-out leaves the reason in
// Error() and the connection closed.
bool ConnectWithin(Connection& connection, const ConnectionSpec& spec, int timeoutMs);
// Sends a statement and waits at most timeoutMs for its result. A time-out closes the connection (its
// state is unknown) and gives a failed result saying so.
Result RunWithin(Connection& connection, std::string_view sql, const Values& values, int timeoutMs);

}  // namespace vk::pg
