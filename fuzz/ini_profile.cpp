// Fuzz target: a profile file of any bytes read through the INI profile file, then one value written and
// everything read again. The key written and its value come from the input (a plain name and a value without
// line breaks, blanks at its ends or enclosing quotes). Properties: reads never fail; the value written
// reads back exactly; every other key reads as before; every line of the file but the one holding the key
// stays, in order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/Property.h"
#include "common/Scratch.h"
#include "core/Text.h"
#include "localisation/IniProfileFile.h"

namespace vk::fuzz {
namespace {

struct Key {
    std::string_view section;
    std::string_view key;
};

// The keys the tool reads from its profile files, and one more of each kind.
constexpr std::array<Key, 6> kKeys{{{"LANGUAGE", "use"},
                                    {"service", "site"},
                                    {"ftp", "host"},
                                    {"ftp", "user"},
                                    {"ftp", "password"},
                                    {"extra", "key"}}};

// The lines of a file by the profile file's rule (cut at LF, a CR before it dropped), with the blanks at the
// end of each line left out, so a line that gained its missing break compares equal.
std::vector<std::string> Lines(std::string_view content) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < content.size()) {
        std::size_t end = content.find('\n', pos);
        const std::size_t next = end == std::string_view::npos ? content.size() : end + 1;
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(pos, end - pos);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        lines.emplace_back(line);
        pos = next;
    }
    return lines;
}

// True when the lines of old, less the one at skip, stand in now in the same order.
bool IsSubsequence(const std::vector<std::string>& old, const std::vector<std::string>& now,
                   std::size_t skip) {
    std::size_t j = 0;
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (i == skip) continue;
        while (j < now.size() && now[j] != old[i])
            ++j;
        if (j == now.size()) return false;
        ++j;
    }
    return true;
}

// True when line is a "key=value" line of the key, names compared without regard to case.
bool HoldsKey(std::string_view line, std::string_view key) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    std::string_view name = line.substr(0, eq);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t' || name.front() == '\r'))
        name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\r'))
        name.remove_suffix(1);
    return UpperCp1252(name) == UpperCp1252(key);
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace
}  // namespace vk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vk;
    using namespace vk::fuzz;
    if (size < 2) return 0;
    // The first byte picks the key, the second the length of the value taken from the end of the input.
    const Key& written = kKeys[data[0] % kKeys.size()];
    std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::size_t valueLength = std::min<std::size_t>(data[1] % 24, rest.size());
    std::string value(rest.substr(rest.size() - valueLength));
    rest.remove_suffix(valueLength);
    std::erase_if(value, [](char c) {
        return c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '"' || c == '\'';
    });
    const std::string_view content = rest;

    const auto path = WriteScratchFile("Moorwatch.ini", content);
    IniProfileFile profile(path);
    std::array<std::string, kKeys.size()> before;
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        before[i] = profile.ReadString(kKeys[i].section, kKeys[i].key,
                                       "\x01"
                                       "absent");

    profile.WriteString(written.section, written.key, value);

    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        const std::string now = profile.ReadString(kKeys[i].section, kKeys[i].key,
                                                   "\x01"
                                                   "absent");
        if (&kKeys[i] == &written) {
            Require(now == value, "the value written reads back", content);
        } else {
            Require(now == before[i], "another key reads as before", content);
        }
    }

    // The old lines are the new ones less those added, but for the one line that held the key.
    const std::vector<std::string> old = Lines(content);
    const std::vector<std::string> now = Lines(ReadAll(path));
    bool kept = IsSubsequence(old, now, old.size());
    for (std::size_t skip = 0; !kept && skip < old.size(); ++skip) {
        kept = HoldsKey(old[skip], written.key) && IsSubsequence(old, now, skip);
    }
    Require(kept, "every line of the file but the key's own stays, in order", content);
    return 0;
}
