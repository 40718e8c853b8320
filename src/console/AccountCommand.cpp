/*
 * Turns the command line into one change of the account file. Parse settles the whole command
 * first, so a wrong one ends with status 2 before the file is touched. Each change then runs as a
 * callback inside AccountFile::Update, which hands it freshly read accounts under the lock; the
 * callback leaves what it found in local variables, and the messages are printed from those once
 * the lock is released. Resets and changes of an existing account also raise its session epoch.
 */
#include "console/AccountCommand.h"

#include <unistd.h>

#include <stdexcept>
#include <string_view>

#include "console/Passwords.h"
#include "console/SecondFactor.h"
#include "core/SecretInput.h"

namespace vk {
namespace {

// Once Parse returns, exactly one of role, remove and resetSecondFactor is set; a set role stands
// for adding or changing the account.
struct Command {
    std::string user;
    std::optional<Role> role;
    bool remove = false;
    bool resetSecondFactor = false;
};

Command Parse(int argc, char** argv) {
    Command c;
    bool userSeen = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--console-user" || arg == "--role") {
            if (i + 1 >= argc) throw std::invalid_argument(std::string(arg) + " wants a value");
            // The next argument is taken as the value whatever it looks like, and advancing i
            // keeps it from being read as an option too.
            const std::string value = argv[++i];
            if (arg == "--role") {
                c.role = RoleNamed(value);
                if (!c.role)
                    throw std::invalid_argument("--role is viewer, moderator or admin, not \"" + value +
                                                "\"");
            } else {
                c.user = value;
                userSeen = true;
            }
        } else if (arg == "--remove") {
            c.remove = true;
        } else if (arg == "--reset-2fa") {
            c.resetSecondFactor = true;
        } else {
            throw std::invalid_argument("unknown option " + std::string(arg) + " with --console-user");
        }
    }
    // Tracked apart from the name itself, so an empty name given explicitly gets the message about
    // valid names instead of this one.
    if (!userSeen) throw std::invalid_argument("--console-user wants a name");
    if (!IsValidAccountName(c.user))
        throw std::invalid_argument("an account name has 1 to 32 letters, digits, \".\", \"_\" or \"-\"");
    // "--role admin --remove" adds up to 2 and a bare "--console-user NAME" to 0, and both are
    // refused; the same flag given twice still counts once.
    if (int(c.remove) + int(c.resetSecondFactor) + int(c.role.has_value()) != 1)
        throw std::invalid_argument("give one of --role, --remove and --reset-2fa");
    return c;
}

}  // namespace

int RunAccountCommand(int argc, char** argv, const AccountFile& file, std::FILE* in, std::FILE* out,
                      std::FILE* err) {
    Command command;
    try {
        command = Parse(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::fprintf(err, "error: %s (options: %s)\n", e.what(), kAccountCommandUsage);
        return 2;
    }
    try {
        const auto missing = [&] {
            std::fprintf(err, "error: no console account %s in %s\n", command.user.c_str(),
                         file.Path().c_str());
            return 1;
        };
        if (command.remove) {
            // erase gives 0 for an unknown name, so the callback returns false and Update leaves
            // the file unwritten.
            if (!file.Update([&](auto& accounts) { return accounts.erase(command.user) > 0; }))
                return missing();
            std::fprintf(out, "console account %s removed; its sessions end at once\n", command.user.c_str());
            return 0;
        }
        if (command.resetSecondFactor) {
            bool found = false;
            bool had = false;
            file.Update([&](auto& accounts) {
                const auto it = accounts.find(command.user);
                found = it != accounts.end();
                if (!found) return false;
                // Must be read before ClearSecondFactor, since the message below tells whether
                // there was a factor to reset. The epoch goes up either way.
                had = !it->second.totp.Empty();
                ClearSecondFactor(it->second);
                ++it->second.sessionEpoch;
                return true;
            });
            if (!found) return missing();
            std::fprintf(
                out, "console account %s: %s; its sessions end at once\n", command.user.c_str(),
                had ? "second factor reset, it enrols again at its next login" : "it had no second factor");
            return 0;
        }
        std::optional<std::string> password;
        // Only a terminal is asked twice, to catch a typing slip; piped input gives its one line.
        if (::isatty(fileno(in))) {
            password = ReadSecretLine(in, out, "Password for " + command.user + ": ");
            const auto again = ReadSecretLine(in, out, "The same password again: ");
            if (password && again != password) {
                std::fprintf(err, "error: the two passwords differ; nothing was changed\n");
                return 1;
            }
        } else {
            password = ReadInputLine(in);
        }
        // Also catches input that gave no password at all, which the comparison above lets
        // through.
        if (!password || password->size() < kMinPasswordLength) {
            std::fprintf(err, "error: a console password has at least %zu characters; nothing was changed\n",
                         kMinPasswordLength);
            return 1;
        }
        // Hashed before Update is called, so a failure here leaves the file as it was.
        const auto hash = HashPassword(*password);
        if (!hash) {
            std::fprintf(err, "error: the password could not be hashed (out of memory?)\n");
            return 1;
        }
        bool existed = false;
        file.Update([&](auto& accounts) {
            const auto it = accounts.find(command.user);
            existed = it != accounts.end();
            if (existed) {
                // A password set anew ends the sessions opened with the old one; the second factor stays.
                it->second.role = *command.role;
                it->second.hash = *hash;
                ++it->second.sessionEpoch;
            } else {
                // A new account starts with no second factor and epoch 0. The role is present here
                // because the remove and reset branches have already returned.
                accounts[command.user] = Account{*command.role, *hash};
            }
            return true;
        });
        std::fprintf(out, "console account %s %s as %s in %s%s\n", command.user.c_str(),
                     existed ? "changed" : "added", std::string(NameOf(*command.role)).c_str(),
                     file.Path().c_str(), existed ? "; its sessions end at once" : "");
        return 0;
    } catch (const std::exception& e) {
        // Failures to lock, read or write the account file arrive here as exceptions and become
        // status 1.
        std::fprintf(err, "error: %s\n", e.what());
        return 1;
    }
}

}  // namespace vk
