// Fuzz target: the FTP script reader of veltrask-ftp. Properties: a script read gives a host made only of
// host-name or address characters, a port from 1 to 65535, an account name and password without line
// breaks, NUL or CR, and at least one put pattern, each one word without "/"; written out again in the
// script's own form it reads back equal; LF and CR LF line ends read alike; an error names a line of the
// script (or none) and carries no byte of the password.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "FtpScript.h"
#include "common/Property.h"

namespace vk::fuzz {
namespace {

using ftp::FtpScript;
using ftp::ScriptError;

bool Same(const FtpScript& a, const FtpScript& b) {
    return a.host == b.host && a.port == b.port && a.user == b.user && a.password == b.password &&
           a.patterns == b.patterns;
}

bool SameResult(const ftp::ScriptResult& a, const ftp::ScriptResult& b) {
    if (a.index() != b.index()) return false;
    if (const auto* script = std::get_if<FtpScript>(&a)) return Same(*script, std::get<FtpScript>(b));
    const auto& ea = std::get<ScriptError>(a);
    const auto& eb = std::get<ScriptError>(b);
    return ea.line == eb.line && ea.reason == eb.reason;
}

std::string WithCrLf(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
        out.push_back(text[i]);
    }
    return out;
}

std::string Written(const FtpScript& s) {
    const bool v6 = s.host.find(':') != std::string::npos;
    std::string text = "open " + (v6 ? "[" + s.host + "]" : s.host) + " " + std::to_string(s.port) + "\r\n";
    text += s.user + "\r\n" + s.password + "\r\n";
    for (const std::string& pattern : s.patterns)
        text += "put " + pattern + "\r\n";
    return text + "quit\r\n";
}

void CheckScript(const FtpScript& s) {
    Require(!s.host.empty() && s.host.size() <= 253, "the host has 1 to 253 characters", s.host);
    Require(std::all_of(s.host.begin(), s.host.end(),
                        [](char c) {
                            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ||
                                   c == '_' || c == ':';
                        }),
            "the host holds only host-name and address characters", s.host);
    Require(s.port >= 1 && s.port <= 65535, "the port is from 1 to 65535");
    const std::string_view forbidden("\0\r\n", 3);
    Require(s.user.find_first_of(forbidden) == std::string::npos, "the account name is one line", s.user);
    Require(s.password.find_first_of(forbidden) == std::string::npos, "the password is one line");
    Require(!s.patterns.empty(), "at least one pattern");
    for (const std::string& pattern : s.patterns) {
        Require(
            !pattern.empty() && pattern.find_first_of(std::string_view(" \t/\0\r\n", 6)) == std::string::npos,
            "a pattern is one word without '/'", pattern);
    }
}

}  // namespace
}  // namespace vk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vk;
    using namespace vk::fuzz;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ftp::ScriptResult result = ftp::ParseFtpScript(text);
    Require(SameResult(result, ftp::ParseFtpScript(WithCrLf(text))), "LF and CR LF read alike", text);
    if (const auto* script = std::get_if<FtpScript>(&result)) {
        CheckScript(*script);
        const std::string again = Written(*script);
        const ftp::ScriptResult reread = ftp::ParseFtpScript(again);
        Require(std::holds_alternative<FtpScript>(reread) && Same(std::get<FtpScript>(reread), *script),
                "a script written out reads back equal", again);
        return 0;
    }
    const ScriptError& error = std::get<ScriptError>(result);
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    Require(error.line >= 0 && static_cast<std::size_t>(error.line) <= lines,
            "an error names a line of the script");
    Require(!error.reason.empty(), "an error says what is wrong");
    // The password line: no byte of it outside the words of the reasons may reach the error text.
    std::string_view rest = text;
    for (int line = 0; line < 2 && rest.find('\n') != std::string_view::npos; ++line)
        rest.remove_prefix(rest.find('\n') + 1);
    const std::string_view password = rest.substr(0, rest.find('\n'));
    const std::string described = ftp::Describe(error);
    for (char c : password) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '"' || c == '(' || c == ')' ||
            c == '[' || c == ']' || c == ',' || c == '\'' || c == ':' || c == '-' || c == '.' || c == '/')
            continue;
        Require(described.find(c) == std::string::npos, "an error carries no byte of the password",
                described);
    }
    return 0;
}
