// Bans and the registry's commands on PostgreSQL end to end, the database a PostgreSQL of the test's own:
// two veltrask-headless with two simulators on one database, a ban issued through the first one's console
// sends the player away from the second at its next list; the one-shot commands (--import-journal, --player,
// --ban, --bans, --unban) on the [registry] url of deployment.ini and on a --registry URL, the online backup
// refused for a database, a password file others can read refused, a database that is away reported; no
// line holds the password.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness/Headless.h"
#include "harness/PgTesting.h"
#include "registry/pg/PgRegistryStore.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using itest::HeadlessTool;
using itest::OneShotRun;
using nlohmann::json;
using pg::PostgresServer;

const std::string kPoll = "recv \\x02 bf2cc pl\\x0a";

json Player(int id, const std::string& name, const std::string& profile) {
    return json{{"id", id},
                {"name", name},
                {"team", 1 + id % 2},
                {"profile_id", profile},
                {"address", "203.0.113.77"}};
}

json Scenario(json players) {
    return json{{"password", "secret"},
                {"server", {{"game_mode", "gpm_cq"}, {"name", "Postgres Bans"}}},
                {"players", std::move(players)}};
}

json Policy(int port) {
    return itest::AutoConnectSettings(port, "secret", {{"annonce", "No tanks here"}, {"autokick", 1}});
}

// An instance's folders with the [registry] lines naming the database, its password in a file of the mode
// given; the one-shot commands run with its configuration and state folders.
struct Instance {
    Instance(const std::string& tag, const PostgresServer& server, mode_t passwordMode = 0600) : folder(tag) {
        folder.Write("secret/registry-password", server.Password() + "\n");
        passwordFile = folder.Path() / "secret/registry-password";
        ::chmod(passwordFile.c_str(), passwordMode);
        deployment = "[registry]\nurl=" + server.Url() + "\npassword_file=" + passwordFile.string() + "\n";
    }
    // Writes the deployment file where the commands read it (the running tool writes its own there too).
    void WriteDeployment() const {
        folder.Write("config/Veltrask/deployment.ini", deployment);
        ::chmod((folder.Path() / "config/Veltrask/deployment.ini").c_str(), 0600);
    }
    OneShotRun Command(const std::vector<std::string>& options) const {
        return itest::RunHeadlessCommand(folder, options, {},
                                         {{"XDG_CONFIG_HOME", (folder.Path() / "config").string()}});
    }
    test::TempFolder folder;
    std::filesystem::path passwordFile;
    std::string deployment;
};

std::string Joined(const OneShotRun& run) {
    std::string text;
    for (const std::string& line : run.lines)
        text += line + "\n";
    return text + run.errors;
}

void ExpectNoPassword(const std::string& text, const PostgresServer& server) {
    EXPECT_EQ(text.find(server.Password()), std::string::npos) << text;
}

// An admin's session with an instance's console: the cookie and the CSRF token of its login.
class ConsoleSession {
  public:
    ConsoleSession(int port, const std::string& user, const std::string& password)
        : client_("127.0.0.1", port) {
        client_.set_read_timeout(10, 0);
        const auto login = client_.Post("/api/login", json{{"user", user}, {"password", password}}.dump(),
                                        "application/json");
        if (!login || login->status != 200) return;
        cookie_ = login->get_header_value("Set-Cookie");
        cookie_ = cookie_.substr(0, cookie_.find(';'));
        csrf_ = json::parse(login->body).value("csrf", "");
    }
    bool LoggedIn() const { return !csrf_.empty(); }
    // The status and the body of a POST; 0 when nothing came back.
    std::pair<int, json> Post(const std::string& path, const json& body) {
        const auto r = client_.Post(path, {{"Cookie", cookie_}, {"X-Veltrask-CSRF", csrf_}}, body.dump(),
                                    "application/json");
        if (!r) return {0, json()};
        return {r->status, json::parse(r->body, nullptr, false)};
    }

  private:
    httplib::Client client_;
    std::string cookie_, csrf_;
};

TEST(PostgresBans, ABanThroughTheFirstInstancesConsoleKicksThePlayerOnTheSecondAtItsNextList) {
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    Instance first("pg-bans-first", server), second("pg-bans-second", server);
    // The first one's console, with an admin made as an operator makes one.
    const std::string password = "admin password 42";
    first.folder.Write("admin-password", password + "\n");
    const OneShotRun made = itest::RunHeadlessCommand(
        first.folder, {"--console-user", "alice", "--role", "admin"}, first.folder.Path() / "admin-password",
        {{"XDG_CONFIG_HOME", (first.folder.Path() / "config").string()}});
    ASSERT_EQ(made.status, 0) << Joined(made);
    const int consolePort = itest::FreeLoopbackPort();
    itest::WebService webFirst(first.folder, {"--ping-status", "404"});
    itest::WebService webSecond(second.folder, {"--ping-status", "404"});
    itest::Simulator simFirst(first.folder, Scenario({Player(0, "Kestrel", "100")}));
    itest::Simulator simSecond(second.folder,
                               Scenario({Player(0, "Kestrel", "100"), Player(9, "Sabre", "81234")}));
    HeadlessTool a(first.folder, Policy(simFirst.Port()), webFirst.Site(), first.deployment,
                   {"--console-listen", "127.0.0.1:" + std::to_string(consolePort)});
    HeadlessTool b(second.folder, Policy(simSecond.Port()), webSecond.Site(), second.deployment);
    ASSERT_TRUE(
        a.Process()
            .WaitForLine([](const std::string& line) { return line.starts_with("console: listening on "); },
                         30s)
            .has_value());
    // Both listen for the bans' changes.
    ASSERT_TRUE(itest::WaitUntil(
        [&] {
            return server.Sql("SELECT count(*) FROM pg_stat_activity WHERE query = 'LISTEN veltrask_bans'") ==
                   "2";
        },
        30s));

    ConsoleSession alice(consolePort, "alice", password);
    ASSERT_TRUE(alice.LoggedIn());
    const auto [status, ban] = alice.Post(
        "/api/bans",
        {{"profile", "81234"}, {"minutes", 30}, {"reason", "Team 'killing' #2"}, {"key_hash", false}});
    ASSERT_EQ(status, 200) << ban.dump();
    EXPECT_EQ(ban.value("profile", ""), "81234") << ban.dump();
    EXPECT_EQ(ban.value("by", ""), "alice") << ban.dump();
    const int polls = simSecond.CountInLog(kPoll);

    const std::string kick = "recv \\x02  kick  9 'Banned until ";
    ASSERT_TRUE(simSecond.WaitForLog(kick, 30s)) << simSecond.Log();
    // The second instance was told of the ban at once: the list of the poll after the ban (or of the one
    // still on its way) sends him away.
    const std::string log = simSecond.Log();
    const std::string before = log.substr(0, log.find(kick));
    int pollsBefore = 0;
    for (std::size_t at = before.find(kPoll); at != std::string::npos; at = before.find(kPoll, at + 1))
        ++pollsBefore;
    EXPECT_LE(pollsBefore, polls + 1) << log;
    EXPECT_EQ(simSecond.CountInLog("kick  0 "), 0);
    EXPECT_EQ(simSecond.CountInLog("'killing'"), 0);
    EXPECT_EQ(simFirst.CountInLog("kick "), 0) << "he is not on the first server";

    const auto [liftStatus, lifted] =
        alice.Post("/api/bans/" + std::to_string(ban.value("id", 0)) + "/lift", json::object());
    EXPECT_EQ(liftStatus, 200) << lifted.dump();
    EXPECT_EQ(a.Stop(), 0);
    EXPECT_EQ(b.Stop(), 0);
    for (HeadlessTool* tool : {&a, &b}) {
        EXPECT_TRUE(tool->LinesOf("error").empty()) << tool->LinesOf("error").front();
        std::string lines;
        for (const std::string& line : tool->Process().Lines())
            lines += line + "\n";
        ExpectNoPassword(lines, server);
    }
    // The issuing instance journalled the ban and its lifting; the second one only its kick.
    const std::string issued = first.folder.Read("state/Veltrask/journal.jsonl");
    EXPECT_NE(issued.find(R"("event":"ban_added")"), std::string::npos) << issued;
    EXPECT_NE(issued.find(R"("event":"ban_lifted")"), std::string::npos) << issued;
    const std::string enforced = second.folder.Read("state/Veltrask/journal.jsonl");
    EXPECT_NE(enforced.find(R"("event":"ban_kick")"), std::string::npos) << enforced;
    EXPECT_EQ(enforced.find(R"("event":"ban_added")"), std::string::npos) << enforced;
    ExpectNoPassword(issued + enforced, server);
}

const char* const kJournal =
    R"({"time":"2024-05-01T20:15:03.250Z","event":"warn","server":"10.0.0.5:4711","player":"9","name":"Sabre","profile":"81234","category":"tank","vehicle":"as_tank","mode":"gpm_cq","map":"suez_canal"}
{"time":"2024-05-01T20:15:04.000Z","event":"kick","server":"10.0.0.5:4711","player":"9","name":"Sabre","profile":"81234","category":"tank","vehicle":"as_tank","mode":"gpm_cq","map":"suez_canal"}
{"time":"2024-05-01T20:16:00.000Z","event":"kick","server":"10.0.0.5:4711","player":"4","name":"J\u00f6rg","profile":"777","category":"air","vehicle":"eu_jet","mode":"gpm_cq","map":"suez_canal"}
{"time":"2024-05-01T20:16:02.000Z","event":"connect","server":"10.0.0.5:4711"}
)";

TEST(PostgresBans, TheRegistrysCommandsWorkOnTheDatabaseOfTheUrl) {
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    Instance instance("pg-commands", server);
    instance.WriteDeployment();
    instance.folder.Write("journal.jsonl", kJournal);
    const std::string journal = (instance.folder.Path() / "journal.jsonl").string();
    std::string everything;
    const auto run = [&](const std::vector<std::string>& options) {
        OneShotRun ran = instance.Command(options);
        everything += Joined(ran);
        return ran;
    };

    OneShotRun ran = run({"--import-journal", journal});
    ASSERT_EQ(ran.status, 0) << Joined(ran);
    EXPECT_EQ(ran.lines,
              std::vector<std::string>{"imported 1 file: 4 records read, 3 offences and 2 players added"});
    ran = run({"--import-journal", journal});
    EXPECT_EQ(ran.lines,
              std::vector<std::string>{"imported 1 file: 4 records read, 0 offences and 0 players added"});
    EXPECT_EQ(server.Sql("SELECT count(*) FROM offences", server.Database()), "3");

    ran = run({"--player", "sab"});
    ASSERT_EQ(ran.status, 0) << Joined(ran);
    ASSERT_EQ(ran.lines.size(), 1u);
    EXPECT_TRUE(ran.lines[0].starts_with("81234\tSabre\t")) << ran.lines[0];
    EXPECT_NE(ran.lines[0].find("\twarnings 1\tkicks 1"), std::string::npos) << ran.lines[0];
    ran = run({"--player", "81234", "--json"});
    ASSERT_EQ(ran.status, 0) << Joined(ran);
    ASSERT_EQ(ran.lines.size(), 1u);
    const json record = json::parse(ran.lines[0]);
    EXPECT_EQ(record.at("offences").size(), 2u) << ran.lines[0];
    ran = run({"--player", "nobody"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.errors, "no player matches nobody\n");

    ran = run({"--ban", "777", "--permanent", "--reason", "Cheating"});
    ASSERT_EQ(ran.status, 0) << Joined(ran);
    EXPECT_TRUE(ran.lines.at(0).starts_with("banned 777 permanently: Cheating (ban ")) << ran.lines[0];
    ran = run({"--ban", "777", "--minutes", "10", "--reason", "Again"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.errors, "refused: profile 777 already has an active ban\n");
    // The database named on the command line, its password from the same password file.
    ran = run({"--bans", "--registry", server.Url()});
    ASSERT_EQ(ran.status, 0) << Joined(ran);
    ASSERT_EQ(ran.lines.size(), 2u);
    EXPECT_NE(ran.lines[0].find("\t777\tpermanently\t"), std::string::npos) << ran.lines[0];
    EXPECT_EQ(ran.lines[1], "1 active ban");
    ran = run({"--unban", "777"});
    ASSERT_EQ(ran.status, 0) << Joined(ran);
    ran = run({"--bans"});
    EXPECT_EQ(ran.lines, std::vector<std::string>{"0 active bans"});
    EXPECT_EQ(server.Sql("SELECT count(*) FROM bans WHERE lifted IS NOT NULL", server.Database()), "1");

    const std::string where = "127.0.0.1:" + std::to_string(server.Port()) + "/veltrask";
    ran = run({"--registry-backup", (instance.folder.Path() / "copy.sqlite").string()});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.errors, "the online backup copies an SQLite file; PostgreSQL " + where +
                              " is backed up with pg_dump\n");
    EXPECT_FALSE(std::filesystem::exists(instance.folder.Path() / "copy.sqlite"));

    // A password file others can read: refused, naming it.
    ::chmod(instance.passwordFile.c_str(), 0644);
    ran = run({"--player", "sab"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.errors, "error: PostgreSQL " + where + ": password file " + instance.passwordFile.string() +
                              ": mode 0644, it must be 0600 or 0400\n");
    ::chmod(instance.passwordFile.c_str(), 0600);

    // The database away: the command says so and ends.
    server.Stop();
    ran = run({"--bans"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_TRUE(ran.errors.starts_with("registry database " + where + " away: ")) << ran.errors;
    ExpectNoPassword(everything, server);
}

}  // namespace
}  // namespace vk
