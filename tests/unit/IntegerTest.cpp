/*
 * Checks three text-to-integer conversions by their answers. ParseInteger reports unusable text as
 * an empty optional, ToInteger throws a Failure that quotes it, and ToDecimalInteger throws
 * ConversionError and takes a narrower syntax.
 */
#include <gtest/gtest.h>

#include "core/Errors.h"
#include "core/Integer.h"

namespace vk {
namespace {

TEST(ParseInteger, AcceptsDecimalHexSignAndLeadingBlanks) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    // Hexadecimal text may fill all 32 bits, so $FFFFFFFF reads as -1, while decimal 2147483648 is
    // one past the largest value and gives nothing. Blanks may lead but not trail.
    const std::vector<Case> cases{
        {"4711", 4711},
        {"  4711", 4711},
        {"+12", 12},
        {"-12", -12},
        {"$10F2", 0x10F2},
        {"0x10f2", 0x10F2},
        {"0X1", 1},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"$FFFFFFFF", -1},
        {"12ab", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"4711 ", std::nullopt},
        {"2147483648", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"1.5", std::nullopt},
        {"- 1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseInteger(c.text), c.value) << c.text;
}

TEST(ToInteger, FailureNamesTheText) {
    try {
        ToInteger("12ab");
        FAIL() << "no error";
    } catch (const Failure& e) {
        EXPECT_NE(std::string(e.what()).find("12ab"), std::string::npos);
    }
}

TEST(ToDecimalInteger, OnlyASignAndDecimalDigits) {
    EXPECT_EQ(ToDecimalInteger("1"), 1);
    EXPECT_EQ(ToDecimalInteger("0001"), 1);
    EXPECT_EQ(ToDecimalInteger("+1"), 1);
    EXPECT_EQ(ToDecimalInteger("-12"), -12);
    // Leading blanks and both hexadecimal prefixes, which ParseInteger accepts, are refused here.
    for (const char* text : {"", "+", " 1", "1 ", "$1", "0x1", "1a", "99999999999"}) {
        EXPECT_THROW(ToDecimalInteger(text), ConversionError) << text;
    }
}

}  // namespace
}  // namespace vk
