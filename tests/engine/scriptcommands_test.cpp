/*
 * Checks the string helpers behind script lines, without touching a file or a package. A line is
 * split into word and argument, the word is looked up in the command table, and an argument with
 * two paths is divided at its colon. A further check decides whether a path may be used inside the
 * game folder, and leading separators are dropped before a path is joined to it. The helpers share
 * no state, so the tests can run in any order.
 */
#include "engine/ScriptCommands.h"
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Entry i must describe the command whose enumerator has the value i, so a command inserted in the
// table or the enumeration alone fails here.
TEST(VelkoCommandTable, FollowsTheEnumerationAndNamesAreLowerCaseAndUnique) {
    std::set<std::string> names;
    for (size_t i = 0; i < kVelkoCommands.size(); ++i) {
        const TVelkoCommandInfo& info = kVelkoCommands[i];
        SCOPED_TRACE(info.Name);
        EXPECT_EQ(static_cast<size_t>(info.Command), i);
        // Compares addresses: the lookup has to return the table's own entry, not a copy.
        EXPECT_EQ(&CommandInfo(info.Command), &info);
        for (const char* p = info.Name; *p; ++p) EXPECT_TRUE(*p >= 'a' && *p <= 'z');
        EXPECT_TRUE(names.insert(info.Name).second);
        EXPECT_EQ(FindVelkoCommand(info.Name), info.Command);
    }
    const char* expected[] = {"makedir", "deletedir",       "filemove",   "filedelete",
                              "extract", "progressmessage", "allowcancel"};
    for (size_t i = 0; i < 7; ++i) EXPECT_STREQ(kVelkoCommands[i].Name, expected[i]);
}

// The whole word has to match: a missing or extra letter, an inner blank or a trailing colon finds
// no command.
TEST(VelkoCommandLookup, IgnoresAsciiCaseOnly) {
    struct Case {
        const char* word;
        std::optional<TVelkoCommand> command;
    } cases[] = {
        {"EXTRACT", TVelkoCommand::extract},
        {"MakeDir", TVelkoCommand::makedir},
        {"progressMESSAGE", TVelkoCommand::progressmessage},
        {"AllowCancel", TVelkoCommand::allowcancel},
        {"", std::nullopt},
        {"extrac", std::nullopt},
        {"extractx", std::nullopt},
        {"make dir", std::nullopt},
        {"filemove:", std::nullopt},
        {"\xC3\xA9xtract", std::nullopt},   // a non-ASCII letter is not folded
        {"ext\xC4\xB1ract", std::nullopt},  // dotless i is no 'i'
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(FindVelkoCommand(c.word), c.command);
    }
}

// In "makedir  \t data\r" the first blank ends the word, and the rest is trimmed at both ends, tab
// and CR included, to "data". Blanks inside an argument stay as they are.
TEST(ScriptLineSplit, DividesAtTheFirstBlankAndTrims) {
    struct Case {
        const char* line;
        const char* word;
        const char* argument;
    } cases[] = {
        {"makedir data", "makedir", "data"},
        {"progressmessage   Kopias:  la dosieroj  ", "progressmessage", "Kopias:  la dosieroj"},
        {"extract a : b", "extract", "a : b"},
        {"allowcancel ", "allowcancel", ""},
        {"allowcancel", "", "allowcancel"},  // no blank: no command word
        {"progressmessage", "", "progressmessage"},
        {"makedir\tdata", "", "makedir\tdata"},  // a tab is no blank
        {"makedir\tdata more", "makedir\tdata", "more"},
        {"\tmakedir data", "makedir", "data"},  // the word is trimmed after the split
        {" makedir data", "", "makedir data"},  // a leading blank leaves no word
        {"", "", ""},
        {"   ", "", ""},
        {"makedir  \t data\r", "makedir", "data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.line)));
        const TScriptLine l = SplitScriptLine(c.line);
        EXPECT_EQ(l.Word, c.word);
        EXPECT_EQ(l.Argument, c.argument);
    }
}

// Both halves are trimmed, and later colons stay in the target. Without a colon both are empty;
// the text is not taken for a source.
TEST(ScriptSourceTarget, DividesAtTheFirstColon) {
    struct Case {
        const char* argument;
        const char* source;
        const char* target;
    } cases[] = {
        {"a:b", "a", "b"},
        {"traduko\\x.txt : datumoj\\x.txt", "traduko\\x.txt", "datumoj\\x.txt"},
        {"a : b : c", "a", "b : c"},
        {":b", "", "b"},
        {"a:", "a", ""},
        {"no colon", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const TSourceTarget st = SplitSourceTarget(c.argument);
        EXPECT_EQ(st.Source, c.source);
        EXPECT_EQ(st.Target, c.target);
    }
}

class SafePath : public testing::TestWithParam<const char*> {};
class UnsafePath : public testing::TestWithParam<const char*> {};

TEST_P(SafePath, IsAccepted) { EXPECT_TRUE(IsSafeScriptPath(GetParam())); }
TEST_P(UnsafePath, IsRefused) { EXPECT_FALSE(IsSafeScriptPath(GetParam())); }

// Mostly near misses of the refused forms: COM10 and LPT0 are ordinary names, and "..x" is no
// parent folder. Leading separators are accepted because they are dropped later. The literal for
// the accented name is split since a hex escape would otherwise swallow the "a" after it.
INSTANTIATE_TEST_SUITE_P(Inside, SafePath,
                         testing::Values("x", "datumoj\\tekstoj\\eo.txt", "a/b/c", "..x", "x..y", ".hidden", "a\\.x",
                                         "con-figuro.txt", "console", "nullo", "COM10", "LPT0", "COM", "auxiliary.dat",
                                         "x.y.z", "a\\\\b", "dir\\",
                                         "\xC4\x89"
                                         "apelo.txt",
                                         "com\xC2\xB9x", " leading blank", "\\x", "/x", "\\\\srv\\share\\x",
                                         "//srv/share/x"));

// Without its leading separators, as it is joined to the game folder.
TEST(WithoutLeadingSeparators, DropsOnlyTheLeadingOnes) {
    EXPECT_EQ(WithoutLeadingSeparators("\\data\\x"), "data\\x");
    EXPECT_EQ(WithoutLeadingSeparators("/\\//a/b\\"), "a/b\\");
    EXPECT_EQ(WithoutLeadingSeparators("a\\b"), "a\\b");
    EXPECT_EQ(WithoutLeadingSeparators("\\/"), "");
}

// The rules hold for inner parts of a path too, as "a\prn" and "dir.\x" show. A device name is
// refused with an extension as well. Trailing dots and blanks are refused because Windows drops
// them, so "x." would name "x".
INSTANTIATE_TEST_SUITE_P(Outside, UnsafePath,
                         testing::Values("", "..", "..\\x", "../x", "a/../../x", "ok\\..\\..\\x", "a\\..", "a\\.\\b",
                                         ".", "C:\\x", "C:x", "c:", "\\", "/", "\\/\\", "\\..\\x", "/C:\\x",
                                         "\\\\?\\C:\\x", "\\\\.\\PhysicalDrive0", "x::$DATA", "x:stream", "CON", "con",
                                         "nul.txt", "NUL.tar.gz", "a\\prn", "aux\\x", "COM1", "com9.log", "LPT1",
                                         "lpt9", "COM\xC2\xB9", "CONIN$", "conout$", "CON .txt", "x.", "x ", "dir.\\x",
                                         "dir \\x", "x\\y."));

}  // namespace
