#include "console/AccountCommand.h"

#include <unistd.h>

#include <stdexcept>
#include <string_view>

#include "console/Passwords.h"
#include "core/SecretInput.h"

namespace vk {
namespace {

struct Command {
    std::string user;
    std::optional<Role> role;
    bool remove = false;
};

Command Parse(int argc, char** argv) {
    Command c;
    bool userSeen = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--console-user" || arg == "--role") {
            if (i + 1 >= argc) throw std::invalid_argument(std::string(arg) + " wants a value");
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
        } else {
            throw std::invalid_argument("unknown option " + std::string(arg) + " with --console-user");
        }
    }
    if (!userSeen) throw std::invalid_argument("--console-user wants a name");
    if (!IsValidAccountName(c.user))
        throw std::invalid_argument("an account name has 1 to 32 letters, digits, \".\", \"_\" or \"-\"");
    if (c.remove == c.role.has_value()) throw std::invalid_argument("give either --role or --remove");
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
        auto accounts = file.Read();
        if (command.remove) {
            if (!accounts.erase(command.user)) {
                std::fprintf(err, "error: no console account %s in %s\n", command.user.c_str(),
                             file.Path().c_str());
                return 1;
            }
            file.Write(accounts);
            std::fprintf(out, "console account %s removed; its sessions end at once\n", command.user.c_str());
            return 0;
        }
        std::optional<std::string> password;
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
        if (!password || password->size() < kMinPasswordLength) {
            std::fprintf(err, "error: a console password has at least %zu characters; nothing was changed\n",
                         kMinPasswordLength);
            return 1;
        }
        const auto hash = HashPassword(*password);
        if (!hash) {
            std::fprintf(err, "error: the password could not be hashed (out of memory?)\n");
            return 1;
        }
        const bool existed = accounts.count(command.user) > 0;
        accounts[command.user] = Account{*command.role, *hash};
        file.Write(accounts);
        std::fprintf(out, "console account %s %s as %s in %s\n", command.user.c_str(),
                     existed ? "changed" : "added", std::string(NameOf(*command.role)).c_str(),
                     file.Path().c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(err, "error: %s\n", e.what());
        return 1;
    }
}

}  // namespace vk
