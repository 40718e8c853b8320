/*
 * Turns language files into indexed tables of interface texts and keeps the name of the chosen one
 * in the profile. A file is read whole as bytes, its line breaks become CR LF, and a table cuts
 * the resulting text at ";" into entries fetched by index. Only the bare file name is recorded, so
 * the folder has to be joined to it again before the file can be opened.
 */
#include "localisation/Language.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/Errors.h"
#include "core/Text.h"

namespace vk {

namespace {

constexpr std::string_view kLanguageSection = "LANGUAGE";
constexpr std::string_view kLanguageKey = "use";

std::string ReadFailure(const std::filesystem::path& path, int error) {
    return "Cannot read the language file \"" + path.string() + "\": " + std::strerror(error);
}

}  // namespace

LanguageTable::LanguageTable(std::string_view text) : entries_(SplitFields(text, ";")) {}

std::string LanguageTable::Entry(std::size_t index) const {
    return FieldAt(entries_, index);
}

std::string NormaliseLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            // Skips the LF of a pair already written, so CR LF stays one break while LF CR gives
            // two.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string ReadLanguageFile(const std::filesystem::path& path) {
    // The C library need not set errno on every failure, so it is cleared first and a zero left
    // afterwards is reported as EIO.
    errno = 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) throw Failure(ReadFailure(path, errno != 0 ? errno : EIO));
    std::string bytes;
    char chunk[8192];
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
        bytes.append(chunk, n);
        // Tested after the append, so the last partial chunk is kept; a file of exactly 8192 bytes
        // takes a second read that returns 0.
        if (n < sizeof chunk) break;
    }
    // A folder opens like a file here and only fails at the first read.
    if (std::ferror(file.get())) throw Failure(ReadFailure(path, errno != 0 ? errno : EIO));
    return NormaliseLineBreaks(bytes);
}

std::string RecordedLanguageName(ProfileFile& profile) {
    return profile.ReadString(kLanguageSection, kLanguageKey, kDefaultLanguageFile);
}

std::filesystem::path LanguagePath(std::string_view name) {
    return std::filesystem::path(kLanguageFolder) / name;
}

std::filesystem::path ChooseLanguageFolder(const std::filesystem::path& workDir,
                                           const std::vector<std::filesystem::path>& installed) {
    // With an error code, a folder that cannot be examined counts as absent instead of throwing.
    std::error_code ec;
    if (std::filesystem::is_directory(workDir / "lang", ec)) return "lang";
    for (const std::filesystem::path& folder : installed) {
        if (!folder.empty() && std::filesystem::is_directory(folder, ec)) return folder;
    }
    return "lang";
}

void RecordLanguageChoice(ProfileFile& profile, std::string_view chosenPath) {
    const std::size_t slash = chosenPath.find_last_of("/\\");
    const std::string_view bare = slash == std::string_view::npos ? chosenPath : chosenPath.substr(slash + 1);
    profile.WriteString(kLanguageSection, kLanguageKey, bare);
}

}  // namespace vk
