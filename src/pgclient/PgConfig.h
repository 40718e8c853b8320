// Where the registry's PostgreSQL database is and how the tool logs in to it, as deployment.ini gives it:
// `[registry] url` in libpq's URI form without a password, and the password, where one is needed, from
// `[registry] password_file` or from libpq's own PGPASSFILE. Nothing here connects; every text it returns
// names the database by host, port and name and never holds a password.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vk::pg {

// The database as every report names it.
struct Target {
    std::string host;  // as the URL gives it (a comma-separated list for several); empty: the local socket
    std::string port;  // empty: 5432
    std::string database;  // empty: the user's name
    // "HOST:PORT/DATABASE", with libpq's defaults filled in where the URL leaves a part out.
    std::string Describe() const;
    bool operator==(const Target&) const = default;
};

// What a connection is made from: libpq's keywords and values taken from the URL (never a password among
// them), the password read from the password file if there is one, and the target for the reports.
struct ConnectionSpec {
    std::vector<std::pair<std::string, std::string>> params;
    std::optional<std::string> password;
    Target target;
};

struct UrlCheck {
    std::optional<ConnectionSpec> spec;  // set when the URL is usable
    std::string fault;                   // otherwise why not, without the URL's text
};

// Checks a URL of the form postgresql://USER@HOST:PORT/DBNAME?PARAM=VALUE&... (or postgres://): libpq must
// read it, and it must carry no secret (no "user:password@", no password= or other secret parameter). The
// fault never repeats the URL, so that a password in it goes nowhere.
UrlCheck CheckUrl(std::string_view url);

struct PasswordRead {
    std::optional<std::string> password;  // set when the file is acceptable
    std::string fault;                    // otherwise the path and what is wrong with the file
};

// Reads the password file: a regular file of mode 0600 or 0400 owned by the user `owner`, holding one line
// (a line end after it is allowed). The fault names the path and the fault, never the content.
PasswordRead ReadPasswordFile(const std::filesystem::path& path, uid_t owner);

// The [registry] keys that pick the engine, as read from deployment.ini (empty: absent).
struct EngineKeys {
    std::string url;
    std::string file;
    std::string passwordFile;
};

struct EngineChoice {
    enum class Engine { Sqlite, Postgres, Off };
    Engine engine = Engine::Sqlite;
    std::filesystem::path file;              // Sqlite: the key's file, empty for the default place
    std::optional<ConnectionSpec> postgres;  // Postgres: where and how to connect
    std::vector<std::string> notes;          // lines to report (a key that is ignored)
    std::string offReason;                   // Off: why the registry is off for this run
};

// Chooses the engine: a url means PostgreSQL (and wins over a file, with a note saying so); a url that
// fails its check or an unacceptable password file turns the registry off with the reason. Without a url
// the file (or the default place) is SQLite's, and a password file has nothing to do (noted).
EngineChoice ChooseEngine(const EngineKeys& keys, uid_t toolUser);

}  // namespace vk::pg
