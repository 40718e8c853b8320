// A thin wrapper of SQLite's C interface for the registry's SQLite adapter: a connection, a prepared
// statement whose values are always bound (never spliced into the SQL), and the error of a failed call
// carrying SQLite's result code. Only the adapter sees it; the registry's port knows nothing of SQLite.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace vk::sqlite {

// A failed call: the primary result code (SQLITE_BUSY, SQLITE_NOTADB, ...) and SQLite's description of
// it. The description names the fault, never the statement's text.
class Error : public std::runtime_error {
  public:
    Error(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
    int Code() const { return code_; }
    // The database was busy (or locked) beyond the busy timeout, or the disk is full: worth a retry later.
    bool Transient() const;

  private:
    int code_;
};

class Database {
  public:
    // Opens (readWrite: and creates) the file; ":memory:" is a database of its own in memory.
    Database(const std::string& path, bool readWrite);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs statements that take no values (the schema, pragmas, BEGIN/COMMIT).
    void Exec(const char* sql);
    void BusyTimeout(int ms);
    std::int64_t LastInsertId() const;
    int Changes() const;
    sqlite3* Handle() const { return db_; }

    [[noreturn]] void Fail(int code) const;

  private:
    sqlite3* db_ = nullptr;
};

class Statement {
  public:
    Statement(Database& db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Values by their 1-based place.
    Statement& Bind(int i, std::string_view text);
    Statement& Bind(int i, std::int64_t value);
    Statement& Bind(int i, int value) { return Bind(i, static_cast<std::int64_t>(value)); }
    Statement& BindNull(int i);
    Statement& Bind(int i, const std::optional<std::int64_t>& value) {
        return value ? Bind(i, *value) : BindNull(i);
    }
    // One step: true while a row is there to read.
    bool Step();
    // Steps to the end (a statement that returns no rows).
    void Run();
    // Ready for another round of values.
    void Reset();

    std::string Text(int column) const;
    std::int64_t Int(int column) const;
    bool IsNull(int column) const;
    std::optional<std::int64_t> OptionalInt(int column) const;

  private:
    Database& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// A transaction: BEGIN IMMEDIATE (the write lock at once, so that two writers never deadlock), rolled back
// unless committed.
class Transaction {
  public:
    explicit Transaction(Database& db, bool immediate = true);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

  private:
    Database& db_;
    bool open_ = true;
};

}  // namespace vk::sqlite
