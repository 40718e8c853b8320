// The FTP client script that the tool writes to "ftp.txt", read the way a command-line FTP
// client reads one: "open HOST [PORT]", the account name, the password, "put PATTERN", "quit". Pure: text
// in, script or error out, with no file, network or toolkit access, so that it can be fuzzed on its own.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vk::ftp {

struct FtpScript {
    std::string host;  // a host name or an IPv4 or IPv6 address, without brackets
    int port = 21;
    std::string user;
    std::string password;               // may be empty
    std::vector<std::string> patterns;  // one per put line, in order: file-name globs such as "stats-*.txt"
};

// What is wrong with a script. The reason never quotes the script, so it cannot carry the password.
struct ScriptError {
    int line = 0;  // 1-based line number, 0 for the script as a whole
    std::string reason;
};

using ScriptResult = std::variant<FtpScript, ScriptError>;

// Lines end with CR LF or LF (the last one may lack its end). Line 1 is "open HOST [PORT]", line 2 the
// account name, line 3 the password, each taken whole; then one or more "put PATTERN" lines and "quit"
// (or "bye"). Command words ignore case; blank lines after the password are skipped; nothing but blank
// lines may follow "quit".
ScriptResult ParseFtpScript(std::string_view text);

// "line N: reason", or the reason alone for line 0.
std::string Describe(const ScriptError& error);

}  // namespace vk::ftp
