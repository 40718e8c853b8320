// The demo end to end: scripts/demo.sh with the programs of this build, headless, in a temporary folder,
// with an operator's configuration folder of its own that the demo must leave alone. It starts the
// simulator, the web service and the tool; the tool warns and kicks; the round end leaves a stats file (the
// demo has no FTP account: no upload, no notification); SIGTERM ends the demo with every program it started.
// Also: the rehearsal of an operator's policy with warnings only, when the demo is needed at all, and the
// folders it refuses to empty.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "harness/Process.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

const std::string kScript = std::string(VELTRASK_SOURCE_DIR) + "/scripts/demo.sh";

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

struct Running {
    pid_t pid;
    std::string commandLine;
};

// Every process whose command line names the folder or whose working directory lies in it.
std::vector<Running> ProcessesIn(const fs::path& folder) {
    std::vector<Running> found;
    const std::string name = folder.string();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string commandLine = ReadAll(entry.path() / "cmdline");
        std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
        const fs::path cwd = fs::read_symlink(entry.path() / "cwd", ec);
        const std::string where = ec ? std::string() : cwd.string();
        if (commandLine.find(name) != std::string::npos || where == name || where.rfind(name + "/", 0) == 0)
            found.push_back({std::stoi(pid), commandLine + "(in " + where + ")"});
    }
    return found;
}

std::string Describe(const std::vector<Running>& processes) {
    std::string text;
    for (const Running& p : processes)
        text += std::to_string(p.pid) + ": " + p.commandLine + "\n";
    return text;
}

// The programs of the folder still running once the demo has ended. A program seen right after the end is
// waited for (up to 10 s) and named on the test's error output; one still there after that is returned.
std::string LeftRunning(const fs::path& folder) {
    const std::string atTheEnd = Describe(ProcessesIn(folder));
    if (atTheEnd.empty()) return atTheEnd;
    std::fprintf(stderr, "still running when the demo ended:\n%s", atTheEnd.c_str());
    itest::WaitUntil([&folder] { return ProcessesIn(folder).empty(); }, std::chrono::seconds(10));
    return Describe(ProcessesIn(folder));
}

// The demo script in a temporary folder: the demo's folder is demo/ in it, and the operator's own
// configuration folder (XDG_CONFIG_HOME) and home are operator/ and home/, which the demo must not touch.
class Demo {
  public:
    explicit Demo(const std::string& tag, const std::vector<std::string>& extraArgs = {})
        : root_(tag), folder_(root_.Path() / "demo") {
        std::vector<std::string> args{kScript,    "--headless",    "--build", VELTRASK_BUILD_DIR,
                                      "--folder", folder_.string()};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        process_ = std::make_unique<itest::ChildProcess>(itest::ChildProcess::Options{
            args, Environment(), root_.Path(), root_.Path() / "demo-stderr.txt"});
    }
    // Whatever happens in the test, nothing of the demo outlives it.
    ~Demo() {
        process_.reset();
        for (const Running& p : ProcessesIn(folder_))
            ::kill(p.pid, SIGKILL);
    }

    std::map<std::string, std::string> Environment() const {
        return {{"XDG_CONFIG_HOME", (root_.Path() / "operator").string()},
                {"HOME", (root_.Path() / "home").string()}};
    }
    const fs::path& Root() const { return root_.Path(); }
    const fs::path& Folder() const { return folder_; }
    itest::ChildProcess& Process() { return *process_; }
    std::string Errors() const { return ReadAll(root_.Path() / "demo-stderr.txt"); }
    std::string SimLog() const { return ReadAll(folder_ / "sim.log"); }

    // Waits for an output line that starts with the text; the line, or empty on time-out.
    std::string WaitForLine(const std::string& start, std::chrono::milliseconds timeout) {
        for (const std::string& line : process_->Lines()) {
            if (line.rfind(start, 0) == 0) return line;
        }
        return process_->WaitForLine([&](const std::string& l) { return l.rfind(start, 0) == 0; }, timeout)
            .value_or("");
    }
    // Sends SIGTERM and waits for the end, then reads what the demo said to the end of its output.
    int Stop() {
        const int exitCode = process_->Stop(SIGTERM, 30s);
        while (process_->ReadLine(10s)) {
        }
        return exitCode;
    }
    std::string Output() const {
        std::string text;
        for (const std::string& line : process_->Lines())
            text += line + "\n";
        return text;
    }

  private:
    test::TempFolder root_;
    fs::path folder_;
    std::unique_ptr<itest::ChildProcess> process_;
};

// One demo from its start to the round's end and SIGTERM: what the operator is promised to see happens in
// one run, as it does for the operator.
TEST(Demo, WarnsAndKicksThenKeepsTheStatsFileAndEndsWithEveryProgramOnSigterm) {
    Demo demo("demo-run");
    // The sample policy forbids the commander post held from the start: a warning with a kick comes within
    // the minute the operator is promised.
    const std::string kicked = demo.WaitForLine("enforcement: warned player ", 60s);
    ASSERT_NE(kicked, "") << demo.Output() << demo.Errors();
    EXPECT_NE(kicked.find(", kicked"), std::string::npos) << kicked;
    ASSERT_NE(demo.WaitForLine("demo: the game server kicked player ", 30s), "") << demo.Output();
    const std::string log = demo.SimLog();
    EXPECT_GE(Count(log, "sendplayerchat "), 1) << log;
    EXPECT_NE(log.find("\\xa73Demo policy: no tanks and no commander in conquest'"), std::string::npos)
        << log;
    EXPECT_GE(Count(log, " kicked\n"), 1) << log;
    for (const char* told :
         {"demo: web service on http://127.0.0.1:", "demo: to leave the demo, give the tool",
          "demo: the tool logged in to the game server"}) {
        EXPECT_NE(demo.Output().find(told), std::string::npos) << told << "\n" << demo.Output();
    }

    // The browser console: its address and a fresh account whose password is shown once; the accounts file
    // (the owner's alone) holds its hash, no file of the demo holds the password, and the tool listens there.
    const std::string console = demo.WaitForLine("demo: browser console: http://127.0.0.1:", 5s);
    ASSERT_NE(console, "") << demo.Output();
    const auto from = console.find("http://");
    const std::string address = console.substr(from, console.find('/', from + 7) + 1 - from);
    const auto passwordAt = console.find("password ");
    ASSERT_NE(passwordAt, std::string::npos) << console;
    const std::string password =
        console.substr(passwordAt + 9, console.find(';', passwordAt) - passwordAt - 9);
    EXPECT_EQ(password.size(), 24u) << console;
    const fs::path accounts = demo.Folder() / "config/Veltrask/console-users.json";
    const json users = json::parse(ReadAll(accounts));
    EXPECT_EQ(users["users"]["demo"]["role"], "admin");
    EXPECT_EQ(fs::status(accounts).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    for (const auto& entry : fs::recursive_directory_iterator(demo.Folder())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(ReadAll(entry.path()).find(password), std::string::npos) << entry.path();
        }
    }
    EXPECT_NE(demo.WaitForLine("console: listening on " + address, 5s), "") << address << "\n"
                                                                            << demo.Output();

    // The simulator, the web service and the tool run in the demo's folder, and nowhere else is written.
    const std::vector<Running> running = ProcessesIn(demo.Folder());
    const std::string described = Describe(running);
    for (const char* program : {"veltrask-sim", "veltrask-web", "bin/veltrask-headless"})
        EXPECT_NE(described.find(program), std::string::npos) << program << "\n" << described;
    EXPECT_FALSE(fs::exists(demo.Root() / "operator"));
    EXPECT_FALSE(fs::exists(demo.Root() / "home"));
    EXPECT_EQ(fs::status(demo.Folder() / "config/Veltrask/Fenmark.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // The round's end leaves a stats file: the server's name, then one line for each player left at the end
    // of the round on the free camera.
    const std::string over = demo.WaitForLine("demo: the round is over: stats file ", 120s);
    ASSERT_NE(over, "") << demo.Output() << demo.Errors();
    std::vector<fs::path> stats;
    for (const auto& entry : fs::directory_iterator(demo.Folder() / "work")) {
        if (entry.path().filename().string().rfind("stats-", 0) == 0) stats.push_back(entry.path());
    }
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_NE(over.find(stats[0].string()), std::string::npos) << over;
    const std::string bytes = ReadAll(stats[0]);
    EXPECT_EQ(bytes.rfind("Veltrask Demo\r\n", 0), 0u) << bytes;
    EXPECT_EQ(Count(bytes, "####MultiPlayerFreeCamera####"), 3) << bytes;
    for (const char* player : {"****12####Walker####", "****17####Bot17####", "****21####Latecomer####"})
        EXPECT_NE(bytes.find(player), std::string::npos) << player;

    // The demo has no FTP account: the tool keeps the file, says so, and starts no upload.
    EXPECT_NE(over.find("its upload and the web service's notification are skipped"), std::string::npos)
        << over;
    const std::string kept = demo.WaitForLine("error: no FTP host configured: stats kept in stats-", 30s);
    ASSERT_NE(kept, "") << demo.Output();
    EXPECT_FALSE(fs::exists(demo.Folder() / "work" / "ftp.txt"));
    EXPECT_EQ(demo.Stop(), 0) << demo.Errors();
    EXPECT_EQ(LeftRunning(demo.Folder()), "");
    EXPECT_NE(demo.Output().find("demo: stopped; its files stay in " + demo.Folder().string()),
              std::string::npos)
        << demo.Output();
    EXPECT_NE(demo.Output().find("status: "), std::string::npos);
    // The missing FTP host is the one error the demo reports.
    EXPECT_EQ(Count(demo.Output(), "error: "), 1) << demo.Output();
}

TEST(Demo, RehearsesAnOperatorsPolicyWithWarningsOnly) {
    test::TempFolder own("demo-policy");
    json policy = json::object();
    for (const char* text : {"server", "port", "rcon", "port_distant", "pwd_distant"})
        policy[text] = "";
    for (const char* prefix : {"", "t_", "c_", "l_", "s_"}) {
        for (const char* category : {"jeep", "tourelle", "nacelle", "tank", "hcombat", "htransport", "Meca",
                                     "transporteur", "commandant", "titan"}) {
            policy[std::string(prefix) + category] = 0;
        }
    }
    for (const char* flag : {"ti", "coop", "la", "solo", "auto"})
        policy[flag] = 0;
    policy.update({{"server", "game.example.org"},
                   {"port", "4711"},
                   {"rcon", "the real password"},
                   {"annonce", "Rehearsal: no tanks"},
                   {"conquest", 1},
                   {"tank", 1},
                   {"autokick", 1},
                   {"activate", 1},
                   {"port_distant", "4712"},
                   {"pwd_distant", "remote"}});
    own.Write("Fenmark.json", policy.dump(2));
    const std::string before = own.Read("Fenmark.json");

    Demo demo("demo-rehearsal", {"--settings", (own.Path() / "Fenmark.json").string()});
    // Sabre takes a tank at the third poll and Jörg another at the eighth: by the time Jörg is warned, a
    // kick of Sabre would have gone out long before.
    ASSERT_NE(demo.WaitForLine("demo: the game server got a warning for player 9", 60s), "")
        << demo.Output() << demo.Errors();
    ASSERT_NE(demo.WaitForLine("demo: the game server got a warning for player 4", 60s), "") << demo.Output();
    const std::string log = demo.SimLog();
    EXPECT_EQ(Count(log, "kick"), 0) << log;
    EXPECT_EQ(Count(log, "sendplayerchat 0 "), 0) << log;  // the commander post is allowed in this policy
    EXPECT_NE(log.find("\\xa73Rehearsal: no tanks'"), std::string::npos) << log;
    EXPECT_NE(demo.Output().find("enforcement: warned player 9 (Sabre) for as_tank in gpm_cq, not kicked"),
              std::string::npos)
        << demo.Output();

    // The demo's copy points at the simulator and warns only; the operator's file is as it was.
    const json copy = json::parse(ReadAll(demo.Folder() / "config/Veltrask/Fenmark.json"));
    EXPECT_EQ(copy.size(), 64u);
    EXPECT_EQ(copy["server"], "127.0.0.1");
    EXPECT_EQ(copy["rcon"], "demo");
    EXPECT_EQ(copy["autokick"], 0);
    EXPECT_EQ(copy["activate"], 0);
    EXPECT_EQ(copy["tank"], 1);
    EXPECT_EQ(own.Read("Fenmark.json"), before);
    EXPECT_EQ(demo.Stop(), 0) << demo.Errors();
    EXPECT_EQ(LeftRunning(demo.Folder()), "");
}

TEST(Demo, IsNeededOnlyWhereNoGameServerIsConfigured) {
    const struct {
        const char* store;  // nullptr: no settings store at all
        int exitCode;       // 0: the demo is needed
    } cases[] = {
        {nullptr, 0},
        {R"({"server": "", "port": "4711"})", 0},
        {R"({"port": "4711"})", 0},
        {R"({"server": "10.0.0.5", "port": "4711"})", 1},
        {R"({"server": "game.example.org"})", 1},
        {R"({"server": 5})", 1},
        {"not a settings store", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store ? c.store : "no store");
        test::TempFolder config("demo-needed");
        if (c.store) config.Write("Veltrask/Fenmark.json", c.store);
        itest::ChildProcess check(
            {{kScript, "--needed"}, {{"XDG_CONFIG_HOME", config.Path().string()}}, config.Path()});
        EXPECT_EQ(check.Wait(30s), c.exitCode);
    }
}

TEST(Demo, RefusesAFolderThatHoldsFilesOfItsOwn) {
    test::TempFolder root("demo-refuse");
    root.Write("mine/keep.txt", "keep me");
    itest::ChildProcess demo(
        {{kScript, "--headless", "--build", VELTRASK_BUILD_DIR, "--folder", (root.Path() / "mine").string()},
         {},
         root.Path(),
         root.Path() / "stderr.txt"});
    EXPECT_EQ(demo.Wait(30s), 2);
    EXPECT_NE(root.Read("stderr.txt").find("holds files of its own"), std::string::npos)
        << root.Read("stderr.txt");
    EXPECT_EQ(root.Read("mine/keep.txt"), "keep me");
    EXPECT_EQ(Describe(ProcessesIn(root.Path() / "mine")), "");
}

}  // namespace
}  // namespace vk
