// The FTP script parser of veltrask-ftp: the script the tool writes, the forms a command-line FTP client
// also reads, and a table of malformed scripts, none of whose error texts may quote the password.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "FtpScript.h"

namespace vk::ftp {
namespace {

// On a parse error this records a failure with the parser's message and returns a default script,
// so the caller goes on to its own comparisons. Without the early return std::get would throw.
// ADD_FAILURE is used because FAIL cannot return from a function with a result.
FtpScript Parsed(const std::string& text) {
    const ScriptResult result = ParseFtpScript(text);
    if (const auto* error = std::get_if<ScriptError>(&result)) {
        ADD_FAILURE() << "not parsed: " << Describe(*error);
        return {};
    }
    return std::get<FtpScript>(result);
}

TEST(FtpScript, ReadsTheFiveLinesTheToolWrites) {
    const FtpScript script = Parsed("open ftp.example.net\r\nstats\r\nsecret\r\nput stats-*.txt\r\nquit\r\n");
    EXPECT_EQ(script.host, "ftp.example.net");
    // The open line names no port, so this is the parser's default.
    EXPECT_EQ(script.port, 21);
    EXPECT_EQ(script.user, "stats");
    EXPECT_EQ(script.password, "secret");
    EXPECT_EQ(script.patterns, std::vector<std::string>{"stats-*.txt"});
}

TEST(FtpScript, AcceptsLfLineEndsAndALastLineWithoutEnd) {
    // The final quit has no line end and must still count, otherwise the script would be rejected
    // as one without quit.
    const FtpScript script = Parsed("open 10.0.0.7 2121\nstats\nsecret\nput stats-*.txt\nquit");
    EXPECT_EQ(script.host, "10.0.0.7");
    EXPECT_EQ(script.port, 2121);
    EXPECT_EQ(script.password, "secret");
}

// Only the line end is removed from these two lines. Outer spaces and the tab belong to the value,
// and the bytes need not be valid UTF-8.
TEST(FtpScript, TakesTheAccountLinesWhole) {
    const FtpScript script = Parsed("open h\r\n ops team \r\n p\xe9ss w\xf6rd \t\r\nput a\r\nquit\r\n");
    EXPECT_EQ(script.user, " ops team ");
    EXPECT_EQ(script.password, " p\xe9ss w\xf6rd \t");
}

TEST(FtpScript, AcceptsAnEmptyPassword) {
    // A blank third line is the password itself, unlike blank lines among the commands, which are
    // skipped.
    EXPECT_EQ(Parsed("open h\r\nanonymous\r\n\r\nput a\r\nquit\r\n").password, "");
}

TEST(FtpScript, ReadsIpv6AddressesBareOrInBrackets) {
    // The port is split off at the space and not at a colon, so a bare address keeps all its
    // colons. Brackets are stripped from the host.
    EXPECT_EQ(Parsed("open ::1 2121\nu\np\nput a\nquit\n").host, "::1");
    const FtpScript bracketed = Parsed("open [fe80::1:2] 21\nu\np\nput a\nquit\n");
    EXPECT_EQ(bracketed.host, "fe80::1:2");
    EXPECT_EQ(bracketed.port, 21);
}

TEST(FtpScript, CommandWordsIgnoreCaseAndBlankLinesAreSkipped) {
    const FtpScript script =
        Parsed("OPEN  h \t 21\r\nu\r\np\r\n\r\n  PUT   a*.txt \r\n\r\nPut b?.txt\r\nBYE\r\n\r\n");
    // Several put commands add up in script order, and BYE is accepted in place of quit.
    EXPECT_EQ(script.patterns, (std::vector<std::string>{"a*.txt", "b?.txt"}));
}

struct BadScript {
    const char* what;
    // A std::string rather than a pointer, because one case contains a NUL that would cut a C
    // string short.
    std::string text;
    // Counts from 1. Zero means that the error belongs to no single line, such as a script that
    // ends too early.
    int line;
    const char* reason;  // a part of the reason
};

TEST(FtpScript, RejectsMalformedScriptsWithoutQuotingThem) {
    using namespace std::string_literals;
    const std::string head = "open host\r\nuser\r\nSECRET-pw\r\n";
    const std::vector<BadScript> cases = {
        {"empty", "", 0, "empty"},
        {"blank first line", "\r\nuser\r\nSECRET\r\nput a\r\nquit\r\n", 1, "open HOST"},
        {"other first command", "connect host\r\nuser\r\nSECRET\r\n", 1, "open HOST"},
        {"open without host", "open\r\nuser\r\nSECRET\r\nput a\r\nquit\r\n", 1, "needs a host"},
        {"open with three words", "open host 21 SECRET\r\nu\r\np\r\nput a\r\nquit\r\n", 1, "at most a port"},
        {"host with a colon port", "open host:2121\r\nu\r\np\r\nput a\r\nquit\r\n", 1, "not a host name"},
        {"host with a slash", "open host/x\r\nu\r\np\r\nput a\r\nquit\r\n", 1, "not a host name"},
        {"host with an at sign", "open u@host\r\nu\r\np\r\nput a\r\nquit\r\n", 1, "not a host name"},
        {"host like an option", "open -host\r\nu\r\np\r\nput a\r\nquit\r\n", 1, "not a host name"},
        {"empty brackets", "open []\r\nu\r\np\r\nput a\r\nquit\r\n", 1, "not a host name"},
        {"port zero", "open host 0\r\nu\r\np\r\nput a\r\nquit\r\n", 1, "1 to 65535"},
        {"port too big", "open host 65536\r\nu\r\np\r\nput a\r\nquit\r\n", 1, "1 to 65535"},
        {"port with a sign", "open host +21\r\nu\r\np\r\nput a\r\nquit\r\n", 1, "1 to 65535"},
        {"port with letters", "open host 21x\r\nu\r\np\r\nput a\r\nquit\r\n", 1, "1 to 65535"},
        {"no account line", "open host\r\n", 0, "before the account name"},
        {"blank account", "open host\r\n \t \r\nSECRET\r\nput a\r\nquit\r\n", 2, "account name is empty"},
        {"no password line", "open host\r\nuser\r\n", 0, "before the password"},
        {"no command", head, 0, "without quit"},
        {"no quit", head + "put a\r\n", 0, "without quit"},
        {"put without pattern", head + "put\r\nquit\r\n", 4, "one file name pattern"},
        {"put with two words", head + "put a b\r\nquit\r\n", 4, "one file name pattern"},
        {"put with a folder", head + "put ../stats-*.txt\r\nquit\r\n", 4, "without a '/'"},
        {"quit before put", head + "quit\r\n", 4, "before any put"},
        {"unknown command", head + "put a\r\nget b\r\nquit\r\n", 5, "unknown command"},
        {"password as command", head + "put a\r\nSECRET-pw\r\nquit\r\n", 5, "unknown command"},
        {"quit with a word", head + "put a\r\nquit now\r\n", 5, "nothing after it"},
        {"command after quit", head + "put a\r\nquit\r\nput b\r\n", 6, "follow quit"},
        {"NUL in the account", "open host\r\nus\0er\r\nSECRET\r\nput a\r\nquit\r\n"s, 2, "NUL"},
        {"CR inside the password", "open host\r\nuser\r\nSECRET\rpw\r\nput a\r\nquit\r\n", 3, "CR"},
        {"old Mac line ends", "open host\ruser\rSECRET\rput a\rquit\r", 1, "CR"},
    };
    for (const BadScript& c : cases) {
        // Adds the case's label to each failure below, since all cases share the same checks.
        SCOPED_TRACE(c.what);
        const ScriptResult result = ParseFtpScript(c.text);
        const auto* error = std::get_if<ScriptError>(&result);
        // Fatal, because the pointer is dereferenced next; a script that parsed by mistake ends
        // the whole test here.
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->line, c.line);
        const std::string text = Describe(*error);
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        // SECRET is the common start of the passwords in the table, so this also catches a message
        // that quotes only part of "SECRET-pw".
        EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
        if (c.line > 0) {
            EXPECT_EQ(text.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << text;
        }
    }
}

}  // namespace
}  // namespace vk::ftp
