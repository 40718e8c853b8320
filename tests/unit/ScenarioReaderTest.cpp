// Tests of the simulator's scenario reader on the numbers of its reply split and monitor push: each is read
// as the file gives it, and one that an int cannot hold is refused, never read as another number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Scenario.h"
#include "core/Errors.h"

namespace vk::sim {
namespace {

std::string WithSplit(const std::string& members) {
    return R"({"password": "x", "reply_split": {)" + members + "}}";
}

std::string WithPush(const std::string& members) {
    return R"({"password": "x", "monitor_push": {"text": "t", )" + members + "}}";
}

TEST(ScenarioReader, ANumberOutsideAnIntIsRefusedNotWrapped) {
    const std::vector<std::string> refused{
        WithSplit(R"("gap_ms": 4294967295)"),           WithSplit(R"("gap_ms": 2147483648)"),
        WithSplit(R"("chunk_bytes": 4294967295)"),      WithSplit(R"("chunk_bytes": 4294967296)"),
        WithPush(R"("every_replies": 4294967295)"),     WithPush(R"("interval_ms": 2147483648)"),
        WithSplit(R"("gap_ms": 18446744073709551615)"), WithSplit(R"("gap_ms": -1)"),
    };
    for (const std::string& text : refused)
        EXPECT_THROW(ParseScenario(text), Failure) << text;
}

TEST(ScenarioReader, NumbersAreReadAsWritten) {
    const Scenario split = ParseScenario(WithSplit(R"("chunk_bytes": 2147483647, "gap_ms": 0)"));
    EXPECT_EQ(split.replySplit.chunkBytes, 2147483647u);
    EXPECT_EQ(split.replySplit.gapMs, 0);
    const Scenario push = ParseScenario(WithPush(R"("every_replies": 7, "interval_ms": 2147483647)"));
    EXPECT_EQ(push.monitorPush.everyReplies, 7);
    EXPECT_EQ(push.monitorPush.intervalMs, 2147483647);
}

}  // namespace
}  // namespace vk::sim
