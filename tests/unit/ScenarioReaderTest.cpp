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

// A number beyond a double stops the JSON reader with an error that is not a parse error; the scenario is
// refused all the same, with the reader's own failure.
TEST(ScenarioReader, ANumberBeyondADoubleIsRefused) {
    for (const std::string text :
         {R"({"password": "x", "server": {"map": 1e999}})", "22e0483649", "[-1e400]"}) {
        EXPECT_THROW(ParseScenario(text), Failure) << text;
    }
}

// The columns a player entry does not give are derived from its id; a large id must still give plain
// non-negative numbers (the arithmetic on it once overflowed an int).
TEST(ScenarioReader, DerivedColumnsOfALargePlayerIdAreNonNegativeNumbers) {
    for (const std::string id : {"7", "2000000", "2147483647", "99999999999"}) {
        const Scenario scenario = ParseScenario(R"({"password": "x", "players": [{"id": )" + id + "}]}");
        GameState state(scenario);
        const std::string row = state.PlayerListReply();
        std::vector<std::string> columns;
        std::size_t start = 0;
        for (std::size_t tab = row.find('\t'); tab != std::string::npos; tab = row.find('\t', start)) {
            columns.push_back(row.substr(start, tab - start));
            start = tab + 1;
        }
        columns.push_back(row.substr(start, row.size() - 1 - start));
        ASSERT_EQ(columns.size(), kPlayerColumnCount) << id;
        EXPECT_EQ(columns[0], id);
        for (const std::size_t numeric : {3, 10, 14, 35, 36, 37, 39}) {
            EXPECT_EQ(columns[numeric].find_first_not_of("0123456789"), std::string::npos)
                << "id " << id << ", column " << numeric << ": " << columns[numeric];
        }
    }
}

// A step can take a player out of his vehicle and another off the server; an id not in the list in force
// is refused.
TEST(ScenarioReader, StepsTakeAPlayerOutOfHisVehicleAndOffTheServer) {
    const Scenario scenario = ParseScenario(R"({"password": "x",
        "players": [{"id": 3, "team": 1}, {"id": 4, "team": 2}],
        "steps": [{"update_players": [{"id": 3, "vehicle": "as_tank"}, {"id": 4, "vehicle": "us_apc"}]},
                  {"leave_vehicle": [3], "remove_players": [4], "server": {"players": 12}}]})");
    GameState state(scenario);
    std::string info = state.ServerInfoReply();
    EXPECT_NE(state.PlayerListReply().find("\tas_tank\t"), std::string::npos);
    EXPECT_TRUE(state.HasPlayer("4"));
    info = state.ServerInfoReply();
    EXPECT_EQ(state.PlayerListReply().find("as_tank"), std::string::npos);
    EXPECT_NE(state.PlayerListReply().find("\teu_soldier\t"), std::string::npos);
    EXPECT_FALSE(state.HasPlayer("4"));
    EXPECT_TRUE(state.HasPlayer("3"));
    EXPECT_EQ(info.substr(0, info.find('\t', info.find('\t', info.find('\t', info.find('\t') + 1) + 1) + 1)),
              "7.2\t1\t48\t12");
    for (const std::string bad :
         {R"({"password": "x", "steps": [{"leave_vehicle": [9]}]})",
          R"({"password": "x", "players": [{"id": 1}],
                                      "steps": [{"remove_players": [1]}, {"leave_vehicle": [1]}]})",
          R"({"password": "x", "players": [{"id": 1}], "steps": [{"remove_players": 1}]})"}) {
        EXPECT_THROW(ParseScenario(bad), Failure) << bad;
    }
}

// With a kick delay a kicked player stays listed (and can be chatted to) until the delay has passed since
// his first kick; a kick repeated meanwhile does not keep him longer. Without one he leaves at once.
TEST(ScenarioReader, AKickedPlayerLeavesAfterTheScenariosKickDelay) {
    const char* players = R"("players": [{"id": 3, "team": 1}, {"id": 4, "team": 2}])";
    std::int64_t now = 1000;
    GameState delayed(
        ParseScenario(std::string(R"({"password": "x", "kick_delay_ms": 3000, )") + players + "}"),
        [&now] { return now; });
    delayed.Kick("3");
    now += 2000;
    delayed.Kick("3");
    EXPECT_TRUE(delayed.HasPlayer("3"));
    EXPECT_NE(delayed.PlayerListReply().find("Player3"), std::string::npos);
    now += 999;
    EXPECT_TRUE(delayed.HasPlayer("3"));
    now += 1;
    EXPECT_FALSE(delayed.HasPlayer("3"));
    EXPECT_EQ(delayed.PlayerListReply().find("Player3"), std::string::npos);
    EXPECT_TRUE(delayed.HasPlayer("4"));

    GameState atOnce(ParseScenario(std::string(R"({"password": "x", )") + players + "}"),
                     [&now] { return now; });
    atOnce.Kick("3");
    EXPECT_FALSE(atOnce.HasPlayer("3"));
    EXPECT_THROW(ParseScenario(R"({"password": "x", "kick_delay_ms": -1})"), Failure);
}

}  // namespace
}  // namespace vk::sim
