// The FileWriter of real files: each write goes to a temporary file created with the mode less the umask,
// is flushed to disk and then renamed over the target, so the target is always either the old file or the
// new.
#pragma once

#include <filesystem>
#include <string>

#include "stats/FileWriter.h"

namespace vk {

class AtomicFileWriter : public FileWriter {
  public:
    // Files are written in folder; the empty path means the working directory.
    explicit AtomicFileWriter(std::filesystem::path folder = {}) : folder_(std::move(folder)) {}

    void WriteWhole(const std::string& name, const std::string& bytes, unsigned mode) override;

  private:
    std::filesystem::path folder_;
};

// The process's file-creation mask.
unsigned CurrentUmask();

}  // namespace vk
