/*
 * Creates a uniquely named directory, gives byte-exact access to files below it and deletes the
 * tree on destruction. Creating and writing throw on failure, while Read returns what it could
 * get.
 */
#include "support/TempFolder.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace vk::test {

TempFolder::TempFolder(const std::string& tag) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("vk-" + tag + "-XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and path_ is
    // taken from it only afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // With an error code a failed removal does not throw out of the destructor, which would
    // terminate the test program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempFolder::Read(const std::string& relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void TempFolder::Write(const std::string& relative, const std::string& bytes) const {
    const std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

unsigned TempFolder::Mode(const std::string& name) const {
    struct stat info {};
    if (::stat((path_ / name).c_str(), &info) != 0) throw std::runtime_error("no file " + name);
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600.
    return info.st_mode & 07777;
}

std::vector<std::string> TempFolder::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vk::test
