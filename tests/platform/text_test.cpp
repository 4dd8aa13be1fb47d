/*
 * Checks the helpers that trim text, compare it without regard to ASCII case and change ASCII
 * case. The inputs include UTF-8 sequences, whose bytes must come through unchanged.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

struct TrimCase {
    std::string in, out;
};

TEST(Trim, RemovesEveryCharacterUpToBlankAtBothEndsOnly) {
    const TrimCase cases[] = {
        {"", ""},
        {"   ", ""},
        {"abc", "abc"},
        {"  a b  ", "a b"},
        {"\t\r\n key \x01\x1f", "key"},
        {"\0x\0"s, "x"},
        {"a\tb", "a\tb"},
        // DEL and the no-break space lie above U+0020 and stay.
        {"\x7f" "a\x7f", "\x7f" "a\x7f"},
        {"\xC2\xA0" "a\xC2\xA0", "\xC2\xA0" "a\xC2\xA0"},
        {" \xC3\xA9t\xC3\xA9 ", "\xC3\xA9t\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("input: [" + c.in + "]");
        EXPECT_EQ(Trim(c.in), c.out);
    }
}

struct SameCase {
    std::string a, b;
    bool same;
};

// "@" is 0x40 and "`" is 0x60, which differ in the same single bit as "A" and "a", so masking that
// bit without a range check would wrongly match them. The last bytes of ä and Ä, A4 and 84, differ
// in it too.
TEST(SameTextAscii, FoldsOnlyAsciiLetters) {
    const SameCase cases[] = {
        {"", "", true},
        {"extract", "EXTRACT", true},
        {"MakeDir", "makedir", true},
        {"abc", "abd", false},
        {"abc", "abcd", false},
        {"@", "`", false},  // neighbours of the letter ranges are not letters
        {"[", "{", false},
        {"\xC3\xA4", "\xC3\x84", false},  // ä / Ä
        {"a\0b"s, "A\0B"s, true},
        {"a\0b"s, "a\0c"s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.a + "] vs [" + c.b + "]");
        EXPECT_EQ(SameTextAscii(c.a, c.b), c.same);
    }
}

TEST(CaseAscii, ChangesAsciiLettersAndLeavesOtherBytes) {
    // Holds the characters just outside both letter ranges, where a wrong bound would show.
    const std::string mixed = "aZ09@[`{ \xC3\xA4\xC3\x84";
    EXPECT_EQ(UpperAscii(mixed), "AZ09@[`{ \xC3\xA4\xC3\x84");
    EXPECT_EQ(LowerAscii(mixed), "az09@[`{ \xC3\xA4\xC3\x84");
}

}  // namespace
