// Cutting a fuzz input into pieces.
#include "common/Chunks.h"

namespace vk::fuzz {

// Walks the payload once and collects views into the caller's bytes, so data must outlive the
// result; an empty input gives no chunks.
ChunkedInput CutIntoChunks(const std::uint8_t* data, std::size_t size) {
    ChunkedInput input;
    if (size == 0) return input;
    const std::uint8_t mode = data[0];
    input.payload = std::string_view(reinterpret_cast<const char*>(data + 1), size - 1);
    // The mode changes only the low byte, so the state starts nonzero; an xorshift generator at
    // zero would stay there.
    std::uint32_t state = 0x9E3779B9u ^ mode;
    std::size_t at = 0;
    while (at < input.payload.size()) {
        std::size_t piece = static_cast<std::size_t>(mode) + 1;
        if (mode >= 0x80) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            piece = 1 + state % 64;
        }
        input.chunks.push_back(input.payload.substr(at, piece));
        at += piece;
    }
    return input;
}

}  // namespace vk::fuzz
