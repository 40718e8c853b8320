/*
 * Converts text between Windows-1252 and UTF-8 and makes control characters visible. Both
 * directions go through a code point and share one table for the bytes 0x80 to 0x9F, so any byte
 * string turned into UTF-8 and back comes out unchanged. The way back is lossy for other text:
 * what has no Windows-1252 byte, or is malformed, becomes a question mark.
 */
#include "core/Cp1252.h"

#include <array>
#include <cstdint>

namespace vk {
namespace {

// Code points of the bytes 0x80 to 0x9F; the five bytes Windows-1252 leaves undefined map to the C1
// controls of the same value, as Windows does.
constexpr std::array<std::uint16_t, 32> kHigh{0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                              0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                              0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                              0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::uint32_t CodePointOf(unsigned char b) {
    if (b >= 0x80 && b <= 0x9F) return kHigh[b - 0x80];
    return b;
}

// Three bytes are enough, since the largest code point the table yields is 0x2122. The byte 0x80
// gives 0x20AC, written as E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

char ByteOf(std::uint32_t cp) {
    // Code points 0x80 to 0x9F are left out of the direct range, as their bytes mostly stand for
    // other characters. The table search still finds the undefined five, so 0x81 maps to itself
    // while 0x80 ends as a question mark.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    for (std::size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == cp) return static_cast<char>(0x80 + i);
    }
    return '?';
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes)
        AppendUtf8(out, CodePointOf(static_cast<unsigned char>(c)));
    return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        int extra;
        std::uint32_t cp;
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            cp = b & 0x07;
        } else {
            out.push_back('?');
            ++i;
            continue;
        }
        // The last continuation byte must lie inside the input, or the loop would read past its
        // end.
        bool ok = i + static_cast<std::size_t>(extra) < utf8.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto cb = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            if ((cb & 0xC0) != 0x80) {
                ok = false;
            } else {
                // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC,
                // which ByteOf turns into 0x80.
                cp = (cp << 6) | (cb & 0x3F);
            }
        }
        if (!ok) {
            // Only the lead byte is consumed, so decoding resumes at the very next byte: E2 41
            // gives "?A", and a cut-off E2 82 gives two question marks.
            out.push_back('?');
            ++i;
            continue;
        }
        out.push_back(ByteOf(cp));
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

std::string ShowControls(std::string_view utf8) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size());
    const auto shown = [&out](unsigned code) {
        out += "\\x";
        out += kHex[code >> 4];
        out += kHex[code & 0xF];
    };
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // Tabs pass through unchanged, while a line feed becomes the four characters \x0A.
        if ((b < 0x20 && b != '\t') || b == 0x7F) {
            shown(b);
        } else if (b == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            // C2 followed by 80 to 9F is a C1 control in UTF-8. The increment consumes the second
            // byte, so C2 85 is shown once, as \x85.
            shown(static_cast<unsigned char>(utf8[++i]));
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
    return out;
}

}  // namespace vk
