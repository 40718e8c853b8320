// The console's Unix socket file, for a reverse proxy on the same machine: made with mode 0660 and the
// group named, so that only the proxy's group may connect. A socket file left by a run that died is
// replaced; a live one, or a path that is not a socket, is left exactly as it is and reported.
#pragma once

#include <sys/types.h>

#include <string>

namespace vk {

class UnixSocketFile {
  public:
    // Binds and listens at path; group empty: the program's own group. Throws Failure with the reason
    // (an unknown group, a path that is not a socket, another program listening there, no permission).
    UnixSocketFile(const std::string& path, const std::string& group, int backlog);
    // Removes the file if it is still the one made here.
    ~UnixSocketFile();
    UnixSocketFile(const UnixSocketFile&) = delete;
    UnixSocketFile& operator=(const UnixSocketFile&) = delete;

    // The listening descriptor, to be handed on (its new owner closes it).
    int TakeDescriptor();

  private:
    std::string path_;
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

}  // namespace vk
