// A PostgreSQL server of the test's own: initdb into a temporary folder, pg_ctl on a free loopback port with
// its socket in that folder, tuned for speed (no fsync), with a role and a database for the test. Run as the
// `postgres` user when the tests run as root (the server refuses root). Stopped and removed by the
// destructor; should the test process die without it, a small watcher process that outlives it stops the
// server and removes the folder. Local connections as the superuser are trusted; TCP asks for the password.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace vk::test {

class PostgresServer {
  public:
    // The server's programs: $VELTRASK_PG_BIN when set, else Debian's /usr/lib/postgresql/15/bin.
    static std::filesystem::path BinaryFolder();
    // Why no server can be started on this machine (its programs or the postgres user missing), or
    // nothing. A test skips with this reason.
    static std::optional<std::string> Unavailable();

    // A cluster made once (initdb as for a server) in `folder`, which each server then copies instead of
    // running initdb itself when $VELTRASK_PG_TEMPLATE names it (ctest makes it before the tests and removes
    // it after them). Replaces what is there; throws with initdb's output on a failure.
    static void MakeTemplate(const std::filesystem::path& folder);

    // Starts the server with the role and database `veltrask` (password generated). Throws
    // std::runtime_error with the programs' output when something fails.
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    int Port() const { return port_; }
    const std::string& Host() const { return host_; }
    const std::string& Role() const { return role_; }
    const std::string& Password() const { return password_; }
    const std::string& Database() const { return database_; }
    // postgresql://ROLE@127.0.0.1:PORT/DATABASE?sslmode=disable (no password).
    std::string Url(const std::string& database = {}) const;
    const std::filesystem::path& Folder() const { return folder_.Path(); }

    // Runs SQL as the superuser over the local socket (psql), in the database given (default "postgres");
    // the output of `psql -At`. Throws with psql's output on an error.
    std::string Sql(const std::string& sql, const std::string& database = "postgres") const;
    // A fresh database owned by the test's role (a lowercase name of letters, digits and "_").
    void CreateDatabase(const std::string& name) const;

    // Stops the server (fast shutdown), keeping its data; Start brings it back on the same port.
    void Stop();
    void Start();
    bool Running() const { return running_; }

  private:
    struct Output {
        int status = -1;
        std::string text;
    };
    // Runs a program of BinaryFolder() as the server's user and waits for it.
    Output Run(const std::string& program, const std::vector<std::string>& args) const;
    // Runs a program by its path, as the server's user or as this process's own.
    Output RunPath(const std::string& path, const std::vector<std::string>& args, bool asServerUser) const;
    // The data folder: a copy of the template when there is one, else initdb's.
    void MakeData();
    // pg_ctl start, then waits until the server takes connections; its output and the server's log on a
    // failure.
    Output StartServer();
    // pg_ctl stop in the mode, then waits until the server has ended.
    Output StopServer(const std::string& mode);
    void StartWatcher();

    TempFolder folder_{"pg"};
    std::filesystem::path data_, socket_, log_;
    std::string host_ = "127.0.0.1";
    int port_ = 0;
    std::string role_ = "veltrask";
    std::string database_ = "veltrask";
    std::string password_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool asOtherUser_ = false;
    bool running_ = false;
    int watcher_ = -1;  // the write end of the watcher's pipe
    pid_t watcherPid_ = -1;
};

}  // namespace vk::test
