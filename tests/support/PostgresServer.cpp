/*
 * Runs a throwaway PostgreSQL server for tests, with its data, socket and log in a temporary
 * folder. The constructor's order matters: user ids and folders come first, then the data folder
 * (a copied template or a fresh initdb), the watcher, the server, and SQL only once the server is
 * ready. The programs cp, initdb, pg_ctl and psql run through RunProgram, which returns exit
 * status and output together, and callers turn a status other than 0 into a fallback, a retry or
 * an exception. The watcher is a shell waiting on a pipe held by this process, so server and
 * folder go even when the destructor never runs. Stop and Start keep running_ in step with the
 * server and keep its port.
 */
#include "support/PostgresServer.h"

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

namespace vk::test {

namespace {

// Used only when the tests run as root, because PostgreSQL refuses to run under that account.
constexpr const char* kServerUser = "postgres";
// How long a start or a stop may take, and how often the server's lock file is looked at meanwhile; its
// line that says "ready" once the server takes connections.
constexpr std::chrono::seconds kServerWait{30};
constexpr std::chrono::milliseconds kLockFileStep{5};
// Counted from one: the status is lines[7].
constexpr std::size_t kStatusLine = 8;

// A file that cannot be opened gives no lines, just like an empty one; StartServer takes both as a
// lock file not written yet.
std::vector<std::string> LinesOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Accepts only names that can stand unquoted in SQL and keep their spelling: PostgreSQL folds
// unquoted capitals to lower case and by default cuts names after 63 bytes. "db_1" passes; "1db",
// "Db" and "" do not.
bool IsName(const std::string& name) {
    if (name.empty() || name.size() > 63 || (name[0] >= '0' && name[0] <= '9')) return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// Gives two digits per byte, so 16 bytes make 32 characters. With no quote among them, the text
// can go straight into the SQL literal in the constructor.
std::string RandomHex(int bytes) {
    std::random_device device;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < bytes; ++i) {
        const unsigned value = device() & 0xff;
        text += kDigits[value >> 4];
        text += kDigits[value & 0xf];
    }
    return text;
}

// Binds port 0 so that the kernel picks a port, then gives it up again. The number is only known
// to have been free at that moment, which is why the constructor tries more than one.
int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) throw std::runtime_error("no socket for a free port");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(s);
        throw std::runtime_error("no free loopback port");
    }
    ::close(s);
    return ntohs(address.sin_port);
}

// Single quotes for /bin/sh; the paths are the temporary folder's own.
std::string ShellQuoted(const std::string& text) {
    // A quote inside the text closes the string, adds an escaped quote and opens it again: a'b
    // becomes 'a'\''b'.
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The status is the exit code, or 128 plus the signal number for a program that was killed.
struct ProgramOutput {
    int status = -1;
    std::string text;
};

// Runs a program in `folder` and waits for it; as uid/gid when asOther.
ProgramOutput RunProgram(const std::string& path, const std::vector<std::string>& args,
                         const std::filesystem::path& folder, bool asOther, uid_t uid, gid_t gid) {
    // The pointers below refer into these strings, so argv must not change once they are taken.
    // All of this is built before the fork, leaving the child little to do.
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    int pipe[2];
    // Close-on-exec removes both pipe ends from the started program; the copies dup2 makes on 1
    // and 2 lose the flag and stay open.
    if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("no fork");
    // The child leaves through _exit only, so that it never runs the parent's exit handlers or
    // flushes its buffers a second time. As in a shell, 126 means the preparation failed and 127
    // that the program could not be executed.
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        ::dup2(pipe[1], 1);
        ::dup2(pipe[1], 2);
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        // The user id goes last: once root is given up, the groups can no longer be changed.
        if (asOther && (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
        ::execv(path.c_str(), pointers.data());
        ::_exit(127);
    }
    ::close(pipe[1]);
    ProgramOutput out;
    char buffer[4096];
    // Reads to the end before waiting, since a program that fills the pipe would block and never
    // exit. The end comes only when no process holds the write end, hence the parent's own copy is
    // closed first.
    for (;;) {
        const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by SIGKILL, signal 9, gives 137.
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return out;
}

}  // namespace

// A variable that is set but empty counts as not set.
std::filesystem::path PostgresServer::BinaryFolder() {
    const char* folder = std::getenv("VELTRASK_PG_BIN");
    return folder != nullptr && *folder != '\0' ? std::filesystem::path(folder)
                                                : std::filesystem::path("/usr/lib/postgresql/15/bin");
}

// Returns the first obstacle found as a text for the reader, or nothing when the server can be
// run.
std::optional<std::string> PostgresServer::Unavailable() {
    const std::filesystem::path folder = BinaryFolder();
    for (const char* program : {"initdb", "pg_ctl", "postgres", "psql"}) {
        if (::access((folder / program).c_str(), X_OK) != 0)
            return "PostgreSQL 15's " + std::string(program) + " is not in " + folder.string() +
                   " (Debian's postgresql package; scripts/install-deps.sh installs it)";
    }
    if (::geteuid() == 0 && ::getpwnam(kServerUser) == nullptr)
        return std::string("the tests run as root and there is no user \"postgres\" to run the server as");
    return std::nullopt;
}

PostgresServer::PostgresServer() {
    // This also guarantees the user entry that is read below without a null check when running as
    // root.
    if (const auto reason = Unavailable()) throw std::runtime_error(*reason);
    asOtherUser_ = ::geteuid() == 0;
    if (asOtherUser_) {
        const passwd* user = ::getpwnam(kServerUser);
        uid_ = user->pw_uid;
        gid_ = user->pw_gid;
        // As root, the server's user must own the folder, since initdb creates the data folder in
        // it and pg_ctl the log.
        if (::chown(Folder().c_str(), uid_, gid_) != 0)
            throw std::runtime_error("cannot hand " + Folder().string() +
                                     " to postgres: " + std::strerror(errno));
    } else {
        uid_ = ::geteuid();
        gid_ = ::getegid();
    }
    data_ = Folder() / "data";
    socket_ = Folder() / "socket";
    log_ = Folder() / "server.log";
    std::filesystem::create_directory(socket_);
    // The socket folder was created by this process after the chown above, so it needs its own.
    if (asOtherUser_ && ::chown(socket_.c_str(), uid_, gid_) != 0)
        throw std::runtime_error("cannot hand " + socket_.string() + " to postgres");
    password_ = RandomHex(16);
    MakeData();
    // Started before the server, so that there is no moment at which a server runs unwatched. The
    // data folder has to be complete by now only for the server; the watcher looks at its path
    // much later.
    StartWatcher();
    Output started;
    // Each attempt takes a fresh port, in case another process took the last one before the server
    // could bind it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = FreePort();
        started = StartServer();
        if (started.status == 0) break;
    }
    if (started.status != 0)
        throw std::runtime_error("pg_ctl start failed: " + started.text + "\n" + folder_.Read("server.log"));
    running_ = true;
    Sql("CREATE ROLE " + role_ + " LOGIN PASSWORD '" + password_ + "'");
    // Comes after the role, which the statement names as the owner.
    CreateDatabase(database_);
}

namespace {

// Local connections (the fixture's own, as the superuser) are trusted; TCP, as the tool connects, asks for
// the password.
std::vector<std::string> InitdbArgs(const std::filesystem::path& data) {
    // Shared by MakeData and MakeTemplate, so a copied cluster has the same login rules, encoding
    // and locale as a fresh one.
    return {"-D",
            data.string(),
            "-U",
            "postgres",
            "--auth-local=trust",
            "--auth-host=scram-sha-256",
            "-E",
            "UTF8",
            "--locale=C.UTF-8",
            "--no-sync",
            "--no-instructions"};
}

// The template's data folder inside the folder ctest names, when it is a cluster.
std::optional<std::filesystem::path> TemplateData() {
    const char* folder = std::getenv("VELTRASK_PG_TEMPLATE");
    if (folder == nullptr || *folder == '\0') return std::nullopt;
    const std::filesystem::path data = std::filesystem::path(folder) / "data";
    std::error_code error;
    // initdb writes PG_VERSION into a cluster. A failed lookup counts as no template and leads to
    // initdb instead of an exception.
    if (!std::filesystem::is_regular_file(data / "PG_VERSION", error)) return std::nullopt;
    return data;
}

}  // namespace

void PostgresServer::MakeData() {
    if (const auto source = TemplateData()) {
        // Run as this process: root keeps the copy the server user's, as the template is.
        const Output copied = RunPath("/bin/cp", {"-a", source->string(), data_.string()}, false);
        if (copied.status == 0) return;
        std::error_code error;
        // Clears what a failed copy left behind, because initdb refuses a folder that is not
        // empty.
        std::filesystem::remove_all(data_, error);
    }
    const Output init = Run("initdb", InitdbArgs(data_));
    if (init.status != 0) throw std::runtime_error("initdb failed: " + init.text);
}

// Deletes whatever the folder held, then builds the cluster in its "data" subfolder, where
// TemplateData looks for it. It works out the user ids itself, as it uses no state of a server
// object.
void PostgresServer::MakeTemplate(const std::filesystem::path& folder) {
    if (const auto reason = Unavailable()) throw std::runtime_error(*reason);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const bool asOther = ::geteuid() == 0;
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (asOther) {
        const passwd* user = ::getpwnam(kServerUser);
        uid = user->pw_uid;
        gid = user->pw_gid;
        if (::chown(folder.c_str(), uid, gid) != 0)
            throw std::runtime_error("cannot hand " + folder.string() +
                                     " to postgres: " + std::strerror(errno));
    }
    const ProgramOutput init = RunProgram((BinaryFolder() / "initdb").string(), InitdbArgs(folder / "data"),
                                          folder, asOther, uid, gid);
    if (init.status != 0) throw std::runtime_error("initdb failed: " + init.text);
}

PostgresServer::~PostgresServer() {
    // An immediate stop skips the shutdown checkpoint, which is fine for data about to be deleted.
    if (running_) StopServer("immediate");
    // The watcher sees its pipe close and finds nothing left to do: the folder goes with TempFolder.
    if (watcher_ >= 0) ::close(watcher_);
    // The pipe must be closed first, or this would wait forever. Waiting also lets the shell's own
    // removal of the folder finish before TempFolder's begins.
    if (watcherPid_ > 0) ::waitpid(watcherPid_, nullptr, 0);
}

// Carries no password, so a caller connecting over TCP has to supply it separately. An empty
// argument selects the fixture's own database.
std::string PostgresServer::Url(const std::string& database) const {
    return "postgresql://" + role_ + "@" + host_ + ":" + std::to_string(port_) + "/" +
           (database.empty() ? database_ : database) + "?sslmode=disable";
}

// Connects as the superuser through the socket, where no password is asked. The result is bare
// rows, one per line, with "|" between columns; notices would be mixed in, as RunProgram joins
// both output streams.
std::string PostgresServer::Sql(const std::string& sql, const std::string& database) const {
    const Output out = Run("psql", {"-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-h", socket_.string(), "-p",
                                    std::to_string(port_), "-U", "postgres", "-d", database, "-c", sql});
    if (out.status != 0) throw std::runtime_error("psql failed on \"" + sql + "\": " + out.text);
    std::string text = out.text;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

void PostgresServer::CreateDatabase(const std::string& name) const {
    if (!IsName(name)) throw std::runtime_error("not a database name of the tests: " + name);
    Sql("CREATE DATABASE " + name + " OWNER " + role_);
}

// A fast stop disconnects clients but shuts down in order, so the data is there for the next
// Start. After a failure running_ stays true and the destructor tries again.
void PostgresServer::Stop() {
    if (!running_) return;
    const Output out = StopServer("fast");
    if (out.status != 0) throw std::runtime_error("pg_ctl stop failed: " + out.text);
    running_ = false;
}

// Uses the same port as before, so addresses from Url stay valid; unlike the constructor it does
// not try another.
void PostgresServer::Start() {
    if (running_) return;
    const Output out = StartServer();
    if (out.status != 0) throw std::runtime_error("pg_ctl start failed: " + out.text);
    running_ = true;
}

PostgresServer::Output PostgresServer::StartServer() {
    // Speed over durability: nothing of a test's database must survive a crash of the machine.
    const std::string options = "-p " + std::to_string(port_) + " -k " + ShellQuoted(socket_.string()) +
                                " -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off"
                                " -c full_page_writes=off -c shared_buffers=16MB -c max_connections=40"
                                " -c max_wal_senders=0 -c wal_level=minimal";
    std::error_code error;
    // The log grows across restarts; remembering its size keeps an old FATAL line from failing a
    // new start.
    const std::uintmax_t logSize =
        std::filesystem::exists(log_, error) ? std::filesystem::file_size(log_, error) : 0;
    // With -W a status of 0 means only that the server was launched; readiness is judged below.
    // The -l option sends the server's output to the log, so it does not hold RunProgram's pipe
    // open.
    Output out = Run("pg_ctl", {"-D", data_.string(), "-l", log_.string(), "-W", "-o", options, "start"});
    if (out.status != 0) return out;
    // pg_ctl looks at the lock file every tenth of a second; this looks every 5 ms.
    const std::filesystem::path lockFile = data_ / "postmaster.pid";
    const auto deadline = std::chrono::steady_clock::now() + kServerWait;
    bool written = false;
    while (std::chrono::steady_clock::now() < deadline) {
        const bool exists = std::filesystem::exists(lockFile, error);
        const std::vector<std::string> lines = exists ? LinesOf(lockFile) : std::vector<std::string>{};
        if (lines.size() >= kStatusLine && lines[kStatusLine - 1].rfind("ready", 0) == 0) return out;
        // Remembers that the lock file was seen, which tells a server that has ended from one that
        // has not written it yet.
        written = written || !lines.empty();
        // It ended (a server removes its lock file as it goes), or it never got as far as writing one.
        const std::string log = folder_.Read("server.log");
        if ((written && !exists) || (!exists && log.find("FATAL:", logSize) != std::string::npos))
            return Output{1, out.text + log.substr(std::min<std::size_t>(logSize, log.size()))};
        std::this_thread::sleep_for(kLockFileStep);
    }
    return Output{1, out.text + "the server was not ready after 30 s"};
}

PostgresServer::Output PostgresServer::StopServer(const std::string& mode) {
    Output out = Run("pg_ctl", {"-D", data_.string(), "-m", mode, "-W", "stop"});
    if (out.status != 0) return out;
    // Stopped once its lock file is gone, as pg_ctl waits for it, watched every 5 ms.
    const std::filesystem::path lockFile = data_ / "postmaster.pid";
    const auto deadline = std::chrono::steady_clock::now() + kServerWait;
    std::error_code error;
    while (std::filesystem::exists(lockFile, error)) {
        if (std::chrono::steady_clock::now() > deadline)
            return Output{1, out.text + "the server had not stopped after 30 s"};
        std::this_thread::sleep_for(kLockFileStep);
    }
    return out;
}

PostgresServer::Output PostgresServer::Run(const std::string& program,
                                           const std::vector<std::string>& args) const {
    return RunPath((BinaryFolder() / program).string(), args, true);
}

PostgresServer::Output PostgresServer::RunPath(const std::string& path, const std::vector<std::string>& args,
                                               bool asServerUser) const {
    // Without root there is no change of user, whatever the caller asks: setgroups would fail.
    const ProgramOutput out = RunProgram(path, args, Folder(), asServerUser && asOtherUser_, uid_, gid_);
    return Output{out.status, out.text};
}

void PostgresServer::StartWatcher() {
    // A shell in a session of its own waits for the end of its pipe, which comes when this process ends in
    // any way; it then ends the server at once (SIGQUIT to the postmaster), waits for the server's lock file
    // to go (a postmaster removes it as it ends; the process itself may stay a zombie a while, till whoever
    // adopted it reaps it) and removes the folder.
    const std::string folder = ShellQuoted(Folder().string());
    const std::string pidFile = ShellQuoted((data_ / "postmaster.pid").string());
    // The first line of the lock file is the postmaster's process id. Without one the shell goes
    // straight to the removal; otherwise it waits up to 500 steps of 0.01 s, about 5 s.
    const std::string script = "read -r _; pid=$(head -n 1 " + pidFile +
                               " 2>/dev/null) && [ -n \"$pid\" ] && kill -QUIT \"$pid\" 2>/dev/null && "
                               "for i in $(seq 500); do [ -e " +
                               pidFile +
                               " ] || break; sleep 0.01; done; "
                               "rm -rf " +
                               folder;
    int pipe[2];
    // Close-on-exec matters here: a server or shell that inherited the write end would keep the
    // pipe open, and the watcher would never see this process end.
    if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("no fork");
    // The new session keeps a Ctrl-C at the terminal from ending the watcher together with the
    // tests.
    if (pid == 0) {
        ::setsid();
        ::dup2(pipe[0], 0);
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe[0]);
    watcher_ = pipe[1];
    watcherPid_ = pid;
}

}  // namespace vk::test
