// The tool's per-user folder and whole-file writes that a crash cannot leave half done.
#pragma once

#include <filesystem>
#include <string>

namespace vk {

// $XDG_CONFIG_HOME/Veltrask (default ~/.config/Veltrask): the folder of the tool's per-user files.
std::filesystem::path ConfigDirectory();
// Writes bytes to path atomically: a temporary file in the same folder, created with the given mode from its
// first byte, flushed to disk, then renamed over path. Returns false (and leaves path as it was) when any
// step fails.
bool WriteFileAtomically(const std::filesystem::path& path, const std::string& bytes, unsigned mode);

}  // namespace vk
