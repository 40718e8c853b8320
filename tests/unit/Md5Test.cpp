// Tests of the MD5 digest that answers the server's login challenge. The expected values are reference
// digests.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "rcon/Md5.h"

namespace vk {
namespace {

struct DigestCase {
    std::string name;
    std::string input;
    std::string expected;
};

void PrintTo(const DigestCase& c, std::ostream* os) {
    *os << c.name;
}

// A byte pattern that runs through every byte value, so that byte order and sign faults show.
std::string Pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + 3) & 0xff);
    return s;
}

class Md5DigestTest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(Md5DigestTest, MatchesReferenceDigest) {
    const DigestCase& c = GetParam();
    EXPECT_EQ(Md5Hex(c.input), c.expected);
}

// The seven examples of RFC 1321, appendix A.5.
INSTANTIATE_TEST_SUITE_P(
    Rfc1321, Md5DigestTest,
    ::testing::Values(
        DigestCase{"Empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
        DigestCase{"A", "a", "0cc175b9c0f1b6a831c399e269772661"},
        DigestCase{"Abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        DigestCase{"MessageDigest", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        DigestCase{"Alphabet", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        DigestCase{"AlphaNumeric", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                   "d174ab98d277d9f5a5611c2c9f419d9f"},
        DigestCase{"EightyDigits",
                   "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                   "57edf4a22be3c955ac49da2e2107b67a"}),
    [](const auto& test) { return test.param.name; });

// Lengths around the padding boundaries: the length field fits in the last block up to 55 bytes; from 56
// bytes on a second block is needed; 64 fills a block exactly.
INSTANTIATE_TEST_SUITE_P(
    PaddingBoundaries, Md5DigestTest,
    ::testing::Values(DigestCase{"Len55", Pattern(55), "52c0e574e1198de5fe3f8f11440dcb1b"},
                      DigestCase{"Len56", Pattern(56), "46c9907fc908ee68b1e7b8e71286a518"},
                      DigestCase{"Len63", Pattern(63), "a62f6d59e837867693f042f5b8f5a236"},
                      DigestCase{"Len64", Pattern(64), "7160b8fb5e9e4023d549c3971fbaeead"},
                      DigestCase{"Len65", Pattern(65), "70bd662e7aefbda85a0f7244167b7897"},
                      DigestCase{"Len119", Pattern(119), "e84905d4214f4d1ca56c2cdcc152b143"},
                      DigestCase{"Len120", Pattern(120), "e3eb5a6c8669ea01a8c185b8abc8a5dc"},
                      DigestCase{"Len128", Pattern(128), "10b2da1a82f16d99a81a7203fe9f02cb"}),
    [](const auto& test) { return test.param.name; });

// Bytes are hashed as held: high bytes (Windows-1252 letters) and embedded zero bytes included.
INSTANTIATE_TEST_SUITE_P(
    RawBytes, Md5DigestTest,
    ::testing::Values(DigestCase{"Cp1252Letters", "\xe4\xf6\xfc\xdf \x80\xff",
                                 "86b0c1c07a3849f80dca9b74f622fa0d"},
                      DigestCase{"AllByteValues", Pattern(256), "d436d767fed83db89eacc70ed6cbd839"},
                      DigestCase{"EmbeddedZero", std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"}),
    [](const auto& test) { return test.param.name; });

TEST(Md5Test, LargeInputs) {
    EXPECT_EQ(Md5Hex(Pattern(1u << 20)), "d8a469bb35fb5fad7156842ba2242434");
    EXPECT_EQ(Md5Hex(std::string(1000000, 'a')), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5Test, LeadingZeroDigestBytesKeepBothDigits) {
    // The first digest byte is 0x00 here.
    const std::string hex = Md5Hex("password7");
    EXPECT_EQ(hex, "00cdb7bb942cf6b290ceb97d6aca64a3");
    EXPECT_EQ(hex.size(), 32u);
}

TEST(Md5Test, LoginChallengeAnswer) {
    // Seed followed by password, as the client answers the server's greeting.
    const std::string seed = "AbCdEfGhIjKlMnOp";
    EXPECT_EQ(Md5Hex(seed + "secret"), "cd85b51b0732207247368331cb4e9584");
}

TEST(Md5Test, CallsAreIndependent) {
    // No state survives a call: the same input gives the same digest after a different, longer input.
    EXPECT_EQ(Md5Hex(Pattern(200)), "4c79b81ac94bad7a875519ce6b964c66");
    EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace vk
