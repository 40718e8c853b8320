// The capture of an RCON session: every raw read and every line sent, with its time in milliseconds since
// the connection was opened, as JSON Lines. Bytes are kept losslessly: each byte is the code point of the
// same number (0x00 to 0xFF) in a JSON string. The login digest and the digest seed are replaced by "*"
// before anything is written, so the password cannot be recovered from a capture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

struct CaptureRecord {
    enum class Kind { Open, Connected, Read, Write, Closed, Error };
    Kind kind = Kind::Read;
    std::int64_t t = 0;       // milliseconds since the connection was opened
    std::string bytes;        // Read, Write: the bytes; Error: the error's description
    std::string host;         // Open
    std::uint16_t port = 0;   // Open
    std::int64_t wallMs = 0;  // Open: the wall-clock time, milliseconds since 1970
    bool operator==(const CaptureRecord&) const = default;
};

// A record of a session's traffic (any kind but Open).
inline CaptureRecord MakeRecord(CaptureRecord::Kind kind, std::int64_t t, std::string bytes = {}) {
    CaptureRecord r;
    r.kind = kind;
    r.t = t;
    r.bytes = std::move(bytes);
    return r;
}

std::string ToCaptureLine(const CaptureRecord& record);
std::optional<CaptureRecord> ParseCaptureLine(std::string_view line);
// Every whole record of a capture file, in order; a cut last line and lines that are no records are skipped.
// Throws Failure when the file cannot be read.
std::vector<CaptureRecord> ReadCapture(const std::filesystem::path& path);

// Bytes as a JSON string's text and back (code point n for byte n).
std::string BytesToText(std::string_view bytes);
std::optional<std::string> TextToBytes(std::string_view utf8);

// Replaces the secrets of a session's bytes by "*", one for each byte: the digest of a login line sent, and
// the seed that follows the seed marker in the bytes read, even when a read ends inside the marker or the
// seed.
class SecretMask {
  public:
    std::string Sent(std::string_view bytes) const;
    std::string Read(std::string_view bytes);

  private:
    std::size_t markerMatched_ = 0;  // bytes of the marker matched at the end of the last read
    bool inSeed_ = false;            // the last read ended inside the seed
};

}  // namespace vk
