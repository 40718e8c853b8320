// The command line of veltrask-web: where it listens, where it logs and how it answers "/ping.php".
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vk::web {

struct Options {
    std::string host = "127.0.0.1";
    int port = -1;                         // 0 picks a free port
    std::string logFile;                   // empty: requests are logged to standard output
    std::string notificationsFile;         // empty: round notifications are kept in memory only
    std::optional<std::string> pingReply;  // fixed body for every ping instead of the TCP probe
    std::optional<int> pingStatus;         // fixed HTTP status for every ping
    std::string
        webhookSecretFile;  // the file holding the key of the webhook posts' signature; empty: not checked
    std::string webhookSecret;  // that key, read from the file
};

// Parses the arguments after the program name. Throws std::invalid_argument with a one-line reason.
Options ParseOptions(const std::vector<std::string>& args);

// The usage text printed on a command-line error.
std::string UsageText();

}  // namespace vk::web
