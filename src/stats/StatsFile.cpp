/*
 * Builds the stats file's name and bytes and the FTP helper's script in memory, both texts with
 * CRLF line ends; RoundStats writes them out.
 */
#include "stats/StatsFile.h"

#include "core/Errors.h"
#include "rcon/Md5.h"

namespace vk {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

void RequireOneLine(std::string_view value, std::string_view key) {
    // Without the explicit length 3 the searched set would end before its zero byte.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos) return;
    throw Failure("The FTP setting \"" + std::string(key) +
                  "\" of deployment.ini holds a line break or a zero byte; the stats were not uploaded");
}

}  // namespace

// The name must keep matching "put stats-*.txt" in the script.
std::string StatsFileName(std::string_view serverName) {
    return "stats-" + Md5Hex(serverName) + ".txt";
}

// The last line is ended too: {"a", "b"} gives "a\r\nb\r\n".
std::string StatsFileBytes(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line;
        bytes += kLineEnd;
    }
    return bytes;
}

std::string FtpScriptBytes(const Deployment& deployment) {
    // A line break inside a value would split it into further script lines, so all three are
    // checked first.
    RequireOneLine(deployment.statsFtpHost, "host");
    RequireOneLine(deployment.statsFtpUser, "user");
    RequireOneLine(deployment.statsFtpPassword, "password");
    return StatsFileBytes({"open " + deployment.statsFtpHost, deployment.statsFtpUser,
                           deployment.statsFtpPassword, "put stats-*.txt", "quit"});
}

}  // namespace vk
