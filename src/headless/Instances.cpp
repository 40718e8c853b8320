/*
 * Creates and lists the instances of the tool, each a folder under one root with its settings and
 * a deployment.ini inside. RunInstanceCommand parses the options and hands over to ListCommand or
 * NewCommand. NewCommand checks the options, settles the owner, reads the password, picks a status
 * port and only then lets MakeInstance touch the disk. ListInstances serves both commands: its
 * entries are printed by one, and tell the other which names and ports are taken. Functions that
 * return an optional string report a problem with it; an empty one means success.
 */
#include "headless/Instances.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <string>

#include "core/AtomicFile.h"
#include "core/Cp1252.h"
#include "localisation/IniProfileFile.h"
#include "settings/JsonFileStore.h"
#include "settings/SettingsStore.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

// Making and listing both build their paths from this name, so the listing finds the
// deployment.ini that MakeInstance wrote.
constexpr std::string_view kConfigFolder = "Veltrask";

bool AsciiLetterOrDigit(char c) {
    // Plain ranges accept ASCII only, whatever the locale, and give false for the bytes of a UTF-8
    // character.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool HasControlOrBlank(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // 0x20 is included, so a blank counts too. Bytes from 0x80 on pass, as they belong to
        // UTF-8 characters.
        return u <= 0x20 || u == 0x7f;
    });
}

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Differs from HasControlOrBlank in the blank alone: a password may hold one, an address
        // may not.
        return u < 0x20 || u == 0x7f;
    });
}

// The settings store holds Windows-1252 texts: a typed text must survive the way there and back.
bool FitsCodePage(std::string_view utf8) {
    // A character the code page lacks does not come back as it was, so the two texts differ.
    return Cp1252ToUtf8(Utf8ToCp1252(utf8)) == utf8;
}

std::string ErrnoText(const std::string& what, const fs::path& path) {
    // Reads errno, so it has to be called directly after the call that failed, before another one
    // can overwrite it.
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// The "[status] listen" of an instance's deployment.ini: the address, or empty; nothing when the file is
// there but cannot be read.
std::optional<std::string> StatusAddressOf(const fs::path& stateFolder) {
    const fs::path file = stateFolder / kConfigFolder / "deployment.ini";
    if (::access(file.c_str(), R_OK) != 0) {
        // No file means no status address, which is a normal state. Any other error, such as a
        // folder of another user that may not be entered, makes the instance unreadable.
        if (errno == ENOENT) return std::string();
        return std::nullopt;
    }
    try {
        IniProfileFile ini(file);
        return ini.ReadString("status", "listen", "");
    } catch (const std::exception&) {
        // A file that opens but cannot be taken in is reported like one without read permission,
        // so a single bad instance does not end the listing.
        return std::nullopt;
    }
}

std::string DeploymentText(const NewInstance& instance) {
    // StatusAddressOf reads the listen value back from this section and key; the two have to
    // change together.
    return "[service]\nsite=" + instance.site +
           "\n\n[status]\nlisten=127.0.0.1:" + std::to_string(instance.statusPort) + "\n";
}

// The options as typed, by name. Once error is set the values are no longer used; list is still
// read, to choose which usage text goes with the message.
struct CommandLine {
    std::map<std::string, std::string> values;
    bool list = false;
    std::optional<std::string> error;
};

CommandLine ParseInstanceOptions(int argc, const char* const* argv) {
    static const std::set<std::string> kValued = {"--new-instance", "--server", "--port",
                                                  "--site",         "--user",   "--instances-root"};
    CommandLine c;
    // Stops at the first error, so that is the one the user is told.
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
            // Takes the next argument as the value and steps over it, so it is not read as an
            // option itself.
            c.values[arg] = argv[++i];
        }
    }
    // The combinations are judged only when each option was well formed on its own.
    if (c.error) return c;
    const bool making = c.values.count("--new-instance") != 0;
    if (making && c.list) {
        c.error = "--new-instance and --list-instances go alone";
    } else if (c.list) {
        for (const auto& [option, value] : c.values) {
            // The root is the one option that both commands take.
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
    const passwd* entry = ::getpwnam(user.c_str());
    // Only root can hand files over, so only here is owner set. MakeInstance changes no ownership
    // when it is empty, and the files stay with the caller who creates them.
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
    // Naming oneself is allowed without being root, since it changes nothing. A name that does not
    // exist is refused in the same way.
    if (named && (entry == nullptr || entry->pw_uid != ::geteuid()))
        return "only root can give an instance to " + user;
    // getpwnam and getpwuid may return the same static record, so entry must not be used after
    // this call.
    const passwd* self = ::getpwuid(::geteuid());
    ownerName = self != nullptr ? self->pw_name : std::to_string(::geteuid());
    owner.reset();
    return std::nullopt;
}

int ListCommand(const fs::path& root, std::ostream& out, std::ostream& err) {
    const std::vector<InstanceEntry> entries = ListInstances(root);
    if (entries.empty()) {
        err << "no instance in " << root.string() << "\n";
        // An empty root is not a failure: the remark goes to the error stream and the status is 0.
        return 0;
    }
    const std::string nameHead = "NAME", folderHead = "STATE FOLDER", statusHead = "STATUS ADDRESS";
    // The headings count as well, so a column is never narrower than its title and the unsigned
    // subtraction in row cannot wrap.
    std::size_t nameWidth = nameHead.size(), folderWidth = folderHead.size();
    for (const InstanceEntry& e : entries) {
        nameWidth = std::max(nameWidth, e.name.size());
        folderWidth = std::max(folderWidth, e.stateFolder.string().size());
    }
    const auto row = [&](const std::string& a, const std::string& b, const std::string& c) {
        // Pads to the widest entry plus two. With a name column 8 wide, "eu1" is followed by 8 - 3
        // + 2 = 7 blanks.
        out << a << std::string(nameWidth - a.size() + 2, ' ') << b
            << std::string(folderWidth - b.size() + 2, ' ') << c << "\n";
    };
    row(nameHead, folderHead, statusHead);
    int unreadable = 0;
    for (const InstanceEntry& e : entries) {
        // "?" means the configuration could not be read, "-" that it was read or is absent and
        // names no address.
        row(e.name, e.stateFolder.string(),
            !e.readable               ? "?"
            : e.statusAddress.empty() ? "-"
                                      : e.statusAddress);
        if (!e.readable) ++unreadable;
    }
    if (unreadable > 0) {
        err << "error: " << unreadable << (unreadable == 1 ? " instance's" : " instances'")
            << " configuration could not be read (\"?\"): list them as root\n";
        // Rows already printed stay valid; the status only says that the table has gaps.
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
    // Without --site the value NewInstance starts with stays.
    if (const auto site = Value(c, "--site")) instance.site = *site;
    if (const auto problem = CheckNewInstance(instance)) {
        err << "error: " << *problem << "\n";
        // Status 2 stands for option values or a password that cannot be used; status 1 for what
        // fails on this machine: owner, name already taken, port, writing.
        return 2;
    }
    std::optional<InstanceOwner> owner;
    std::string ownerName;
    if (const auto problem = ResolveOwner(Value(c, "--user"), owner, ownerName)) {
        err << "error: " << *problem << "\n";
        return 1;
    }
    // Looked up before the password is asked for, so nobody types one for a name already taken.
    // This is the early answer only; the mkdir in MakeInstance decides. The same list gives the
    // ports to avoid.
    const std::vector<InstanceEntry> existing = ListInstances(root);
    if (std::any_of(existing.begin(), existing.end(),
                    [&](const InstanceEntry& e) { return e.name == instance.name; })) {
        err << "error: instance " << instance.name << " exists already: " << (root / instance.name).string()
            << " (remove that folder first, or choose another name)\n";
        return 1;
    }
    const std::optional<std::string> password =
        readPassword("RCON password of " + instance.server + ":" + instance.port + ": ");
    // No line at all and an empty line are treated alike.
    if (!password || password->empty()) {
        err << "error: no RCON password on standard input\n";
        return 2;
    }
    instance.rcon = *password;
    if (const auto problem = CheckPassword(instance.rcon)) {
        err << "error: " << *problem << "\n";
        return 2;
    }
    const auto port = PickStatusPort(existing, LoopbackPortFree);
    if (!port) {
        // The range is inclusive, hence the - 1: the first port is itself one of those tried.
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
    const fs::path config = state / kConfigFolder;
    out << "instance " << instance.name << ": " << state.string() << " (settings in " << config.string()
        << ", owned by " << ownerName << ")\n";
    out << "status address: 127.0.0.1:" << instance.statusPort << "\n";
    // The hint is for the default site only, whose service has to be running on this machine;
    // whoever named another site has made that choice.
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

// Returns the complaint, or nothing for a good name. The name becomes a folder under the root and
// part of a service name. Without a slash, and with a letter or digit in front, it can be neither
// "." nor ".." and stays one level below the root: "eu-1.test" passes, "-eu" and "a/b" do not.
std::optional<std::string> CheckInstanceName(std::string_view name) {
    const std::string quoted = "\"" + std::string(name) + "\"";
    // Must come before front(), which is undefined for an empty text.
    if (name.empty() || name.size() > 64) return "an instance name has 1 to 64 characters: " + quoted;
    if (!AsciiLetterOrDigit(name.front()))
        return "an instance name starts with a letter or a digit: " + quoted;
    for (const char c : name) {
        if (!AsciiLetterOrDigit(c) && c != '-' && c != '_' && c != '.')
            return "an instance name holds only letters, digits, \"-\", \"_\" and \".\": " + quoted;
    }
    return std::nullopt;
}

std::vector<InstanceEntry> ListInstances(const fs::path& root) {
    std::vector<InstanceEntry> entries;
    std::error_code ec;
    // With the error code nothing is thrown here: a root that is missing or cannot be read gives
    // an empty list, and an error on the way ends the walk with what was found.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // is_directory follows links, so links are ruled out separately. CheckInstanceName returns
        // a text for a bad name, which makes the condition true and skips the folder.
        if (!it->is_directory(ec) || it->is_symlink(ec) || CheckInstanceName(name)) continue;
        InstanceEntry entry{name, it->path(), "", true};
        if (const auto address = StatusAddressOf(it->path())) {
            entry.statusAddress = *address;
        } else {
            // The instance stays in the list, so its name still counts as taken.
            entry.readable = false;
        }
        entries.push_back(std::move(entry));
    }
    // A directory is walked in no particular order.
    std::sort(entries.begin(), entries.end(),
              [](const InstanceEntry& a, const InstanceEntry& b) { return a.name < b.name; });
    return entries;
}

std::optional<std::uint16_t> PortOfAddress(std::string_view address) {
    // The last colon counts, so "[::1]:8080" gives 8080.
    const std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view digits = address.substr(colon + 1);
    // Five digits give at most 99999, so the sum cannot overflow before the range is tested below.
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Tries the ports upwards from kFirstStatusPort and returns the first that no listed instance
// names and that isFree accepts.
std::optional<std::uint16_t> PickStatusPort(const std::vector<InstanceEntry>& existing,
                                            const std::function<bool(std::uint16_t)>& isFree) {
    std::set<std::uint16_t> named;
    for (const InstanceEntry& e : existing) {
        // An instance that is not running holds no socket, so its port would look free; only its
        // deployment.ini shows that it is taken.
        if (const auto port = PortOfAddress(e.statusAddress)) named.insert(*port);
    }
    for (int i = 0; i < kStatusPortsTried; ++i) {
        const auto port = static_cast<std::uint16_t>(kFirstStatusPort + i);
        if (named.count(port) == 0 && isFree(port)) return port;
    }
    return std::nullopt;
}

bool LoopbackPortFree(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Without a socket nothing can be learnt, and the port counts as taken.
    if (fd < 0) return false;
    // As the status endpoint will listen: a connection of an earlier run waiting in TIME_WAIT does not
    // keep the port.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding alone tells whether the port can be had; nothing listens on it. The socket is closed
    // again at once, so the answer is true for this moment and reserves nothing.
    const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

// NewCommand calls this before it asks for the password, and MakeInstance calls it again, so the
// folder is never made from unchecked values whoever the caller is.
std::optional<std::string> CheckNewInstance(const NewInstance& instance) {
    if (const auto problem = CheckInstanceName(instance.name)) return problem;
    if (instance.server.empty() || HasControlOrBlank(instance.server) || !FitsCodePage(instance.server))
        return "--server wants the game server's address (a host name or an IP address): \"" +
               instance.server + "\"";
    const auto port = PortOfAddress(":" + instance.port);
    if (!port || instance.port.size() > 5)
        return "--port wants the game server's RCON port (1 to 65535): \"" + instance.port + "\"";
    const std::string_view site = instance.site;
    // The site is written as one line of deployment.ini; a line break in it would begin another
    // line there.
    if ((!site.starts_with("http://") && !site.starts_with("https://")) || HasControlOrBlank(site) ||
        !FitsCodePage(site))
        return "--site wants the web service's address (http://HOST:PORT or https://...): \"" +
               instance.site + "\"";
    return std::nullopt;
}

std::optional<std::string> CheckPassword(std::string_view rcon) {
    if (rcon.empty()) return "the RCON password is empty";
    // "two words" is accepted, a tab is not.
    if (HasControl(rcon) || !FitsCodePage(rcon))
        return "the RCON password holds a control character or a character that Windows-1252 cannot hold";
    return std::nullopt;
}

std::optional<std::string> MakeInstance(const fs::path& root, const NewInstance& instance,
                                        const std::optional<InstanceOwner>& owner) {
    if (const auto problem = CheckNewInstance(instance)) return problem;
    if (const auto problem = CheckPassword(instance.rcon)) return problem;
    std::error_code ec;
    // The mode is set only on a root made here; one that exists keeps its own.
    if (!fs::is_directory(root)) {
        fs::create_directories(root, ec);
        if (ec) return "cannot make " + root.string() + ": " + ec.message();
        ::chmod(root.c_str(), 0755);
    }
    // A folder made here, by the caller: nobody else can have put anything into it (a link, a file) before
    // it is given to its owner, last.
    const fs::path state = root / instance.name;
    // Making the folder is also the test for its existence, with no gap between the two: anything
    // of that name, a file or a link included, gives EEXIST. These returns do not go through fail,
    // which would delete a folder this call did not make.
    if (::mkdir(state.c_str(), 0700) != 0) {
        if (errno == EEXIST)
            return "instance " + instance.name + " exists already: " + state.string() +
                   " (remove that folder first, or choose another name)";
        return ErrnoText("cannot make", state);
    }
    // Undoes a half-made instance, so the same name can be tried again. To be used only once the
    // mkdir above has succeeded. The text is built before the removal starts, so errno is still
    // that of the failed step, and an error of the removal itself is dropped in favour of the
    // first one.
    const auto fail = [&state](const std::string& text) -> std::optional<std::string> {
        std::error_code ignored;
        fs::remove_all(state, ignored);
        return text;
    };
    const fs::path config = state / kConfigFolder;
    // The umask can take bits away from the mode given to mkdir; chmod sets exactly 0700.
    if (::chmod(state.c_str(), 0700) != 0) return fail(ErrnoText("cannot set the mode of", state));
    if (::mkdir(config.c_str(), 0700) != 0 || ::chmod(config.c_str(), 0700) != 0)
        return fail(ErrnoText("cannot make", config));

    Settings settings;
    // The store holds Windows-1252. CheckNewInstance and CheckPassword have made sure that nothing
    // is lost in the conversion.
    settings.server = Utf8ToCp1252(instance.server);
    settings.port = instance.port;
    settings.rcon = Utf8ToCp1252(instance.rcon);
    settings.auto_ = true;  // a service connects at start-up
    const fs::path storeFile = config / "Fenmark.json";
    try {
        JsonFileStore store(storeFile);
        // A failure can come back as a value or as an exception; both remove the folder.
        if (const auto failure = SaveSettings(settings, store))
            return fail("cannot write " + storeFile.string() + ": " + failure->message);
    } catch (const std::exception& e) {
        return fail("cannot write " + storeFile.string() + ": " + e.what());
    }
    const fs::path deploymentFile = config / "deployment.ini";
    if (!WriteFileAtomically(deploymentFile, DeploymentText(instance), 0600))
        return fail(ErrnoText("cannot write", deploymentFile));

    if (owner) {
        // From the inside out, with the instance's folder last: as long as root owns it with mode
        // 0700, the new owner cannot reach what is still being handed over. lchown changes a link
        // itself and not what it points to.
        for (const fs::path& path : {storeFile, deploymentFile, config, state}) {
            if (::lchown(path.c_str(), owner->uid, owner->gid) != 0)
                return fail(ErrnoText("cannot give", path) + " to its owner");
        }
    }
    return std::nullopt;
}

// Nothing means that neither command was asked for and the program goes on; a number is the exit
// status. argc has to be at least 1, as the search starts behind the program's name.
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
    const fs::path root = Value(c, "--instances-root").value_or(std::string(kInstancesRoot));
    return c.list ? ListCommand(root, out, err) : NewCommand(c, root, readPassword, out, err);
}

std::optional<std::string> ReadSecretLine(const std::string& prompt) {
    termios saved{};
    // The terminal is changed only if its settings could be saved, since they have to be put back
    // afterwards. Input from a pipe or a file is read without a prompt.
    const bool terminal = ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        // The prompt goes to the error stream, so it does not mix with results on standard output.
        std::cerr << prompt << std::flush;
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    // The result is kept until the settings are restored, so echo comes back even when the input
    // ends without a line. A last line without a line break still counts as read.
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The Enter key was not echoed either, so the cursor still stands behind the prompt.
        std::cerr << "\n";
    }
    if (!read) return std::nullopt;
    // Input with CR LF line ends leaves the CR on the line, and CheckPassword would refuse it as a
    // control character.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace vk
