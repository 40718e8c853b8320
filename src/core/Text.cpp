/*
 * Keeps received text as numbered lines and does the byte-level work on Windows-1252 texts:
 * upper-casing, searching, replacing, cutting into fields and comparing. LineBuffer turns chunks
 * into lines, and its character count and generation are updated together with the lines.
 * Operations that ignore case go through UpperCp1252, which maps one byte to one byte, so an
 * offset found in an upper-cased copy is also valid in the text it was made from. SplitFields is a
 * FieldCut whose spans are copied out, so both follow the same cutting rules.
 */
#include "core/Text.h"

#include <algorithm>
#include <iterator>

namespace vk {

// "ab\r\ncd\n" becomes the lines "ab", "cd" and "" and adds 4 to chars_, since break characters
// are not counted. Even an empty chunk adds one empty line, and the generation moves on with it.
void LineBuffer::AppendChunk(std::string_view chunk) {
    if (maxChars_ != 0) {
        // The comparison comes first because the subtraction is unsigned: with chars_ above
        // maxChars_ it would wrap to a huge room.
        const std::size_t room = chars_ >= maxChars_ ? 0 : maxChars_ - chars_;
        if (chunk.size() > room) chunk = chunk.substr(0, room);
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        const char c = chunk[i];
        if (c != '\r' && c != '\n') continue;
        lines_.emplace_back(chunk.substr(start, i - start));
        chars_ += i - start;
        // Steps over the LF of a CR LF pair, which would otherwise end a second, empty line.
        if (c == '\r' && i + 1 < chunk.size() && chunk[i + 1] == '\n') ++i;
        start = i + 1;
    }
    lines_.emplace_back(chunk.substr(start));
    chars_ += chunk.size() - start;
    ++generation_;
}

void LineBuffer::Clear() {
    lines_.clear();
    chars_ = 0;
    ++generation_;
}

std::string LineBuffer::LineAt(std::size_t i) const {
    if (i >= lines_.size()) return {};
    const std::string& line = lines_[i];
    return line.size() > kLineReadLimit ? line.substr(0, kLineReadLimit) : line;
}

std::string_view LineBuffer::WholeLine(std::size_t i) const {
    return i < lines_.size() ? std::string_view(lines_[i]) : std::string_view();
}

void LineBuffer::DeleteLine(std::size_t i) {
    if (i >= lines_.size()) return;
    // The size must be taken off before the erase; afterwards index i names the next line or none.
    chars_ -= lines_[i].size();
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
    ++generation_;
}

std::size_t LineBuffer::FindLine(std::string_view pattern) const {
    if (pattern.empty()) return 0;
    // A search per line that costs nothing to set up: most lines are short, and a pattern's first byte
    // is rare in most of them.
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (std::string_view(lines_[i]).find(pattern) != std::string_view::npos) return i;
    }
    return 0;
}

std::optional<std::size_t> LineBuffer::LocateLine(std::string_view pattern) const {
    const std::size_t n = FindLine(pattern);
    if (ContainsNoCase(LineAt(n), pattern)) return n;
    return std::nullopt;
}

unsigned char UpperCp1252(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
    // Accented letters lie 0x20 above their capitals, as 0xE9 and 0xC9 do. 0xF7 is the division
    // sign and must stay: 0xD7, 0x20 below it, is the multiplication sign. 0xFF has its capital
    // elsewhere and is handled in the switch.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
    switch (c) {
        case 0x9A:
            return 0x8A;  // s caron
        case 0x9C:
            return 0x8C;  // oe ligature
        case 0x9E:
            return 0x8E;  // z caron
        case 0xFF:
            return 0x9F;  // y diaeresis
        default:
            return c;
    }
}

std::string UpperCp1252(std::string_view text) {
    // The result has the length of text, byte for byte; ReplaceAll relies on that when it uses
    // offsets across the two.
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(UpperCp1252(static_cast<unsigned char>(c)));
    return out;
}

bool ContainsNoCase(std::string_view text, std::string_view pattern) {
    if (pattern.empty()) return false;
    return UpperCp1252(text).find(UpperCp1252(pattern)) != std::string::npos;
}

namespace {

// The bytes that only match themselves when case is ignored: no other byte has the same upper case.
struct CaselessBytes {
    bool caseless[256] = {};
    // Two passes, because a byte can only be judged once the upper case of all 256 is known. "a"
    // fails as it changes, "A" fails as "a" maps to it, and "#" passes both tests.
    CaselessBytes() {
        bool isUpperOfAnother[256] = {};
        for (int c = 0; c < 256; ++c) {
            const unsigned char upper = UpperCp1252(static_cast<unsigned char>(c));
            if (upper != c) isUpperOfAnother[upper] = true;
        }
        for (int c = 0; c < 256; ++c)
            caseless[c] = UpperCp1252(static_cast<unsigned char>(c)) == c && !isUpperOfAnother[c];
    }
};

bool IsCaseless(std::string_view text) {
    // Built once, at the first call, and shared by later ones.
    static const CaselessBytes bytes;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return bytes.caseless[static_cast<unsigned char>(c)]; });
}

}  // namespace

std::string ReplaceAll(std::string_view text, std::string_view oldText, std::string_view newText) {
    // An empty oldText has to leave here: it would be found at pos again and again, and the loop
    // below would never advance.
    if (oldText.empty() || text.empty()) return std::string(text);
    // Upper-cased copies only where case can matter: a text without letters (a tab, "####") matches
    // exactly where it matches without regard to case.
    const bool exact = IsCaseless(oldText);
    // These two strings own the bytes that searched and sought point into, so they have to live
    // until the loop is done.
    const std::string upperText = exact ? std::string() : UpperCp1252(text);
    const std::string upperOld = exact ? std::string() : UpperCp1252(oldText);
    const std::string_view searched = exact ? text : std::string_view(upperText);
    const std::string_view sought = exact ? oldText : std::string_view(upperOld);
    std::string out;
    // Counting the hits costs an extra search over text, so it is done only where no upper-casing
    // is needed and the result can outgrow text.
    if (exact && newText.size() > oldText.size()) {
        // The text grows: its length is known before the first byte is copied.
        std::size_t hits = 0;
        for (std::size_t hit = text.find(oldText); hit != std::string_view::npos;
             hit = text.find(oldText, hit + oldText.size()))
            ++hits;
        // Replacing the tab in "a\tb\tc" by four spaces: 5 + 2 * (4 - 1) = 11 bytes.
        out.reserve(text.size() + hits * (newText.size() - oldText.size()));
    } else {
        out.reserve(text.size());
    }
    std::size_t pos = 0;
    for (;;) {
        // The search runs on searched, but the copying below takes from text, so what lies between
        // the hits keeps its case.
        const std::size_t hit = searched.find(sought, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(newText);
        // Continues behind the whole hit: in "aaa" the text "aa" is replaced once and the last "a"
        // stays.
        pos = hit + oldText.size();
    }
    out.append(text.substr(pos));
    return out;
}

// "a,,b," cut at "," gives the spans (0,1) and (3,1); with keepEmpty it gives (0,1), (2,0), (3,1)
// and (5,0).
void FieldCut::Cut(std::string_view text, std::string_view separator, bool keepEmpty) {
    spans_.clear();
    const std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    // An empty separator would be found at every position without moving pos, so the text counts
    // as a single field.
    if (separator.empty()) {
        if (!text.empty() || keepEmpty) spans_.emplace_back(0, text.size());
        return;
    }
    // One more than the number of separators is the largest possible number of fields; dropped
    // empty fields only make it fewer.
    if (separator.size() == 1)
        spans_.reserve(1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), separator[0])));
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = text.find(separator, pos);
        if (hit == std::string_view::npos) break;
        if (hit > pos || keepEmpty) spans_.emplace_back(pos, hit - pos);
        pos = hit + separator.size();
    }
    if (pos < text.size() || keepEmpty) spans_.emplace_back(pos, text.size() - pos);
}

std::vector<std::string> SplitFields(std::string_view text, std::string_view separator, bool keepEmpty) {
    const FieldCut cut(text, separator, keepEmpty);
    std::vector<std::string> fields;
    fields.reserve(cut.Count());
    for (std::size_t i = 0; i < cut.Count(); ++i)
        fields.emplace_back(cut.Of(text, i));
    return fields;
}

std::string FieldAt(const std::vector<std::string>& fields, std::size_t i) {
    return i < fields.size() ? fields[i] : std::string();
}

// CutText("abcdef", 3, 2) gives "abef". A position outside the text or a count below 1 returns the
// text unchanged.
std::string CutText(std::string_view text, long from, long count) {
    const long length = static_cast<long>(text.size());
    if (from < 1 || from > length || count <= 0) return std::string(text);
    const std::size_t start = static_cast<std::size_t>(from - 1);
    // Limits the cut to what is left from the position on, so start + n is at most the length;
    // substr throws for a start beyond that. From 3 in "abcdef" at most 6 - 3 + 1 = 4 characters
    // go.
    const std::size_t n = static_cast<std::size_t>(std::min<long>(count, length - from + 1));
    std::string out(text.substr(0, start));
    out.append(text.substr(start + n));
    return out;
}

bool ConstantTimeEquals(std::string_view given, std::string_view expected) {
    // Every byte of given is looked at; a difference anywhere, or in the lengths, only sets bits.
    std::size_t difference = given.size() ^ expected.size();
    // The lengths have to be part of the result: "abab" against "ab" matches in every byte
    // compared, since expected starts over, and only 4 ^ 2 = 6 makes the two unequal.
    const std::size_t n = expected.size();
    // A given text longer than expected is compared with expected again from its start.
    for (std::size_t i = 0, j = 0; i < given.size(); ++i) {
        const auto g = static_cast<unsigned char>(given[i]);
        // With an empty expected there is no byte to index, so 0 stands in for it.
        const auto e = n == 0 ? 0u : static_cast<unsigned char>(expected[j]);
        difference |= static_cast<std::size_t>(g ^ e);
        j = j + 1 < n ? j + 1 : 0;
    }
    // Keep the compiler from turning the loop into an early exit.
    volatile std::size_t result = difference;
    return result == 0;
}

namespace {

bool IsControl(char c) {
    // Where char is signed, 0x81 is negative and would pass as below 0x20 by accident, as would
    // every accented letter.
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

}  // namespace

std::string WithoutControls(std::string_view cp1252) {
    std::string out;
    out.reserve(cp1252.size());
    std::copy_if(cp1252.begin(), cp1252.end(), std::back_inserter(out), [](char c) { return !IsControl(c); });
    return out;
}

bool HoldsControls(std::string_view cp1252) {
    return std::any_of(cp1252.begin(), cp1252.end(), IsControl);
}

}  // namespace vk
