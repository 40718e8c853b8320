// A fresh folder under the system's temporary folder for one test, removed with everything in it at the
// end. The working directory is left alone.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vk::test {

class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The bytes of the file name in the folder; empty when it is missing.
    std::string Read(const std::string& name) const;
    void Write(const std::string& name, const std::string& bytes) const;
    // The permission bits of the file name in the folder.
    unsigned Mode(const std::string& name) const;
    // The names of the entries of the folder, sorted.
    std::vector<std::string> Names() const;

  private:
    std::filesystem::path path_;
};

}  // namespace vk::test
