/*
 * Turns the instance options of the command line into a listing or a new instance and gives back
 * an exit status. RunInstanceCommand looks for one of the two command options, then has the whole
 * line parsed before either command starts. For a new instance the cheap checks come first, then
 * the password is read, a status port is picked and the folder is made last. Problems travel as
 * optional strings, empty meaning success; status 2 stands for bad input and 1 for what the
 * machine or the caller's rights do not allow.
 */
#include "instances/InstanceCommand.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "instances/InstanceFolders.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

// What the parser found: option values keyed by the option's full spelling, dashes included. Once
// error is set, the other fields may be half filled.
struct CommandLine {
    std::map<std::string, std::string> values;
    bool list = false;
    std::optional<std::string> error;
};

// Stops at the first error in the loop, then checks that the options fit together, which needs the
// whole line.
CommandLine ParseInstanceOptions(int argc, const char* const* argv) {
    static const std::set<std::string> kValued = {"--new-instance", "--server", "--port",
                                                  "--site",         "--user",   "--instances-root"};
    CommandLine c;
    for (int i = 1; i < argc && !c.error; ++i) {
        const std::string arg = argv[i];
        if (arg == "--list-instances") {
            c.list = true;
        } else if (kValued.count(arg) == 0) {
            c.error = "unknown option " + arg;
        } else if (i + 1 >= argc) {
            c.error = arg + " wants a value";
        } else if (c.values.count(arg) != 0) {
            c.error = arg + " given twice";
        } else {
            // Takes the next argument and steps over it: for "--port 27015" at i = 1, argv[2] is
            // stored and the loop goes on at 3.
            c.values[arg] = argv[++i];
        }
    }
    if (c.error) return c;
    const bool making = c.values.count("--new-instance") != 0;
    if (making && c.list) {
        c.error = "--new-instance and --list-instances go alone";
    } else if (c.list) {
        for (const auto& [option, value] : c.values) {
            // The map is sorted, and a later misfit overwrites an earlier one: with both --port
            // and --user given, the message names --user.
            if (option != "--instances-root") c.error = option + " goes with --new-instance";
        }
    } else if (!c.values.count("--server") || !c.values.count("--port")) {
        c.error = "--new-instance wants --server and --port";
    }
    return c;
}

std::optional<std::string> Value(const CommandLine& c, const std::string& option) {
    const auto it = c.values.find(option);
    if (it == c.values.end()) return std::nullopt;
    return it->second;
}

// The owner of a new instance's files: the units' user (or the one named) when root makes it; the caller
// otherwise, who can give files to nobody else.
std::optional<std::string> ResolveOwner(const std::optional<std::string>& named,
                                        std::optional<InstanceOwner>& owner, std::string& ownerName) {
    const std::string user = named.value_or(std::string(kInstanceUser));
    // The entry lives in storage that a later passwd call may overwrite, so its ids are used
    // before getpwuid is called below.
    const passwd* entry = ::getpwnam(user.c_str());
    if (::geteuid() == 0) {
        if (entry == nullptr) {
            return "there is no user " + user +
                   (named ? std::string()
                          : " (the package veltrask-headless makes it; or name one with --user)");
        }
        owner = InstanceOwner{entry->pw_uid, entry->pw_gid};
        ownerName = user;
        return std::nullopt;
    }
    // Naming a user without being root is accepted only when it is the caller's own account.
    if (named && (entry == nullptr || entry->pw_uid != ::geteuid()))
        return "only root can give an instance to " + user;
    const passwd* self = ::getpwuid(::geteuid());
    ownerName = self != nullptr ? self->pw_name : std::to_string(::geteuid());
    // An empty owner makes MakeInstance leave the files with the caller, who created them.
    owner.reset();
    return std::nullopt;
}

int ListCommand(const fs::path& root, std::ostream& out, std::ostream& err) {
    const std::vector<InstanceEntry> entries = ListInstances(root);
    if (entries.empty()) {
        // Goes to err so that out stays empty; having no instances still counts as success.
        err << "no instance in " << root.string() << "\n";
        return 0;
    }
    const std::string nameHead = "NAME", folderHead = "STATE FOLDER", statusHead = "STATUS ADDRESS";
    // Starting from the headings keeps the widths at least as large as every cell in the first two
    // columns, so the subtractions in row cannot wrap below zero. With the longest name at 7
    // characters, NAME is followed by 7 - 4 + 2 = 5 blanks.
    std::size_t nameWidth = nameHead.size(), folderWidth = folderHead.size();
    for (const InstanceEntry& e : entries) {
        nameWidth = std::max(nameWidth, e.name.size());
        folderWidth = std::max(folderWidth, e.stateFolder.string().size());
    }
    const auto row = [&](const std::string& a, const std::string& b, const std::string& c) {
        out << a << std::string(nameWidth - a.size() + 2, ' ') << b
            << std::string(folderWidth - b.size() + 2, ' ') << c << "\n";
    };
    row(nameHead, folderHead, statusHead);
    int unreadable = 0;
    for (const InstanceEntry& e : entries) {
        row(e.name, e.stateFolder.string(),
            !e.readable               ? "?"
            : e.statusAddress.empty() ? "-"
                                      : e.statusAddress);
        if (!e.readable) ++unreadable;
    }
    // The rows are already printed by now; the status still tells a script that the table has
    // gaps.
    if (unreadable > 0) {
        err << "error: " << unreadable << (unreadable == 1 ? " instance's" : " instances'")
            << " configuration could not be read (\"?\"): list them as root\n";
        return 1;
    }
    return 0;
}

int NewCommand(const CommandLine& c, const fs::path& root, const SecretReader& readPassword,
               std::ostream& out, std::ostream& err) {
    NewInstance instance;
    instance.name = *Value(c, "--new-instance");
    instance.server = *Value(c, "--server");
    instance.port = *Value(c, "--port");
    if (const auto site = Value(c, "--site")) instance.site = *site;
    if (const auto problem = CheckNewInstance(instance)) {
        err << "error: " << *problem << "\n";
        return 2;
    }
    std::optional<InstanceOwner> owner;
    std::string ownerName;
    if (const auto problem = ResolveOwner(Value(c, "--user"), owner, ownerName)) {
        err << "error: " << *problem << "\n";
        return 1;
    }
    // Read once and used twice: for the name here and for the ports already spoken for below.
    // MakeInstance still refuses a path that this listing leaves out, such as a plain file or a
    // link of that name.
    const std::vector<InstanceEntry> existing = ListInstances(root);
    if (std::any_of(existing.begin(), existing.end(),
                    [&](const InstanceEntry& e) { return e.name == instance.name; })) {
        err << "error: instance " << instance.name << " exists already: " << (root / instance.name).string()
            << " (remove that folder first, or choose another name)\n";
        return 1;
    }
    // Asked for after the checks above, so nobody types a password for an instance that they would
    // refuse.
    const std::optional<std::string> password =
        readPassword("RCON password of " + instance.server + ":" + instance.port + ": ");
    if (!password || password->empty()) {
        err << "error: no RCON password on standard input\n";
        return 2;
    }
    instance.rcon = *password;
    // MakeInstance checks this again, but there a refusal would come out as status 1.
    if (const auto problem = CheckPassword(instance.rcon)) {
        err << "error: " << *problem << "\n";
        return 2;
    }
    const auto port = PickStatusPort(existing, LoopbackPortFree);
    if (!port) {
        err << "error: no free status port on 127.0.0.1 from " << kFirstStatusPort << " to "
            << kFirstStatusPort + kStatusPortsTried - 1 << "\n";
        return 1;
    }
    instance.statusPort = *port;
    if (const auto problem = MakeInstance(root, instance, owner)) {
        err << "error: " << *problem << "\n";
        return 1;
    }
    const fs::path state = root / instance.name;
    const fs::path config = state / kInstanceConfigFolder;
    out << "instance " << instance.name << ": " << state.string() << " (settings in " << config.string()
        << ", owned by " << ownerName << ")\n";
    out << "status address: 127.0.0.1:" << instance.statusPort << "\n";
    if (instance.site == kDefaultSite) {
        out << "before each connection it asks " << instance.site
            << " whether the game server is online: systemctl enable --now veltrask-web, or set [service] "
               "site in "
            << (config / "deployment.ini").string() << "\n";
    }
    out << "start it: systemctl enable --now veltrask@" << instance.name << "\n";
    return 0;
}

}  // namespace

std::optional<int> RunInstanceCommand(int argc, const char* const* argv, const SecretReader& readPassword,
                                      std::ostream& out, std::ostream& err) {
    const bool asked = std::any_of(argv + 1, argv + argc, [](const char* arg) {
        return std::strcmp(arg, "--new-instance") == 0 || std::strcmp(arg, "--list-instances") == 0;
    });
    if (!asked) return std::nullopt;
    const CommandLine c = ParseInstanceOptions(argc, argv);
    if (c.error) {
        err << "error: " << *c.error << " (options: " << (c.list ? kListInstancesUsage : kNewInstanceUsage)
            << ")\n";
        return 2;
    }
    // Both commands share this root, so a listing finds instances made under another folder only
    // when it is given the same --instances-root.
    const fs::path root = Value(c, "--instances-root").value_or(std::string(kInstancesRoot));
    return c.list ? ListCommand(root, out, err) : NewCommand(c, root, readPassword, out, err);
}

}  // namespace vk
