// Reading of the FTP client script: lines, the open line, the account lines and the commands.
#include "FtpScript.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vk::ftp {
namespace {

// The longest host name DNS allows in dotted text form. ParseHost applies the limit to addresses
// too, after taking off any brackets.
constexpr std::size_t kMaxHostLength = 253;

// The lines of the text without their ends (CR LF or LF); a last line without an end counts too.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    // Each round cuts one line off the front. The views point into the caller's text, which must
    // outlive them. "a\n" gives one line, because nothing is left after the end; "a\n\n" gives "a"
    // and an empty line.
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // Only one CR is taken off. A second one stays in the line, and ParseFtpScript then
        // refuses the script.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// A run of spaces and tabs counts as one separator, so no word is ever empty and a blank line
// gives an empty list. The callers rely on that to detect blank lines.
std::vector<std::string_view> SplitWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values, which a plain char above 0x7F can have;
               // hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool IsHostNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

bool IsIpv6Char(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

// A host name, an IPv4 address or an IPv6 address (bare or in brackets); the host without brackets, or
// empty when the word is none of these. Only these characters reach the address that libcurl is given.
std::string ParseHost(std::string_view word) {
    if (word.size() >= 2 && word.front() == '[' && word.back() == ']') {
        word = word.substr(1, word.size() - 2);
        // Brackets are accepted around IPv6 only: "[::1]" becomes "::1", while "[example]" and
        // "[]" are refused.
        if (word.find(':') == std::string_view::npos) return {};
    }
    if (word.empty() || word.size() > kMaxHostLength) return {};
    // A colon always selects the IPv6 check, so "host:2121" is refused at the "h" instead of being
    // read as host and port. Only the characters are checked here, not the form of the address.
    if (word.find(':') != std::string_view::npos) {
        return std::all_of(word.begin(), word.end(), IsIpv6Char) ? std::string(word) : std::string();
    }
    if (word.front() == '-' || word.front() == '.') return {};
    return std::all_of(word.begin(), word.end(), IsHostNameChar) ? std::string(word) : std::string();
}

// Returns 0 for anything that is not a port, which is unambiguous because valid ports start at 1.
// from_chars stops at the first non-digit, so "21x" fails on ptr != end; "99999" fails the range
// check, and a number too big for int fails through ec.
int ParsePort(std::string_view word) {
    int value = 0;
    const char* end = word.data() + word.size();
    const auto [ptr, ec] = std::from_chars(word.data(), end, value);
    if (word.empty() || word.front() == '+' || ec != std::errc() || ptr != end || value < 1 ||
        value > 65535) {
        return 0;
    }
    return value;
}

ScriptError Error(std::size_t line, std::string reason) {
    return {static_cast<int>(line), std::move(reason)};
}

}  // namespace

ScriptResult ParseFtpScript(std::string_view text) {
    if (text.empty()) return Error(0, "the script is empty");
    const std::vector<std::string_view> lines = SplitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The explicit length 2 is needed because the literal starts with a NUL and would
        // otherwise count as empty. The account name and password later reach libcurl as C
        // strings, which a NUL would cut short.
        if (lines[i].find_first_of(std::string_view("\0\r", 2)) != std::string_view::npos) {
            return Error(i + 1, "a NUL byte or a CR stands inside the line");
        }
    }

    FtpScript script;
    // lines[0] exists because empty text was turned away above.
    const std::vector<std::string_view> open = SplitWords(lines[0]);
    if (open.empty() || !EqualsNoCase(open[0], "open")) return Error(1, "expected \"open HOST [PORT]\"");
    if (open.size() < 2) return Error(1, "open needs a host name");
    if (open.size() > 3) return Error(1, "open takes a host name and at most a port");
    script.host = ParseHost(open[1]);
    if (script.host.empty()) {
        return Error(1, "the host is not a host name or an IP address (a port goes after a space)");
    }
    // Without a third word the port keeps its default of 21.
    if (open.size() == 3) {
        script.port = ParsePort(open[2]);
        if (script.port == 0) return Error(1, "the port is not a number from 1 to 65535");
    }

    if (lines.size() < 2) return Error(0, "the script ends before the account name line");
    if (SplitWords(lines[1]).empty()) return Error(2, "the account name is empty");
    // The line is kept whole, with any spaces around or inside the name; SplitWords served only to
    // refuse a blank one.
    script.user = std::string(lines[1]);
    // The password may be empty, but its line must be there: "open h\nu\n\n" has a third, empty
    // line and passes, while "open h\nu\n" has only two and fails.
    if (lines.size() < 3) return Error(0, "the script ends before the password line");
    script.password = std::string(lines[2]);

    bool quit = false;
    for (std::size_t i = 3; i < lines.size(); ++i) {
        const std::size_t number = i + 1;
        const std::vector<std::string_view> words = SplitWords(lines[i]);
        if (words.empty()) continue;
        // Reading goes on after quit so that trailing commands are reported instead of silently
        // ignored.
        if (quit) return Error(number, "nothing but blank lines may follow quit");
        if (EqualsNoCase(words[0], "put")) {
            if (words.size() != 2) return Error(number, "put takes one file name pattern");
            // MatchingFiles compares patterns with bare file names of a single folder, so a path
            // has no place here.
            if (words[1].find('/') != std::string_view::npos) {
                return Error(number, "the put pattern names a file of the working directory, without a '/'");
            }
            script.patterns.emplace_back(words[1]);
        } else if (EqualsNoCase(words[0], "quit") || EqualsNoCase(words[0], "bye")) {
            if (words.size() != 1) return Error(number, "quit takes nothing after it");
            // Together with the check after the loop, this ensures that a returned script holds at
            // least one pattern.
            if (script.patterns.empty()) return Error(number, "quit before any put line");
            quit = true;
        } else {
            return Error(number, "unknown command (only put and quit are understood)");
        }
    }
    // A script cut off after a put line is refused here, even though every line it has is valid.
    if (!quit) return Error(0, "the script ends without quit");
    return script;
}

std::string Describe(const ScriptError& error) {
    if (error.line == 0) return error.reason;
    return "line " + std::to_string(error.line) + ": " + error.reason;
}

}  // namespace vk::ftp
