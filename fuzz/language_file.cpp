// Fuzz target: a language file of any bytes, read from disk and cut into the language table. Properties:
// every line break reads as CR LF, as many breaks as the file holds, and every other byte stays in order;
// normalising again changes nothing; the entries are the text up to its first zero byte cut at ";", none
// empty and none holding ";"; an entry past the end is empty.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/Property.h"
#include "common/Scratch.h"
#include "core/Errors.h"
#include "localisation/Language.h"

namespace vk::fuzz {
namespace {

struct BreakCount {
    std::size_t breaks = 0;
    std::string rest;  // every byte that is not part of a break
};

BreakCount CountBreaks(std::string_view text) {
    BreakCount count;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        if (text[i] == '\r' || text[i] == '\n') {
            ++count.breaks;
        } else {
            count.rest.push_back(text[i]);
        }
    }
    return count;
}

}  // namespace
}  // namespace vk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vk;
    using namespace vk::fuzz;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto path = WriteScratchFile("LANG.TXT", bytes);
    const std::string text = ReadLanguageFile(path);

    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r')
            Require(i + 1 < text.size() && text[i + 1] == '\n', "a CR is followed by LF", text);
        if (text[i] == '\n') Require(i > 0 && text[i - 1] == '\r', "an LF follows a CR", text);
    }
    const BreakCount in = CountBreaks(bytes);
    const BreakCount out = CountBreaks(text);
    Require(in.breaks == out.breaks, "every line break stays one line break", bytes);
    Require(in.rest == out.rest, "every other byte stays, in order", bytes);
    Require(NormaliseLineBreaks(text) == text, "normalised text stays as it is");

    const LanguageTable table(text);
    std::string joined;
    for (std::size_t i = 0; i < table.Size(); ++i) {
        const std::string entry = table.Entry(i);
        Require(!entry.empty(), "no entry is empty");
        Require(entry.find(';') == std::string::npos, "no entry holds a ';'", entry);
        if (i > 0) joined += ';';
        joined += entry;
    }
    Require(table.Entry(table.Size()).empty(), "an entry past the end is empty");
    // The text up to its first zero byte with every run of ';' made one and those at the ends removed.
    std::string expected;
    for (char c : std::string_view(text).substr(0, text.find('\0'))) {
        if (c == ';' && (expected.empty() || expected.back() == ';')) continue;
        expected.push_back(c);
    }
    if (!expected.empty() && expected.back() == ';') expected.pop_back();
    Require(joined == expected, "the entries are the text cut at ';'", text);
    return 0;
}
