// Line buffers and the text operations that every parser of the tool rests on. Texts are 8-bit byte
// strings in Windows-1252; comparisons are byte for byte unless an operation says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vk {

// An ordered list of lines numbered from 0. A line holds no line-break characters and may be empty.
class LineBuffer {
  public:
    // maxChars == 0 means no limit. A chunk that would take the buffer past its limit is cut there.
    explicit LineBuffer(std::size_t maxChars = 0) : maxChars_(maxChars) {}

    // Adds one received chunk: cut at CR LF, lone CR and lone LF, each piece a line of its own; the first
    // piece never joins the last line of an earlier chunk; a trailing break adds one empty line.
    void AppendChunk(std::string_view chunk);
    void Clear();
    // The text of line i, at most 4096 characters; empty for an index past the end.
    std::string LineAt(std::size_t i) const;
    // The whole of line i, as FindLine searches it, without a copy; empty for an index past the end. Valid
    // until the buffer changes.
    std::string_view WholeLine(std::size_t i) const;
    // Removes line i; an index past the end changes nothing.
    void DeleteLine(std::size_t i);
    // Index of the first line holding the pattern (exact, case-sensitive); 0 when none does, for an
    // empty buffer and for an empty pattern. 0 is therefore also the answer for a match on line 0.
    std::size_t FindLine(std::string_view pattern) const;
    // FindLine followed by a case-insensitive check of the line it names: a match on line 0 counts.
    std::optional<std::size_t> LocateLine(std::string_view pattern) const;

    std::size_t Count() const { return lines_.size(); }
    bool Empty() const { return lines_.empty(); }
    std::size_t CharCount() const { return chars_; }
    // Grows with every change of the content: two equal generations mean the same lines.
    std::uint64_t Generation() const { return generation_; }

  private:
    std::vector<std::string> lines_;
    std::size_t chars_ = 0;
    std::size_t maxChars_;
    std::uint64_t generation_ = 0;
};

constexpr std::size_t kLineReadLimit = 4096;
constexpr std::size_t kReceiveBufferLimit = 99999999;

// Windows-1252 upper-casing of one byte and of a text (accented letters included).
unsigned char UpperCp1252(unsigned char c);
std::string UpperCp1252(std::string_view text);

// True when text holds pattern with letters compared without regard to case; false for an empty pattern.
bool ContainsNoCase(std::string_view text, std::string_view pattern);
// Every occurrence of oldText replaced by newText, compared in upper case; occurrences do not overlap and
// the inserted text is never scanned again.
std::string ReplaceAll(std::string_view text, std::string_view oldText, std::string_view newText);
// Fields of text (taken up to its first zero byte) cut at every occurrence of separator. Empty fields are
// dropped unless keepEmpty is set.
std::vector<std::string> SplitFields(std::string_view text, std::string_view separator,
                                     bool keepEmpty = false);
// Field i of a field list; the empty text when the list is shorter.
std::string FieldAt(const std::vector<std::string>& fields, std::size_t i);

// Where the fields of a text lie when SplitFields cuts it (the same separator, the same rules): cut once,
// read many times, without a copy of each field. Held as offsets, so that the cut stays valid for any copy
// of the text it was made from.
class FieldCut {
  public:
    FieldCut() = default;
    FieldCut(std::string_view text, std::string_view separator, bool keepEmpty = false) {
        Cut(text, separator, keepEmpty);
    }
    // Cuts another text, keeping the storage of the previous cut.
    void Cut(std::string_view text, std::string_view separator, bool keepEmpty = false);
    std::size_t Count() const { return spans_.size(); }
    // Field i of text (the text that was cut, or a copy of it); the empty text when there are fewer fields.
    std::string_view Of(std::string_view text, std::size_t i) const {
        return i < spans_.size() ? text.substr(spans_[i].first, spans_[i].second) : std::string_view();
    }

  private:
    // Start and length of each field.
    std::vector<std::pair<std::size_t, std::size_t>> spans_;
};
// text without count characters from the 1-based position from.
std::string CutText(std::string_view text, long from, long count);

// A Windows-1252 text without its control characters: the bytes below 0x20, 0x7F, and the five bytes the
// code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D), which stand for the C1 controls.
std::string WithoutControls(std::string_view cp1252);
// True when the Windows-1252 text holds a control character that WithoutControls removes.
bool HoldsControls(std::string_view cp1252);

// True when given equals expected byte for byte. The time it takes depends on the length of given only,
// never on where the two differ nor on the length of expected: a peer that tries passwords learns
// nothing from how fast a wrong one is refused.
bool ConstantTimeEquals(std::string_view given, std::string_view expected);

}  // namespace vk
