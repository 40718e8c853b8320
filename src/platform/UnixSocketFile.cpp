/*
 * Makes a listening Unix socket at a path and removes its file again at the end. The constructor
 * resolves the group and checks the path's length before it changes anything, clears a dead socket
 * file, then binds, sets group and mode, notes the file's identity and listens. Descriptor and
 * file are owned separately: once the descriptor is handed on, the destructor still removes the
 * file.
 */
#include "platform/UnixSocketFile.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "core/Errors.h"

namespace vk {
namespace {

std::string Reason(int error) {
    return std::strerror(error);
}

gid_t GroupNamed(const std::string& name, const std::string& path) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    // The error is the return value, not errno; an unknown name can give 0 with found left null,
    // so both are tested.
    const int error = ::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (error != 0 || !found)
        throw Failure("the console's Unix socket " + path + ": [console] socket_group \"" + name +
                      "\" is not a group of this machine" + (error != 0 ? " (" + Reason(error) + ")" : ""));
    return found->gr_gid;
}

sockaddr_un AddressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // On Linux sun_path holds 108 bytes: a path of 107 fits with its closing zero, which the
    // zeroed struct supplies, and one of 108 is refused.
    if (path.size() >= sizeof address.sun_path)
        throw Failure("the console's Unix socket path is too long: " + path);
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

// A socket file already at path: one nobody listens on any more is removed; anything else stays.
void ClearStale(const std::string& path, const sockaddr_un& address) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link counts as no socket even when it points to
    // one.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return;
        throw Failure("the console's Unix socket " + path + ": " + Reason(errno));
    }
    if (!S_ISSOCK(st.st_mode))
        throw Failure("the console's Unix socket " + path +
                      " exists and is not a socket; it is left as it is");
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) throw Failure("the console's Unix socket " + path + ": " + Reason(errno));
    const int connected = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Saved at once, because close may change errno.
    const int error = errno;
    ::close(probe);
    if (connected == 0)
        throw Failure("the console's Unix socket " + path + " is in use by a program that listens on it");
    // Only a refusal counts as nobody listening; any other error, such as EACCES, leaves the file
    // in place.
    if (error != ECONNREFUSED)
        throw Failure("the console's Unix socket " + path + " cannot be checked: " + Reason(error));
    // Nobody answers: a run that died left it.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw Failure("the console's Unix socket " + path +
                      " left by an earlier run cannot be removed: " + Reason(errno));
}

}  // namespace

UnixSocketFile::UnixSocketFile(const std::string& path, const std::string& group, int backlog) : path_(path) {
    const std::optional<gid_t> gid =
        group.empty() ? std::nullopt : std::optional<gid_t>(GroupNamed(group, path));
    const sockaddr_un address = AddressOf(path);
    ClearStale(path, address);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) throw Failure("the console's Unix socket " + path + ": " + Reason(errno));
    // Undoes the work before throwing, because the destructor does not run when the constructor
    // throws. made is false for a failed bind: a file at the path is then not this object's to
    // remove.
    const auto fail = [this](const std::string& what, int error, bool made) {
        if (made) ::unlink(path_.c_str());
        ::close(fd_);
        fd_ = -1;
        throw Failure("the console's Unix socket " + path_ + ": " + what + ": " + Reason(error));
    };
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        fail("cannot make it", errno, false);
    // Until listen nobody can connect, so the mode and the group are in place before anyone can.
    if (gid && ::fchownat(AT_FDCWD, path.c_str(), static_cast<uid_t>(-1), *gid, AT_SYMLINK_NOFOLLOW) != 0)
        fail("cannot give it to the group " + group, errno, true);
    if (::fchmodat(AT_FDCWD, path.c_str(), 0660, AT_SYMLINK_NOFOLLOW) != 0)
        fail("cannot set its mode to 0660", errno, true);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) fail("cannot read it back", errno, true);
    // Device and inode together let the destructor tell this file from another that has since
    // taken the path.
    device_ = st.st_dev;
    inode_ = st.st_ino;
    if (::listen(fd_, backlog) != 0) fail("cannot listen", errno, true);
}

UnixSocketFile::~UnixSocketFile() {
    if (fd_ >= 0) ::close(fd_);
    struct stat st {};
    if (inode_ != 0 && ::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_)
        ::unlink(path_.c_str());
}

int UnixSocketFile::TakeDescriptor() {
    // With fd_ at -1 the destructor no longer closes the descriptor; a second call returns -1.
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

}  // namespace vk
