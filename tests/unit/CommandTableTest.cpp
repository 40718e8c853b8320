// The table of one-shot commands: the first row the command line asks for is the one that runs, a row asks
// by its name as a whole argument unless it says otherwise, and --help shows every row as written.
#include "headless/CommandTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vk {
namespace {

int Zero(const CommandLine&) {
    return 0;
}

// Asks for --b only when --b is followed by a value.
bool BWithValue(const CommandLine& line) {
    for (int i = 1; i + 1 < line.argc; ++i)
        if (std::string(line.argv[i]) == "--b") return true;
    return false;
}

const std::vector<OneShotCommand>& Table() {
    static const std::vector<OneShotCommand> table = {
        {.name = "--a", .usage = "--a [--x]", .does = "Does a.", .exits = {{0, "done"}}, .run = Zero},
        {.name = "--b",
         .usage = "--b VALUE",
         .does = "Does b.",
         .exits = {{0, "done"}, {3, "refused"}},
         .run = Zero,
         .asked = BWithValue},
        {.name = "--c", .usage = "--c", .does = "Does c.", .exits = {}, .run = Zero},
    };
    return table;
}

TEST(CommandTable, TheFirstRowAskedForRuns) {
    const struct {
        std::vector<std::string> args;  // after the program's name
        const char* runs;               // nullptr: none, the tool runs
    } cases[] = {
        {{}, nullptr},
        {{"--journal", "x"}, nullptr},
        {{"--c"}, "--c"},
        {{"--c", "--a"}, "--a"},       // the table's order, not the command line's
        {{"--b", "1", "--c"}, "--b"},  // a row's own question
        {{"--b"}, nullptr},            // which it answers no
        {{"--c", "--b"}, "--c"},
        {{"--a=1", "--aa", "-a", "a"}, nullptr},  // only the whole argument
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> words = {"--a"};  // the program's own name is no argument
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        const OneShotCommand* asked =
            CommandAsked(Table(), CommandLine{static_cast<int>(argv.size()), argv.data()});
        if (c.runs == nullptr) {
            EXPECT_EQ(asked, nullptr) << asked->name;
        } else {
            ASSERT_NE(asked, nullptr);
            EXPECT_EQ(asked->name, c.runs);
        }
    }
}

TEST(CommandTable, HelpShowsEveryRowInOrder) {
    EXPECT_EQ(HelpText("prog", "--x FILE, --y", Table()),
              "usage: prog [OPTIONS]\n"
              "  runs the tool; options: --x FILE, --y\n"
              "\n"
              "one-shot commands (each does its job and ends):\n"
              "\n"
              "prog --a [--x]\n"
              "  Does a.\n"
              "  exit status: 0 done\n"
              "\n"
              "prog --b VALUE\n"
              "  Does b.\n"
              "  exit status: 0 done, 3 refused\n"
              "\n"
              "prog --c\n"
              "  Does c.\n");
}

}  // namespace
}  // namespace vk
