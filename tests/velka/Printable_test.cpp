/*
 * One table checks velka::Printable: ordinary text and well-formed UTF-8 come back unchanged,
 * while control characters and broken bytes become \x and two uppercase hex digits per byte.
 */
#include "velka/Printable.h"
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Printable, ControlCharactersAndBrokenBytesAreShownEscaped) {
    // The row with a zero byte passes its length, 3 + 1 + 3 = 7, because a string built from the
    // pointer alone would end at "nul".
    const struct {
        std::string in, out;
    } cases[] = {
        {"Velko\\agordoj.txt", "Velko\\agordoj.txt"},
        {"\xC4\x88"
         "apitro \xE2\x82\xAC \xF0\x9F\x98\x80",
         "\xC4\x88"
         "apitro \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\x1B[2Jb", "a\\x1B[2Jb"},
        {"\x1B]0;title\x07", "\\x1B]0;title\\x07"},
        {"line\r\nnext\ttab", "line\\x0D\\x0Anext\\x09tab"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7F", "del\\x7F"},
        {"c1 \xC2\x9B"
         "2J \xC2\x80",
         "c1 \\xC2\\x9B2J \\xC2\\x80"},  // CSI and PAD as UTF-8
        {"nbsp\xC2\xA0", "nbsp\xC2\xA0"},
        {"bad \xFF\x9B end", "bad \\xFF\\x9B end"},
        {"cut \xE2\x82", "cut \\xE2\\x82"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(velka::Printable(c.in), c.out);
    }
}

}  // namespace
