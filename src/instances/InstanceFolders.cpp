/*
 * Checks, creates and lists instance folders, each a state folder under a root with a
 * configuration folder inside for the settings store and deployment.ini. MakeInstance runs its
 * checks before touching the disk, fills a private folder and hands it to its owner at the end; a
 * failure after the folder is made removes it again. ListInstances reads back the status address
 * written there, and PickStatusPort uses those addresses to keep a new port apart from the named
 * ones. The Check functions and MakeInstance return a problem as text, an empty optional meaning
 * success.
 */
#include "instances/InstanceFolders.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

bool AsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Bytes go through unsigned char first: where char is signed, the byte 0xC3 of a UTF-8 letter
// would be -61 and pass for a control character, while as 195 it is let through.
bool HasControlOrBlank(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f;
    });
}

// Unlike the check above it lets a space (0x20) pass, since a password may contain one.
bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

// The settings store holds Windows-1252 texts: a typed text must survive the way there and back.
bool FitsCodePage(std::string_view utf8) {
    return Cp1252ToUtf8(Utf8ToCp1252(utf8)) == utf8;
}

// Reads errno, so it must be called straight after the call that failed.
std::string ErrnoText(const std::string& what, const fs::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// The "[status] listen" of an instance's deployment.ini: the address, or empty; nothing when the file is
// there but cannot be read.
std::optional<std::string> StatusAddressOf(const fs::path& stateFolder) {
    const fs::path file = stateFolder / kInstanceConfigFolder / "deployment.ini";
    if (::access(file.c_str(), R_OK) != 0) {
        if (errno == ENOENT) return std::string();
        return std::nullopt;
    }
    try {
        IniProfileFile ini(file);
        return ini.ReadString("status", "listen", "");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The site goes in unescaped. CheckNewInstance refuses control characters in it, so it cannot
// break the line and add entries of its own.
std::string DeploymentText(const NewInstance& instance) {
    return "[service]\nsite=" + instance.site +
           "\n\n[status]\nlisten=127.0.0.1:" + std::to_string(instance.statusPort) + "\n";
}

}  // namespace

// With a letter or digit in front and no slash allowed, a name cannot be ".." or lead out of the
// root when it is joined to it. "eu-1.test" passes, ".old" does not.
std::optional<std::string> CheckInstanceName(std::string_view name) {
    const std::string quoted = "\"" + std::string(name) + "\"";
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
    // The error_code forms do not throw: a root that is missing or cannot be opened gives an empty
    // list.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // is_directory follows links, hence the separate test that keeps linked folders out.
        // Folders whose names could not be an instance's are skipped as well.
        if (!it->is_directory(ec) || it->is_symlink(ec) || CheckInstanceName(name)) continue;
        InstanceEntry entry{name, it->path(), "", true};
        if (const auto address = StatusAddressOf(it->path())) {
            entry.statusAddress = *address;
        } else {
            entry.readable = false;
        }
        entries.push_back(std::move(entry));
    }
    // Directory order is unspecified. The comparison is by bytes, so "Zeta" comes before "alpha".
    std::sort(entries.begin(), entries.end(),
              [](const InstanceEntry& a, const InstanceEntry& b) { return a.name < b.name; });
    return entries;
}

std::optional<std::uint16_t> PortOfAddress(std::string_view address) {
    // The last colon, so that a bracketed IPv6 address works: "[::1]:8150" leaves "8150".
    const std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view digits = address.substr(colon + 1);
    // At most five digits keep the value at 99999 or below, far from overflowing; the range test
    // after the loop then turns away 0 and, say, 70000.
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> PickStatusPort(const std::vector<InstanceEntry>& existing,
                                            const std::function<bool(std::uint16_t)>& isFree) {
    std::set<std::uint16_t> named;
    for (const InstanceEntry& e : existing) {
        if (const auto port = PortOfAddress(e.statusAddress)) named.insert(*port);
    }
    for (int i = 0; i < kStatusPortsTried; ++i) {
        const auto port = static_cast<std::uint16_t>(kFirstStatusPort + i);
        // A port named by an instance is passed over even when nothing is bound to it, because
        // that instance may just be stopped.
        if (named.count(port) == 0 && isFree(port)) return port;
    }
    return std::nullopt;
}

bool LoopbackPortFree(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // As the status endpoint will listen: a connection of an earlier run waiting in TIME_WAIT does not
    // keep the port.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // bind alone tells whether the port can be had; the socket is closed at once, so the answer
    // holds for this moment and reserves nothing.
    const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

std::optional<std::string> CheckNewInstance(const NewInstance& instance) {
    if (const auto problem = CheckInstanceName(instance.name)) return problem;
    if (instance.server.empty() || HasControlOrBlank(instance.server) || !FitsCodePage(instance.server))
        return "--server wants the game server's address (a host name or an IP address): \"" +
               instance.server + "\"";
    const auto port = PortOfAddress(":" + instance.port);
    if (!port || instance.port.size() > 5)
        return "--port wants the game server's RCON port (1 to 65535): \"" + instance.port + "\"";
    const std::string_view site = instance.site;
    if ((!site.starts_with("http://") && !site.starts_with("https://")) || HasControlOrBlank(site) ||
        !FitsCodePage(site))
        return "--site wants the web service's address (http://HOST:PORT or https://...): \"" +
               instance.site + "\"";
    return std::nullopt;
}

std::optional<std::string> CheckPassword(std::string_view rcon) {
    if (rcon.empty()) return "the RCON password is empty";
    if (HasControl(rcon) || !FitsCodePage(rcon))
        return "the RCON password holds a control character or a character that Windows-1252 cannot hold";
    return std::nullopt;
}

std::optional<std::string> MakeInstance(const fs::path& root, const NewInstance& instance,
                                        const std::optional<InstanceOwner>& owner) {
    if (const auto problem = CheckNewInstance(instance)) return problem;
    if (const auto problem = CheckPassword(instance.rcon)) return problem;
    std::error_code ec;
    if (!fs::is_directory(root)) {
        fs::create_directories(root, ec);
        if (ec) return "cannot make " + root.string() + ": " + ec.message();
        ::chmod(root.c_str(), 0755);
    }
    // A folder made here, by the caller: nobody else can have put anything into it (a link, a file) before
    // it is given to its owner, last.
    const fs::path state = root / instance.name;
    // mkdir fails when anything already has this name, even a dangling link, so from here on the
    // folder is known to be new.
    if (::mkdir(state.c_str(), 0700) != 0) {
        if (errno == EEXIST)
            return "instance " + instance.name + " exists already: " + state.string() +
                   " (remove that folder first, or choose another name)";
        return ErrnoText("cannot make", state);
    }
    // For use only after the mkdir above succeeded: it deletes the whole state folder, which must
    // be the one made by this call. The message is built as the argument, before remove_all can
    // change errno.
    const auto fail = [&state](const std::string& text) -> std::optional<std::string> {
        std::error_code ignored;
        fs::remove_all(state, ignored);
        return text;
    };
    const fs::path config = state / kInstanceConfigFolder;
    // The umask can strip bits from the mode given to mkdir; chmod sets it exactly.
    if (::chmod(state.c_str(), 0700) != 0) return fail(ErrnoText("cannot set the mode of", state));
    if (::mkdir(config.c_str(), 0700) != 0 || ::chmod(config.c_str(), 0700) != 0)
        return fail(ErrnoText("cannot make", config));

    Settings settings;
    settings.server = Utf8ToCp1252(instance.server);
    settings.port = instance.port;
    settings.rcon = Utf8ToCp1252(instance.rcon);
    settings.auto_ = true;  // a service connects at start-up
    const fs::path storeFile = config / "Fenmark.json";
    try {
        JsonFileStore store(storeFile);
        if (const auto failure = SaveSettings(settings, store))
            return fail("cannot write " + storeFile.string() + ": " + failure->message);
    } catch (const std::exception& e) {
        return fail("cannot write " + storeFile.string() + ": " + e.what());
    }
    const fs::path deploymentFile = config / "deployment.ini";
    if (!WriteFileAtomically(deploymentFile, DeploymentText(instance), 0600))
        return fail(ErrnoText("cannot write", deploymentFile));

    if (owner) {
        // Contents first, the state folder last: while that folder is still the caller's with mode
        // 0700, an ordinary new owner cannot reach the files being handed over. lchown would
        // change a link itself and not its target.
        for (const fs::path& path : {storeFile, deploymentFile, config, state}) {
            if (::lchown(path.c_str(), owner->uid, owner->gid) != 0)
                return fail(ErrnoText("cannot give", path) + " to its owner");
        }
    }
    return std::nullopt;
}

}  // namespace vk
