// The one-shot commands of veltrask-headless: each does one job (an account, an instance, a check, a replay)
// and ends without starting the tool. They are rows of one table, in the order they are tried: the program
// runs the first row its command line asks for, or else the tool itself, and --help is printed from the same
// rows. Adding a command is adding a row. No Qt.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

// The program's arguments as main received them.
struct CommandLine {
    int argc = 0;
    char** argv = nullptr;
    // True when option is one of the arguments (argv[0], the program, is not one).
    bool Has(std::string_view option) const;
};

struct ExitStatus {
    int status;
    std::string_view meaning;
};

struct OneShotCommand {
    // The option that asks for the command.
    std::string_view name;
    // Its synopsis for --help, starting with the name.
    std::string_view usage;
    // What it does, one sentence.
    std::string_view does;
    std::vector<ExitStatus> exits;
    // Runs it; returns the program's exit status.
    std::function<int(const CommandLine&)> run;
    // Whether the command line asks for it; when empty, whether the name is one of the arguments.
    std::function<bool(const CommandLine&)> asked = {};
};

// The first row the command line asks for, or null: the tool runs.
const OneShotCommand* CommandAsked(std::span<const OneShotCommand> table, const CommandLine& line);

// The text of --help: the program's synopsis with the options of a run, then each row with its synopsis,
// what it does and its exit statuses.
std::string HelpText(std::string_view program, std::string_view runOptions,
                     std::span<const OneShotCommand> table);

}  // namespace vk
