// The exemption matcher alone: an entry of digits is a profile id compared exactly, anything else a pattern
// over the whole name with * and ?, letters of Windows-1252 compared without case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "autokick/Exemptions.h"

namespace vk {
namespace {

struct Row {
    const char* entry;
    const char* name;
    const char* profile;
    bool match;
};

void Check(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        EXPECT_EQ(ExemptionMatches(r.entry, r.name, r.profile), r.match)
            << r.entry << " / " << r.name << " / " << r.profile;
    }
}

TEST(ExemptionMatches, PatternsAndProfileIds) {
    const std::vector<Row> rows{
        {"[ADM]*", "[adm]Kestrel", "1", true},
        {"[ADM]*", "Kestrel[ADM]", "1", false},
        {"*ank*", "Tanker", "1", true},
        {"Tank?r", "TANKER", "1", true},
        {"Tank?r", "Tankr", "1", false},
        {"K*l", "Kestrel", "1", true},
        {"K*l", "Kestrels", "1", false},
        {"*", "", "1", true},
        {"?", "", "1", false},
        {"555", "555", "1", false},
        {"555", "x", "555", true},
        {"555", "x", "5550", false},
        {"\xC9lan*", "\xE9lan", "1", true},
        {"", "", "", false},
        {"a*b*c", "aXbYbZc", "1", true},
        {"a*b*c", "aXbYbZ", "1", false},
    };
    Check(rows);
}

TEST(ExemptionMatches, Windows1252LettersAndPatternsOfDigits) {
    const std::vector<Row> rows{
        // The capitals of 0x80-0x9F fold to their small letters; the multiplication sign is no letter.
        {"\x8A\x8C\x8E\x9F", "\x9A\x9C\x9E\xFF", "1", true},
        {"\xD7", "\xF7", "1", false},
        {"\xDE*", "\xFEnir", "1", true},
        // Digits with anything else are a pattern over the name, not a profile id.
        {"555*", "555abc", "1", true},
        {"555*", "x", "5551", false},
        {"5?5", "555", "555", true},
    };
    Check(rows);
}

TEST(ExemptionMatches, AnyEntryOfTheListSpares) {
    const std::vector<std::string> entries{"[ADM]*", "70001"};
    EXPECT_TRUE(AnyExemptionMatches(entries, "[adm]Kestrel", "1"));
    EXPECT_TRUE(AnyExemptionMatches(entries, "Tanker", "70001"));
    EXPECT_FALSE(AnyExemptionMatches(entries, "Tanker", "70002"));
    EXPECT_FALSE(AnyExemptionMatches({}, "Tanker", "70001"));
}

}  // namespace
}  // namespace vk
