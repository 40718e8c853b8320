// MD5 over a byte string, written out in full so that the core library needs no cryptography package.
#include "rcon/Md5.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace vk {

namespace {

// Left-rotation amounts, four per round.
constexpr std::array<std::uint32_t, 64> kShift = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                                  5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                                  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                                  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// The additive constants: the integer part of 2^32 * |sin(i + 1)|.
constexpr std::array<std::uint32_t, 64> kSine = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// n must lie in 1..31, because a shift by 32 is undefined for n = 0; the amounts in kShift run
// from 4 to 23. Rotating 0x80000001 by 4 gives 0x00000018.
constexpr std::uint32_t RotateLeft(std::uint32_t x, std::uint32_t n) {
    return (x << n) | (x >> (32 - n));
}

// The defaults are MD5's start values, so every message needs a fresh State, which then takes the
// blocks in order.
struct State {
    std::uint32_t a = 0x67452301;
    std::uint32_t b = 0xefcdab89;
    std::uint32_t c = 0x98badcfe;
    std::uint32_t d = 0x10325476;
};

// Folds one 64-byte block into the state.
void ProcessBlock(State& state, const unsigned char* block) {
    std::array<std::uint32_t, 16> m{};
    for (std::size_t i = 0; i < 16; ++i) {
        // Joining the bytes low first makes the result independent of the machine's byte order: 01
        // 02 03 04 becomes 0x04030201. Each byte is widened before its shift, since a promoted
        // signed int could overflow at 24 bits.
        m[i] = static_cast<std::uint32_t>(block[i * 4]) |
               (static_cast<std::uint32_t>(block[i * 4 + 1]) << 8) |
               (static_cast<std::uint32_t>(block[i * 4 + 2]) << 16) |
               (static_cast<std::uint32_t>(block[i * 4 + 3]) << 24);
    }
    std::uint32_t a = state.a;
    std::uint32_t b = state.b;
    std::uint32_t c = state.c;
    std::uint32_t d = state.d;
    for (std::uint32_t i = 0; i < 64; ++i) {
        std::uint32_t f = 0;
        std::uint32_t g = 0;
        if (i < 16) {
            // Each bit of b selects: 1 takes the bit of c, 0 that of d.
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // The second round starts with word 1 (81 % 16), then word 6 (86 % 16).
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            // This round starts with words 5 and 8.
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            // This round starts with words 0 and 7.
            g = (7 * i) % 16;
        }
        // Computed before the four values move, as it needs the old a and b. The unsigned sums
        // wrap modulo 2^32, which MD5 requires.
        const std::uint32_t next = b + RotateLeft(a + f + kSine[i] + m[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // The result is added to the earlier state rather than replacing it, so each block depends on
    // those before it.
    state.a += a;
    state.b += b;
    state.c += c;
    state.d += d;
}

// Writes the low byte first: 0x01020304 becomes 04 03 02 01.
void PutLittleEndian(unsigned char* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xff);
}

}  // namespace

std::string Md5Hex(std::string_view bytes) {
    State state;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();

    std::size_t offset = 0;
    // offset never passes size, so the subtraction cannot wrap. A message of 130 bytes has two
    // blocks folded in here and leaves 2 bytes for the tail.
    for (; size - offset >= 64; offset += 64)
        ProcessBlock(state, data + offset);

    // The tail: the remaining bytes, a 0x80 marker, zeros up to 56 mod 64, then the bit length (mod 2^64)
    // as a little-endian 64-bit number. One or two blocks.
    std::array<unsigned char, 128> tail{};
    const std::size_t rest = size - offset;
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (rest > 0) std::memcpy(tail.data(), data + offset, rest);
    tail[rest] = 0x80;
    // With 55 bytes left, the marker fills byte 56 and the 8 length bytes just fit into one block;
    // with 56 left, a second block is needed.
    const std::size_t tailSize = rest < 56 ? 64 : 128;
    const std::uint64_t bitLength = static_cast<std::uint64_t>(size) * 8u;
    // The low half goes in front of the high half, which together makes the 64-bit little-endian
    // number at the very end of the last block.
    PutLittleEndian(tail.data() + tailSize - 8, static_cast<std::uint32_t>(bitLength & 0xffffffffu));
    PutLittleEndian(tail.data() + tailSize - 4, static_cast<std::uint32_t>(bitLength >> 32));
    ProcessBlock(state, tail.data());
    if (tailSize == 128) ProcessBlock(state, tail.data() + 64);

    std::array<unsigned char, 16> digest{};
    PutLittleEndian(digest.data(), state.a);
    PutLittleEndian(digest.data() + 4, state.b);
    PutLittleEndian(digest.data() + 8, state.c);
    PutLittleEndian(digest.data() + 12, state.d);

    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(32);
    for (unsigned char byte : digest) {
        hex.push_back(kHexDigits[byte >> 4]);
        hex.push_back(kHexDigits[byte & 0x0f]);
    }
    return hex;
}

}  // namespace vk
