/*
 * Copies a whole registry into an empty one, between SQLite files and PostgreSQL databases in any
 * combination. CopyRegistry checks that the two differ, opens both and checks that the target
 * holds no players or bans. It then streams the rows table by table from the source's Read into
 * the target's Write, with Finish after each table and a single Commit at the end. Rows travel as
 * optional strings, so neither end needs to know the other's engine. The ends report failures by
 * throwing Fault or sqlite::Error, which CopyRegistry turns into a message; RunRegistryCopy is the
 * command line around it.
 */
#include "registry/RegistryCopy.h"

#include <unistd.h>

#include <map>
#include <memory>

#include "pgclient/PgConnection.h"
#include "registry/RegistryStore.h"
#include "registry/Sqlite.h"
#include "registry/SqliteRegistryStore.h"

namespace vk {
namespace {

using pg::Value;

// How a column's value is written as a string between the two ends: Text as it is, Int in decimal,
// Bool as "1" or "0" (PostgreSQL's "t" becomes "1"). NULL is an empty optional, whatever the kind.
enum class Kind { Text, Int, Bool };
struct Column {
    const char* name;
    Kind kind;
};
// key must name one of columns, and its values must be unique and not null: the PostgreSQL read
// looks it up there and starts the next page strictly after the last key, so a key shared by two
// rows could lose one at a page's end.
struct Table {
    const char* name;
    const char* key;  // the column the rows are read in the order of
    std::vector<Column> columns;
};

// The tables in the order of the copy: the players first, whose rows the others refer to. The columns are
// the same in both engines' schemas.
const std::vector<Table>& Tables() {
    static const std::vector<Table> tables = {
        {"players",
         "profile",
         {{"profile", Kind::Text},
          {"name", Kind::Text},
          {"first_seen", Kind::Int},
          {"last_seen", Kind::Int},
          {"sessions", Kind::Int},
          {"seconds_played", Kind::Int},
          {"watch", Kind::Bool},
          {"watch_reason", Kind::Text},
          {"watch_by", Kind::Text},
          {"watch_time", Kind::Int},
          {"trusted", Kind::Bool}}},
        {"names",
         "id",
         {{"id", Kind::Int},
          {"profile", Kind::Text},
          {"name", Kind::Text},
          {"first_seen", Kind::Int},
          {"last_seen", Kind::Int}}},
        {"sessions",
         "id",
         {{"id", Kind::Int},
          {"profile", Kind::Text},
          {"server", Kind::Text},
          {"server_name", Kind::Text},
          {"map", Kind::Text},
          {"mode", Kind::Text},
          {"team", Kind::Text},
          {"name", Kind::Text},
          {"joined", Kind::Int},
          {"left", Kind::Int},
          {"seen", Kind::Int},
          {"owner", Kind::Text},
          {"label", Kind::Text}}},
        {"offences",
         "id",
         {{"id", Kind::Int},
          {"profile", Kind::Text},
          {"time", Kind::Int},
          {"action", Kind::Text},
          {"server", Kind::Text},
          {"category", Kind::Text},
          {"vehicle", Kind::Text},
          {"mode", Kind::Text},
          {"map", Kind::Text},
          {"by", Kind::Text},
          {"label", Kind::Text}}},
        {"notes",
         "id",
         {{"id", Kind::Int},
          {"profile", Kind::Text},
          {"text", Kind::Text},
          {"by", Kind::Text},
          {"time", Kind::Int}}},
        // A ban may name a profile never seen: no player row is needed for it.
        {"bans",
         "id",
         {{"id", Kind::Int},
          {"profile", Kind::Text},
          {"key_hash", Kind::Text},
          {"reason", Kind::Text},
          {"by", Kind::Text},
          {"since", Kind::Int},
          {"until", Kind::Int},
          {"lifted", Kind::Int},
          {"lifted_by", Kind::Text}}},
    };
    return tables;
}

// "a", "b", ... each in double quotes (a column may be named like a keyword: "left").
std::string ColumnList(const Table& table) {
    std::string list;
    for (const Column& c : table.columns)
        list += (list.empty() ? "\"" : ", \"") + std::string(c.name) + "\"";
    return list;
}

std::string Select(const Table& table) {
    return "SELECT " + ColumnList(table) + " FROM " + table.name;
}

struct Fault {
    std::string reason;
};

// One end of the copy, as rows: read in the order of the table's key, written in one transaction.
class End {
  public:
    virtual ~End() = default;
    // The rows of one of the tables.
    virtual std::int64_t Count(const Table& table) = 0;
    virtual void BeginRead() = 0;
    // The vector given to row is reused for the next one, so the callback has to copy what it
    // wants to keep.
    virtual void Read(const Table& table, const std::function<void(const std::vector<Value>&)>& row) = 0;
    virtual void BeginWrite() = 0;
    virtual void Write(const Table& table, const std::vector<Value>& row) = 0;
    virtual void Finish(const Table& table) = 0;
    virtual void Commit() = 0;
};

class SqliteEnd : public End {
  public:
    SqliteEnd(const std::filesystem::path& file, bool source) {
        // Checked before the store below opens the file, since opening would otherwise create an
        // empty registry under a mistyped name.
        if (source && !std::filesystem::exists(file)) throw Fault{"no such file"};
        try {
            // Opened as the tool opens it: created (0600) when it is the target, migrated in either case.
            const SqliteRegistryStore opened(file);
        } catch (const StoreError& e) {
            throw Fault{e.what()};
        }
        db_ = std::make_unique<sqlite::Database>(file.string(), !source);
        // The store opened above is closed by now, and the copy works on its own connection.
        // SQLite keeps the busy timeout and foreign_keys per connection, so both have to be set
        // here. foreign_keys must come before BeginWrite, as SQLite ignores it inside a
        // transaction.
        db_->BusyTimeout(SqliteRegistryStore::kBusyTimeoutMs);
        db_->Exec("PRAGMA foreign_keys=ON");
    }
    std::int64_t Count(const Table& table) override {
        sqlite::Statement s(*db_, ("SELECT count(*) FROM " + std::string(table.name)).c_str());
        return s.Step() ? s.Int(0) : 0;
    }
    void BeginRead() override { transaction_ = std::make_unique<sqlite::Transaction>(*db_, false); }
    void Read(const Table& table, const std::function<void(const std::vector<Value>&)>& row) override {
        sqlite::Statement s(*db_, (Select(table) + " ORDER BY " + table.key).c_str());
        std::vector<Value> values(table.columns.size());
        while (s.Step()) {
            for (std::size_t i = 0; i < table.columns.size(); ++i) {
                const int c = static_cast<int>(i);
                // The reset matters because values is reused: without it a NULL would carry the
                // previous row's value into the copy.
                if (s.IsNull(c))
                    values[i].reset();
                else
                    values[i] = table.columns[i].kind == Kind::Text ? s.Text(c) : std::to_string(s.Int(c));
            }
            row(values);
        }
    }
    void BeginWrite() override { transaction_ = std::make_unique<sqlite::Transaction>(*db_); }
    void Write(const Table& table, const std::vector<Value>& row) override {
        // One prepared insert per table, made at its first row and used for the rest. For five
        // columns the places read ?1, ?2, ?3, ?4, ?5, numbered from 1 like the Bind calls below.
        auto& insert = inserts_[table.name];
        if (!insert) {
            std::string places;
            for (std::size_t i = 1; i <= table.columns.size(); ++i)
                places += (i > 1 ? ", ?" : "?") + std::to_string(i);
            insert =
                std::make_unique<sqlite::Statement>(*db_, ("INSERT INTO " + std::string(table.name) + " (" +
                                                           ColumnList(table) + ") VALUES (" + places + ")")
                                                              .c_str());
        }
        // SQLite refuses to bind to a statement that has run and was not reset, so this has to
        // precede the binding from the second row on.
        insert->Reset();
        for (std::size_t i = 0; i < row.size(); ++i) {
            const int place = static_cast<int>(i) + 1;
            if (!row[i])
                insert->BindNull(place);
            else if (table.columns[i].kind == Kind::Text)
                insert->Bind(place, *row[i]);
            else
                insert->Bind(place, static_cast<std::int64_t>(std::stoll(*row[i])));
        }
        insert->Run();
    }
    void Finish(const Table&) override {}
    void Commit() override {
        // The prepared inserts are dropped first, so that none is open on the connection when the
        // transaction ends.
        inserts_.clear();
        transaction_->Commit();
    }

  private:
    // Declared in this order because members are destroyed in reverse: the statements go first,
    // then the transaction, then the connection both rely on.
    std::unique_ptr<sqlite::Database> db_;
    std::unique_ptr<sqlite::Transaction> transaction_;
    std::map<std::string, std::unique_ptr<sqlite::Statement>> inserts_;
};

class PostgresEnd : public End {
  public:
    static constexpr int kTimeoutMs = 60000;
    static constexpr std::size_t kPage = 5000;
    // Rows per INSERT. Each value is a parameter, and PostgreSQL takes at most 65535 in one
    // statement; sessions, the widest table, needs 500 x 13 = 6500. Keep that product in mind when
    // raising this or adding columns.
    static constexpr std::size_t kInsertRows = 500;

    explicit PostgresEnd(const pg::ConnectionSpec& spec) : where_("PostgreSQL " + spec.target.Describe()) {
        try {
            OpenRegistry(RegistryEnd{{}, spec}, 10000);
        } catch (const StoreError& e) {
            throw Fault{e.what()};
        }
        if (!pg::ConnectWithin(connection_, spec, 10000)) throw Fault{connection_.Error()};
    }
    std::int64_t Count(const Table& table) override {
        return Run("SELECT count(*) FROM " + std::string(table.name), {}).Int(0, 0);
    }
    // One snapshot for all pages and tables. Under PostgreSQL's default level each page would see
    // the database of its own moment, and rows that a running tool adds between two pages could
    // refer to players not read.
    void BeginRead() override { Run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}); }
    void Read(const Table& table, const std::function<void(const std::vector<Value>&)>& row) override {
        const std::string first =
            Select(table) + " ORDER BY \"" + table.key + "\" LIMIT " + std::to_string(kPage);
        const std::string next = Select(table) + " WHERE \"" + table.key + "\" > $1 ORDER BY \"" + table.key +
                                 "\" LIMIT " + std::to_string(kPage);
        std::size_t keyColumn = 0;
        while (std::string_view(table.columns[keyColumn].name) != table.key)
            ++keyColumn;
        std::optional<std::string> after;
        std::vector<Value> values(table.columns.size());
        // Pages go by key: each query after the first starts behind the last key read. With 12000
        // rows the pages hold 5000, 5000 and 2000, and the short one ends the loop; with exactly
        // 5000 rows, a second, empty page ends it.
        for (;;) {
            const pg::Result page = after ? Run(next, {*after}) : Run(first, {});
            for (int r = 0; r < page.Rows(); ++r) {
                for (std::size_t i = 0; i < table.columns.size(); ++i) {
                    const int c = static_cast<int>(i);
                    if (page.IsNull(r, c))
                        values[i].reset();
                    else if (table.columns[i].kind == Kind::Bool)
                        values[i] = page.Text(r, c) == "t" ? "1" : "0";
                    else
                        values[i] = std::string(page.Text(r, c));
                }
                row(values);
            }
            if (page.Rows() < static_cast<int>(kPage)) break;
            after = std::string(page.Text(page.Rows() - 1, static_cast<int>(keyColumn)));
        }
    }
    void BeginWrite() override { Run("BEGIN", {}); }
    void Write(const Table& table, const std::vector<Value>& row) override {
        if (pendingTable_ != table.name) Flush();
        pendingTable_ = table.name;
        pending_.insert(pending_.end(), row.begin(), row.end());
        // pending_ counts values, not rows: for names, with 5 columns, the batch goes out at 500 x
        // 5 = 2500.
        if (pending_.size() >= kInsertRows * table.columns.size()) Flush(&table);
    }
    void Finish(const Table& table) override {
        Flush(&table);
        // Ids copied as they were: the next one the database gives follows them.
        if (std::string_view(table.key) == "id") {
            // With false as its last argument, setval makes the next id exactly this number: 42
            // after a highest id of 41, and 1 for an empty table. Without this the sequence would
            // still be at its start, and a later insert would meet a copied id.
            Run("SELECT setval(pg_get_serial_sequence('" + std::string(table.name) + "', 'id'), " +
                    "coalesce((SELECT max(id) FROM " + table.name + "), 0) + 1, false)",
                {});
        }
    }
    void Commit() override { Run("COMMIT", {}); }

  private:
    pg::Result Run(const std::string& sql, const pg::Values& values) {
        pg::Result result = pg::RunWithin(connection_, sql, values, kTimeoutMs);
        if (!result.Ok()) throw Fault{where_ + ": " + result.Message()};
        return result;
    }
    // Without a table given, the name kept with the batch finds it. That name comes from a row of
    // Tables(), so one entry matches.
    void Flush(const Table* table = nullptr) {
        if (pending_.empty()) return;
        if (table == nullptr) {
            for (const Table& t : Tables())
                if (pendingTable_ == t.name) table = &t;
        }
        const std::size_t width = table->columns.size();
        std::string sql = "INSERT INTO " + std::string(table->name) + " (" + ColumnList(*table) + ") VALUES ";
        for (std::size_t r = 0; r < pending_.size() / width; ++r) {
            sql += r > 0 ? ", (" : "(";
            for (std::size_t i = 0; i < width; ++i) {
                const Kind kind = table->columns[i].kind;
                // Parameters are numbered through the whole batch: in sessions, 13 columns wide,
                // the second row (r = 1) begins at 1 x 13 + 0 + 1 = $14. The cast states the type,
                // as the values are held as strings; PostgreSQL reads "1" and "0" as booleans.
                sql += (i > 0 ? ", $" : "$") + std::to_string(r * width + i + 1) +
                       (kind == Kind::Int    ? "::bigint"
                        : kind == Kind::Bool ? "::boolean"
                                             : "::text");
            }
            sql += ")";
        }
        // Text as PostgreSQL's text holds it (an SQLite file may hold any bytes).
        for (std::size_t i = 0; i < pending_.size(); ++i)
            if (pending_[i] && table->columns[i % width].kind == Kind::Text)
                pending_[i] = pg::Utf8Text(*pending_[i]);
        Run(sql, pending_);
        pending_.clear();
    }

    std::string where_;
    pg::Connection connection_;
    std::string pendingTable_;
    std::vector<Value> pending_;
};

std::unique_ptr<End> Open(const RegistryEnd& end, bool source) {
    if (end.postgres) return std::make_unique<PostgresEnd>(*end.postgres);
    return std::make_unique<SqliteEnd>(end.file, source);
}

}  // namespace

RegistryCopyResult CopyRegistry(const RegistryEnd& from, const RegistryEnd& to,
                                const std::function<void(const std::string&)>& progress) {
    RegistryCopyResult result;
    // equivalent compares the files themselves, so two spellings of one path, or a link to the
    // file, are found. A target that does not exist cannot be the source, so the test is skipped
    // for it.
    if (!from.postgres && !to.postgres && std::filesystem::exists(to.file) &&
        std::filesystem::equivalent(from.file, to.file)) {
        result.fault = "FROM and TO are the same file";
        return result;
    }
    // Catches what the test above passes over: two PostgreSQL ends with the same description, or
    // one file not yet there named twice.
    if (from.Describe() == to.Describe()) {
        result.fault = "FROM and TO are the same registry";
        return result;
    }
    std::unique_ptr<End> source, target;
    try {
        // The source comes first: opening a target may create its file, and a FROM that cannot be
        // opened should leave none behind.
        source = Open(from, true);
    } catch (const Fault& f) {
        result.fault = "FROM " + from.Describe() + ": " + f.reason;
        return result;
    } catch (const sqlite::Error& e) {
        result.fault = "FROM " + from.Describe() + ": " + e.what();
        return result;
    }
    try {
        target = Open(to, false);
        // Nothing the copy brings may meet a row already there: no player, and no ban either (one may be
        // issued before a tool first ran on it).
        for (const Table& table : Tables()) {
            const std::string_view name = table.name;
            if (name != "players" && name != "bans") continue;
            if (const std::int64_t rows = target->Count(table); rows > 0) {
                result.fault = "TO " + to.Describe() + " is not empty: it holds " + std::to_string(rows) +
                               " " + std::string(name);
                return result;
            }
        }
    } catch (const Fault& f) {
        result.fault = "TO " + to.Describe() + ": " + f.reason;
        return result;
    } catch (const sqlite::Error& e) {
        result.fault = "TO " + to.Describe() + ": " + e.what();
        return result;
    }
    try {
        source->BeginRead();
        target->BeginWrite();
        for (const Table& table : Tables()) {
            std::int64_t rows = 0;
            source->Read(table, [&](const std::vector<Value>& row) {
                target->Write(table, row);
                ++rows;
            });
            // Has to come before the next table: rows still held in a batch must be in the target
            // when later tables refer to them, the players above all.
            target->Finish(table);
            result.rows.emplace_back(table.name, rows);
            // Told before the commit, so a line of progress does not yet mean that the rows are
            // kept.
            if (progress) progress(std::string(table.name) + ": " + std::to_string(rows));
        }
        target->Commit();
    } catch (const Fault& f) {
        // The tables counted so far were not committed, so their counts are withdrawn.
        result.rows.clear();
        result.fault = "nothing copied: " + f.reason;
        return result;
    } catch (const sqlite::Error& e) {
        result.rows.clear();
        result.fault = std::string("nothing copied: ") + e.what();
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace vk

namespace vk {

// Exit status: 0 copied, 1 the password file or the copy failed, 2 a wrong command line or a
// registry argument that cannot be used.
int RunRegistryCopy(const std::vector<std::string>& args, const std::filesystem::path& passwordFile,
                    std::ostream& out, std::ostream& err) {
    if (args.size() != 3 || args[0] != "--registry-copy") {
        err << "error: the copy takes two registries (options: " << kRegistryCopyUsage << ")\n";
        return 2;
    }
    std::optional<std::string> password;
    const bool urls = IsRegistryUrl(args[1]) || IsRegistryUrl(args[2]);
    // The one password serves both ends. Its file is read only when at least one end is a URL, so
    // a copy between two SQLite files does not fail over it.
    if (urls && !passwordFile.empty()) {
        pg::PasswordRead read = pg::ReadPasswordFile(passwordFile, ::geteuid());
        if (!read.password) {
            err << "error: " << read.fault << "\n";
            return 1;
        }
        password = std::move(read.password);
    }
    RegistryEndParse from = ParseRegistryEnd(args[1], password), to = ParseRegistryEnd(args[2], password);
    if (!from.end || !to.end) {
        err << "error: " << (!from.end ? "FROM: " + from.fault : "TO: " + to.fault) << "\n";
        return 2;
    }
    const RegistryCopyResult result = CopyRegistry(*from.end, *to.end);
    if (!result.ok) {
        err << "error: " << result.fault << "\n";
        return 1;
    }
    out << "copied " << from.end->Describe() << " to " << to.end->Describe() << ":";
    for (std::size_t i = 0; i < result.rows.size(); ++i)
        out << (i > 0 ? "," : "") << " " << result.rows[i].second << " " << result.rows[i].first;
    out << "\n";
    return 0;
}

}  // namespace vk
