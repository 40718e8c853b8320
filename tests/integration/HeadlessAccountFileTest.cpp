// The account command as a real process beside another writer of console-users.json: it waits for the lock
// that writer holds, and reads the file again once it has it, so neither change is lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "harness/Process.h"
#include "support/TempFolder.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

// True once some process waits for a flock on the file with that inode.
bool SomeoneWaitsFor(ino_t inode) {
    std::ifstream locks("/proc/locks");
    std::string line;
    const std::string mark = ":" + std::to_string(inode) + " ";
    while (std::getline(locks, line))
        if (line.find("-> FLOCK") != std::string::npos && line.find(mark) != std::string::npos) return true;
    return false;
}

TEST(HeadlessAccountFile, TheCommandWaitsForTheLockAndKeepsTheOtherWritersChange) {
    test::TempFolder folder;
    folder.Write("config/Veltrask/console-users.json",
                 R"({"users":{"ada":{"role":"admin","hash":"$argon2id$a","session_epoch":4}}})");
    folder.Write("password", "a long password 1\n");
    const auto accounts = folder.Path() / "config/Veltrask/console-users.json";
    const auto lockPath = folder.Path() / "config/Veltrask/console-users.json.lock";
    // The other writer (the tool taking a second-factor code, say) holds the lock.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);

    itest::ChildProcess command({{VELTRASK_HEADLESS_PATH, "--console-user", "ada", "--role", "moderator"},
                                 {{"XDG_CONFIG_HOME", (folder.Path() / "config").string()}},
                                 folder.Path(),
                                 {},
                                 folder.Path() / "password"});
    const bool waited = itest::WaitUntil([&] { return SomeoneWaitsFor(st.st_ino); }, 10s);
    // The holder's own change, written while the command waits.
    folder.Write("config/Veltrask/console-users.json",
                 R"({"users":{"ada":{"role":"admin","hash":"$argon2id$a","session_epoch":4},)"
                 R"("bob":{"role":"viewer","hash":"$argon2id$b"}}})");
    ::flock(fd, LOCK_UN);
    ::close(fd);
    ASSERT_TRUE(waited) << "the command did not wait for the lock";
    ASSERT_EQ(command.Wait(30s), 0);

    std::ifstream in(accounts);
    const auto j = nlohmann::json::parse(in);
    EXPECT_EQ(j["users"]["bob"]["role"], "viewer") << "the other writer's change was lost";
    EXPECT_EQ(j["users"]["ada"]["role"], "moderator");
    EXPECT_EQ(j["users"]["ada"]["session_epoch"], 5) << "a password set anew ends the account's sessions";
    EXPECT_NE(j["users"]["ada"]["hash"], "$argon2id$a");
}

}  // namespace
}  // namespace vk
