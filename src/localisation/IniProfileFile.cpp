/*
 * Reads and changes single keys of an INI text while keeping the other lines. ReadString and
 * WriteString both load the whole file, cut it into lines that remember their own line breaks, and
 * ask FindKey where the key stands or belongs. WriteString then edits or inserts lines, joins them
 * and replaces the file through WriteFileAtomically. No content is kept between calls, so each
 * call works on what is on disk at that moment. Reading answers a missing file or key with the
 * fallback, while writing reports trouble by throwing Failure.
 */
#include "localisation/IniProfileFile.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "core/AtomicFile.h"
#include "core/Errors.h"
#include "core/Text.h"

namespace vk {

namespace {

// The carriage return counts as a blank because CutLines removes it only in front of a line feed;
// a last line without one may still end in it.
constexpr std::string_view kBlanks = " \t\r";

// The result is a view into the argument and is valid only as long as that text is.
std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

bool SameName(std::string_view a, std::string_view b) {
    return UpperCp1252(a) == UpperCp1252(b);
}

// One line of the file: its text and the line break that ended it ("" for a last line without one).
struct IniLine {
    std::string text;
    std::string lineBreak;
};

// Texts and breaks together give back the content byte for byte, which lets Join restore untouched
// lines: "a\r\nb" becomes "a" with "\r\n" and "b" with an empty break. Mixed line breaks survive
// too.
std::vector<IniLine> CutLines(std::string_view content) {
    std::vector<IniLine> lines;
    std::size_t pos = 0;
    while (pos < content.size()) {
        const std::size_t lf = content.find('\n', pos);
        if (lf == std::string_view::npos) {
            lines.push_back({std::string(content.substr(pos)), ""});
            break;
        }
        std::size_t end = lf;
        // The check against pos keeps an empty line from looking at the byte before it, which
        // belongs to the previous line or lies before the content.
        if (end > pos && content[end - 1] == '\r') --end;
        lines.push_back(
            {std::string(content.substr(pos, end - pos)), std::string(content.substr(end, lf + 1 - end))});
        pos = lf + 1;
    }
    return lines;
}

// The name of a "[NAME]" line, or nothing for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
    const std::string_view text = Trim(line);
    if (text.empty() || text.front() != '[') return std::nullopt;
    const std::size_t close = text.find(']');
    // Text after the bracket is ignored, and without a closing bracket the rest of the line is the
    // name. For "[ Main ]" close is 7, so six characters are taken and trimmed to "Main".
    return Trim(text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
}

// A "key=value" line: the key, and where its value starts in the line.
struct KeyLine {
    std::string_view key;
    std::size_t valueStart;
};

std::optional<KeyLine> ParseKeyLine(std::string_view line) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::size_t valueStart = line.find_first_not_of(kBlanks, eq + 1);
    // In "key = v" the value starts at 6. With nothing but blanks after "=", it starts at the end
    // of the line, so a new value is simply appended. Comment lines get no special treatment:
    // ";key=1" has the key ";key" and so does not match "key".
    return KeyLine{Trim(line.substr(0, eq)), valueStart == std::string_view::npos ? line.size() : valueStart};
}

std::string ValueOf(std::string_view line, const KeyLine& keyLine) {
    std::string_view value = Trim(line.substr(keyLine.valueStart));
    // The length check keeps a lone quote from counting as both ends of a pair. Blanks inside the
    // quotes survive, since trimming came before.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

// Where a key stands: the line holding it, or else the last non-blank line of the first section of that
// name (after which the key is to be added). Sections of the same name count as one, in file order.
struct KeyPlace {
    std::optional<std::size_t> keyLine;
    std::optional<std::size_t> sectionEnd;
};

KeyPlace FindKey(const std::vector<IniLine>& lines, std::string_view section, std::string_view key) {
    KeyPlace place;
    bool inSection = false;
    bool inFirstSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view text = lines[i].text;
        if (const auto name = SectionName(text)) {
            inSection = SameName(*name, section);
            // Must be worked out before sectionEnd is set on the next line, because an unset
            // sectionEnd is what marks the first section of that name.
            inFirstSection = inSection && !place.sectionEnd;
            if (inFirstSection) place.sectionEnd = i;
            continue;
        }
        if (!inSection) continue;
        if (inFirstSection && !Trim(text).empty()) place.sectionEnd = i;
        const auto keyLine = ParseKeyLine(text);
        if (keyLine && SameName(keyLine->key, key)) {
            // The first match wins, for reading and for writing alike; later lines with the same
            // key are left alone.
            place.keyLine = i;
            return place;
        }
    }
    return place;
}

std::optional<std::string> ReadWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    // An empty file sets only the fail state of content, not the bad state of in, so it gives an
    // empty string and not the answer for an unreadable file.
    if (in.bad()) return std::nullopt;
    return content.str();
}

std::string Join(const std::vector<IniLine>& lines) {
    std::string out;
    for (const IniLine& line : lines)
        out += line.text + line.lineBreak;
    return out;
}

}  // namespace

std::string IniProfileFile::ReadString(std::string_view section, std::string_view key,
                                       std::string_view fallback) {
    const std::optional<std::string> content = ReadWhole(file_);
    if (!content) return std::string(fallback);
    const std::vector<IniLine> lines = CutLines(*content);
    const KeyPlace place = FindKey(lines, section, key);
    if (!place.keyLine) return std::string(fallback);
    const std::string& text = lines[*place.keyLine].text;
    // FindKey sets keyLine only for a line that ParseKeyLine accepts, so the second parse has a
    // value to dereference.
    return ValueOf(text, *ParseKeyLine(text));
}

void IniProfileFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    const std::string where = "the profile file \"" + file_.string() + "\"";
    // A line break inside a part would split it, and the remainder would later be read as a line
    // of its own, perhaps as another key or section.
    for (const std::string_view part : {section, key, value}) {
        if (part.find_first_of("\r\n") != std::string_view::npos) {
            throw Failure("Cannot write " + where + ": a name or value holds a line break");
        }
    }

    std::error_code ec;
    std::string content;
    if (std::filesystem::exists(file_, ec)) {
        std::optional<std::string> stored = ReadWhole(file_);
        // Replacing a file that could not be read would lose every other line of it.
        if (!stored) throw Failure("Cannot write " + where + ": the file exists but cannot be read");
        content = std::move(*stored);
    } else {
        const std::filesystem::path folder = file_.parent_path();
        // create_directories returns true only if it made a folder, so the permissions of an
        // existing one are not touched. They are set on the innermost folder alone.
        if (!folder.empty() && std::filesystem::create_directories(folder, ec)) {
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
        }
        if (ec) throw Failure("Cannot write " + where + ": " + ec.message());
    }

    std::vector<IniLine> lines = CutLines(content);
    // Added lines follow the file: a single "\r\n" anywhere selects that break, and a new or empty
    // file gets "\n".
    const std::string lineBreak = content.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    const KeyPlace place = FindKey(lines, section, key);
    if (place.keyLine) {
        // Keep the key as it was spelled, and the blanks around "=", and put the new value after them.
        std::string& text = lines[*place.keyLine].text;
        // Everything from the start of the old value is replaced, its quotes included: lang = "de"
        // set to en becomes lang = en. The line keeps its own line break.
        text = text.substr(0, ParseKeyLine(text)->valueStart) + std::string(value);
    } else {
        IniLine added{std::string(key) + "=" + std::string(value), lineBreak};
        if (place.sectionEnd) {
            // A last line without a break would otherwise run into the added one, as in "x=1y=2".
            if (lines[*place.sectionEnd].lineBreak.empty()) lines[*place.sectionEnd].lineBreak = lineBreak;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*place.sectionEnd + 1),
                         std::move(added));
        } else {
            if (!lines.empty()) {
                if (lines.back().lineBreak.empty()) lines.back().lineBreak = lineBreak;
                // Sets the new section apart with one blank line, unless the file already ends in
                // one.
                if (!Trim(lines.back().text).empty()) lines.push_back({"", lineBreak});
            }
            lines.push_back({std::string("[").append(section).append("]"), lineBreak});
            lines.push_back(std::move(added));
        }
    }
    if (!WriteFileAtomically(file_, Join(lines), 0644)) throw Failure("Cannot write " + where);
}

std::filesystem::path LanguageProfilePath() {
    return ConfigDirectory() / "Moorwatch.ini";
}

}  // namespace vk
