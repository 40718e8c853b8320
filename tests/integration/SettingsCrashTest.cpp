// Killing the tool in the middle of saving its settings, many times over, always leaves a complete store:
// the old record or the new one, never a mixture, a half-written file or an empty one.
#include <gtest/gtest.h>
#include <signal.h>

#include <random>
#include <thread>

#include "harness/Process.h"
#include "settings/JsonFileStore.h"

namespace vk {
namespace {

TEST(SettingsStoreCrash, AKillDuringSavesAlwaysLeavesACompleteOldOrNewStore) {
    test::TempFolder folder("crash");
    const auto file = folder.Path() / "Veltrask" / "Fenmark.json";
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delayUs(0, 3000);
    int seenA = 0, seenB = 0;
    for (int round = 0; round < 150; ++round) {
        itest::ChildProcess child({{VELTRASK_SAVE_LOOP_PATH, file.string()}, {}, {}});
        ASSERT_TRUE(
            child.WaitForLine([](const std::string& l) { return l == "saved"; }, std::chrono::seconds(10)));
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        child.Stop(SIGKILL);

        JsonFileStore store(file);
        Settings loaded;
        std::optional<SettingsFailure> failure;
        ASSERT_NO_THROW(failure = LoadSettings(loaded, store)) << "round " << round;
        ASSERT_FALSE(failure) << "round " << round << ": " << failure->message;
        if (loaded.server == std::string(3000, 'a')) {
            ++seenA;
            EXPECT_EQ(loaded.annonce.str(), std::string(3000, 'A'));
            EXPECT_TRUE(loaded.s_titan && loaded.activate);
        } else {
            ++seenB;
            EXPECT_EQ(loaded.server, "b");
            EXPECT_EQ(loaded.port, "4711");
            EXPECT_FALSE(loaded.s_titan || loaded.activate);
        }
    }
    // Both records were caught, so the kills did fall between and inside saves.
    EXPECT_GT(seenA, 0);
    EXPECT_GT(seenB, 0);
}

}  // namespace
}  // namespace vk
