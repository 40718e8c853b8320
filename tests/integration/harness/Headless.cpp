/*
 * Builds the inputs for runs of the headless program and reads back what it printed. Settings
 * start from neutral defaults overlaid with the caller's values. They are written to a
 * configuration folder inside the test's folder, which the child process finds through
 * XDG_CONFIG_HOME. A one-shot run blocks until its output ends, while HeadlessTool keeps its
 * process running and searches the lines collected from it, each of the form "kind: text".
 */
#include "harness/Headless.h"

#include <signal.h>

#include <filesystem>

#include "core/Cp1252.h"
#include "settings/Settings.h"

namespace vk::itest {

OneShotRun RunHeadlessCommand(const test::TempFolder& folder, const std::vector<std::string>& options,
                              const std::filesystem::path& input,
                              const std::map<std::string, std::string>& env) {
    std::vector<std::string> args = {VELTRASK_HEADLESS_PATH};
    args.insert(args.end(), options.begin(), options.end());
    // The journal and the registry of the command go to the test's folder, never to the user's own.
    std::map<std::string, std::string> environment = env;
    // emplace leaves an existing key alone, so a caller that passes its own XDG_STATE_HOME in env
    // keeps it.
    environment.emplace("XDG_STATE_HOME", (folder.Path() / "state").string());
    ChildProcess process({args, environment, folder.Path(), folder.Path() / "command-stderr.txt", input});
    // An output that does not end in time counts as a program that did not end (-1); it is killed then.
    const bool ended = process.ReadToEnd(std::chrono::seconds(30));
    // Output can end before the process does, hence up to 10 s more for the exit; after a timeout
    // the status is discarded anyway, so nothing is waited for.
    const int status = process.Wait(std::chrono::seconds(ended ? 10 : 0));
    return {ended ? status : -1, process.Lines(), folder.Read("command-stderr.txt")};
}

nlohmann::json SettingsJson(const nlohmann::json& values) {
    nlohmann::json j = nlohmann::json::object();
    for (const StoredValue& v : SaveOrder()) {
        if (v.isText) {
            j[std::string(v.name)] = "";
        } else {
            j[std::string(v.name)] = 0;
        }
    }
    // Given values come last so that they replace the defaults; a key that SaveOrder() lacks is
    // added as it is.
    for (const auto& [key, value] : values.items())
        j[key] = value;
    return j;
}

// The caller's values win over the connection defaults: {"auto": 0} keeps the address but clears
// the flag. The default argument is a null json, which iterates as empty.
nlohmann::json AutoConnectSettings(int port, const std::string& rcon, const nlohmann::json& values) {
    nlohmann::json all{{"server", "127.0.0.1"}, {"port", std::to_string(port)}, {"rcon", rcon}, {"auto", 1}};
    for (const auto& [key, value] : values.items())
        all[key] = value;
    return SettingsJson(all);
}

std::vector<std::string> HeadlessCommand() {
#ifdef VELTRASK_TOOL_PATH
    return {VELTRASK_TOOL_PATH, "--headless"};
#else
    return {VELTRASK_HEADLESS_PATH};
#endif
}

HeadlessTool::HeadlessTool(const test::TempFolder& folder, const std::string& settingsFile,
                           const std::string& site, const std::string& deploymentExtra,
                           const std::vector<std::string>& args)
    : work_(folder.Path() / "work") {
    const std::filesystem::path& work = work_;
    std::filesystem::create_directories(work / "lang");
    // Overwriting lets a second tool start in the same folder; without it copy_file would throw on
    // the files already there.
    for (const char* name : {"EN.TXT", "FR.TXT"}) {
        std::filesystem::copy_file(std::filesystem::path(VELTRASK_SOURCE_DIR) / "lang" / name,
                                   work / "lang" / name, std::filesystem::copy_options::overwrite_existing);
    }
    const std::filesystem::path config = folder.Path() / "config";
    folder.Write("config/Veltrask/Fenmark.json", settingsFile);
    // The extra text follows the site line directly, so keys placed before any section header of
    // its own still belong to [service].
    folder.Write("config/Veltrask/deployment.ini", "[service]\nsite=" + site + "\n" + deploymentExtra);
    // As the README tells operators: the file may hold the FTP password, so only its owner reads it.
    std::filesystem::permissions(config / "Veltrask/deployment.ini",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::vector<std::string> command = HeadlessCommand();
    command.insert(command.end(), args.begin(), args.end());
    process_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        command,
        {{"XDG_CONFIG_HOME", config.string()}, {"XDG_STATE_HOME", (folder.Path() / "state").string()}},
        work,
        folder.Path() / "tool-stderr.txt"});
}

// Looks through the lines already collected first, so a line printed before the call counts too.
// The whole line must match, and an earlier identical line satisfies the wait at once.
bool HeadlessTool::WaitFor(const std::string& kind, const std::string& text,
                           std::chrono::milliseconds timeout) {
    const std::string wanted = kind + ": " + text;
    for (const std::string& line : process_->Lines()) {
        if (line == wanted) return true;
    }
    return process_->WaitForLine([&](const std::string& l) { return l == wanted; }, timeout).has_value();
}

std::vector<std::string> HeadlessTool::LinesOf(const std::string& kind) const {
    std::vector<std::string> out;
    const std::string prefix = kind + ": ";
    for (const std::string& line : process_->Lines()) {
        // Only a match at position 0 counts; for kind "a", the line "a: b: c" yields "b: c".
        if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
    }
    return out;
}

std::string HeadlessTool::Entry(std::size_t index) {
    // Read once per test process, from the source tree rather than the tool's working copy.
    static const LanguageTable table(
        ReadLanguageFile(std::filesystem::path(VELTRASK_SOURCE_DIR) / "lang/EN.TXT"));
    return Cp1252ToUtf8(table.Entry(index));
}

int HeadlessTool::Stop() {
    return process_->Stop(SIGTERM);
}

}  // namespace vk::itest
