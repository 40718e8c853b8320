#include "stats/AtomicFileWriter.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "core/AtomicFile.h"
#include "core/Errors.h"

namespace vk {

unsigned CurrentUmask() {
    // Read where the kernel shows it, so the mask is never changed, not even for a moment; else swapped
    // out and back.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return static_cast<unsigned>(mask);
}

void AtomicFileWriter::WriteWhole(const std::string& name, const std::string& bytes, unsigned mode) {
    const std::filesystem::path path = folder_.empty() ? std::filesystem::path(name) : folder_ / name;
    errno = 0;
    if (WriteFileAtomically(path, bytes, mode & ~CurrentUmask() & 07777u)) return;
    const int error = errno;
    std::string text = "Cannot write the file " + path.string();
    if (error != 0) text += ": " + std::string(std::strerror(error));
    throw Failure(text);
}

}  // namespace vk
