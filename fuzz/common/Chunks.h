// Cutting a fuzz input into the pieces a socket or a reader might hand over. The first byte of the input
// chooses the cuts, the rest is the payload: below 0x80 every piece has (byte + 1) bytes; from 0x80 on the
// pieces have pseudo-random sizes of 1 to 64 bytes drawn from that byte, so a seed made of a real reply
// keeps its bytes whole after one leading byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vk::fuzz {

struct ChunkedInput {
    std::string_view payload;
    std::vector<std::string_view> chunks;  // the payload, cut; joined they give it back
};

ChunkedInput CutIntoChunks(const std::uint8_t* data, std::size_t size);

}  // namespace vk::fuzz
