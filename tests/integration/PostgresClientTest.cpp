// The registry's PostgreSQL client against a real PostgreSQL 15 of the test's own (tests/support's
// PostgresServer): connecting without waiting, values bound whatever they hold, notifications, the
// password from a file or from PGPASSFILE, the server going away and coming back. And the fixture itself:
// it leaves nothing behind, also when the test process is killed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness/PgTesting.h"
#include "pgclient/PgConfig.h"
#include "pgclient/PgConnection.h"
#include "support/PostgresServer.h"
#include "support/TempFolder.h"

namespace vk::pg {
namespace {

// The fixture tests hold PostgresServer to its promise that server and folder vanish, whether its
// destructor runs or its process is killed. The PgConnection tests drive a Connection that never
// blocks: Start or Send begins the work, WaitForSocket and Advance carry it on, and TakeResult or
// TakeNotifications hands over what has come. Where the steps themselves are not the point,
// Connected, Exec, ConnectWithin and RunWithin go through them. Each test has a server of its own,
// so one may stop it or change its tables without touching another.
TEST(PostgresFixture, ServesStopsStartsAndLeavesNothingBehind) {
    SKIP_WITHOUT_POSTGRES();
    // Kept outside the block, because both are needed after the server is gone: the folder to see
    // it removed, the spec to try the old address.
    std::filesystem::path folder;
    ConnectionSpec spec;
    {
        PostgresServer server;
        folder = server.Folder();
        spec = SpecOf(server);
        EXPECT_EQ(server.Sql("SELECT current_setting('fsync') || ' ' || current_setting('listen_addresses')"),
                  "off 127.0.0.1");
        // The database belongs to the role the client logs in as, so the tests can create tables
        // without a superuser.
        EXPECT_EQ(server.Sql("SELECT datdba::regrole::text FROM pg_database WHERE datname = 'veltrask'"),
                  "veltrask");
        server.Stop();
        EXPECT_FALSE(server.Running());
        EXPECT_THROW(server.Sql("SELECT 1"), std::runtime_error);
        server.Start();
        EXPECT_EQ(server.Sql("SELECT 1"), "1");
        Connection connection;
        EXPECT_TRUE(ConnectWithin(connection, spec, kWaitMs)) << connection.Error();
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
    Connection connection;
    EXPECT_FALSE(ConnectWithin(connection, spec, kWaitMs));
    // The error names the address that was tried, which shows that the attempt got as far as
    // connecting.
    EXPECT_NE(connection.Error().find("127.0.0.1"), std::string::npos) << connection.Error();
}

TEST(PostgresFixture, AKilledTestProcessLeavesNoServerAndNoFolder) {
    SKIP_WITHOUT_POSTGRES();
    // Carries two lines from the child to the parent: the server's folder and the process id of
    // its postmaster.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child never returns into the test framework: it leaves through _exit or is killed while
    // it pauses. The server's destructor therefore does not run, and the cleaning up has to come
    // from outside the process.
    if (child == 0) {
        ::close(pipe[0]);
        try {
            PostgresServer server;
            // PostgreSQL writes the postmaster's process id on the first line of this file.
            const std::string pidFile = (server.Folder() / "data" / "postmaster.pid").string();
            std::ifstream in(pidFile);
            std::string postmaster;
            std::getline(in, postmaster);
            const std::string line = server.Folder().string() + "\n" + postmaster + "\n";
            if (::write(pipe[1], line.data(), line.size()) < 0) ::_exit(3);
            for (;;)
                ::pause();
        } catch (...) {
            ::_exit(2);
        }
    }
    ::close(pipe[1]);
    std::string text;
    char buffer[512];
    // A pipe may deliver the text in pieces, so reading goes on until both lines are there. It
    // cannot wait for the end of the stream, as a healthy child keeps its end open; a child that
    // failed closes it by exiting, and the check below then reports what came.
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
        if (std::count(text.begin(), text.end(), '\n') == 2) break;
    }
    ::close(pipe[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << "the child did not start a server: " << text;
    const std::filesystem::path folder = text.substr(0, text.find('\n'));
    const pid_t postmaster = std::stoi(text.substr(text.find('\n') + 1));
    ASSERT_GT(postmaster, 0);
    // Ended: gone, or a zombie its adopter has not reaped yet.
    const auto ended = [postmaster] {
        // Signal 0 sends nothing and only asks whether the process exists. A zombie still does, so
        // its state has to be read as well.
        if (::kill(postmaster, 0) != 0) return true;
        std::ifstream stat("/proc/" + std::to_string(postmaster) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The state letter follows the process name, which stands in parentheses and may itself
        // hold one, so the last is sought. In "4711 (postgres) Z 1" the three characters from
        // there are ") Z". If the process vanished in between, the line is empty, this gives false
        // and the next round settles it.
        const std::size_t name = line.rfind(')');
        return name != std::string::npos && line.compare(name, 3, ") Z") == 0;
    };
    EXPECT_TRUE(WaitUntil(ended, kWaitMs)) << "the server outlived its test";
    // Waited for as well, since the folder is removed some time after the kill and not by it.
    EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(folder); }, kWaitMs)) << folder;
}

TEST(PgConnection, EveryValueIsBoundAndComesBackAsItWent) {
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    auto connection = Connected(server);
    Exec(*connection, "CREATE TABLE players (id serial PRIMARY KEY, name text)");
    // Text that would end a quoted literal, text that looks like placeholders or escapes, bytes
    // beyond ASCII, an empty string beside a null, and one long value.
    const Values values = {
        std::string("'); DROP TABLE players; --"),
        std::string("Robert\"); DELETE FROM players WHERE (\"1\"=\"1"),
        std::string("$1 $2 \\' \\\\"),
        std::string("J\xc3\xb6rg \xe2\x98\x83"),
        std::string(""),
        std::nullopt,
        std::string(300, 'x'),
    };
    for (const Value& value : values)
        Exec(*connection, "INSERT INTO players (name) VALUES ($1)", {value});
    // The serial id keeps the order of insertion, so row i answers to values[i].
    const Result rows = RunWithin(*connection, "SELECT name FROM players ORDER BY id", {}, kWaitMs);
    ASSERT_TRUE(rows.Ok()) << rows.Error();
    ASSERT_EQ(rows.Rows(), static_cast<int>(values.size()));
    for (int i = 0; i < rows.Rows(); ++i) {
        SCOPED_TRACE(i);
        const Value& value = values[static_cast<std::size_t>(i)];
        // An empty string must come back as empty and not as null; only the missing value is null.
        EXPECT_EQ(rows.IsNull(i, 0), !value.has_value());
        if (value) {
            EXPECT_EQ(rows.Text(i, 0), *value);
        }
    }
    // The second condition is 1 = 0 and adds no row, so the count is 1 only if the first value was
    // compared as plain text.
    const Result count = RunWithin(*connection, "SELECT count(*) FROM players WHERE name = $1 OR $2::int = 0",
                                   {std::string("'); DROP TABLE players; --"), std::string("1")}, kWaitMs);
    ASSERT_TRUE(count.Ok()) << count.Error();
    EXPECT_EQ(count.Int(0, 0), 1);

    // A failure keeps its SQLSTATE and leaves the connection usable.
    Exec(*connection, "CREATE UNIQUE INDEX ON players (name)");
    // The empty string is already in the table. The null beside it did not stop the unique index,
    // as PostgreSQL does not count nulls as equal.
    const Result duplicate =
        RunWithin(*connection, "INSERT INTO players (name) VALUES ($1)", {std::string("")}, kWaitMs);
    EXPECT_FALSE(duplicate.Ok());
    EXPECT_EQ(duplicate.SqlState(), "23505") << duplicate.Error();
    // Error() includes the server's detail with the key's value, while Message() holds the primary
    // message alone, so use the latter where data must not show.
    EXPECT_NE(duplicate.Error().find("Key (name)=() already exists"), std::string::npos) << duplicate.Error();
    EXPECT_EQ(duplicate.Message().rfind("duplicate key value violates unique constraint", 0), 0u);
    EXPECT_EQ(duplicate.Message().find("Key ("), std::string::npos) << "the primary message quotes no data";
    EXPECT_EQ(connection->CurrentPhase(), Phase::Ready);
    const Result affected =
        RunWithin(*connection, "UPDATE players SET name = name || $1 WHERE name IS NOT NULL",
                  {std::string("!")}, kWaitMs);
    // Seven rows less the one whose name is null: 6.
    EXPECT_EQ(affected.Affected(), static_cast<std::int64_t>(values.size()) - 1);
}

TEST(PgConnection, SendingReturnsBeforeTheServerAnswers) {
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    auto connection = Connected(server);
    ASSERT_TRUE(connection->Send("SELECT pg_sleep(0.5), $1::text", {std::string("done")}));
    EXPECT_TRUE(connection->Pending());
    // The phase speaks of the connection, not of the statement: it stays Ready while a statement
    // runs, and Pending() tells the two apart.
    EXPECT_EQ(connection->Advance(), Phase::Ready);
    EXPECT_FALSE(connection->TakeResult()) << "the statement sleeps half a second on the server";
    // The refused statement must leave the running one alone; its "done" still arrives below.
    EXPECT_FALSE(connection->Send("SELECT 1")) << "one statement at a time";
    std::optional<Result> result;
    EXPECT_TRUE(WaitUntil(
        [&] {
            // One round of the loop a caller needs: wait for the socket, at most 100 ms here, let
            // Advance read what came, then ask for the result, which may need several rounds.
            WaitForSocket(*connection, 100);
            connection->Advance();
            result = connection->TakeResult();
            return result.has_value();
        },
        kWaitMs));
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->Ok()) << result->Error();
    EXPECT_EQ(result->Text(0, 1), "done");
    EXPECT_FALSE(connection->Pending());

    // Connecting returns at once too: the first step gives Connecting, the rest comes with the socket.
    Connection second;
    second.Start(SpecOf(server));
    EXPECT_EQ(second.CurrentPhase(), Phase::Connecting);
    EXPECT_TRUE(WaitUntil(
        [&] {
            WaitForSocket(second, 100);
            // Ends on success or failure alike, so a refused connection shows its error below at
            // once and does not use up the whole wait.
            return second.Advance() != Phase::Connecting;
        },
        kWaitMs));
    EXPECT_EQ(second.CurrentPhase(), Phase::Ready) << second.Error();
}

TEST(PgConnection, NotificationsArriveOnTheListeningConnection) {
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    auto listener = Connected(server);
    auto sender = Connected(server);
    // LISTEN takes its channel as an identifier, which cannot be bound as a value. The name is
    // therefore checked and goes into the statement's text, and a name that fails the check gives
    // no statement.
    const auto listen = Connection::ListenStatement("veltrask_bans");
    ASSERT_TRUE(listen);
    Exec(*listener, *listen);
    // Refused: nothing, a capital letter, other SQL, a digit in front, a quote, and 64 characters,
    // one more than PostgreSQL keeps of an identifier.
    for (const std::string& bad :
         std::vector<std::string>{"", "Bans", "bans; DROP TABLE x", "1bans", "bans\"", std::string(64, 'a')})
        EXPECT_FALSE(Connection::ListenStatement(bad)) << bad;

    // A notification carries the process id of the backend that sent it, so the sender's is
    // fetched for the comparison at the end.
    const Result pid = RunWithin(*sender, "SELECT pg_backend_pid()", {}, kWaitMs);
    ASSERT_TRUE(pid.Ok());
    // pg_notify is a function, so unlike NOTIFY it takes channel and payload as bound values.
    Exec(*sender, "SELECT pg_notify($1, $2)", {std::string("veltrask_bans"), std::string("ban 42")});
    Exec(*sender, "SELECT pg_notify($1, $2)",
         {std::string("veltrask_bans"), std::string("'); DROP TABLE x; --")});
    Exec(*sender, "SELECT pg_notify($1, $2)", {std::string("elsewhere"), std::string("not heard")});
    std::vector<Notification> received;
    // The listener sends no statement here; Advance alone has to pick the notifications up. They
    // may come one at a time, so they are gathered over the rounds.
    EXPECT_TRUE(WaitUntil(
        [&] {
            WaitForSocket(*listener, 100);
            listener->Advance();
            for (Notification& n : listener->TakeNotifications())
                received.push_back(std::move(n));
            return received.size() >= 2;
        },
        kWaitMs));
    const int senderPid = static_cast<int>(pid.Int(0, 0));
    // Each was sent in a transaction of its own, and PostgreSQL delivers in the order of the
    // commits, so the order can be compared too.
    EXPECT_EQ(received, (std::vector<Notification>{{"veltrask_bans", "ban 42", senderPid},
                                                   {"veltrask_bans", "'); DROP TABLE x; --", senderPid}}));
}

TEST(PgConnection, PasswordFromTheFileOrPgpassfileAndRefusalsWithoutIt) {
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    test::TempFolder files("pgcred");
    // Mode 0600 matters: libpq ignores a password file that group or others may read.
    const auto secretFile = [&](const std::string& name, const std::string& content) {
        files.Write(name, content);
        const std::filesystem::path path = files.Path() / name;
        EXPECT_EQ(::chmod(path.c_str(), 0600), 0);
        return path.string();
    };
    const std::string good = secretFile("good", server.Password() + "\n");
    const std::string wrong = secretFile("wrong", "not-the-password-4711\n");
    // The fields libpq expects, divided by colons: host, port, database, user, password.
    const std::string pgpass = secretFile("pgpass", server.Host() + ":" + std::to_string(server.Port()) +
                                                        ":veltrask:veltrask:" + server.Password() + "\n");
    // A path that does not exist, set so that libpq does not fall back on the password file of
    // whoever runs the tests.
    const std::string noPgpass = (files.Path() / "absent").string();
    struct Case {
        std::string name;
        std::string passwordFile;
        std::string pgpassfile;
        bool connects;
        std::string errorHas;
    };
    // In the third case PGPASSFILE alone would connect, as the second shows, so its failure proves
    // that the password file was the one used.
    const std::vector<Case> cases = {
        {"password file", good, noPgpass, true, ""},
        {"PGPASSFILE", "", pgpass, true, ""},
        {"password file wins over PGPASSFILE", wrong, pgpass, false, "password authentication failed"},
        {"wrong password", wrong, noPgpass, false, "password authentication failed for user \"veltrask\""},
        {"no password at all", "", noPgpass, false, "no password supplied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("PGPASSFILE", c.pgpassfile.c_str(), 1);
        const EngineChoice choice = ChooseEngine({server.Url(), "", c.passwordFile}, ::geteuid());
        ASSERT_TRUE(choice.postgres) << choice.offReason;
        Connection connection;
        EXPECT_EQ(ConnectWithin(connection, *choice.postgres, kWaitMs), c.connects) << connection.Error();
        if (!c.connects) {
            EXPECT_NE(connection.Error().find(c.errorHas), std::string::npos) << connection.Error();
            // Neither the password that was tried nor the right one may appear in the error.
            EXPECT_EQ(connection.Error().find("not-the-password-4711"), std::string::npos)
                << connection.Error();
            EXPECT_EQ(connection.Error().find(server.Password()), std::string::npos) << connection.Error();
        }
    }
    ::unsetenv("PGPASSFILE");
}

TEST(PgConnection, TheServerAwayAndBack) {
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    auto connection = Connected(server);
    Exec(*connection, "SELECT 1");
    server.Stop();
    // The connection learns of the loss only when it is used: the statement fails with a text, and
    // the phase turns to Failed.
    const Result lost = RunWithin(*connection, "SELECT 1", {}, kWaitMs);
    EXPECT_FALSE(lost.Ok());
    EXPECT_FALSE(lost.Error().empty());
    EXPECT_EQ(connection->CurrentPhase(), Phase::Failed);

    Connection attempt;
    EXPECT_FALSE(ConnectWithin(attempt, SpecOf(server), kWaitMs));
    EXPECT_NE(attempt.Error().find("port " + std::to_string(server.Port())), std::string::npos)
        << attempt.Error();
    EXPECT_EQ(attempt.CurrentPhase(), Phase::Failed);

    server.Start();
    // The same Connection that failed above is started again: Failed is no final state, and no new
    // object is needed.
    EXPECT_TRUE(ConnectWithin(attempt, SpecOf(server), kWaitMs)) << attempt.Error();
    Exec(attempt, "SELECT 1");

    // A statement that does not end in time: the connection is given up, its state being unknown.
    const Result slow = RunWithin(attempt, "SELECT pg_sleep(30)", {}, 200);
    // The limit of 200 ms passes long before the 30 s sleep ends. An answer could still arrive
    // later and be taken for that of the next statement, so the connection cannot be used on.
    EXPECT_FALSE(slow.Ok());
    EXPECT_EQ(slow.Error(), "no answer within 200 ms");
    EXPECT_EQ(attempt.CurrentPhase(), Phase::Failed);
}

}  // namespace
}  // namespace vk::pg
