// A fresh folder under the system's temporary folder for one test, removed with everything in it at the
// end. The working directory is left alone. Every unit test, integration test and benchmark that needs
// files of its own takes them from here, so nothing stays behind in the temporary folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vk::test {

class TempFolder {
  public:
    // The tag goes into the folder's name ("vk-TAG-" and six random characters), to tell folders apart.
    explicit TempFolder(const std::string& tag = "test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The bytes of the file at the relative path in the folder; empty when it is missing.
    std::string Read(const std::string& relative) const;
    // Writes the file at the relative path in the folder, creating the folders on the way.
    void Write(const std::string& relative, const std::string& bytes) const;
    // The permission bits of the file name in the folder.
    unsigned Mode(const std::string& name) const;
    // The names of the entries of the folder, sorted.
    std::vector<std::string> Names() const;

  private:
    std::filesystem::path path_;
};

}  // namespace vk::test
