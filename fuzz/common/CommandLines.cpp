// The sendable-command-line property and the checked command sink.
#include "common/CommandLines.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/Property.h"
#include "rcon/Wire.h"

namespace vk::fuzz {
namespace {

// Judges framed command lines and either aborts on a bad one or, in report mode, counts it and
// goes on. CheckedCommands frames each text, runs the check and only then stores the line, so in
// the default mode every line it stored has passed. The mode is read from the environment at the
// first violation and kept for the process.
bool ReportOnly() {
    static const bool reportOnly = [] {
        const char* mode = std::getenv("VK_FUZZ_COMMAND_BOUND");
        return mode != nullptr && std::strcmp(mode, "report") == 0;
    }();
    return reportOnly;
}

unsigned long long g_violations = 0;

void PrintViolations() {
    if (g_violations > 0) {
        std::fprintf(stderr, "==== command lines that are not sendable (reported only): %llu\n",
                     g_violations);
    }
}

}  // namespace

bool IsSendableCommandLine(std::string_view line) {
    // Emptiness is tested first because back() on an empty view is undefined.
    if (line.empty() || line.back() != '\n') return false;
    const std::string_view request = line.substr(0, line.size() - 1);
    // The closing line feed is not counted: 128 bytes plus it pass, 129 plus it do not.
    return request.find_first_of("\r\n") == std::string_view::npos && request.size() <= kMaxCommandLineBytes;
}

void CheckSendableCommandLine(std::string_view line) {
    if (IsSendableCommandLine(line)) return;
    constexpr std::string_view kProperty =
        "a command line holds a line break before its end or is longer than 128 bytes";
    if (!ReportOnly()) PropertyViolated(kProperty, line);
    // The old count is tested, so only the first violation registers the exit handler and prints
    // its bytes.
    if (g_violations++ == 0) {
        std::atexit(PrintViolations);
        const std::string shown = Escaped(line.substr(0, 300));
        std::fprintf(stderr, "==== %.*s (reported only; first of its kind, %zu bytes): %s\n",
                     static_cast<int>(kProperty.size()), kProperty.data(), line.size(), shown.c_str());
    }
}

SendResult CheckedCommands::SendCommand(std::string_view commandText) {
    std::string line = wire::FrameCommand(commandText);
    CheckSendableCommandLine(line);
    lines.push_back(std::move(line));
    return SendResult::Sent;
}

}  // namespace vk::fuzz
