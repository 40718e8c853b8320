/*
 * Builds the warning that other users can read the deployment file's password. The settings are
 * looked at first, then the file's mode bits; ShellWord makes the path fit for pasting into the
 * chmod command.
 */
#include "web/DeploymentAccess.h"

#include <sys/stat.h>

#include <string_view>

namespace vk {
namespace {

// The path as a shell word: as it stands when it holds only plain characters, in single quotes otherwise.
std::string ShellWord(const std::string& path) {
    constexpr std::string_view plain =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+,:@%";
    if (!path.empty() && path.find_first_not_of(plain) == std::string::npos) return path;
    std::string word = "'";
    for (const char c : path) {
        if (c == '\'') {
            // Single quotes allow no escape inside them, so the word is closed, a quote added and
            // the word reopened: it's becomes 'it'\''s'.
            word += "'\\''";
        } else {
            word += c;
        }
    }
    return word + "'";
}

}  // namespace

std::optional<std::string> DeploymentExposureWarning(const std::filesystem::path& file,
                                                     const Deployment& deployment) {
    if (deployment.statsFtpPassword.empty()) return std::nullopt;
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    // One of the two read bits is enough: 0640 warns, 0600 does not.
    if ((info.st_mode & (S_IRGRP | S_IROTH)) == 0) return std::nullopt;
    const std::string path = file.string();
    return "The file " + path +
           " holds the FTP password of the stats upload, and other users can read it. Make it private "
           "with: chmod 600 " +
           ShellWord(path);
}

}  // namespace vk
