// The Qt process launcher against a real shell: the program starts in the working directory, receives its
// arguments exactly as given (no shell reads them), and writes nothing into the tool's standard output.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "harness/Process.h"
#include "platform/QtProcessLauncher.h"

namespace vk {
namespace {

bool WaitForFile(const std::filesystem::path& file, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!std::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(ProcessLauncher, StartsInTheWorkingDirectoryWithTheArgumentsAsGiven) {
    test::TempFolder folder("launch");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());

    // The tool's standard output is caught in a file while the program starts.
    const int saved = ::dup(1);
    const int caught = ::open((folder.Path() / "tool-stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(caught, 0);
    ::dup2(caught, 1);
    const std::string argument = "a b;$(touch injected) 'q'";
    QtProcessLauncher().StartDetached(
        "/bin/sh",
        {"-c", "pwd -P > where.txt; printf '%s' \"$1\" > arg.txt; echo printed; touch done", "sh", argument});
    ::dup2(saved, 1);
    ::close(saved);
    ::close(caught);
    std::filesystem::current_path(previous);

    ASSERT_TRUE(WaitForFile(folder.Path() / "done", std::chrono::seconds(10)));
    EXPECT_EQ(folder.Read("where.txt"), std::filesystem::canonical(folder.Path()).string() + "\n");
    EXPECT_EQ(folder.Read("arg.txt"), argument);
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "injected"));
    EXPECT_EQ(folder.Read("tool-stdout"), "");
}

}  // namespace
}  // namespace vk
