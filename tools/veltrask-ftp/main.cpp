// veltrask-ftp: the FTP client that the tool starts, in place of the system's, to upload the stats files
// at the end of each round. It reads the script "ftp.txt" the way a command-line FTP client reads one, sends
// every file of the working directory that the put pattern matches, and deletes the script only when all went
// well.
#include <curl/curl.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "FtpScript.h"
#include "Matching.h"
#include "Reporter.h"
#include "Upload.h"

namespace {

using vk::ftp::FtpScript;
using vk::ftp::Reporter;

constexpr int kExitFailed = 1;  // nothing to send, a transfer failed, or the script could not be deleted
constexpr int kExitScript = 2;  // bad command line, or a script that cannot be read or understood
constexpr std::streamsize kMaxScriptBytes = 64 * 1024;

// Test hooks, read from the environment. VELTRASK_FTP_TEST_TIMEOUT (seconds, 1 to 29) shortens the
// connection, reply and stall time-outs so that a test of a dead server ends soon; it can never lengthen
// them. VELTRASK_FTP_TEST_CA_FILE names the certificates to trust instead of the system's.
vk::ftp::Timeouts TimeoutsFromEnvironment() {
    vk::ftp::Timeouts timeouts;
    const char* text = std::getenv("VELTRASK_FTP_TEST_TIMEOUT");
    int seconds = 0;
    if (text != nullptr) {
        const char* end = text + std::strlen(text);
        const auto [ptr, ec] = std::from_chars(text, end, seconds);
        if (ec == std::errc() && ptr == end && seconds >= 1 && seconds < timeouts.connect.count()) {
            timeouts.connect = timeouts.response = timeouts.lowSpeedTime = std::chrono::seconds(seconds);
        }
    }
    return timeouts;
}

std::string CaFileFromEnvironment() {
    const char* text = std::getenv("VELTRASK_FTP_TEST_CA_FILE");
    return text == nullptr ? std::string() : std::string(text);
}

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// Sends the files; the number that did not go (failed or not tried).
std::size_t SendAll(const FtpScript& script, const std::vector<std::string>& names, const Reporter& report) {
    vk::ftp::FtpUploader uploader(script, TimeoutsFromEnvironment(), CaFileFromEnvironment());
    std::size_t notSent = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const vk::ftp::UploadOutcome outcome = uploader.Send(names[i]);
        if (outcome.sent) {
            report.Info("sent " + names[i] + " (" + std::to_string(outcome.bytes) + " bytes, " +
                        (outcome.tls ? "TLS" : "plain FTP") + ")");
            continue;
        }
        report.Error(outcome.message);
        ++notSent;
        if (!outcome.tryOthers) return notSent + (names.size() - i - 1);
    }
    return notSent;
}

int Run(const std::string& scriptName, Reporter& report) {
    std::ifstream in(scriptName, std::ios::binary);
    if (!in) {
        report.Error("cannot read the script " + scriptName + ": " + std::strerror(errno));
        return kExitScript;
    }
    std::string text(static_cast<std::size_t>(kMaxScriptBytes) + 1, '\0');
    in.read(text.data(), kMaxScriptBytes + 1);
    if (in.bad()) {
        report.Error("cannot read the script " + scriptName);
        return kExitScript;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > static_cast<std::size_t>(kMaxScriptBytes)) {
        report.Error("the script " + scriptName + " is larger than 64 KiB; it is kept");
        return kExitScript;
    }

    const vk::ftp::ScriptResult parsed = vk::ftp::ParseFtpScript(text);
    if (const auto* error = std::get_if<vk::ftp::ScriptError>(&parsed)) {
        report.Error("the script " + scriptName + " is not understood: " + vk::ftp::Describe(*error) +
                     "; it is kept");
        return kExitScript;
    }
    const FtpScript& script = std::get<FtpScript>(parsed);
    report.SetSecret(script.password);

    std::vector<std::string> names;
    try {
        names = vk::ftp::MatchingFiles(".", script.patterns, scriptName);
    } catch (const std::filesystem::filesystem_error& error) {
        report.Error(std::string("cannot list the working directory: ") + error.code().message() + "; " +
                     scriptName + " kept");
        return kExitFailed;
    }
    if (names.empty()) {
        report.Error("no file of the working directory matches " + Joined(script.patterns) + "; " +
                     scriptName + " kept");
        return kExitFailed;
    }

    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        report.Error("libcurl cannot be set up; " + scriptName + " kept");
        return kExitFailed;
    }
    std::size_t notSent = 0;
    try {
        notSent = SendAll(script, names, report);
    } catch (const std::exception& error) {
        report.Error(std::string(error.what()) + "; " + scriptName + " kept");
        notSent = names.size();
    }
    curl_global_cleanup();
    if (notSent > 0) {
        report.Error(std::to_string(notSent) + " of " + std::to_string(names.size()) + " files not sent; " +
                     scriptName + " kept");
        return kExitFailed;
    }

    std::error_code ec;
    if (!std::filesystem::remove(scriptName, ec)) {
        report.Error("every file was sent, but the script " + scriptName +
                     " cannot be deleted: " + (ec ? ec.message() : std::string("it is gone")));
        return kExitFailed;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Started detached, the helper may outlive the reader of its output; a closed pipe must not end it
    // before the script is deleted.
    std::signal(SIGPIPE, SIG_IGN);
    Reporter report;
    if (argc != 2 || argv[1][0] == '\0') {
        report.Error(
            "usage: veltrask-ftp SCRIPT (the FTP script, normally ftp.txt, in the working directory)");
        return kExitScript;
    }
    return Run(argv[1], report);
}
