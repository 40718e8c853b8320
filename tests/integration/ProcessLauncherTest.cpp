// The Qt process launcher against a real shell: the program starts in the working directory, receives its
// arguments exactly as given (no shell reads them), and writes nothing into the tool's standard output. The
// launcher runs in a small program of its own (vk_launch_once) whose working directory is the test's
// folder; the test process keeps its own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/Process.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

TEST(ProcessLauncher, StartsInTheWorkingDirectoryWithTheArgumentsAsGiven) {
    test::TempFolder folder("launch");
    const std::string argument = "a b;$(touch injected) 'q'";
    itest::ChildProcess launcher(
        {{VELTRASK_LAUNCH_ONCE_PATH, "/bin/sh", "-c",
          "pwd -P > where.txt; printf '%s' \"$1\" > arg.txt; echo printed; touch done", "sh", argument},
         {},
         folder.Path()});

    ASSERT_TRUE(itest::WaitUntil([&] { return std::filesystem::exists(folder.Path() / "done"); }, 10s));
    EXPECT_EQ(folder.Read("where.txt"), std::filesystem::canonical(folder.Path()).string() + "\n");
    EXPECT_EQ(folder.Read("arg.txt"), argument);
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "injected"));
    // The standard output of the launching program ends once it and everything that shares it have
    // ended; the shell's "printed" must not be in it.
    ASSERT_TRUE(launcher.ReadToEnd(10s));
    EXPECT_EQ(launcher.Lines(), std::vector<std::string>{"started"});
    EXPECT_EQ(launcher.Wait(10s), 0);
}

}  // namespace
}  // namespace vk
