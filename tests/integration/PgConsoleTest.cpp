// The console's registry requests of the whole tool with its registry on a PostgreSQL of the test's own
// (every other port faked, the tool's timers on a virtual clock): while the database is away they answer
// 503 naming its host, port and database, never the password; once it is back they are served again. While
// the first connection is still being made, the 503 names the database too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>

#include "consolebridge/ToolConsole.h"
#include "harness/PgTesting.h"
#include "support/RegistryToolRig.h"

namespace vk {
namespace {

using pg::PostgresServer;
using pg::SilentServer;
using test::PlayerRow;

// The tool with its registry on the server's database, and its console's backend.
struct ConsoleOnPostgres {
    explicit ConsoleOnPostgres(const PostgresServer& server)
        : rig(Deployment(passwords, server), ""), console(rig.tool, [this] { return rig.clock.Now(); }) {}
    ~ConsoleOnPostgres() {
        if (rig.tool.PlayerRecords()) rig.tool.PlayerRecords()->Stop();
    }
    static std::map<std::string, std::string> Deployment(const test::TempFolder& folder,
                                                         const PostgresServer& server) {
        folder.Write("registry-password", server.Password() + "\n");
        const auto passwordFile = folder.Path() / "registry-password";
        ::chmod(passwordFile.c_str(), 0600);
        return {{"registry/url", server.Url()}, {"registry/password_file", passwordFile.string()}};
    }
    // A search through the console, its answer waited for (at most 10 s).
    std::optional<RegistryReply> Search() {
        std::optional<RegistryReply> reply;
        console.AskRegistry(RegistryAsk{}, [&reply](RegistryReply r) { reply = std::move(r); });
        pg::WaitUntil(
            [&] {
                rig.posts.Drain();
                return reply.has_value();
            },
            pg::kWaitMs);
        return reply;
    }
    // Searches until one answers with that status (at most timeoutMs); the last answer.
    std::optional<RegistryReply> SearchUntil(int status, int timeoutMs) {
        std::optional<RegistryReply> reply;
        pg::WaitUntil(
            [&] {
                reply = Search();
                return reply && reply->status == status;
            },
            timeoutMs);
        return reply;
    }

    test::TempFolder passwords{"pg-console"};
    test::RegistryTool rig;
    ToolConsole console;
};

TEST(ConsolePostgres, TheRegistryAnswers503NamingTheDatabaseWhileItIsAwayAndServesOnceItIsBack) {
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    ConsoleOnPostgres t(server);
    Registry* registry = t.rig.tool.PlayerRecords();
    ASSERT_NE(registry, nullptr);
    const auto up = t.SearchUntil(200, 20000);
    ASSERT_TRUE(up && up->status == 200) << (up ? up->body.dump() : "no answer");

    server.Stop();
    // A player joins: the registry's writer meets the database away.
    t.rig.LogIn();
    t.rig.Poll({PlayerRow("3", "Sabre").Column(10, "81234")});
    ASSERT_TRUE(pg::WaitUntil(
        [&] {
            t.rig.posts.Drain();
            return !registry->Up();
        },
        20000))
        << "the registry never saw the database away";
    const auto away = t.Search();
    ASSERT_TRUE(away);
    EXPECT_EQ(away->status, 503);
    const std::string where = "127.0.0.1:" + std::to_string(server.Port()) + "/veltrask";
    EXPECT_EQ(away->body, nlohmann::json({{"error", "registry off: PostgreSQL " + where + " is away"}}));
    EXPECT_EQ(away->body.dump().find(server.Password()), std::string::npos);

    server.Start();
    const auto back = t.SearchUntil(200, 30000);
    ASSERT_TRUE(back && back->status == 200) << (back ? back->body.dump() : "no answer");
    // What waited was written: the player who joined while it was away is found.
    ASSERT_TRUE(pg::WaitUntil(
        [&] {
            const auto r = t.Search();
            return r && r->status == 200 && r->body.at("players").size() == 1;
        },
        20000))
        << "the session recorded while the database was away never arrived";
    for (const std::string& line : t.rig.view.errors)
        EXPECT_EQ(line.find(server.Password()), std::string::npos) << line;
}

TEST(ConsolePostgres, WhileTheFirstConnectionIsBeingMadeThe503NamesTheDatabase) {
    // A socket on loopback that takes connections and never answers: the first connection waits there.
    SilentServer silent;
    ASSERT_GT(silent.Port(), 0);
    const std::string where = "127.0.0.1:" + std::to_string(silent.Port()) + "/veltrask";
    const std::string password = "pw-never-shown-4711";
    test::TempFolder passwords{"pg-console-opening"};
    passwords.Write("registry-password", password + "\n");
    ::chmod((passwords.Path() / "registry-password").c_str(), 0600);
    test::RegistryTool rig({{"registry/url", "postgresql://veltrask@" + where + "?sslmode=disable"},
                            {"registry/password_file", (passwords.Path() / "registry-password").string()}},
                           "");
    ToolConsole console(rig.tool, [&rig] { return rig.clock.Now(); });
    const auto ask = [&] {
        std::optional<RegistryReply> reply;
        console.AskRegistry(RegistryAsk{}, [&reply](RegistryReply r) { reply = std::move(r); });
        rig.posts.Drain();
        return reply;
    };
    const auto opening = ask();
    ASSERT_TRUE(opening);
    EXPECT_EQ(opening->status, 503);
    EXPECT_EQ(opening->body, nlohmann::json({{"error", "registry off: the connection to PostgreSQL " + where +
                                                           " is being made"}}));
    // The server goes: the connection fails, and the database is away.
    silent.Close();
    std::optional<RegistryReply> away;
    EXPECT_TRUE(pg::WaitUntil(
        [&] {
            away = ask();
            return away && away->body.dump().find("is away") != std::string::npos;
        },
        pg::kWaitMs));
    ASSERT_TRUE(away);
    EXPECT_EQ(away->body, nlohmann::json({{"error", "registry off: PostgreSQL " + where + " is away"}}));
    EXPECT_EQ(opening->body.dump().find(password), std::string::npos);
    rig.tool.PlayerRecords()->Stop();
    for (const std::string& line : rig.view.errors)
        EXPECT_EQ(line.find(password), std::string::npos) << line;
}

}  // namespace
}  // namespace vk
