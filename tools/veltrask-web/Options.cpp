// Parsing of the veltrask-web command line.
#include "Options.h"

#include <charconv>
#include <stdexcept>

namespace vk::web {
namespace {

// The whole text must be one decimal number: from_chars stops at the first character that does not
// fit, so "80x" leaves ptr short of end and is refused. A leading space or "+" is refused too, and
// a number too large for int comes back as an error in ec.
int ParseNumber(const std::string& option, const std::string& text, int low, int high) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) {
        throw std::invalid_argument(option + " needs a number from " + std::to_string(low) + " to " +
                                    std::to_string(high) + ", not '" + text + "'");
    }
    return value;
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        // Runs before the name is looked at, so a known option without its value and an unknown
        // last word get the same message.
        if (i + 1 >= args.size()) throw std::invalid_argument("unknown option or missing value: " + option);
        // The next argument is taken as the value whatever it looks like, and the second step of i
        // skips it. An option given twice keeps its last value.
        const std::string& value = args[++i];
        if (option == "--port") {
            options.port = ParseNumber(option, value, 0, 65535);
        } else if (option == "--host") {
            options.host = value;
        } else if (option == "--log") {
            options.logFile = value;
        } else if (option == "--notifications") {
            options.notificationsFile = value;
        } else if (option == "--ping-reply") {
            options.pingReply = value;
        } else if (option == "--webhook-secret-file") {
            // A file, not the secret itself: a command line is visible to every user of the machine.
            options.webhookSecretFile = value;
        } else if (option == "--ping-status") {
            options.pingStatus = ParseNumber(option, value, 100, 599);
        } else {
            throw std::invalid_argument("unknown option: " + option);
        }
    }
    // Still negative only when no port was given, since ParseNumber refuses anything below 0.
    if (options.port < 0) throw std::invalid_argument("--port is required");
    return options;
}

std::string UsageText() {
    return "usage: veltrask-web --port N [--host ADDRESS] [--log FILE] [--notifications FILE] "
           "[--ping-reply TEXT] [--ping-status CODE] [--webhook-secret-file FILE]\n";
}

}  // namespace vk::web
