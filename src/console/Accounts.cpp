/*
 * Reads and writes the account file as JSON and guards its changes with a lock. Read is lenient
 * with single entries but throws when the file as a whole makes no sense, so that a damaged file
 * is not mistaken for an empty one. Write puts out the complete set of accounts each time. Update
 * joins the two under a LockHold and is the call for changing accounts; Write alone takes no lock,
 * so a caller using it directly can overwrite a change made since its own read.
 */
#include "console/Accounts.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/AtomicFile.h"

namespace vk {

std::string_view NameOf(Role role) {
    switch (role) {
        case Role::Viewer:
            return "viewer";
        case Role::Moderator:
            return "moderator";
        case Role::Admin:
            return "admin";
    }
    // Reached only by a value outside the enum, which is then named as the lowest role.
    return "viewer";
}

// Goes through NameOf, so both directions share one list of names. The match is exact: "Admin"
// gives none.
std::optional<Role> RoleNamed(std::string_view name) {
    for (Role r : {Role::Viewer, Role::Moderator, Role::Admin})
        if (NameOf(r) == name) return r;
    return std::nullopt;
}

namespace {

// The second factor as the file keeps it; entries of the wrong type are left out.
SecondFactorState SecondFactorOf(const nlohmann::json& j) {
    SecondFactorState f;
    if (!j.is_object()) return f;
    const auto text = [&](const char* key) {
        return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
    };
    f.secret = text("secret");
    f.pendingSecret = text("pending");
    // A factor counts as on only with a secret to check codes against: "on": true without one is
    // read as off.
    f.on = j.contains("on") && j["on"].is_boolean() && j["on"].get<bool>() && !f.secret.empty();
    if (j.contains("last_step") && j["last_step"].is_number_integer())
        f.lastStep = j["last_step"].get<std::int64_t>();
    if (j.contains("recovery") && j["recovery"].is_array())
        for (const auto& h : j["recovery"])
            if (h.is_string()) f.recoveryHashes.push_back(h.get<std::string>());
    return f;
}

nlohmann::ordered_json JsonOf(const SecondFactorState& f) {
    nlohmann::ordered_json j = {{"on", f.on}};
    if (!f.secret.empty()) j["secret"] = f.secret;
    if (!f.pendingSecret.empty()) j["pending"] = f.pendingSecret;
    j["last_step"] = f.lastStep;
    j["recovery"] = f.recoveryHashes;
    return j;
}

// Closes the lock file, and with it the lock, when it goes out of scope.
class LockHold {
  public:
    explicit LockHold(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ < 0) throw std::runtime_error("cannot open " + path.string() + ": " + std::strerror(errno));
        int rc = 0;
        // flock waits until the present holder lets go; a signal can break the wait with EINTR,
        // and then it is simply tried again.
        while ((rc = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            // errno is saved because close may overwrite it. The close is needed here since a
            // constructor that throws never gets its destructor run.
            const int e = errno;
            ::close(fd_);
            throw std::runtime_error("cannot lock " + path.string() + ": " + std::strerror(e));
        }
    }
    ~LockHold() { ::close(fd_); }
    // A copy would close the same descriptor twice and drop the lock early.
    LockHold(const LockHold&) = delete;
    LockHold& operator=(const LockHold&) = delete;

  private:
    int fd_;
};

// Sets the mode only on a folder it created itself; an existing one keeps its own. Errors are not
// reported here, as opening the lock file or writing the accounts then fails in turn.
void MakeFolder(const std::filesystem::path& file) {
    const auto folder = file.parent_path();
    if (folder.empty()) return;
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        if (!ec) ::chmod(folder.c_str(), 0700);
    }
}

}  // namespace

bool IsValidAccountName(std::string_view name) {
    if (name.empty() || name.size() > 32) return false;
    // The bytes of a non-ASCII letter fall in none of these ranges, so a name such as "é" is
    // refused.
    for (unsigned char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::map<std::string, Account> AccountFile::Read() const {
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        std::error_code ec;
        // A missing file means no accounts yet, while one that exists but cannot be opened throws,
        // which keeps Update from writing a nearly empty set over it.
        if (!std::filesystem::exists(path_, ec)) return {};
        throw std::runtime_error("cannot read " + path_.string() + ": " + std::strerror(errno));
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With exceptions turned off, broken JSON comes back as a discarded value and gets the same
    // error as JSON of the wrong shape.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("users") || !j["users"].is_object())
        throw std::runtime_error(path_.string() + " is not an account file (an object with \"users\")");
    std::map<std::string, Account> accounts;
    for (const auto& [name, entry] : j["users"].items()) {
        // An entry skipped here is absent from the map, so the next Update that writes leaves it
        // out of the file.
        if (!IsValidAccountName(name) || !entry.is_object()) continue;
        const auto role = entry.contains("role") && entry["role"].is_string()
                              ? RoleNamed(entry["role"].get<std::string>())
                              : std::nullopt;
        if (!role || !entry.contains("hash") || !entry["hash"].is_string()) continue;
        Account account{*role, entry["hash"].get<std::string>()};
        if (entry.contains("totp")) account.totp = SecondFactorOf(entry["totp"]);
        // A negative or fractional epoch is ignored and the account keeps 0.
        if (entry.contains("session_epoch") && entry["session_epoch"].is_number_unsigned())
            account.sessionEpoch = entry["session_epoch"].get<std::uint64_t>();
        accounts[name] = std::move(account);
    }
    return accounts;
}

// error is assigned only on failure, so the caller passes in an empty string to tell the two cases
// apart.
std::map<std::string, Account> AccountFile::ReadOrEmpty(std::string* error) const {
    try {
        return Read();
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return {};
    }
}

void AccountFile::Write(const std::map<std::string, Account>& accounts) const {
    nlohmann::ordered_json users = nlohmann::ordered_json::object();
    for (const auto& [name, account] : accounts) {
        nlohmann::ordered_json entry = {{"role", std::string(NameOf(account.role))}, {"hash", account.hash}};
        if (!account.totp.Empty()) entry["totp"] = JsonOf(account.totp);
        if (account.sessionEpoch > 0) entry["session_epoch"] = account.sessionEpoch;
        users[name] = std::move(entry);
    }
    const nlohmann::ordered_json j = {{"users", users}};
    MakeFolder(path_);
    if (!WriteFileAtomically(path_, j.dump(2) + "\n", 0600))
        throw std::runtime_error("cannot write " + path_.string() + ": " + std::strerror(errno));
}

// The lock needs a file of its own: Write replaces the account file, and a lock held on the
// replaced one would not stop a process opening the new one.
std::filesystem::path AccountFile::LockPath() const {
    return std::filesystem::path(path_.string() + ".lock");
}

bool AccountFile::Update(const std::function<bool(std::map<std::string, Account>&)>& change) const {
    MakeFolder(path_);
    // Taken before Read, or two processes could start from the same accounts and the later write
    // would undo the earlier. The folder is made first because open creates the lock file but not
    // its folder. If change throws, the lock is released and nothing is written.
    const LockHold hold(LockPath());
    auto accounts = Read();
    if (!change(accounts)) return false;
    Write(accounts);
    return true;
}

std::filesystem::path DefaultAccountFilePath() {
    return ConfigDirectory() / "console-users.json";
}

}  // namespace vk
