/*
 * Takes a store of key and value pairs through parsing, look-up by key or value, typed conversion,
 * change, saving and loading. Most tests build a store from text with one helper and compare it
 * through another, which saves a copy and returns the written pairs, so order, duplicates and
 * blanks all show in one string. Typed look-ups fail with an exception that quotes the offending
 * text, and a third helper checks that wording. The file tests run in a fixture that fixes the
 * ANSI code page and supplies a temporary folder.
 */
#include "settings/wmPrefs.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/Encoding.h"
#include "platform/Errors.h"
#include "tests/common/TempDir.h"

using namespace std::string_literals;

namespace {

const std::string kBom = "\xEF\xBB\xBF";

// The line list is a local that ends with this call, so the returned store has to hold its own
// copies of the pairs. UseUTF8 is false in a store made this way.
TWMPrefs FromText(const std::string& text) {
    TStringList lines;
    lines.SetText(text);
    return TWMPrefs(lines);
}

// Every pair of a store, in order, as SavePrefs writes them in UTF-8.
std::string Pairs(const TWMPrefs& prefs) {
    TempDir dir;
    // The encoding is switched on a copy, so a test can compare a store here and still save the
    // original as ANSI.
    TWMPrefs copy = prefs;
    copy.UseUTF8 = true;
    copy.SavePrefs(dir / "p.txt");
    std::string bytes = dir.Read("p.txt");
    // The mark is checked once here and then cut off, so the expected strings in the tables hold
    // pairs only. With fewer than three bytes the second substr throws std::out_of_range.
    EXPECT_EQ(bytes.substr(0, 3), kBom);
    return bytes.substr(3);
}

// Runs f and requires an EConvertError that quotes exactly this text; for an empty text the
// message starts with two quotes side by side. Another type of exception is not caught here and
// fails the test by itself.
void ExpectConvertError(const std::function<void()>& f, const std::string& text) {
    try {
        f();
        ADD_FAILURE() << "no conversion error, expected one for '" << text << "'";
    } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()), "'" + text + "' is not a valid integer value");
    }
}

// ---- the settings text ----

struct ParseCase {
    const char* name;
    std::string text, pairs;
};

TEST(WMPrefsParse, EntriesAreLinesWithAnEqualsSignTrimmedAroundKeyAndValue) {
    // The first equals sign splits a line, so "a = b = c" has the key "a" and the value "b = c".
    // Lines without one are dropped and do not come back on saving. Trimming takes control
    // characters as well as blanks, but leaves the no-break space in the last row.
    const ParseCase cases[] = {
        {"empty text", "", ""},
        {"no entries", "plain text\n\n   \n\t\n[section]", ""},
        {"only equals", "=", " = \r\n"},
        {"empty key", "=v", " = v\r\n"},
        {"empty value", "k=", "k = \r\n"},
        {"second equals in value", "a = b = c", "a = b = c\r\n"},
        {"no blanks", "a=b=c", "a = b=c\r\n"},
        {"blanks and tabs around", " \t key  with blank \t=\t value inside \t\x01",
         "key  with blank = value inside\r\n"},
        {"remark is an entry", "# a remark = still a pair\n// no pair", "# a remark = still a pair\r\n"},
        {"duplicates kept in order", "k=1\nj=0\nk=2", "k = 1\r\nj = 0\r\nk = 2\r\n"},
        {"every kind of break", "a=1\rb=2\nc=3\r\n\r\nd=4\r\n", "a = 1\r\nb = 2\r\nc = 3\r\nd = 4\r\n"},
        {"non-ASCII kept", " \xC3\xA9t\xC3\xA9 = \xC4\x88 \xC2\xA0", "\xC3\xA9t\xC3\xA9 = \xC4\x88 \xC2\xA0\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Pairs(FromText(c.text)), c.pairs);
    }
}

TEST(WMPrefsParse, TheLineListMayBeReleasedRightAfterConstruction) {
    auto lines = std::make_unique<TStringList>();
    lines->SetText("title = Velko\nsize = 10, 20\n");
    TWMPrefs prefs(*lines);
    // The lines are overwritten before they are released, so a store that still pointed into them
    // would show the garbage instead of passing by luck on freed but unchanged memory.
    lines->Strings.assign(3, "garbage = yes");
    lines.reset();
    EXPECT_EQ(prefs.GetValue("title"), "Velko");
    EXPECT_EQ(prefs.GetValue("garbage"), "");
    EXPECT_EQ(prefs.GetValuePoint("size"), (TPoint{10, 20}));
    EXPECT_FALSE(prefs.UseUTF8);
}

// ---- look-ups by text ----

struct LookupCase {
    std::string arg, value, key;
};

TEST(WMPrefsLookup, ExactMatchLastPairWins) {
    // Letter case counts: "Name" and "name" are two keys with their own values, and "NAME" finds
    // nothing.
    const TWMPrefs prefs = FromText(
        "Name = Upper\n"
        "name = first\n"
        "name = second\n"
        "empty =\n"
        "other = second\n"
        "spaced key = a  b\n");
    const LookupCase cases[] = {
        // GetValue(arg) == value; GetKey(arg) == key
        {"name", "second", ""},     {"Name", "Upper", ""},      {"NAME", "", ""},
        {" name", "", ""},  // the argument is not trimmed
        {"name ", "", ""},          {"absent", "", ""},         {"empty", "", ""},
        {"spaced key", "a  b", ""}, {"second", "", "other"},  // two pairs hold "second": the later key
        {"first", "", "name"},      {"Upper", "", "Name"},      {"upper", "", ""},
        {"", "", "empty"},          {"a  b", "", "spaced key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.arg + "]");
        // An empty result does not tell an absent key from an empty value: "absent" and "empty"
        // both give the empty text.
        EXPECT_EQ(prefs.GetValue(c.arg), c.value);
        // GetKey searches the values of all pairs, hidden ones included: "first" still leads to
        // "name", although GetValue("name") gives "second".
        EXPECT_EQ(prefs.GetKey(c.arg), c.key);
    }
}

// ---- typed look-ups ----

TEST(WMPrefsTyped, AbsentKeyFailsOnTheEmptyText) {
    // The typed look-ups have no default. An absent key reads as the empty text, which does not
    // convert, so a caller has to know that the key exists or handle EConvertError.
    const TWMPrefs prefs = FromText("x = 1");
    ExpectConvertError([&] { prefs.GetValueInt("absent"); }, "");
    ExpectConvertError([&] { prefs.GetValueRect("absent"); }, "");
    ExpectConvertError([&] { prefs.GetValuePoint("absent"); }, "");
    ExpectConvertError([&] { prefs.GetValueColor("absent"); }, "");
    ExpectConvertError([&] { prefs.GetValueColor32("absent"); }, "");
}

struct IntCase {
    std::string value;
    // Not compared when bad names an error.
    int32_t result;
    const char* bad;  // the text the error names, or nullptr
};

TEST(WMPrefsTyped, IntConvertsTheValueAsItStands) {
    // A leading blank is accepted, but a trailing blank or a leading tab is not. Hex digits may
    // fill all 32 bits, so $FFFFFFFF becomes -1, while the decimal 2147483648 lies one above the
    // largest int32_t and is refused.
    const IntCase cases[] = {
        {"42", 42, nullptr},        {"-7", -7, nullptr},
        {"$1F", 31, nullptr},       {"0x10", 16, nullptr},
        {"$FFFFFFFF", -1, nullptr}, {"  8", 8, nullptr},
        {"12a", 0, "12a"},          {"8 ", 0, "8 "},
        {"\t8", 0, "\t8"},          {"2147483648", 0, "2147483648"},
        {"1, 2", 0, "1, 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.value + "]");
        // SetValue adds no pair, so the key has to exist first. Putting the value into the text
        // instead would trim "8 " to "8" and lose the case.
        TWMPrefs prefs = FromText("n = 0");
        prefs.SetValue("n", c.value);  // stored as given, blanks included
        if (c.bad)
            ExpectConvertError([&] { prefs.GetValueInt("n"); }, c.bad);
        else
            EXPECT_EQ(prefs.GetValueInt("n"), c.result);
    }
    // The later pair hides the earlier one, whose bad value is therefore never converted.
    EXPECT_EQ(FromText("n = 12a\nn = 5").GetValueInt("n"), 5);
}

struct RectCase {
    std::string value;
    TRect rect;
    const char* bad;
};

TEST(WMPrefsTyped, RectReadsOneToFourNumbers) {
    // Items are split at commas and trimmed before conversion. Numbers missing at the end count as
    // 0, so "1,2" gives {1, 2, 0, 0}, but an item left empty beside a comma is an error, as in
    // "1,".
    const RectCase cases[] = {
        {"10, 20, 110, 220", {10, 20, 110, 220}, nullptr},
        {"5", {5, 0, 0, 0}, nullptr},
        {"1,2", {1, 2, 0, 0}, nullptr},
        {"1, 2, 3", {1, 2, 3, 0}, nullptr},
        {" 1 ,\t2 ,3 , 4 ", {1, 2, 3, 4}, nullptr},
        {"200, 100, 0, -50", {200, 100, 0, -50}, nullptr},  // never swapped
        {"$10, 0x20, -$1, x7FFFFFFF", {16, 32, -1, 0x7FFFFFFF}, nullptr},
        // A surplus is converted and then ignored.
        {"1, 2, 3, 4, 5, 6", {1, 2, 3, 4}, nullptr},
        {"1, 2, 3, 4, z", {}, "z"},
        {"1,,3", {}, ""},
        {",1", {}, ""},
        {"1,", {}, ""},
        {",", {}, ""},
        {"a, b", {}, "a"},  // left to right: the first bad item is named
        {"1, x y , z", {}, "x y"},
        {"1, 2147483648", {}, "2147483648"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.value + "]");
        TWMPrefs prefs = FromText("r = 0");
        prefs.SetValue("r", c.value);
        if (c.bad)
            ExpectConvertError([&] { prefs.GetValueRect("r"); }, c.bad);
        else
            EXPECT_EQ(prefs.GetValueRect("r"), c.rect);
    }
}

struct PointCase {
    std::string value;
    TPoint point;
    const char* bad;
};

TEST(WMPrefsTyped, PointReadsExactlyTwoNumbers) {
    // Unlike a rectangle, a point takes neither fewer nor more numbers: "5" is refused rather than
    // read as 5 and 0, and a third number is an error instead of being ignored. Both halves are
    // trimmed, tabs included.
    const PointCase cases[] = {
        {"3, 4", {3, 4}, nullptr},
        {" -3 ,\t$10 ", {-3, 16}, nullptr},
        {"5", {}, ""},            // no comma: X is the empty text
        {"a", {}, ""},            // ... even before the text itself is looked at
        {"1, 2, 3", {}, "2, 3"},  // Y holds everything after the first comma
        {"x1, b", {}, "b"},       // hex "x1" is fine, so Y names the error ...
        {"q, b", {}, "q"},        // ... but X is converted first
        {",5", {}, ""},
        {"5,", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.value + "]");
        TWMPrefs prefs = FromText("p = 0");
        prefs.SetValue("p", c.value);
        if (c.bad)
            ExpectConvertError([&] { prefs.GetValuePoint("p"); }, c.bad);
        else
            EXPECT_EQ(prefs.GetValuePoint("p"), c.point);
    }
}

struct ColorCase {
    std::string value;
    // Red is in the lowest byte, then green, then blue, so "255, 128, 0" is 0x000080FF.
    TColor color;
    // The top byte is an alpha of FF, followed by red, green and blue, so the same text is
    // 0xFFFF8000.
    TColor32 color32;
    const char* bad;
};

TEST(WMPrefsTyped, ColorsReadRedGreenBlueModulo256) {
    // The low byte of each number is used: 256 gives 0, -1 gives 255 and 513 gives 1. Missing
    // numbers count as 0, so "1" is a red of 1 without green or blue.
    const ColorCase cases[] = {
        {"255, 128, 0", 0x000080FFu, 0xFFFF8000u, nullptr},
        {"1", 0x00000001u, 0xFF010000u, nullptr},
        {"256, -1, 0", 0x0000FF00u, 0xFF00FF00u, nullptr},
        {"0, 0, 513", 0x00010000u, 0xFF000001u, nullptr},
        {"$12, $34", 0x00003412u, 0xFF123400u, nullptr},
        {"-2147483648, 2147483647, $FFFFFF01", 0x0001FF00u, 0xFF00FF01u, nullptr},
        {"1, 2, 3, 200", 0x00030201u, 0xFF010203u, nullptr},  // no alpha is read
        {"1, 2, 3, x", 0, 0, "x"},
        {"1,,3", 0, 0, ""},
        {"red", 0, 0, "red"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.value + "]");
        TWMPrefs prefs = FromText("c = 0");
        prefs.SetValue("c", c.value);
        if (c.bad) {
            // Both forms have to name the same item. In "1, 2, 3, x" it is the fourth, which is
            // converted although neither form uses it.
            ExpectConvertError([&] { prefs.GetValueColor("c"); }, c.bad);
            ExpectConvertError([&] { prefs.GetValueColor32("c"); }, c.bad);
        } else {
            EXPECT_EQ(prefs.GetValueColor("c"), c.color);
            EXPECT_EQ(prefs.GetValueColor32("c"), c.color32);
        }
    }
}

// ---- changes ----

TEST(WMPrefsChange, SetValueChangesEveryPairOfTheKeyAndAddsNothing) {
    TWMPrefs prefs = FromText("k = 1\nj = 2\nk = 3");
    // Neither call finds a pair, since "K" differs from "k", and neither reports that. A new key
    // has to go through AddValue.
    prefs.SetValue("absent", "x");
    prefs.SetValue("K", "x");
    EXPECT_EQ(Pairs(prefs), "k = 1\r\nj = 2\r\nk = 3\r\n");
    prefs.SetValue("k", "  new  ");
    // Of the three blanks after the equals sign one is the separator and two belong to the value.
    // They would be trimmed away if the file were parsed again.
    EXPECT_EQ(Pairs(prefs), "k =   new  \r\nj = 2\r\nk =   new  \r\n");
    EXPECT_EQ(prefs.GetValue("k"), "  new  ");
    EXPECT_EQ(prefs.GetKey("  new  "), "k");
}

TEST(WMPrefsChange, AddValueAppendsAndHidesEarlierPairs) {
    TWMPrefs prefs = FromText("k = 1\nj = 2");
    // AddValue does not look for an existing key, so "k" now has two pairs and the later one
    // answers the look-ups.
    prefs.AddValue("k", "9");
    EXPECT_EQ(prefs.GetValue("k"), "9");
    EXPECT_EQ(prefs.GetValueInt("k"), 9);
    prefs.AddValue(" spaced ", "");
    // The key comes back with its blanks, because AddValue trims nothing, unlike the parser.
    EXPECT_EQ(prefs.GetKey(""), " spaced ");
    EXPECT_EQ(Pairs(prefs), "k = 1\r\nj = 2\r\nk = 9\r\n spaced  = \r\n");
    // Both pairs of "k" change, the hidden one too, and each keeps its place.
    prefs.SetValue("k", "0");
    EXPECT_EQ(Pairs(prefs), "k = 0\r\nj = 2\r\nk = 0\r\n spaced  = \r\n");
}

// ---- files ----

class WMPrefsFile : public testing::Test {
protected:
    // The ANSI rows count on 1252, where byte E9 is é and byte 80 is the euro sign. TearDown
    // passes 0 so that 1252 does not stay set for tests outside this fixture.
    void SetUp() override { enc::SetAnsiCodePage(1252); }
    void TearDown() override { enc::SetAnsiCodePage(0); }
    // googletest makes a new fixture object for each test, so each works with its own TempDir; the
    // rows of one test share it.
    TempDir dir;
};

struct FileCase {
    const char* name;
    std::string bytes;
    // True reads strictly as UTF-8, with or without a mark; false lets the mark decide and takes
    // unmarked bytes as ANSI.
    bool utf8;
    std::string pairs;
};

TEST_F(WMPrefsFile, ReadsUtf8OrByMarkElseAnsi) {
    const FileCase cases[] = {
        {"utf8 with mark", kBom + "a = \xC3\xA9\r\nb=2\r\n", true, "a = \xC3\xA9\r\nb = 2\r\n"},
        {"utf8 without mark", "a = \xC3\xA9\nno pair", true, "a = \xC3\xA9\r\n"},
        {"utf8 only a mark", kBom, true, ""},
        {"empty file", "", true, ""},
        {"utf8 mark is a character when not first", "x\n" + kBom + "k=v", true, kBom + "k = v\r\n"},
        {"by mark: utf8", kBom + "a = \xC3\xA9", false, "a = \xC3\xA9\r\n"},
        {"by mark: utf16 le",
         "\xFF\xFE"
         "a\0=\0\xE9\0\r\0\n\0b\0=\0\x08\x01"s,
         false, "a = \xC3\xA9\r\nb = \xC4\x88\r\n"},
        {"by mark: utf16 be",
         "\xFE\xFF"
         "\0a\0=\0\xE9\0\r\0b\0=\x01\x08"s,
         false, "a = \xC3\xA9\r\nb = \xC4\x88\r\n"},
        {"no mark: ansi", "a = \xE9\x80\rb = 2", false, "a = \xC3\xA9\xE2\x82\xAC\r\nb = 2\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write("in.txt", c.bytes);
        TWMPrefs prefs(dir / "in.txt", c.utf8);
        // UseUTF8 keeps the argument, not what the file turned out to be. A marked UTF-8 file
        // opened with false would be saved again as ANSI unless the caller sets the flag.
        EXPECT_EQ(prefs.UseUTF8, c.utf8);
        EXPECT_EQ(Pairs(prefs), c.pairs);
    }
}

TEST_F(WMPrefsFile, ConstructorErrorsPassOut) {
    try {
        TWMPrefs prefs(dir / "missing.txt", true);
        FAIL() << "opened a missing file";
    } catch (const EFOpenError& e) {
        std::string m = e.what();
        // With position 0, rfind can match only at the very start, which makes this a prefix test.
        // The wording after the path is left open.
        EXPECT_EQ(m.rfind("Cannot open file \"", 0), 0u) << m;
        EXPECT_NE(m.find("missing.txt\". "), std::string::npos) << m;
    }
    struct BadCase {
        std::string bytes;
        bool failsByMark;  // a UTF-8 mark makes the mark-sniffing form strict too
    };
    const BadCase bad[] = {{"a = \xFF", false}, {"k = \xED\xA0\x80", false}, {kBom + "a = \xC3", true}};
    for (const auto& c : bad) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        dir.Write("bad.txt", c.bytes);
        // Without a mark, the same bytes that are bad UTF-8 are plain code page 1252 text, so the
        // form that goes by the mark has to load them. Only the row with a mark fails both ways.
        for (bool utf8 : {true, false}) {
            if (!utf8 && !c.failsByMark) {
                EXPECT_NO_THROW(TWMPrefs(dir / "bad.txt", false));  // ANSI text
                continue;
            }
            try {
                TWMPrefs prefs(dir / "bad.txt", utf8);
                FAIL() << "accepted bad UTF-8";
            } catch (const EEncodingError& e) {
                EXPECT_STREQ(e.what(), msg::NoMapping);
            }
        }
    }
}

TEST_F(WMPrefsFile, SaveWritesEveryPairWithCrLfInTheChosenEncoding) {
    // The source holds blanks around a pair, two lines without an equals sign, a duplicate key and
    // a pair with nothing on either side. Only the pairs survive a save, so the layout of a
    // hand-written file is lost.
    const std::string source = "  Title =  Velko \xC3\xA9  \nplain line\n\nk=1\nk = 2 = 3\n=\n";
    const std::string pairs = "Title = Velko \xC3\xA9\r\nk = 1\r\nk = 2 = 3\r\n = \r\n";
    TWMPrefs prefs = FromText(source);
    EXPECT_FALSE(prefs.UseUTF8);
    // An older, longer file is replaced whole.
    dir.Write("out.txt", std::string(4096, 'x'));
    prefs.SavePrefs(dir / "out.txt");
    // In the ANSI file é is the single byte E9 and no mark is written.
    EXPECT_EQ(dir.Read("out.txt"), "Title = Velko \xE9\r\nk = 1\r\nk = 2 = 3\r\n = \r\n");

    prefs.UseUTF8 = true;
    prefs.SavePrefs(dir / "out.txt");
    EXPECT_EQ(dir.Read("out.txt"), kBom + pairs);

    // What was written reads back as the same pairs, in both encodings.
    EXPECT_EQ(Pairs(TWMPrefs(dir / "out.txt", true)), pairs);
    // The ANSI round trip is faithful because é exists in code page 1252 and the same code page is
    // set for writing and reading.
    prefs.UseUTF8 = false;
    prefs.SavePrefs(dir / "ansi.txt");
    EXPECT_EQ(Pairs(TWMPrefs(dir / "ansi.txt", false)), pairs);
}

TEST_F(WMPrefsFile, SaveOfAnEmptyStoreWritesNothingButTheMark) {
    // The file has to appear even with nothing to store, since loading treats a missing file as an
    // error but an empty one as an empty store.
    TWMPrefs prefs = FromText("no pairs here");
    prefs.SavePrefs(dir / "ansi.txt");
    EXPECT_TRUE(dir.Exists("ansi.txt"));
    EXPECT_EQ(dir.Read("ansi.txt"), "");
    prefs.UseUTF8 = true;
    prefs.SavePrefs(dir / "utf8.txt");
    EXPECT_EQ(dir.Read("utf8.txt"), kBom);
}

TEST_F(WMPrefsFile, SaveRefusesTextTheEncodingCannotHoldAndKeepsTheOldFile) {
    struct Case {
        const char* name;
        std::string key, value;
        bool utf8;
    };
    // The first two rows are valid UTF-8 with characters that code page 1252 lacks. The last two
    // are not valid UTF-8 at all and fail in either encoding.
    const Case cases[] = {
        {"letter outside code page 1252", "k", "\xC4\x88", false},
        {"in the key", "\xE2\x98\x83", "v", false},
        {"bad UTF-8 in a UTF-8 file", "k", "\xFF", true},
        {"bad UTF-8 in an ANSI file", "k", "\xC3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write("keep.txt", "old content");
        TWMPrefs prefs = FromText("a = 1");
        // AddValue takes the text without an encoding error, so the problem first shows in
        // SavePrefs.
        prefs.AddValue(c.key, c.value);
        prefs.UseUTF8 = c.utf8;
        try {
            prefs.SavePrefs(dir / "keep.txt");
            FAIL() << "wrote an unfaithful file";
        } catch (const EEncodingError& e) {
            EXPECT_STREQ(e.what(), msg::NoMapping);
        }
        // The pairs have to be encoded in full before the target is touched; emptying the file
        // first would lose the old content on failure.
        EXPECT_EQ(dir.Read("keep.txt"), "old content");
        // The failed save leaves the store usable for another try, and where no file existed it
        // may not leave an empty one.
        EXPECT_THROW(prefs.SavePrefs(dir / "new.txt"), EEncodingError);
        EXPECT_FALSE(dir.Exists("new.txt"));
    }
}

TEST_F(WMPrefsFile, SaveIntoAMissingFolderFailsWithTheCreateError) {
    TWMPrefs prefs = FromText("a = 1");
    try {
        // SavePrefs creates no folders, so the caller has to see to the folder first or handle
        // EFCreateError.
        prefs.SavePrefs(dir / "no-such-folder/out.txt");
        FAIL() << "created a file in a missing folder";
    } catch (const EFCreateError& e) {
        std::string m = e.what();
        EXPECT_EQ(m.rfind("Cannot create file \"", 0), 0u) << m;
        EXPECT_NE(m.find("out.txt\". "), std::string::npos) << m;
    }
}

TEST_F(WMPrefsFile, SaveOverAReadOnlyFileFailsAndKeepsIt) {
    dir.Write("ro.txt", "old = 1");
    namespace fs = std::filesystem;
    // Write permission is taken from owner, group and others alike, since one that is left could
    // keep the file writable.
    fs::permissions(dir / "ro.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    TWMPrefs prefs = FromText("a = 1");
    try {
        prefs.SavePrefs(dir / "ro.txt");
        FAIL() << "wrote over a read-only file";
    } catch (const EFCreateError& e) {
        EXPECT_NE(std::string(e.what()).find("ro.txt\". "), std::string::npos) << e.what();
    }
    EXPECT_EQ(dir.Read("ro.txt"), "old = 1");
}

TEST_F(WMPrefsFile, HugeLineWithNulBytesWorks) {
    std::string value(10 * 1024 * 1024, 'v');
    // The zero bytes stay clear of both ends of the value, because trimming would cut them off
    // there and the comparison would fail.
    for (size_t i = 1; i < value.size() - 1; i += 4099) value[i] = '\0';
    const std::string line = "big = " + value;
    ASSERT_EQ(value[1], '\0');

    // Without the s suffix the first literal would stop after "a", at its first zero byte.
    TWMPrefs fromList = FromText("a\0b = c\0d\n"s + line + "\r\nafter = 1");
    EXPECT_EQ(fromList.GetValue("a\0b"s), "c\0d"s);
    EXPECT_EQ(fromList.GetValue("big"), value);
    // This pair follows the ten-megabyte line, so finding it shows that parsing went on past that
    // line.
    EXPECT_EQ(fromList.GetValueInt("after"), 1);

    dir.Write("big.txt", kBom + line + "\r\n");
    for (bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8 ? "utf8" : "by mark");
        TWMPrefs fromFile(dir / "big.txt", utf8);
        EXPECT_EQ(fromFile.GetValue("big"), value);
        fromFile.SavePrefs(dir / "saved.txt");
        // Opened by its mark, the store keeps UseUTF8 false and saves as ANSI without a mark. The
        // rest is byte for byte the same because the line is pure ASCII.
        EXPECT_EQ(dir.Read("saved.txt"), (utf8 ? kBom : "") + line + "\r\n");
    }
}

}  // namespace
