/*
 * Two tables drive velka::SplitMemberPath from both sides: names it must accept, each with the
 * exact parts expected back, and names it must refuse with a reason. Both tests give each row
 * fresh output arguments, so nothing carries over from one name to the next.
 */
#include "velka/MemberPath.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Several rows are near misses of the refusals below: "..x" and "x..y" hold two dots without being
// the part "..", COM10 has one digit too many for a device name and LPT has none.
TEST(SplitMemberPath, NamesInsideTheFolderSplitAtEitherSeparator) {
    struct Case {
        const char* name;
        std::vector<std::string> parts;
    };
    // The accented name is written as two literals because a hex escape takes in every hex digit
    // that follows: \x89 directly before "e.txt" would be read as \x89e.
    const Case cases[] = {
        {"a.txt", {"a.txt"}},
        {"Velko\\agordoj.txt", {"Velko", "agordoj.txt"}},
        {"a/b\\c.bin", {"a", "b", "c.bin"}},
        {".hidden", {".hidden"}},
        {"..x", {"..x"}},
        {"x..y", {"x..y"}},
        {"CONFIG.SYS", {"CONFIG.SYS"}},
        {"console.txt", {"console.txt"}},
        {"COM10", {"COM10"}},
        {"LPT", {"LPT"}},
        {"caf\xC3\xA9 \xC4\x89"
         "e.txt",
         {"caf\xC3\xA9 \xC4\x89"
          "e.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> parts;
        std::string reason;
        EXPECT_TRUE(velka::SplitMemberPath(c.name, parts, reason)) << reason;
        EXPECT_EQ(parts, c.parts);
    }
}

// Windows drops trailing dots and spaces, so "x." would open x, and it reserves device names in
// either case and with an extension, as in nul.txt. "C:x" is relative to the current folder of
// drive C, and "x::$DATA" is another name for the contents of x.
TEST(SplitMemberPath, RefusesNamesThatLeaveOrAliasTheFolder) {
    for (const char* name : {"",
                             "..",
                             ".",
                             "..\\x",
                             "a/../../x",
                             "ok\\..\\..\\x",
                             "a\\.\\b",
                             "C:\\x",
                             "C:x",
                             "\\x",
                             "/x",
                             "\\\\srv\\share\\x",
                             "\\\\?\\C:\\x",
                             "\\\\.\\PhysicalDrive0",
                             "x::$DATA",
                             "a\\\\b",
                             "dir\\",
                             "x.",
                             "x ",
                             "dir.\\x",
                             ".. \\x",
                             "CON",
                             "con",
                             "nul.txt",
                             "NUL .txt",
                             "Aux.tar.gz",
                             "COM1",
                             "lpt9.log",
                             "COM0",
                             "COM\xC2\xB9",
                             "CONIN$",
                             "dir\\PRN\\x",
                             "a<b",
                             "a>b",
                             "a\"b",
                             "a|b",
                             "a?b",
                             "a*b",
                             "tab\there",
                             "nl\nhere"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> parts;
        std::string reason;
        EXPECT_FALSE(velka::SplitMemberPath(name, parts, reason));
        EXPECT_FALSE(reason.empty());
    }
}

}  // namespace
