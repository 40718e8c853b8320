// Scratch files for the readers that take a path: one folder per fuzzing process, in memory where the
// machine has /dev/shm, removed when the process ends.
#pragma once

#include <filesystem>
#include <string_view>

namespace vk::fuzz {

// The process's scratch folder, made on first use.
const std::filesystem::path& ScratchFolder();
// Writes bytes to the named file of the scratch folder, replacing it; returns its path.
std::filesystem::path WriteScratchFile(std::string_view name, std::string_view bytes);

}  // namespace vk::fuzz
