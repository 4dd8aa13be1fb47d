/*
 * Checks the conversions between UTF-8, UTF-16 and the ANSI code page with tables of byte strings.
 * Input bytes are written as escapes, so the results do not depend on the encoding of the source.
 * The ANSI code page is state shared by the whole process: a test that depends on it sets it
 * through a scope object before converting. Strict directions throw or return false on bad input,
 * while lenient ones put U+FFFD (EF BF BD) in its place.
 */
#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/Encoding.h"
#include "platform/Errors.h"

namespace {

// Sets the process-wide ANSI code page for one block. The destructor sets it to 0 even when a
// failed ASSERT returns early, so a choice does not leak into the next case or test.
class CodePageScope {
public:
    explicit CodePageScope(int cp) { enc::SetAnsiCodePage(cp); }
    ~CodePageScope() { enc::SetAnsiCodePage(0); }
};

TEST(DecodeUtf8, AcceptsValidTextAndSkipsTheMark) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB\xBFkey = v", "key = v"},
        {"a\0b", "a\0b"},
        {"\xC4\x89u", "\xC4\x89u"},
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF", "\xEF\xBB\xBF"},  // only the first mark is a mark
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(enc::DecodeUtf8(in), out);
    }
}

TEST(DecodeUtf8, RefusesMalformedBytesWithThePlatformText) {
    // A stray continuation byte, a byte that is never legal, overlong forms (C0 80 would be
    // U+0000), a surrogate (ED A0 80 is U+D800), values above U+10FFFF (F4 90 80 80 is U+110000)
    // and sequences cut short.
    const std::string cases[] = {
        "\x80",         "abc\xFF",      "\xC0\x80",         "\xC1\xBF",
        "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
        "\xE2\x82",     "\xC4",         "\xF0\x9F\x98",
    };
    for (const auto& in : cases) {
        SCOPED_TRACE(testing::PrintToString(in));
        try {
            enc::DecodeUtf8(in);
            ADD_FAILURE() << "accepted";
        } catch (const EEncodingError& e) {
            EXPECT_STREQ(e.what(), "No mapping for the Unicode character exists in the target multi-byte code page");
        }
    }
}

TEST(DecodeByBom, TheMarkChoosesTheEncoding) {
    CodePageScope cp(1252);
    // Both UTF-16 orders carry U+0149: the bytes 49 01 after FF FE, or 01 49 after FE FF, become
    // C5 89. Explicit lengths keep the zero bytes, at which a plain literal would end.
    const std::pair<std::string, std::string> cases[] = {
        {std::string("\xFF\xFE"
                     "a\0\x49\x01",
                     6),
         "a\xC5\x89"},
        {std::string("\xFE\xFF\0a\x01\x49", 6), "a\xC5\x89"},
        {"\xEF\xBB\xBF\xC5\x89", "\xC5\x89"},
        {"caf\xE9", "caf\xC3\xA9"},                                // no mark: ANSI
        {"\xC5\x89", "\xC3\x85\xE2\x80\xB0"},                      // UTF-8 without a mark comes out wrong
        {std::string("\xFF\xFE\x00\xD8z\0", 6), "\xEF\xBF\xBDz"},  // lone surrogate
        {"\xFF\xFE", ""},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(testing::PrintToString(in));
        EXPECT_EQ(enc::DecodeByBom(in), out);
    }
}

TEST(Utf16, RoundTripsThroughSurrogatePairs) {
    std::string text = "a\xC5\x9D\xE2\x82\xAC\xF0\x9F\x98\x80z";
    std::u16string w = enc::Utf8ToUtf16(text);
    // Four characters take one unit each and U+1F600 takes two, which makes six.
    EXPECT_EQ(w.size(), 6u);
    EXPECT_EQ(enc::Utf16ToUtf8(w), text);
}

#ifdef _WIN32
// The W functions' texts: the same conversion, and a last error that a failed
// call set survives the conversion of its argument or its result.
TEST(Utf16, WideTextsForWin32CallsKeepTheLastError) {
    const std::string text = "a\xC5\x9D\xE2\x82\xAC\xF0\x9F\x98\x80z";
    SetLastError(ERROR_ACCESS_DENIED);
    const std::wstring w = enc::Widen(text);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(w, (std::wstring{L'a', 0x15D, 0x20AC, 0xD83D, 0xDE00, L'z'}));
    EXPECT_EQ(enc::Narrow(w), text);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(enc::Narrow(std::wstring{L'x', 0xD800}), "x\xEF\xBF\xBD");  // a lone surrogate
}
#endif

TEST(CodePageForLocale, FollowsTheLanguage) {
    // The encoding suffix is optional and does not change the answer. Chinese also needs the
    // territory: zh_CN gives 936, zh_TW 950. Names without a page of their own fall back to 1252.
    const std::pair<const char*, int> cases[] = {
        {"ru_RU.UTF-8", 1251}, {"uk_UA", 1251},
        {"bg_BG.UTF-8", 1251}, {"cs_CZ.UTF-8", 1250},
        {"pl_PL", 1250},       {"hu_HU", 1250},
        {"el_GR.UTF-8", 1253}, {"tr_TR.UTF-8", 1254},
        {"he_IL", 1255},       {"ar_EG", 1256},
        {"lt_LT", 1257},       {"vi_VN", 1258},
        {"th_TH", 874},        {"ja_JP.UTF-8", 932},
        {"ko_KR", 949},        {"zh_CN.UTF-8", 936},
        {"zh_TW.UTF-8", 950},  {"de_DE.UTF-8", 1252},
        {"eo", 1252},          {"C", 1252},
        {"POSIX", 1252},       {"", 1252},
    };
    for (const auto& [loc, cp] : cases) {
        SCOPED_TRACE(loc);
        EXPECT_EQ(enc::CodePageForLocale(loc), cp);
    }
}

TEST(Ansi, ConvertsInTheChosenCodePage) {
    struct Case {
        int cp;
        std::string ansi, utf8;
    };
    const Case cases[] = {
        {1252, "\x80", "\xE2\x82\xAC"},
        {1252, "\x81", "\xC2\x81"},  // undefined in 1252: kept as U+0081, as Windows does
        {1252, "caf\xE9", "caf\xC3\xA9"},
        {1251, "\xC0\xE1", "\xD0\x90\xD0\xB1"},
        {1250, "\x8A", "\xC5\xA0"},
        {1253, "\xC1", "\xCE\x91"},
        {932, "\x82\xA0", "\xE3\x81\x82"},
        {936, "\xC4\xE3", "\xE4\xBD\xA0"},
        // The system's "UTF-8 for every program" setting: every character fits.
        {65001, "\xC5\x9Dipo \xD0\x96 \xE2\x82\xAC", "\xC5\x9Dipo \xD0\x96 \xE2\x82\xAC"},
        {65001, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cp);
        CodePageScope scope(c.cp);
        EXPECT_EQ(enc::AnsiToUtf8(c.ansi), c.utf8);
        std::string back;
        ASSERT_TRUE(enc::Utf8ToAnsi(c.utf8, back));
        EXPECT_EQ(back, c.ansi);
    }
}

TEST(Ansi, EveryByteOfASingleByteCodePageRoundTrips) {
    for (int cp : {1250, 1251, 1252, 1253, 1254, 1257}) {
        SCOPED_TRACE(cp);
        CodePageScope scope(cp);
        // Zero is left out. Bytes that a page leaves undefined must survive too, as 0x81 does in
        // 1252 by way of U+0081.
        for (int b = 1; b < 256; ++b) {
            std::string in(1, static_cast<char>(b)), back;
            ASSERT_TRUE(enc::Utf8ToAnsi(enc::AnsiToUtf8(in), back)) << b;
            EXPECT_EQ(back, in) << b;
        }
    }
}

TEST(Ansi, UnrepresentableCharactersAreRefused) {
    struct Case {
        int cp;
        std::string utf8;
    };
    // One character that does not fit refuses the whole text: in the third case the euro sign
    // exists in 1252, but the emoji after it does not. Under 65001 nothing needs converting, yet
    // malformed UTF-8 is still refused.
    const Case cases[] = {
        {1252, "\xD0\x96"},  // Cyrillic in Western
        {1251, "\xC5\x9D"},  // Esperanto s-circumflex in Cyrillic
        {1252, "\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {1252, "bad\xFF"},  // not even UTF-8
        {932, "\xD0\xA9\xC5\x9D"},
        {65001, "bad\xFF"},
        {65001, "\xED\xA0\x80"},  // a surrogate written as UTF-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cp);
        CodePageScope scope(c.cp);
        std::string out;
        EXPECT_FALSE(enc::Utf8ToAnsi(c.utf8, out));
    }
}

TEST(Ansi, BrokenUtf8InTheUtf8CodePageReadsAsReplacements) {
    CodePageScope scope(65001);
    // FF is never legal and the final C5 lacks its second byte, so each becomes one U+FFFD. The
    // literal is split because \xFFb would be read as a single escape.
    EXPECT_EQ(enc::AnsiToUtf8("a\xFF"
                              "b\xC5"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

TEST(Ansi, AsciiIsTheSameUnderEveryChoice) {
    for (int cp : {874, 932, 936, 949, 950, 1250, 1251, 1252, 1258, 65001}) {
        SCOPED_TRACE(cp);
        CodePageScope scope(cp);
        std::string out;
        // The backslash matters here: its byte, 0x5C, can also be the second half of a character
        // in 932.
        ASSERT_TRUE(enc::Utf8ToAnsi("Velko\\agordoj.txt", out));
        EXPECT_EQ(out, "Velko\\agordoj.txt");
        EXPECT_EQ(enc::AnsiToUtf8(out), out);
    }
}

}  // namespace
