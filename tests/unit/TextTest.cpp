/*
 * Checks the text helpers on small inputs with exact results, mostly at their edges: empty text,
 * empty patterns, positions past the end and bytes above 0x7F. The line buffer cuts received
 * chunks into lines that are then read, searched and deleted by index. The other helpers split
 * text into fields, replace, search, cut and compare, each as a free function without shared
 * state, except for the field cut, which keeps its result for later reads. Several tests run a
 * table of cases and print the input on failure.
 */
#include <gtest/gtest.h>

#include "core/Text.h"

namespace vk {
namespace {

// CR LF counts as one break, and a chunk begins a new line even if the one before had no break at
// its end: "c" does not join "b". A closing break leaves an empty line behind, so "d\n" adds two
// lines.
TEST(LineBuffer, AppendChunkCutsAtEveryBreakAndNeverJoinsChunks) {
    LineBuffer b;
    b.AppendChunk("a\r\nb");
    b.AppendChunk("c");
    ASSERT_EQ(b.Count(), 3u);
    EXPECT_EQ(b.LineAt(0), "a");
    EXPECT_EQ(b.LineAt(1), "b");
    EXPECT_EQ(b.LineAt(2), "c");
    b.AppendChunk("d\n");
    ASSERT_EQ(b.Count(), 5u);
    EXPECT_EQ(b.LineAt(3), "d");
    EXPECT_EQ(b.LineAt(4), "");
}

TEST(LineBuffer, LoneCrLoneLfAndEmptyChunk) {
    LineBuffer b;
    b.AppendChunk("x\ry\n\nz\r");
    const std::vector<std::string> expected{"x", "y", "", "z", ""};
    ASSERT_EQ(b.Count(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(b.LineAt(i), expected[i]) << i;
    // Even an empty chunk adds one empty line.
    b.AppendChunk("");
    EXPECT_EQ(b.Count(), expected.size() + 1);
    EXPECT_EQ(b.LineAt(expected.size()), "");
}

TEST(LineBuffer, LineAtReadsAtMost4096CharactersAndEmptyPastTheEnd) {
    LineBuffer b;
    b.AppendChunk(std::string(5000, 'q'));
    EXPECT_EQ(b.LineAt(0), std::string(4096, 'q'));
    EXPECT_EQ(b.LineAt(1), "");
    EXPECT_EQ(b.LineAt(99), "");
}

TEST(LineBuffer, DeleteLineMovesLaterLinesUpAndIgnoresIndexPastTheEnd) {
    LineBuffer b;
    b.AppendChunk("0\n1\n2");
    b.DeleteLine(1);
    EXPECT_EQ(b.LineAt(1), "2");
    // Two lines are left by now, so index 7 changes nothing.
    b.DeleteLine(7);
    EXPECT_EQ(b.Count(), 2u);
    b.Clear();
    EXPECT_TRUE(b.Empty());
}

TEST(LineBuffer, FindLineCannotTellLineZeroFromNoMatch) {
    LineBuffer b;
    b.AppendChunk("only here\nsecond\nthird here");
    EXPECT_EQ(b.FindLine("only"), 0u);
    EXPECT_EQ(b.FindLine("absent"), 0u);
    EXPECT_EQ(b.FindLine("here"), 0u);  // first occurrence on line 0 hides the later one
    EXPECT_EQ(b.FindLine("third"), 2u);
    EXPECT_EQ(b.FindLine(""), 0u);
    EXPECT_EQ(LineBuffer().FindLine("x"), 0u);
    // LocateLine tells them apart.
    EXPECT_EQ(b.LocateLine("only"), std::optional<std::size_t>(0));
    EXPECT_EQ(b.LocateLine("absent"), std::nullopt);
    EXPECT_EQ(b.LocateLine("second"), std::optional<std::size_t>(1));
}

TEST(LineBuffer, FindLineIsCaseSensitiveButLocateLineChecksLineZeroWithoutCase) {
    LineBuffer b;
    b.AppendChunk("MODS/BF2142 here\nother");
    EXPECT_EQ(b.FindLine("bf2142"), 0u);
    // No line holds the exact pattern, but line 0 holds it in capitals: found at line 0.
    EXPECT_EQ(b.LocateLine("bf2142"), std::optional<std::size_t>(0));
    LineBuffer c;
    c.AppendChunk("first\nAUTHENTICATION FAILED");
    EXPECT_EQ(c.LocateLine("Authentication failed"), std::nullopt);
}

TEST(LineBuffer, ReceiveLimitCutsAChunkThatWouldPassIt) {
    LineBuffer b(10);
    b.AppendChunk("12345");
    b.AppendChunk("6789abcdef");
    // Five characters fit after the first five, so the second chunk is cut to "6789a". The break
    // between chunks does not count towards the limit.
    EXPECT_EQ(b.CharCount(), 10u);
    EXPECT_EQ(b.LineAt(1), "6789a");
}

TEST(SplitFields, Cases) {
    struct Case {
        std::string text, sep;
        bool keepEmpty;
        std::vector<std::string> fields;
    };
    // Separators match from the left, so "x#####y" leaves the fifth # in the second field, and
    // eleven # make two separators and the field "###". Without keepEmpty empty fields vanish;
    // with it, even empty text gives one field. A NUL byte ends the text.
    const std::vector<Case> cases{
        {"a####b########c####", "####", false, {"a", "b", "c"}},
        {"", "####", false, {}},
        {"a;;b;", ";", false, {"a", "b"}},
        {"a;;b;", ";", true, {"a", "", "b", ""}},
        {";a", ";", true, {"", "a"}},
        {"", ";", true, {""}},
        {"x#####y", "####", false, {"x", "#y"}},
        {std::string("a;b\0;c", 7), ";", false, {"a", "b"}},
        {"###########", "####", false, {"###"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitFields(c.text, c.sep, c.keepEmpty), c.fields) << c.text;
    }
    EXPECT_EQ(FieldAt(SplitFields("", "####"), 0), "");
    // An index past the last field reads as empty, so callers need not check the count first.
    EXPECT_EQ(FieldAt({"a"}, 3), "");
}

TEST(FieldCut, ReadsTheFieldsOfTheTextItCutAndOfItsCopies) {
    // Cut once, then read field by field: the same fields SplitFields makes, and nothing past them.
    FieldCut cut("a\t\tb\tc", "\t");
    const std::string copy = "a\t\tb\tc";
    // Empty fields are dropped unless asked for, so the double tab does not make a fourth field.
    ASSERT_EQ(cut.Count(), 3u);
    // Of is given the text again on each call, so any copy with the same bytes will do.
    EXPECT_EQ(cut.Of(copy, 0), "a");
    EXPECT_EQ(cut.Of(copy, 1), "b");
    EXPECT_EQ(cut.Of(copy, 2), "c");
    EXPECT_EQ(cut.Of(copy, 3), "");
    // A second cut into the same storage keeps nothing of the first.
    cut.Cut("x###########y", "###########");
    EXPECT_EQ(cut.Count(), 2u);
    EXPECT_EQ(cut.Of("x###########y", 1), "y");
    // The first cut had a third field; it must not show through after the shorter second one.
    EXPECT_EQ(cut.Of("x###########y", 2), "");
    cut.Cut("", ";", true);
    EXPECT_EQ(cut.Count(), 1u);
    EXPECT_EQ(cut.Of("", 0), "");
}

TEST(ReplaceAll, ComparesInUpperCaseWithWindows1252Letters) {
    struct Case {
        std::string text, oldText, newText, result;
    };
    // The search goes left to right and resumes after each match: in "aaa" the first two letters
    // become "b" and the last stays. An empty pattern changes nothing.
    const std::vector<Case> cases{
        {"AbcABC", "abc", "-", "--"},
        {"aaa", "aa", "b", "ba"},
        {"a\tb\tc", "\t", "####", "a####b####c"},
        {"", "x", "y", ""},
        {"text", "", "y", "text"},
        {"\xE9t\xE9", "\xC9", "e", "ete"},       // e acute matches E acute
        {"\x9C uvre", "\x8C", "OE", "OE uvre"},  // oe ligature
        {"ab", "b", "bb", "abb"},                // inserted text is not scanned again
        {"#a#b#", "#", "", "ab"},
        {"\xFF\x9F#\xFF", "\x9F", "y", "yy#y"},  // y diaeresis: 0x9F has a lower case outside a-z
        {"x\tX\t\t", "\t\t", "-", "x\tX-"},      // no letter in the pattern: matched exactly
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceAll(c.text, c.oldText, c.newText), c.result) << c.text;
}

TEST(ContainsNoCase, IgnoresCaseAndRejectsEmptyPattern) {
    EXPECT_TRUE(ContainsNoCase("x gpm_cq", "GPM_"));
    // Unlike std::string::find, an empty pattern counts as not contained.
    EXPECT_FALSE(ContainsNoCase("x gpm_cq", ""));
    EXPECT_FALSE(ContainsNoCase("x gpmcq", "gpm_"));
    // 0xC0 and 0xE0 are the capital and small a with grave accent in Windows-1252.
    EXPECT_TRUE(ContainsNoCase("\xC0 la", "\xE0"));
}

TEST(CutText, Cases) {
    const std::string twenty = "0123456789abcdefghij";
    // Positions count from 1, so cutting from 17 keeps the first 16 characters; a count beyond the
    // end removes just what is there.
    EXPECT_EQ(CutText(twenty, 17, 100), "0123456789abcdef");
    EXPECT_EQ(CutText(twenty, 1, 2), "23456789abcdefghij");
    // Position 0, a position past the end and a count of 0 each leave the text whole.
    EXPECT_EQ(CutText(twenty, 0, 5), twenty);
    EXPECT_EQ(CutText(twenty, 21, 5), twenty);
    EXPECT_EQ(CutText(twenty, 3, 0), twenty);
    // Characters 17 to 116 go, leaving 16 and 14 of the 130 x before the tail.
    EXPECT_EQ(CutText(std::string(130, 'x') + "tail", 17, 100),
              std::string(16, 'x') + std::string(14, 'x') + "tail");
}

// Byte for byte, like ==, for every length; how long it takes is shown by bench_password_compare.
TEST(ConstantTimeEquals, EqualsExactlyWhenEveryByteAndTheLengthAgree) {
    // The strings with a NUL inside are built with an explicit length, as a plain literal would
    // end at the NUL. They show that bytes after it count, and that a closing NUL makes "a" a
    // different string.
    const struct {
        std::string given, expected;
        bool equal;
    } cases[] = {
        {"s3cret", "s3cret", true},
        {"", "", true},
        {std::string("a\0b", 3), std::string("a\0b", 3), true},
        {"\xE9t\xE9", "\xE9t\xE9", true},
        {"x3cret", "s3cret", false},  // first byte
        {"s3crex", "s3cret", false},  // last byte
        {"S3cret", "s3cret", false},  // letter case counts
        {"s3cre", "s3cret", false},   // a proper beginning
        {"s3crets3cret", "s3cret", false},
        {"s3cret!", "s3cret", false},
        {"", "s3cret", false},
        {"s3cret", "", false},
        {std::string("a\0b", 3), std::string("a\0c", 3), false},
        {std::string("a\0", 2), "a", false},
        {"\xE9", "\xC9", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConstantTimeEquals(c.given, c.expected), c.equal)
            << "[" << c.given << "] [" << c.expected << "]";
}

}  // namespace
}  // namespace vk
