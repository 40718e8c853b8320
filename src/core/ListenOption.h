// The --...-listen ADDR:PORT options of the programs: one scanner for all of them.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vk {

// The value of option ("--console-listen") among a program's arguments, given as "--option VALUE" or
// "--option=VALUE" (the last one wins), read by parse; none when absent. Throws std::invalid_argument when
// the value is missing, or with parse's own reason prefixed by the option's name when parse throws it.
template <typename T>
std::optional<T> ListenOption(int argc, char** argv, std::string_view option,
                              const std::function<T(const std::string&)>& parse) {
    std::optional<T> result;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::string value;
        if (arg == option) {
            if (i + 1 >= argc) throw std::invalid_argument(std::string(option) + " wants ADDR:PORT");
            value = argv[++i];
        } else if (arg.size() > option.size() && arg.starts_with(option) && arg[option.size()] == '=') {
            value = arg.substr(option.size() + 1);
        } else {
            continue;
        }
        result = parse(value);
    }
    return result;
}

}  // namespace vk
