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
        {"\x7f"
         "a\x7f",
         "\x7f"
         "a\x7f"},
        {"\xC2\xA0"
         "a\xC2\xA0",
         "\xC2\xA0"
         "a\xC2\xA0"},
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

// One rule of letter case: the letters Windows folds in file names, which
// for ASCII texts (command words, registry root keys) is ASCII letters only.
TEST(SameText, FoldsTheLettersWindowsFoldsAndAsciiAsAscii) {
    const SameCase cases[] = {
        {"", "", true},
        {"extract", "EXTRACT", true},
        {"MakeDir", "makedir", true},
        {"abc", "abd", false},
        {"abc", "abcd", false},
        {"@", "`", false},  // neighbours of the letter ranges are not letters
        {"[", "{", false},
        {"a\0b"s, "A\0B"s, true},
        {"a\0b"s, "a\0c"s, false},
        {"Angla.TXT", "angla.txt", true},
        {"\xC4\x88"
         "apelo",
         "\xC4\x89"
         "APELO",
         true},                                            // Ĉ, ĉ
        {"\xC5\xAC", "\xC5\xAD", true},                    // Ŭ, ŭ
        {"\xC3\xA4", "\xC3\x84", true},                    // ä / Ä, as Windows names
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", true},  // Été
        {"\xD0\x94\xD0\xB0", "\xD0\xB4\xD0\x90", true},    // Да
        {"\xCE\xA3", "\xCF\x82", true},                    // Σ, ς
        {"\xC3\x9F", "SS", false},                         // ß stays one letter
        {"x\xFF", "X\xFF", true},                          // not UTF-8: bytes compared, ASCII folded
        {"x\xFF", "x\xFE", false},
        // No other letter folds to an ASCII one: a command word stays ASCII-only.
        {"\xC4\xB1", "I", false},      // dotless ı
        {"\xC5\xBF", "S", false},      // long ſ
        {"\xE2\x84\xAA", "K", false},  // Kelvin sign
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.a + "] vs [" + c.b + "]");
        EXPECT_EQ(SameText(c.a, c.b), c.same);
        EXPECT_EQ(SameText(c.b, c.a), c.same);
        EXPECT_EQ(FoldCase(c.a) == FoldCase(c.b), c.same);
    }
    EXPECT_EQ(FoldCase("Velko\\Agordoj.txt \xC4\x89"), "VELKO\\AGORDOJ.TXT \xC4\x88");
}

TEST(CaseAscii, ChangesAsciiLettersAndLeavesOtherBytes) {
    // Holds the characters just outside both letter ranges, where a wrong bound would show.
    const std::string mixed = "aZ09@[`{ \xC3\xA4\xC3\x84";
    EXPECT_EQ(UpperAscii(mixed), "AZ09@[`{ \xC3\xA4\xC3\x84");
    EXPECT_EQ(LowerAscii(mixed), "az09@[`{ \xC3\xA4\xC3\x84");
}

}  // namespace
