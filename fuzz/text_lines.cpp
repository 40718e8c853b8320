// Fuzz target: the line buffers fed in arbitrary chunks and the text operations every parser rests on.
// Properties: no line holds a line break; the lines hold every byte of the chunks except the breaks, in
// order; a buffer with a limit never holds more characters than it; search, locate and delete agree with
// the lines; upper-casing is idempotent; a replaced pattern no longer occurs; split fields join back to the
// text; a cut removes exactly the bytes it names.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/Chunks.h"
#include "common/Property.h"
#include "core/Text.h"

namespace vk::fuzz {
namespace {

std::size_t CountBreaks(std::string_view chunk) {
    std::size_t breaks = 0;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        if (chunk[i] == '\r' && i + 1 < chunk.size() && chunk[i + 1] == '\n') ++i;
        if (chunk[i] == '\r' || chunk[i] == '\n') ++breaks;
    }
    return breaks;
}

std::string WithoutBreaks(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != '\r' && c != '\n') out.push_back(c);
    return out;
}

void CheckLineBuffer(const ChunkedInput& input) {
    LineBuffer buffer;
    std::size_t expectedCount = 0;
    for (std::string_view chunk : input.chunks) {
        const std::uint64_t generation = buffer.Generation();
        buffer.AppendChunk(chunk);
        Require(buffer.Generation() > generation, "appending a chunk moves the generation on");
        expectedCount += CountBreaks(chunk) + 1;
    }
    Require(buffer.Count() == expectedCount, "one line per chunk and one more per line break", input.payload);
    const std::string bytes = WithoutBreaks(input.payload);
    Require(buffer.CharCount() == bytes.size(), "the character count is every byte but the breaks",
            input.payload);

    std::string joined;
    bool whole = true;
    for (std::size_t i = 0; i < buffer.Count(); ++i) {
        const std::string line = buffer.LineAt(i);
        Require(line.find_first_of("\r\n") == std::string::npos, "a line holds no line break", line);
        Require(line.size() <= kLineReadLimit, "a line reads as at most 4096 characters");
        whole = whole && line.size() < kLineReadLimit;
        joined += line;
    }
    if (whole) Require(joined == bytes, "the lines hold the chunks' bytes in order", input.payload);
    Require(buffer.LineAt(buffer.Count()).empty(), "a line past the end is empty");

    // Search and locate with a pattern taken from the input itself.
    const std::string_view pattern = input.chunks.empty() ? std::string_view() : input.chunks.front();
    const std::size_t found = buffer.FindLine(pattern);
    Require(found == 0 || found < buffer.Count(), "FindLine names a line of the buffer");
    if (whole && !pattern.empty()) {
        if (found != 0) {
            Require(buffer.LineAt(found).find(pattern) != std::string::npos, "FindLine's line holds it");
        }
        for (std::size_t i = 1; i < found; ++i) {
            Require(buffer.LineAt(i).find(pattern) == std::string::npos, "FindLine names the first match");
        }
    }
    const auto located = buffer.LocateLine(pattern);
    if (located)
        Require(ContainsNoCase(buffer.LineAt(*located), pattern), "a located line holds the pattern");
    if (whole && !pattern.empty() && buffer.LineAt(found).find(pattern) != std::string::npos) {
        Require(located == found, "a line holding the pattern exactly is located");
    }

    // Delete every line, from a position the input chooses.
    while (!buffer.Empty()) {
        const std::size_t index = input.payload.size() % buffer.Count();
        const std::size_t count = buffer.Count();
        const std::size_t chars = buffer.CharCount();
        const std::size_t length = buffer.LineAt(index).size();
        buffer.DeleteLine(index);
        Require(buffer.Count() == count - 1, "a delete removes one line");
        if (length < kLineReadLimit)
            Require(buffer.CharCount() == chars - length, "a delete removes its chars");
    }
    Require(buffer.CharCount() == 0, "an empty buffer holds no characters");
    buffer.DeleteLine(0);
    Require(buffer.Empty() && buffer.FindLine("x") == 0 && !buffer.LocateLine("x"),
            "an empty buffer finds nothing");

    // A buffer with a limit, as the receive buffer has.
    const std::size_t limit = 1 + input.payload.size() / 2;
    LineBuffer limited(limit);
    for (std::string_view chunk : input.chunks) {
        limited.AppendChunk(chunk);
        Require(limited.CharCount() <= limit, "a limited buffer keeps to its limit");
    }
    limited.Clear();
    Require(limited.Empty() && limited.CharCount() == 0, "a cleared buffer is empty");
}

void CheckTextOperations(const ChunkedInput& input) {
    const std::string_view text = input.payload;
    const std::string_view first = input.chunks.empty() ? std::string_view() : input.chunks.front();
    const std::string_view second = input.chunks.size() < 2 ? std::string_view() : input.chunks[1];

    const std::string upper = UpperCp1252(text);
    Require(upper.size() == text.size(), "upper-casing keeps the length");
    Require(UpperCp1252(upper) == upper, "upper-casing is idempotent", text);
    Require(upper.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos, "no small letter stays");

    Require(!ContainsNoCase(text, ""), "the empty pattern is never contained");
    if (!second.empty())
        Require(ContainsNoCase(text, second), "a piece of a text is contained in it", second);
    if (!first.empty()) Require(ContainsNoCase(UpperCp1252(text), first), "case does not matter", first);

    // Replacing by a byte the old text cannot hold leaves no occurrence of it behind.
    if (!first.empty() && first.find('\x01') == std::string_view::npos) {
        const std::string replaced = ReplaceAll(text, first, "\x01");
        const auto marks = static_cast<std::size_t>(std::count(replaced.begin(), replaced.end(), '\x01') -
                                                    std::count(text.begin(), text.end(), '\x01'));
        Require(replaced.size() + marks * (first.size() - 1) == text.size(),
                "each replacement swaps its bytes", text);
        Require(!ContainsNoCase(replaced, first), "no occurrence is left after ReplaceAll", replaced);
        if (!ContainsNoCase(text, first)) Require(replaced == text, "nothing to replace changes nothing");
    }
    Require(ReplaceAll(text, "", second) == text, "an empty old text replaces nothing");

    // Fields join back with their separator up to the first zero byte.
    const std::string_view upToZero = text.substr(0, text.find('\0'));
    const std::vector<std::string> kept = SplitFields(text, second, true);
    std::string joined;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) joined += second;
        joined += kept[i];
    }
    Require(joined == upToZero, "fields kept with their empty ones join back to the text", text);
    for (const std::string& field : SplitFields(text, second)) {
        Require(!field.empty(), "no empty field unless asked for");
        Require(field.find('\0') == std::string::npos, "no field holds a zero byte");
        if (!second.empty()) Require(field.find(second) == std::string::npos, "no field holds the separator");
    }
    Require(FieldAt(kept, kept.size()).empty(), "a field past the end is empty");

    // A cut removes exactly min(count, what is left from the position) bytes.
    const long length = static_cast<long>(text.size());
    const long from = first.empty() ? 0 : static_cast<long>(static_cast<unsigned char>(first[0])) - 8;
    const long count = static_cast<long>(second.size()) - 2;
    const std::string cut = CutText(text, from, count);
    if (from < 1 || from > length || count <= 0) {
        Require(cut == text, "a cut outside the text changes nothing");
    } else {
        const long removed = std::min(count, length - from + 1);
        Require(static_cast<long>(cut.size()) == length - removed, "a cut removes the bytes it names");
        Require(cut.substr(0, static_cast<std::size_t>(from - 1)) ==
                    text.substr(0, static_cast<std::size_t>(from - 1)),
                "a cut keeps what stands before it");
    }
}

}  // namespace
}  // namespace vk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const vk::fuzz::ChunkedInput input = vk::fuzz::CutIntoChunks(data, size);
    vk::fuzz::CheckLineBuffer(input);
    vk::fuzz::CheckTextOperations(input);
    return 0;
}
