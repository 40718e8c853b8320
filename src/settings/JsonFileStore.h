// The settings store of platforms without a registry: one JSON object in a per-user file, texts as JSON
// strings (UTF-8 of the Windows-1252 text), flags as JSON integers, lists of texts as JSON arrays of strings.
// Members it does not know are kept by a save. A save replaces the file atomically,
// so a crash or a full disk during a save leaves the old file or the new one, never a mixture.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "settings/SettingsStore.h"

namespace vk {

// Where the first error of a JSON text stands: its line and column, both from 1 (the column counts bytes).
struct JsonTextPosition {
    std::size_t line = 1;
    std::size_t column = 1;
};
JsonTextPosition JsonErrorPosition(std::string_view text);

// A file that is not a JSON text is a Failure naming the file, the line and the column of the first error,
// never the text read (a password may stand there).
class JsonFileStore : public SettingsStore {
  public:
    explicit JsonFileStore(std::filesystem::path file) : file_(std::move(file)) {}

    bool OpenForReading() override;
    Value Read(std::string_view name) override;
    void CloseReading() override;
    bool OpenForWriting() override;
    bool Write(std::string_view name, std::string_view text) override;
    bool Write(std::string_view name, std::uint32_t number) override;
    bool Write(std::string_view name, const std::vector<std::string>& texts) override;
    bool Erase(std::string_view name) override;
    bool CloseWriting() override;
    std::string Describe() const override { return file_.string(); }

    const std::filesystem::path& File() const { return file_; }

  private:
    std::filesystem::path file_;
    nlohmann::ordered_json object_;
    bool writing_ = false;
};

}  // namespace vk
