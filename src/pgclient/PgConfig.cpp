/*
 * Turns the registry's settings into one engine choice: SQLite, PostgreSQL with a filled
 * ConnectionSpec, or off with a reason. ChooseEngine drives the rest: the url goes through
 * CheckUrl, which has libpq parse it and copies the options that are set into a spec; a password
 * file, if one is named, then goes through ReadPasswordFile and its line is moved into that spec.
 * A check that fails leaves its optional empty and puts the reason in fault, so the optional is
 * what callers test. The functions share no state.
 */
#include "pgclient/PgConfig.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vk::pg {

namespace {

constexpr std::string_view kSchemes[] = {"postgresql://", "postgres://"};
constexpr std::string_view kWhereThePasswordGoes =
    "give it in [registry] password_file or libpq's PGPASSFILE";

struct OptionsDeleter {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsDeleter>;

// libpq's reading of the URL, or nothing. Its error text is dropped: it may quote a piece of the URL.
Options Parse(const std::string& url) {
    // On a bad URL libpq returns null and may hand over an allocated message, which has to be
    // freed here with PQfreemem even though nobody reads it.
    char* error = nullptr;
    Options options(PQconninfoParse(url.c_str(), &error));
    if (error != nullptr) PQfreemem(error);
    return options;
}

Target TargetOf(const PQconninfoOption* options) {
    std::string host, hostaddr, user;
    Target target;
    // The array ends at an entry with a null keyword. It lists the options libpq knows, and those
    // the URL does not set have a null value, so they are skipped.
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        if (o->val == nullptr) continue;
        const std::string_view keyword = o->keyword;
        if (keyword == "host") host = o->val;
        if (keyword == "hostaddr") hostaddr = o->val;
        if (keyword == "port") target.port = o->val;
        if (keyword == "dbname") target.database = o->val;
        if (keyword == "user") user = o->val;
    }
    // A URL that gives only hostaddr is reported by that address. With both set, host wins.
    target.host = host.empty() ? hostaddr : host;
    // libpq connects to a database named like the user when no dbname is given, so the report
    // follows it.
    if (target.database.empty()) target.database = user;
    return target;
}

// "user:password@" in the authority part of the URL (the text up to the first "/" or "?" after the scheme).
bool AuthorityHasPassword(std::string_view rest) {
    // Without "/" or "?" the whole rest is the authority. In "bob:pw@db/x" the part before the
    // last "@" is "bob:pw" and its colon means a password; in "bob@db:5433/x" that part is "bob",
    // so the port's colon does not count.
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
    const auto at = authority.rfind('@');
    return at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos;
}

std::string Prefix(const Target& target) {
    return "PostgreSQL " + target.Describe() + ": ";
}

std::string OctalMode(mode_t mode) {
    // The mask leaves at most four octal digits, so the text and its terminator fit. A mode of
    // 0644 prints as "0644".
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

std::string Target::Describe() const {
    // An IPv6 address in brackets, as in the URL, so that its colons stay apart from the port's.
    const bool ipv6 = host.find(':') != std::string::npos && host.find(',') == std::string::npos;
    // A host "::1" with no port and the database "reg" gives "[::1]:5432/reg". A comma means a
    // list of hosts, which is printed as it stands, without brackets.
    return (host.empty() ? std::string("local socket")
            : ipv6       ? "[" + host + "]"
                         : host) +
           ":" + (port.empty() ? "5432" : port) + "/" +
           (database.empty() ? std::string("(the user's name)") : database);
}

UrlCheck CheckUrl(std::string_view url) {
    UrlCheck check;
    std::string_view rest;
    for (const std::string_view scheme : kSchemes)
        if (url.substr(0, scheme.size()) == scheme) rest = url.substr(scheme.size());
    if (rest.data() == nullptr) {
        check.fault = "the url is not of the form postgresql://USER@HOST:PORT/DBNAME";
        return check;
    }
    // Parsed before the password check so that the fault can name the database. If libpq cannot
    // read the URL, the prefix stays empty.
    const Options options = Parse(std::string(url));
    const std::string where = options ? Prefix(TargetOf(options.get())) : std::string();
    // Comes before the test for an unreadable URL, so a URL that has both problems is reported for
    // its password. An empty password, as in "bob:@db", is refused as well, since the colon alone
    // counts.
    if (AuthorityHasPassword(rest)) {
        check.fault = where + "the url carries a password (user:password@), which is refused; " +
                      std::string(kWhereThePasswordGoes);
        return check;
    }
    if (!options) {
        check.fault =
            "the url cannot be read as libpq's URI form (postgresql://USER@HOST:PORT/DBNAME?PARAM=VALUE)";
        return check;
    }
    ConnectionSpec spec;
    spec.target = TargetOf(options.get());
    for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
        if (o->val == nullptr) continue;
        // libpq marks the options that hold secrets ("password", "sslpassword") with "*".
        if (o->dispchar != nullptr && std::strchr(o->dispchar, '*') != nullptr) {
            // Only the option's keyword goes into the fault, not its value.
            check.fault = where + "the url carries a secret (" + o->keyword + "=), which is refused; " +
                          std::string(kWhereThePasswordGoes);
            return check;
        }
        spec.params.emplace_back(o->keyword, o->val);
    }
    check.spec = std::move(spec);
    return check;
}

PasswordRead ReadPasswordFile(const std::filesystem::path& path, uid_t owner) {
    PasswordRead read;
    const std::string name = "password file " + path.string() + ": ";
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the file type check
    // below then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        read.fault = name + "cannot be opened: " + std::strerror(errno);
        return read;
    }
    // Judged on the open file, so that what is checked is what is read.
    struct stat info {};
    std::string content;
    if (::fstat(fd, &info) != 0) {
        read.fault = name + "cannot be examined: " + std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        read.fault = name + "is not a regular file";
    } else if ((info.st_mode & 07777) != 0600 && (info.st_mode & 07777) != 0400) {
        read.fault = name + "mode " + OctalMode(info.st_mode) + ", it must be 0600 or 0400";
    } else if (info.st_uid != owner) {
        read.fault = name + "owned by uid " + std::to_string(info.st_uid) +
                     ", it must be owned by the tool's user (uid " + std::to_string(owner) + ")";
    } else {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                read.fault = name + "cannot be read: " + std::strerror(errno);
                break;
            }
            if (n == 0) break;
            content.append(buffer, static_cast<std::size_t>(n));
            // Tested after each append, so a file of exactly 65536 bytes passes and a longer one
            // stops the loop early instead of filling memory.
            if (content.size() > 65536) {
                read.fault = name + "is too long for a password";
                break;
            }
        }
    }
    ::close(fd);
    if (!read.fault.empty()) return read;
    std::string_view line = content;
    // One line end is taken off, either "\n" or "\r\n": "pw\r\n" gives "pw". A second one stays,
    // so "pw\n\n" is refused as more than one line, and a file holding just "\n" counts as empty.
    // Spaces are kept as part of the password.
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find_first_of("\r\n") != std::string_view::npos) {
        read.fault = name + "holds more than one line";
    } else if (line.empty()) {
        read.fault = name + "is empty";
    } else {
        read.password = std::string(line);
    }
    return read;
}

EngineChoice ChooseEngine(const EngineKeys& keys, uid_t toolUser) {
    EngineChoice choice;
    if (keys.url.empty()) {
        // The engine stays at its default, Sqlite; an empty file key passes through as an empty
        // path.
        choice.file = keys.file;
        if (!keys.passwordFile.empty())
            choice.notes.push_back("[registry] password_file serves only a [registry] url: ignored");
        return choice;
    }
    if (!keys.file.empty())
        choice.notes.push_back("[registry] url and file are both set: the url is used, the file is ignored");
    UrlCheck check = CheckUrl(keys.url);
    // A refused url does not fall back to the file key, even when both are set: the registry is
    // off.
    if (!check.spec) {
        choice.engine = EngineChoice::Engine::Off;
        choice.offReason = "[registry] url refused: " + check.fault;
        return choice;
    }
    if (!keys.passwordFile.empty()) {
        PasswordRead read = ReadPasswordFile(keys.passwordFile, toolUser);
        if (!read.password) {
            choice.engine = EngineChoice::Engine::Off;
            choice.offReason = Prefix(check.spec->target) + read.fault;
            return choice;
        }
        // Without a password file this optional stays empty, no password is passed to libpq, and
        // libpq looks in its own PGPASSFILE.
        check.spec->password = std::move(read.password);
    }
    choice.engine = EngineChoice::Engine::Postgres;
    choice.postgres = std::move(check.spec);
    return choice;
}

}  // namespace vk::pg
