/*
 * Turns text into lists of lines and back, and decodes bytes from a memory stream into such lists,
 * comparing the result with exact expected lines. The splitting table serves both the free
 * function and the list's own setter, so the two have to agree. The stream tests load either
 * strictly as UTF-8 or by the mark at the start, where unmarked bytes are read in the ANSI code
 * page. That code page is held outside the list, so the tests that depend on it set it in a
 * fixture.
 */
#include "platform/StringList.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Encoding.h"
#include "platform/Errors.h"

using namespace std::string_literals;
using Lines = std::vector<std::string>;

namespace {

struct SplitCase {
    std::string text;
    Lines lines;
};

TEST(SplitLines, BreaksAtCrLfLoneLfAndLoneCr) {
    const SplitCase cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb\rc", {"a", "b", "c"}},
        {"a\r\n", {"a"}},
        {"a\n", {"a"}},
        {"a\r", {"a"}},
        {"\r\n", {""}},
        {"\n", {""}},
        {"\n\n", {"", ""}},
        {"\n\r", {"", ""}},    // LF then a lone CR: two breaks
        {"\r\r\n", {"", ""}},  // lone CR, then CR LF
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {" a \t\r\n", {" a \t"}},
        {"x\0y\nz"s, {"x\0y"s, "z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(SplitLines(c.text), c.lines);
        TStringList list;
        // This line has to be gone after SetText, even when the new text is empty.
        list.Add("old");
        list.SetText(c.text);
        EXPECT_EQ(list.Strings, c.lines);
    }
}

TEST(StringList, TextPutsTheBreakAfterEveryLine) {
    TStringList list;
    EXPECT_EQ(list.Text(), "");
    list.Add("a");
    list.Add("");
    list.Add("b = c");
    EXPECT_EQ(list.Text(), "a\r\n\r\nb = c\r\n");
    EXPECT_EQ(list.Text("\n"), "a\n\nb = c\n");
    // The text ends with a break, yet it reads back as three lines and not four, because a break
    // at the very end opens no further line.
    list.SetText(list.Text());
    EXPECT_EQ(list.Strings, (Lines{"a", "", "b = c"}));
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list[2], "b = c");
}

TEST(StringList, LoadUtf8ReadsFromThePositionSkipsTheMarkAndIsStrict) {
    struct Case {
        std::string bytes;
        Lines lines;
    };
    const Case cases[] = {
        {"", {}},
        {"\xEF\xBB\xBF", {}},
        {"\xEF\xBB\xBF"
         "a\r\nb",
         {"a", "b"}},
        {"\xC3\xA9t\xC3\xA9\n", {"\xC3\xA9t\xC3\xA9"}},
        // Only a mark at the start is skipped; one inside is a character.
        {"a\n\xEF\xBB\xBF"
         "b",
         {"a",
          "\xEF\xBB\xBF"
          "b"}},
    };
    const std::string header = "HEAD";
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        TMemoryStream s;
        std::string all = header + c.bytes;
        s.Assign(all.data(), all.size());
        // The mark sits at offset 4 of the stream but still counts as the start, since reading
        // begins at the position.
        s.SetPosition(static_cast<int64_t>(header.size()));
        TStringList list;
        list.LoadFromStreamUtf8(s);
        EXPECT_EQ(list.Strings, c.lines);
    }
}

TEST(StringList, LoadUtf8RejectsBadBytesAndKeepsTheList) {
    // Strict decoding refuses a byte UTF-8 never uses, a sequence cut off at the end, an overlong
    // slash, an encoded surrogate and a UTF-16 mark.
    const std::string bad[] = {"\xFF", "a\n\xC3", "\xC0\xAF", "\xED\xA0\x80",
                               "\xFF\xFE"
                               "a\0"s};
    for (const auto& bytes : bad) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        TMemoryStream s;
        s.Assign(bytes.data(), bytes.size());
        TStringList list;
        list.Add("kept");
        try {
            list.LoadFromStreamUtf8(s);
            FAIL() << "accepted";
        } catch (const EEncodingError& e) {
            EXPECT_STREQ(e.what(), msg::NoMapping);
        }
        // One row has a good line before its broken sequence, so a failed load may not leave even
        // that line behind.
        EXPECT_EQ(list.Strings, Lines{"kept"});
    }
}

class StringListAnsi : public testing::Test {
protected:
    // With 1252 fixed, byte E9 reads as é whatever the machine's own code page is.
    void SetUp() override { enc::SetAnsiCodePage(1252); }
    void TearDown() override { enc::SetAnsiCodePage(0); }
};

TEST_F(StringListAnsi, LoadByBomFollowsTheMarkElseAnsi) {
    struct Case {
        std::string bytes;
        Lines lines;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF"
         "k = \xC3\xA9\r\n",
         {"k = \xC3\xA9"}},
        {"\xFF\xFE"
         "a\0\r\0\n\0\xE9\0"s,
         {"a", "\xC3\xA9"}},
        {"\xFE\xFF"
         "\0a\0\n\0\xE9"s,
         {"a", "\xC3\xA9"}},
        {"k = \xE9\rx", {"k = \xC3\xA9", "x"}},  // no mark: code page 1252
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        TMemoryStream s;
        s.Assign(c.bytes.data(), c.bytes.size());
        TStringList list;
        list.LoadFromStreamByBom(s);
        EXPECT_EQ(list.Strings, c.lines);
    }
}

}  // namespace
