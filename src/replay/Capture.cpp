/*
 * Turns the records of an RCON session into JSON lines and back, and blanks the login secrets in
 * its bytes. ToCaptureLine carries raw bytes as text by way of BytesToText; ReadCapture splits a
 * file at its line ends and hands each line to ParseCaptureLine, which undoes this with
 * TextToBytes. SecretMask works on raw bytes, so it has to run before a record is built. Its Read
 * keeps state between calls and needs the chunks of one connection in order, while Sent looks at
 * the bytes of one call alone.
 */
#include "replay/Capture.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "core/Errors.h"
#include "rcon/Wire.h"

namespace vk {
namespace {

// These names are the file format: ToCaptureLine writes them and ParseCaptureLine compares against
// them, so changing one makes captures already written lose those records.
const char* KindName(CaptureRecord::Kind kind) {
    switch (kind) {
        case CaptureRecord::Kind::Open:
            return "open";
        case CaptureRecord::Kind::Connected:
            return "connected";
        case CaptureRecord::Kind::Read:
            return "read";
        case CaptureRecord::Kind::Write:
            return "write";
        case CaptureRecord::Kind::Closed:
            return "closed";
        case CaptureRecord::Kind::Error:
            return "error";
    }
    return "";
}

}  // namespace

// Bytes from 0x80 up become two bytes of UTF-8: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
// The input is not taken as UTF-8, so text that already is gets encoded again, byte by byte.
std::string BytesToText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// Only the lead bytes 0xC2 and 0xC3 are taken, which cover 0x80 to 0xFF; a lead byte at the very
// end, or one with no continuation byte after it, fails the whole text.
std::optional<std::string> TextToBytes(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else if ((b == 0xC2 || b == 0xC3) && i + 1 < utf8.size()) {
            const auto next = static_cast<unsigned char>(utf8[++i]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            // 0xC3 0xA9 gives (3 << 6) | 0x29 = 0xE9.
            out += static_cast<char>(((b & 0x03) << 6) | (next & 0x3F));
        } else {
            return std::nullopt;  // a code point above 0xFF is no byte
        }
    }
    return out;
}

std::string ToCaptureLine(const CaptureRecord& r) {
    nlohmann::ordered_json j;
    j["t"] = r.t;
    j["kind"] = KindName(r.kind);
    if (r.kind == CaptureRecord::Kind::Open) {
        j["host"] = BytesToText(r.host);
        j["port"] = r.port;
        j["wall_ms"] = r.wallMs;
    } else if (r.kind != CaptureRecord::Kind::Connected && r.kind != CaptureRecord::Kind::Closed) {
        j["bytes"] = BytesToText(r.bytes);
    }
    // dump throws on invalid UTF-8, which is why host and bytes are converted first; it also
    // escapes line ends, so a record stays on one line.
    return j.dump();
}

std::optional<CaptureRecord> ParseCaptureLine(std::string_view line) {
    // With exceptions turned off, malformed JSON comes back as a discarded value.
    const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    const auto kind = j.find("kind");
    const auto t = j.find("t");
    if (kind == j.end() || !kind->is_string() || t == j.end() || !t->is_number_integer()) return std::nullopt;
    CaptureRecord r;
    r.t = t->get<std::int64_t>();
    const std::string name = kind->get<std::string>();
    bool known = false;
    for (const auto k :
         {CaptureRecord::Kind::Open, CaptureRecord::Kind::Connected, CaptureRecord::Kind::Read,
          CaptureRecord::Kind::Write, CaptureRecord::Kind::Closed, CaptureRecord::Kind::Error}) {
        if (name == KindName(k)) {
            r.kind = k;
            known = true;
        }
    }
    if (!known) return std::nullopt;
    const auto text = [&j](const char* key) -> std::optional<std::string> {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_string()) return std::nullopt;
        return TextToBytes(it->get<std::string>());
    };
    if (r.kind == CaptureRecord::Kind::Open) {
        const auto host = text("host");
        const auto port = j.find("port");
        const auto wall = j.find("wall_ms");
        if (!host || port == j.end() || !port->is_number_unsigned() || wall == j.end() ||
            !wall->is_number_integer())
            return std::nullopt;
        r.host = *host;
        r.port = port->get<std::uint16_t>();
        r.wallMs = wall->get<std::int64_t>();
    } else if (r.kind != CaptureRecord::Kind::Connected && r.kind != CaptureRecord::Kind::Closed) {
        const auto bytes = text("bytes");
        if (!bytes) return std::nullopt;
        r.bytes = *bytes;
    }
    return r;
}

std::vector<CaptureRecord> ReadCapture(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure("The capture " + path.string() + " cannot be read");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<CaptureRecord> out;
    std::size_t start = 0;
    // Only lines with their line end: a last line without one was cut short.
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        if (auto r = ParseCaptureLine(std::string_view(text).substr(start, end - start))) out.push_back(*r);
        start = end + 1;
    }
    return out;
}

std::string SecretMask::Sent(std::string_view bytes) const {
    std::string out(bytes);
    // Only the first match counts, and only at offset 0 or 1; a command with the word further in,
    // such as "say login x", is left as it is.
    const std::size_t at = out.find("login ");
    // The login line: 0x02, "login ", the digest, the line end.
    if (at != std::string::npos && at <= 1) {
        for (std::size_t i = at + 6; i < out.size() && out[i] != '\n' && out[i] != '\r'; ++i)
            out[i] = '*';
    }
    return out;
}

std::string SecretMask::Read(std::string_view bytes) {
    const std::string_view marker = wire::kSeedMarker;
    std::string out(bytes);
    for (char& c : out) {
        if (inSeed_) {
            // The line end that closes the seed is kept; the seed's own bytes skip the marker
            // matching.
            if (c == '\n' || c == '\r') {
                inSeed_ = false;
            } else {
                c = '*';
                continue;
            }
        }
        // The marker's first character occurs in it only as its first three: a mismatch starts again
        // at the longest run of '#' that still fits.
        if (c == marker[markerMatched_]) {
            if (++markerMatched_ == marker.size()) {
                markerMatched_ = 0;
                inSeed_ = true;
            }
        } else if (c == '#') {
            // After three '#' a fourth leaves the count at 3, since the last three still fit;
            // after a later character of the marker a '#' can only be a new first one, so the
            // count is 1.
            markerMatched_ = markerMatched_ >= 3 && marker[markerMatched_ - 1] == '#' ? 3 : 1;
        } else {
            markerMatched_ = 0;
        }
    }
    return out;
}

}  // namespace vk
