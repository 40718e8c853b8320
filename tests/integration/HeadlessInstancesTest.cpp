// An instance made as the README tells it, by the real program in a temporary folder standing for
// /var/lib/veltrask: veltrask-headless --new-instance with the RCON password on its standard input writes
// the files with their owner (the given user when run as root) and modes and prints the status address,
// --list-instances shows it, and the headless tool started as the unit starts it (its configuration folder
// in the instance's state folder) logs in to the game server with what was written.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "harness/Headless.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using itest::ChildProcess;

using Ran = itest::OneShotRun;
using itest::RunHeadlessCommand;

TEST(HeadlessInstances, AnInstanceMadeByTheCommandLogsInToItsGameServer) {
    test::TempFolder folder("e2e-instances");
    itest::Simulator sim(folder, {{"password", "s3cret word"}});
    itest::WebService web(folder, {"--ping-status", "404"});
    const fs::path root = folder.Path() / "lib/veltrask";
    folder.Write("password.txt", "s3cret word\n");

    // As root, the files go to a user of the system (the units' own user in real life).
    const bool root_user = ::geteuid() == 0;
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_TRUE(!root_user || nobody != nullptr);
    const uid_t owner = root_user ? nobody->pw_uid : ::geteuid();
    std::vector<std::string> make = {
        "--new-instance",           "main",   "--server", "127.0.0.1",        "--port",
        std::to_string(sim.Port()), "--site", web.Site(), "--instances-root", root.string()};
    if (root_user) make.insert(make.end(), {"--user", "nobody"});
    const Ran made = RunHeadlessCommand(folder, make, folder.Path() / "password.txt");
    ASSERT_EQ(made.status, 0) << made.errors;
    EXPECT_EQ(made.errors, "");
    ASSERT_EQ(made.lines.size(), 3u) << ::testing::PrintToString(made.lines);
    const fs::path state = root / "main", config = state / "Veltrask";
    const std::string ownerName = ::getpwuid(owner)->pw_name;
    EXPECT_EQ(made.lines[0], "instance main: " + state.string() + " (settings in " + config.string() +
                                 ", owned by " + ownerName + ")");
    std::smatch port;
    ASSERT_TRUE(std::regex_match(made.lines[1], port, std::regex(R"(status address: 127\.0\.0\.1:(\d+))")))
        << made.lines[1];
    EXPECT_EQ(made.lines[2], "start it: systemctl enable --now veltrask@main");
    for (const auto& [path, mode] :
         std::vector<std::pair<fs::path, unsigned>>{{state, 0700},
                                                    {config, 0700},
                                                    {config / "Fenmark.json", 0600},
                                                    {config / "deployment.ini", 0600}}) {
        SCOPED_TRACE(path.string());
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(st.st_uid, owner);
    }
    // The password is in the store, and nowhere in what the command said.
    EXPECT_NE(folder.Read("lib/veltrask/main/Veltrask/Fenmark.json").find("\"rcon\": \"s3cret word\""),
              std::string::npos);
    for (const std::string& line : made.lines)
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;

    const Ran listed = RunHeadlessCommand(folder, {"--list-instances", "--instances-root", root.string()});
    EXPECT_EQ(listed.status, 0) << listed.errors;
    const std::string address = "127.0.0.1:" + port[1].str();
    EXPECT_EQ(listed.lines,
              (std::vector<std::string>{
                  "NAME  STATE FOLDER" + std::string(state.string().size() - 10, ' ') + "STATUS ADDRESS",
                  "main  " + state.string() + "  " + address}));

    // The tool as the unit runs it: its configuration and state in the instance's folder.
    const fs::path work = folder.Path() / "work";
    fs::create_directories(work);
    fs::copy(fs::path(VELTRASK_SOURCE_DIR) / "lang", work / "lang");
    std::vector<std::string> args = itest::HeadlessCommand();
    ChildProcess tool({args,
                       {{"XDG_CONFIG_HOME", state.string()}, {"XDG_STATE_HOME", state.string()}},
                       work,
                       folder.Path() / "tool-stderr.txt"});
    const std::string loggedIn =
        "status: " + itest::HeadlessTool::Entry(30) + " 127.0.0.1:" + std::to_string(sim.Port());
    EXPECT_TRUE(tool.WaitForLine([&](const std::string& line) { return line == loggedIn; }, 30s))
        << ::testing::PrintToString(tool.Lines());
    EXPECT_EQ(tool.Stop(SIGTERM), 0);
}

TEST(HeadlessInstances, ASecondInstanceTakesTheNextFreeStatusPort) {
    test::TempFolder folder("e2e-instances-two");
    const fs::path root = folder.Path() / "lib/veltrask";
    folder.Write("password.txt", "pw\n");
    const std::string user = ::getpwuid(::geteuid())->pw_name;
    std::vector<int> ports;
    for (const char* name : {"main", "eu-2"}) {
        const Ran made = RunHeadlessCommand(folder,
                                            {"--new-instance", name, "--server", "192.0.2.7", "--port",
                                             "4711", "--user", user, "--instances-root", root.string()},
                                            folder.Path() / "password.txt");
        ASSERT_EQ(made.status, 0) << made.errors;
        ASSERT_GE(made.lines.size(), 2u);
        ports.push_back(std::stoi(made.lines[1].substr(made.lines[1].rfind(':') + 1)));
    }
    EXPECT_GE(ports[0], 9142);
    EXPECT_GT(ports[1], ports[0]);

    // An instance of that name is there: nothing is asked or changed.
    const std::string before = folder.Read("lib/veltrask/main/Veltrask/Fenmark.json");
    const Ran again = RunHeadlessCommand(folder,
                                         {"--new-instance", "main", "--server", "198.51.100.1", "--port",
                                          "4711", "--user", user, "--instances-root", root.string()},
                                         folder.Path() / "password.txt");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.errors.find("instance main exists already"), std::string::npos) << again.errors;
    EXPECT_EQ(folder.Read("lib/veltrask/main/Veltrask/Fenmark.json"), before);
}

}  // namespace
}  // namespace vk
