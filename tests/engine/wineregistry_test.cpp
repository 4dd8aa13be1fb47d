/*
 * Feeds small registry texts in Wine's own format to the reader and checks what comes back through
 * the calls a program would make on the Windows registry. The Read helper opens a fresh TRegistry
 * on the given source for each question. The prefix tests put system.reg and user.reg into a
 * temporary folder and let TWinePrefixRegistry find them. One test drives the streaming Reader
 * directly, where Finish has to follow the last Feed. Several tests share the text kSystem.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/WineRegistry.h"
#include "platform/Errors.h"
#include "platform/Text.h"
#include "tests/common/TempDir.h"

namespace {

// The two marks in angle brackets tell a missing key from a missing value, which an empty string
// could not. ReadString runs only once the value is known to exist, and an exception from it
// passes through to the caller.
std::string Read(TRegistrySource& source, uint32_t root, const std::string& key, const std::string& value,
                 uint32_t view = 0) {
    TRegistry r(reg::kRead | view, source);
    r.SetRootKey(root);
    if (!r.OpenKeyReadOnly(key)) return "<no key>";
    if (!r.ValueExists(value)) return "<no value>";
    return r.ReadString(value);
}

// Two layers of escaping apply: four backslashes here are two in the text, and the registry format
// reads those as one, so the first header names Software\Valve\Steam. A hex line ending in a
// backslash goes on in the next, and the damaged line lacks its closing quote.
const char* kSystem =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\Machine\n"
    "\n"
    "#arch=win32\n"
    "\n"
    "[Software\\\\Valve\\\\Steam] 1700000000\n"
    "#time=1d9a1b2c3d4e5f6\n"
    "\"InstallPath\"=\"C:\\\\Program Files\\\\Steam\"\n"
    "\"Quote\"=\"say \\\"hi\\\"\"\n"
    "@=\"the default\"\n"
    "\"Expand\"=str(2):\"%ProgramFiles%\\\\Game\"\n"
    "\"Multi\"=str(7):\"a\\0b\\0\"\n"
    "\"Number\"=dword:0000002a\n"
    "\"Bytes\"=hex:01,02,\\\n"
    "  03,04\n"
    "\"HexText\"=hex(2):43,00,3a,00,5c,00,\\\n"
    "  78,00,00,00\n"
    "\"Unicode\"=\"\\x0108e\\x0125o \\xd83d\\xde00 \\x5c\"\n"
    "\"Octal\"=\"a\\tb\\001c\"\n"
    "\n"
    "[Software\\\\GOG.com\\\\Games\\\\1207658924] 1700000000\n"
    "\"path\"=\"D:\\\\GOG Games\\\\Ludo\"\n"
    "\"PATH\"=\"D:\\\\GOG Games\\\\Ludo 2\"\n"
    "[Software\\\\Odd\\[x\\]] 1\n"
    "\"v\"=\"1\"\n"
    "\"damaged\"=\"no end\n"
    "\"after\"=\"2\"\n";

TEST(WineRegistry, ReadsValuesAsTheRegistryWould) {
    TWineRegistry r;
    r.Load(reg::kLocalMachine, kSystem);
    const uint32_t hklm = reg::kLocalMachine;
    EXPECT_EQ(Read(r, hklm, "Software\\Valve\\Steam", "InstallPath"), "C:\\Program Files\\Steam");
    EXPECT_EQ(Read(r, hklm, "\\SOFTWARE\\valve\\STEAM", "installpath"), "C:\\Program Files\\Steam");
    EXPECT_EQ(Read(r, hklm, "Software\\Valve\\Steam", "Quote"), "say \"hi\"");
    EXPECT_EQ(Read(r, hklm, "Software\\Valve\\Steam", ""), "the default");
    EXPECT_EQ(Read(r, hklm, "Software\\Valve\\Steam", "Expand"), "%ProgramFiles%\\Game");
    EXPECT_EQ(Read(r, hklm, "Software\\Valve\\Steam", "HexText"), "C:\\x");
    // An \x escape takes at most four hex digits, so \x0108e is one character followed by the
    // letter e, while \x5c stops after two. The pair \xd83d\xde00 joins into one character of four
    // UTF-8 bytes. The expected literal is split because C++ would read the e as a further hex
    // digit.
    EXPECT_EQ(Read(r, hklm, "Software\\Valve\\Steam", "Unicode"),
              "\xC4\x88"
              "e\xC4\xA5o \xF0\x9F\x98\x80 \\");
    EXPECT_EQ(Read(r, hklm, "Software\\Valve\\Steam", "Octal"),
              "a\tb\x01"
              "c");
    EXPECT_EQ(Read(r, hklm, "Software\\Valve\\Steam", "Missing"), "<no value>");
    // Names ignore case, so path and PATH are one value and the later line wins.
    EXPECT_EQ(Read(r, hklm, "Software\\GOG.com\\Games\\1207658924", "path"), "D:\\GOG Games\\Ludo 2");
    EXPECT_EQ(Read(r, hklm, "Software\\Odd[x]", "v"), "1");
    EXPECT_EQ(Read(r, hklm, "Software\\Odd[x]", "damaged"), "<no value>");
    EXPECT_EQ(Read(r, hklm, "Software\\Odd[x]", "after"), "2");
    // Parents of a key exist; other keys and the other hive do not.
    EXPECT_EQ(Read(r, hklm, "Software\\Valve", "x"), "<no value>");
    EXPECT_EQ(Read(r, hklm, "", "x"), "<no value>");
    EXPECT_EQ(Read(r, hklm, "Software\\Valve\\Steam2", "x"), "<no key>");
    EXPECT_EQ(Read(r, reg::kCurrentUser, "Software\\Valve\\Steam", "InstallPath"), "<no key>");
    // These values exist, so the helper gets past its checks, but a string list, a number and raw
    // bytes are not what ReadString returns.
    for (const char* name : {"Multi", "Number", "Bytes"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(Read(r, hklm, "Software\\Valve\\Steam", name), ERegistryException);
    }
}

TEST(WineRegistry, The32BitViewOfA64BitPrefixReadsWow6432Node) {
    TWineRegistry r;
    r.Load(reg::kLocalMachine,
           "WINE REGISTRY Version 2\n#arch=win64\n"
           "[Software\\\\Wow6432Node\\\\Valve\\\\Steam] 1\n\"InstallPath\"=\"C:\\\\x86\"\n"
           "[Software\\\\Valve\\\\Steam] 1\n\"InstallPath\"=\"C:\\\\x64\"\n"
           "[Software\\\\Only64] 1\n\"v\"=\"64\"\n");
    EXPECT_EQ(Read(r, reg::kLocalMachine, "SOFTWARE\\Valve\\Steam", "InstallPath", reg::kWow64_32Key), "C:\\x86");
    EXPECT_EQ(Read(r, reg::kLocalMachine, "SOFTWARE\\Valve\\Steam", "InstallPath", reg::kWow64_64Key), "C:\\x64");
    // Only64 has no twin below Wow6432Node, and the 32-bit view then falls back to the plain key.
    EXPECT_EQ(Read(r, reg::kLocalMachine, "SOFTWARE\\Only64", "v", reg::kWow64_32Key), "64");
}

TEST(WineRegistry, ATextThatIsNoRegistryFileIsRefused) {
    TWineRegistry r;
    EXPECT_THROW(r.Load(reg::kLocalMachine, "REGEDIT4\n[HKEY_LOCAL_MACHINE\\x]\n"), EWineRegistryError);
    EXPECT_THROW(r.Load(reg::kLocalMachine, ""), EWineRegistryError);
}

TEST(WinePrefixRegistry, ReadsEachHiveFromItsFile) {
    TempDir dir;
    dir.Write("pfx/system.reg", kSystem);
    dir.Write("pfx/user.reg",
              "WINE REGISTRY Version 2\n[Software\\\\Valve\\\\Steam] 1\n\"SteamPath\"=\"c:/program files/steam\"\n");
    TWinePrefixRegistry r(dir / "pfx");
    EXPECT_EQ(Read(r, reg::kCurrentUser, "Software\\Valve\\Steam", "SteamPath"), "c:/program files/steam");
    EXPECT_EQ(Read(r, reg::kLocalMachine, "Software\\Valve\\Steam", "InstallPath"), "C:\\Program Files\\Steam");
    // A folder without hive files acts as an empty registry, and so does the bad header below:
    // what makes Load throw shows here only as a missing key.
    TWinePrefixRegistry none(dir / "nothing");
    EXPECT_EQ(Read(none, reg::kLocalMachine, "Software", "x"), "<no key>");
    dir.Write("bad/system.reg", "garbage");
    TWinePrefixRegistry bad(dir / "bad");
    EXPECT_EQ(Read(bad, reg::kLocalMachine, "Software", "x"), "<no key>");
}

// Key and value names compare as Windows compares them, letters past ASCII
// too; in the file they stand escaped, or as they are.
TEST(WineRegistry, NamesIgnoreLetterCaseBeyondAscii) {
    TWineRegistry r;
    // In the first header the escape ends after 0108, although the e and f behind it are hex
    // digits too. The second header holds its letter as plain UTF-8 bytes.
    r.Load(reg::kLocalMachine,
           "WINE REGISTRY Version 2\n"
           "[Software\\\\\\x0108efo] 1\n"
           "\"\\x011cuo\"=\"jes\"\n"
           "[Software\\\\\xC5\xA0losilo] 1\n"
           "\"\xC3\x89\"=\"ankau\"\n");
    EXPECT_EQ(Read(r, reg::kLocalMachine,
                   "software\\\xC4\x89"
                   "EFO",
                   "\xC4\x9DUO"),
              "jes");
    EXPECT_EQ(Read(r, reg::kLocalMachine, "SOFTWARE\\\xC5\xA1LOSILO", "\xC3\xA9"), "ankau");
}

// Read as a stream, a registry gives what it gives read whole, wherever the
// pieces end; only the keys asked for are kept.
TEST(WineRegistry, PiecesOfAnySizeReadAsTheWholeText) {
    // The tail adds a key outside the keep set, a header ending in a separator, a string broken
    // over two lines and a last line without a newline. The break drops the backslash, the newline
    // and the blanks that open the next line, so only the space before the backslash remains.
    const std::string text = std::string(kSystem) +
                             "[Software\\\\Classes\\\\x] 1\n\"a\"=\"b\"\n[Software\\\\Tail\\\\] 1\n\"last\"=\"cut \\\n "
                             " short\"\n\"t\"=\"no newline\"";
    for (size_t piece : {1u, 2u, 3u, 7u, 64u, 100000u}) {
        SCOPED_TRACE(piece);
        TWineRegistry::Hive hive;
        const std::set<std::string> keep{FoldCase("software\\valve\\steam"), FoldCase("software\\tail"),
                                         FoldCase("software")};
        TWineRegistry::Reader reader(hive, &keep);
        for (size_t at = 0; at < text.size(); at += piece) reader.Feed(std::string_view(text).substr(at, piece));
        reader.Finish();
        // Counted before the lookups with square brackets, which would add an absent key to a
        // standard map. The third key, software, has no header and is there only as a parent.
        EXPECT_EQ(hive.Keys.size(), 3u);
        const TWineRegistry::Values& steam = hive.Keys[FoldCase("software\\valve\\steam")];
        EXPECT_EQ(steam.at(FoldCase("installpath")).Text, "C:\\Program Files\\Steam");
        EXPECT_EQ(steam.at(FoldCase("hextext")).Text, "C:\\x");
        EXPECT_EQ(steam.at("").Text, "the default");
        EXPECT_EQ(steam.at(FoldCase("unicode")).Text,
                  "\xC4\x88"
                  "e\xC4\xA5o \xF0\x9F\x98\x80 \\");
        EXPECT_EQ(hive.Keys[FoldCase("software\\tail")].at(FoldCase("last")).Text, "cut short");
        EXPECT_EQ(hive.Keys[FoldCase("software\\tail")].at(FoldCase("t")).Text, "no newline");
        EXPECT_TRUE(hive.Keys[FoldCase("software")].empty());
    }
    TWineRegistry::Hive hive;
    TWineRegistry::Reader bad(hive, nullptr);
    // Feed takes the wrong header without an error; that waits for Finish.
    bad.Feed("REGEDIT4\n[x]\n\"a\"=\"b\"\n");
    EXPECT_THROW(bad.Finish(), EWineRegistryError);
    EXPECT_TRUE(hive.Keys.empty());
}

TEST(WinePrefixRegistry, KeysExpectedAndKeysAskedLaterAreBothFound) {
    TempDir dir;
    dir.Write("pfx/system.reg", kSystem);
    TWinePrefixRegistry r(dir / "pfx");
    r.Expect(reg::kLocalMachine, "Software\\Valve\\Steam", reg::kWow64_32Key);
    EXPECT_EQ(Read(r, reg::kLocalMachine, "Software\\Valve\\Steam", "InstallPath"), "C:\\Program Files\\Steam");
    // Not announced: read again for it, and what was found stays found.
    EXPECT_EQ(Read(r, reg::kLocalMachine, "Software\\GOG.com\\Games\\1207658924", "path"), "D:\\GOG Games\\Ludo 2");
    EXPECT_EQ(Read(r, reg::kLocalMachine, "SOFTWARE\\VALVE\\STEAM", "Quote"), "say \"hi\"");
    EXPECT_EQ(Read(r, reg::kLocalMachine, "Software\\Nothing", "x"), "<no key>");
}

}  // namespace
