#include "stats/AtomicFileWriter.h"

#include <cerrno>
#include <cstring>

#include "core/AtomicFile.h"
#include "core/Errors.h"

namespace vk {

void AtomicFileWriter::WriteWhole(const std::string& name, const std::string& bytes, unsigned mode) {
    const std::filesystem::path path = folder_.empty() ? std::filesystem::path(name) : folder_ / name;
    errno = 0;
    if (WriteFileAtomically(path, bytes, mode)) return;
    const int error = errno;
    std::string text = "Cannot write the file " + path.string();
    if (error != 0) text += ": " + std::string(std::strerror(error));
    throw Failure(text);
}

}  // namespace vk
