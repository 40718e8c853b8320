/*
 * Picks the one-shot command that a command line asks for and prints the help text from the same
 * table of rows. CommandAsked only finds the row; running it is left to the caller.
 */
#include "headless/CommandTable.h"

#include <algorithm>

namespace vk {

bool CommandLine::Has(std::string_view option) const {
    // The argc test keeps argv + 1 from lying past argv + argc when there are no arguments at all.
    return argc > 1 &&
           std::any_of(argv + 1, argv + argc, [option](const char* arg) { return arg == option; });
}

const OneShotCommand* CommandAsked(std::span<const OneShotCommand> table, const CommandLine& line) {
    const auto it = std::find_if(table.begin(), table.end(), [&line](const OneShotCommand& command) {
        // A row's own asked function replaces the search for its name; it is not an addition to
        // it.
        return command.asked ? command.asked(line) : line.Has(command.name);
    });
    // Points into the caller's table, so it is valid only as long as those rows are.
    return it == table.end() ? nullptr : &*it;
}

std::string HelpText(std::string_view program, std::string_view runOptions,
                     std::span<const OneShotCommand> table) {
    std::string text = "usage: " + std::string(program) +
                       " [OPTIONS]\n  runs the tool; options: " + std::string(runOptions) +
                       "\n\none-shot commands (each does its job and ends):\n";
    for (const OneShotCommand& command : table) {
        text += "\n" + std::string(program) + " " + std::string(command.usage) + "\n  " +
                std::string(command.does) + "\n";
        for (std::size_t i = 0; i < command.exits.size(); ++i) {
            // The first status opens the line with its label and later ones follow after a comma.
            text += (i == 0 ? "  exit status: " : ", ") + std::to_string(command.exits[i].status) + " " +
                    std::string(command.exits[i].meaning);
        }
        if (!command.exits.empty()) text += "\n";
    }
    return text;
}

}  // namespace vk
