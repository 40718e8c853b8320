// The scratch folder of a fuzzing process.
#include "common/Scratch.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "common/Property.h"

namespace vk::fuzz {
namespace {

// Keeps one folder per process, with the process id in its name so that fuzzers running side by
// side do not overwrite each other's files. ScratchFolder makes it on the first call and registers
// its removal; WriteScratchFile goes through it, so callers need no setup.
std::filesystem::path g_folder;

void RemoveFolder() {
    // With an error code, a failed removal is ignored instead of throwing out of an exit handler.
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
}

}  // namespace

const std::filesystem::path& ScratchFolder() {
    if (g_folder.empty()) {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                               ? "/dev/shm"
                                               : std::filesystem::temp_directory_path();
        g_folder = base / ("veltrask-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(g_folder, ec);
        Require(!ec, "the scratch folder can be made", g_folder.string());
        std::atexit(RemoveFolder);
    }
    return g_folder;
}

std::filesystem::path WriteScratchFile(std::string_view name, std::string_view bytes) {
    const std::filesystem::path path = ScratchFolder() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a late write failure shows in the stream state tested next.
    out.close();
    Require(static_cast<bool>(out), "a scratch file can be written", path.string());
    return path;
}

}  // namespace vk::fuzz
