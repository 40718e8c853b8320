// Texts as PostgreSQL's text holds them: well-formed UTF-8 passes unchanged, and what it cannot hold (NUL,
// each byte of a malformed sequence: a stray continuation, an overlong form, a surrogate, beyond U+10FFFF,
// cut short) becomes U+FFFD instead of failing the statement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pgclient/PgConnection.h"

namespace vk::pg {
namespace {

TEST(PgText, WellFormedUtf8PassesAndEveryOtherByteBecomesAReplacementCharacter) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"Sabre O'Brien \"%_\\", "Sabre O'Brien \"%_\\"},
        {"J\xC3\xB6rg \xE2\x98\x83 \xF0\x9F\x98\x80 \xEF\xBF\xBF",
         "J\xC3\xB6rg \xE2\x98\x83 \xF0\x9F\x98\x80 \xEF\xBF\xBF"},
        {std::string("a\0b", 3), "a" + r + "b"},
        {"\xFF", r},
        {"\x80x", r + "x"},
        {"\xC0\xAF", r + r},
        {"\xE0\x80\xAF", r + r + r},
        {"\xED\xA0\x80", r + r + r},
        {"\xF4\x90\x80\x80", r + r + r + r},
        {"\xE2\x98", r + r},
        {"\xE2\x98x", r + r + "x"},
        {"\xC3\xB6\xC3", "\xC3\xB6" + r},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(Utf8Text(c.in), c.out);
    }
}

}  // namespace
}  // namespace vk::pg
