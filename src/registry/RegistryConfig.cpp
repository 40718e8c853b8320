/*
 * Turns the [registry] section of deployment.ini and the command line's flag into one answer:
 * which registry to use, and with what settings. ReadRegistryConfig goes on past a bad value,
 * keeps a default and notes it in problems; a refused database is put in refused instead.
 * CommandRegistryOf takes a URL from the command line by itself and leaves the other cases to
 * ReadRegistryConfig, whose refusal it hands on as a fault.
 */
#include "registry/RegistryConfig.h"

#include <unistd.h>

#include <algorithm>

#include "core/Integer.h"
#include "localisation/Language.h"

namespace vk {

RegistryConfig ReadRegistryConfig(ProfileFile& deployment, const std::filesystem::path& stateFile,
                                  const std::filesystem::path& flagFile) {
    RegistryConfig c;
    const std::string enabled = deployment.ReadString("registry", "enabled", "1");
    if (enabled == "0") {
        c.enabled = false;
    } else if (enabled != "1") {
        c.problems.push_back("deployment.ini: [registry] enabled is neither 0 nor 1; 1 is used");
    }
    const std::string file = deployment.ReadString("registry", "file", "");
    // The flag wins over file=, and file= over the state folder's file. This is filled in even
    // when a url is chosen below, so postgres has to be looked at before file.
    c.file = !flagFile.empty() ? flagFile : !file.empty() ? std::filesystem::path(file) : stateFile;
    // A url puts the registry on PostgreSQL, unless the command line names a file for this run.
    const std::string url = deployment.ReadString("registry", "url", "");
    const std::string passwordFile = deployment.ReadString("registry", "password_file", "");
    if (!flagFile.empty()) {
        if (!url.empty())
            c.problems.push_back(
                "deployment.ini: [registry] url is not used: --registry names this run's file");
    } else {
        pg::EngineChoice choice = pg::ChooseEngine({url, file, passwordFile}, ::geteuid());
        for (const std::string& note : choice.notes)
            c.problems.push_back("deployment.ini: " + note);
        if (choice.engine == pg::EngineChoice::Engine::Postgres) c.postgres = std::move(choice.postgres);
        // A refusal leaves c.file set, so a caller must test refused first or it would go on with
        // that file unnoticed.
        if (choice.engine == pg::EngineChoice::Engine::Off) c.refused = choice.offReason;
    }
    // The command line's file turns the registry on, whatever the file says.
    if (!flagFile.empty()) c.enabled = true;
    const std::string keep = deployment.ReadString("registry", "keep_days", "");
    if (!keep.empty()) {
        // Four digits suffice for 3650, and a sign or a blank fails the digit test. So "12345"
        // stops here at its length, while "9999" is parsed and then fails the upper bound.
        const bool digits = keep.size() <= 4 && std::all_of(keep.begin(), keep.end(),
                                                            [](char ch) { return ch >= '0' && ch <= '9'; });
        const auto days = digits ? ParseInteger(keep) : std::nullopt;
        if (days && *days >= 0 && *days <= RegistryConfig::kMaxKeepDays) {
            c.keepDays = *days;
        } else {
            c.problems.push_back(
                "deployment.ini: [registry] keep_days is not 0 (for ever) or a number of days "
                "from 1 to 3650; " +
                std::to_string(RegistryConfig::kDefaultKeepDays) + " is used");
        }
    }
    // The label: one line of printable text, shown as the server of what this instance records.
    const std::string label = deployment.ReadString("registry", "server", "");
    if (!label.empty()) {
        const bool printable = label.size() <= RegistryConfig::kMaxLabel &&
                               std::none_of(label.begin(), label.end(), [](char ch) {
                                   // Without the cast, a byte from 0x80 up, as in UTF-8 letters,
                                   // is negative where char is signed and would count as a control
                                   // character.
                                   return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f;
                               });
        if (printable) {
            c.label = label;
        } else {
            c.problems.push_back("deployment.ini: [registry] server is longer than " +
                                 std::to_string(RegistryConfig::kMaxLabel) +
                                 " bytes or holds a control character; the game server's address is used");
        }
    }
    return c;
}

RegistryEndParse CommandRegistryOf(ProfileFile& deployment, const std::filesystem::path& stateFile,
                                   const std::string& flag) {
    RegistryEndParse parse;
    if (IsRegistryUrl(flag)) {
        pg::UrlCheck check = pg::CheckUrl(flag);
        if (!check.spec) {
            parse.fault = "--registry refused: " + check.fault;
            return parse;
        }
        const std::string passwordFile = deployment.ReadString("registry", "password_file", "");
        if (!passwordFile.empty()) {
            pg::PasswordRead read = pg::ReadPasswordFile(passwordFile, ::geteuid());
            if (!read.password) {
                parse.fault = "PostgreSQL " + check.spec->target.Describe() + ": " + read.fault;
                return parse;
            }
            check.spec->password = std::move(read.password);
        }
        parse.end = RegistryEnd{{}, std::move(check.spec)};
        return parse;
    }
    RegistryConfig config = ReadRegistryConfig(deployment, stateFile, flag);
    // A refused url ends the command with a fault instead of going on with config.file. enabled
    // and problems are not looked at, so a one-shot command also works on a registry that is
    // switched off.
    if (!config.refused.empty()) {
        parse.fault = config.refused;
    } else {
        parse.end = RegistryEnd{config.file, std::move(config.postgres)};
    }
    return parse;
}

}  // namespace vk
