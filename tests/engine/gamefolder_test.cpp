/*
 * Checks how the engine judges a game folder and how it finds one through the registry. The folder
 * tests build a small game tree, write a package whose settings name a list of digests, and
 * compare the plain check, which may change the Uninstall flag, with the report, which only
 * describes what it saw. Helpers under that check, the parallel hashing, the list parser and the
 * root key names, are tested directly. The registry tests swap a fake source in for the system
 * one, so the fake must be set before a path is detected and taken out before it is destroyed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/GameFolder.h"
#include "engine/SettingsKeys.h"
#include "engine/Velko.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/Md5.h"
#include "platform/Registry.h"
#include "tests/common/TempDir.h"
#include "tests/engine/TestPackage.h"

#ifdef _WIN32
#include <cstdlib>
#endif

namespace fs = std::filesystem;
using testpkg::Package;

namespace {

const std::string kIni = "[ludo]\r\nlingvo=angla\r\n";
// The explicit length of 7 keeps the zero byte and the two bytes after it; built from the literal
// alone, the string would end after "mapo".
const std::string kMap = std::string("mapo\0\x01\x02", 7);

// Gives each test a fresh game folder with two known files and no uninstall archive, so a test
// that needs forigo.velka writes it itself.
class GameFolder : public testing::Test {
protected:
    TempDir dir;
    std::string game = dir / "game";

    void SetUp() override {
        dir.Write("game/stelvojo.ini", kIni);
        dir.Write("game/datumoj/mapo.dat", kMap);
        // The tekstoj folder stays empty; it exists so that a list can name something that is
        // there but is not a file.
        fs::create_directories(fs::path(game) / "datumoj" / "tekstoj");
    }

    // Writes the package and opens it. The list goes in as dosieroj.txt whatever the settings say,
    // so a test can leave the key out or name another list and see that this one is not used. The
    // path is the same on each call and the open package is not shared, so the previous object
    // must be gone before the next call.
    std::unique_ptr<TVelko> Load(const std::string& settings, const std::string& list = "") {
        Package p = Package::Minimal(settings);
        p.compression = 0;
        p.Set("Velko\\dosieroj.txt", list);
        p.Write(dir / "datumoj.velka");
        return std::make_unique<TVelko>(dir / "datumoj.velka");
    }
};

// The list name is given without its folder: the engine looks it up as the member
// Velko\dosieroj.txt. The uninstall name is a file looked for in the game folder itself.
const std::string kWith = "requiredfiles = dosieroj.txt\r\nuninstallfile = forigo.velka\r\n";

// Runs each settings and list pair through both the check and the report, which must agree. Blanks
// around names and digests are trimmed, but a blank line or a line without an equals sign becomes
// an entry with no file name and fails the folder. An absent list or the exact word false leaves
// nothing to check, so the folder passes.
TEST_F(GameFolder, CheckFollowsTheRequiredFilesList) {
    const std::string ini = Md5Hex(kIni), map = Md5Hex(kMap);
    std::string lowerIni = ini;
    // The cast to unsigned char is needed because std::tolower has no defined result for a
    // negative char. The lowered digest shows that digests are compared with their case.
    for (char& c : lowerIni) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Case {
        const char* name;
        std::string settings;
        std::string list;
        bool passes;
    } cases[] = {
        {"AllMatch", kWith, "stelvojo.ini = " + ini + "\r\ndatumoj\\mapo.dat = " + map + "\r\n", true},
        {"NoBlanksAroundEquals", kWith, "stelvojo.ini=" + ini + "\ndatumoj\\mapo.dat=" + map, true},
        {"TabsAndBlanksTrimmed", kWith, "\t stelvojo.ini \t=\t " + ini + " \t", true},
        {"LowerCaseDigestNeverMatches", kWith, "stelvojo.ini = " + lowerIni, false},
        {"EmptyLineBetweenEntries", kWith, "stelvojo.ini = " + ini + "\r\n\r\ndatumoj\\mapo.dat = " + map, false},
        {"LineWithoutEquals", kWith, "stelvojo.ini", false},
        {"ListedNameIsAFolder", kWith, "datumoj\\tekstoj = D41D8CD98F00B204E9800998ECF8427E", false},
        {"MissingFile", kWith, "stelvojo.ini = " + ini + "\r\nmankas.dat = " + map, false},
        {"OtherContent", kWith, "stelvojo.ini = " + map, false},
        {"FalseChecksNothing", "requiredfiles = false\r\nuninstallfile = forigo.velka", "mankas = 00", true},
        {"FalseWithCapitalIsAMemberName", "requiredfiles = False\r\nuninstallfile = forigo.velka", "mankas = 00",
         true},  // no member "Velko\False": an empty list
        {"NoKeyMeansEmptyList", "uninstallfile = forigo.velka", "mankas = 00", true},
        {"EmptyListMember", kWith, "", true},
        {"FinalLineBreakAddsNoLine", kWith, "stelvojo.ini = " + ini + "\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TVelko> v = Load(c.settings, c.list);
        // Set to true beforehand so that the two outcomes can be told apart: a pass turns it
        // false, as the folder has no archive, and a failure leaves it true.
        v->Uninstall = true;
        EXPECT_EQ(v->CheckInstallDir(game), c.passes);
        // A pass records whether the archive is there (it is not); a failure leaves the flag.
        EXPECT_EQ(v->Uninstall, !c.passes);
        EXPECT_EQ(v->InspectInstallDir(game).Passed, c.passes);
    }
}

// Follows one object through three checks, because the flag carries over from one call to the
// next: set by a pass, kept through a failure, then cleared by a pass that finds no archive file.
TEST_F(GameFolder, UninstallFollowsTheLastPassingCheck) {
    std::unique_ptr<TVelko> v = Load(kWith, "stelvojo.ini = " + Md5Hex(kIni));
    // The content is no valid package; being a file of that name is enough for the flag.
    dir.Write("game/forigo.velka", "any bytes");
    EXPECT_TRUE(v->CheckInstallDir(game));
    EXPECT_TRUE(v->Uninstall);
    // This folder does not exist, so the listed file is missing and the check fails.
    EXPECT_FALSE(v->CheckInstallDir(dir / "elsewhere"));
    EXPECT_TRUE(v->Uninstall);  // kept from the passing check
    // The file has to go first, since a folder cannot be created under a name that a file holds.
    fs::remove(fs::path(game) / "forigo.velka");
    fs::create_directories(fs::path(game) / "forigo.velka");  // a folder is no archive
    EXPECT_TRUE(v->CheckInstallDir(game));
    EXPECT_FALSE(v->Uninstall);
}

// A folder that holds the uninstall archive is accepted, for its removal,
// whatever its listed files say (a game update may have changed them); one
// without it is accepted only when they match.
TEST_F(GameFolder, AFolderThatHoldsTheUninstallArchiveIsAlwaysAccepted) {
    struct Case {
        const char* name;
        // Passed is expected to follow filesMatch alone, while accepted is true when either the
        // files match or the archive is there.
        bool filesMatch, archive, accepted;
    } cases[] = {
        {"files match, no archive", true, false, true},
        {"files match, archive", true, true, true},
        {"a file changed, no archive", false, false, false},
        {"a file changed, archive", false, true, true},
    };
    std::unique_ptr<TVelko> v =
        Load(kWith, "stelvojo.ini = " + Md5Hex(kIni) + "\r\ndatumoj\\mapo.dat = " + Md5Hex(kMap));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written again in each round, because the round before may have left the other content.
        dir.Write("game/stelvojo.ini", c.filesMatch ? kIni : "[ludo]\r\nversio=2\r\n");
        // Clears the archive of the round before; removing a file that is not there is no error.
        fs::remove(fs::path(game) / "forigo.velka");
        if (c.archive) dir.Write("game/forigo.velka", "x");
        // Starts as the opposite of what an accepted check must record, so a check that forgot to
        // write the flag would show. In the refused row there is no archive, so it starts true and
        // must still be true afterwards.
        v->Uninstall = !c.archive;
        const TInstallDirReport r = v->InspectInstallDir(game);
        EXPECT_EQ(r.Passed, c.filesMatch);
        EXPECT_EQ(r.Accepted(), c.accepted);
        EXPECT_EQ(v->CheckInstallDir(game), c.accepted);
        // Accepted: the flag tells whether the archive is there; refused: it stays.
        EXPECT_EQ(v->Uninstall, !c.accepted || c.archive);
    }
}

// The archive file is in the folder, but with no name in the settings the engine has nothing to
// look for, so a passing check clears the flag.
TEST_F(GameFolder, WithoutUninstallfileNoInstallationIsEverFound) {
    std::unique_ptr<TVelko> v = Load("requiredfiles = false");
    dir.Write("game/forigo.velka", "x");
    v->Uninstall = true;
    EXPECT_TRUE(v->CheckInstallDir(game));
    EXPECT_FALSE(v->Uninstall);
}

TEST_F(GameFolder, ReportNamesEachFileAndChangesNothing) {
    const std::string ini = Md5Hex(kIni);
    // All three entries carry the digest of stelvojo.ini, which gives one entry of each state: the
    // first matches, the second has no file, the third differs.
    std::unique_ptr<TVelko> v =
        Load(kWith, "stelvojo.ini = " + ini + "\r\nmankas.dat = " + ini + "\r\ndatumoj\\mapo.dat = " + ini + "\r\n");
    dir.Write("game/forigo.velka", "x");
    const TInstallDirReport r = v->InspectInstallDir(game);
    // The archive is in the folder, yet the flag keeps its starting value: the report puts what it
    // finds in UninstallPresent instead.
    EXPECT_FALSE(v->Uninstall);
    EXPECT_TRUE(r.FilesChecked);
    EXPECT_TRUE(r.ListFound);
    EXPECT_EQ(r.ListMember, "Velko\\dosieroj.txt");
    ASSERT_EQ(r.Files.size(), 3u);
    EXPECT_EQ(r.Files[0].State, TRequiredFileState::Match);
    EXPECT_EQ(r.Files[1].State, TRequiredFileState::Missing);
    EXPECT_EQ(r.Files[1].Entry.File, "mankas.dat");
    EXPECT_EQ(r.Files[2].State, TRequiredFileState::Differs);
    EXPECT_EQ(r.Files[2].Actual, Md5Hex(kMap));
    // The list writes the name with a backslash; the reported path is the expanded one inside the
    // game folder.
    EXPECT_EQ(r.Files[2].Path, sys::ExpandFileName(game + "/datumoj/mapo.dat"));
    EXPECT_FALSE(r.Passed);
    EXPECT_TRUE(r.UninstallPresent);
    EXPECT_EQ(r.UninstallPath, sys::ExpandFileName(game + "/forigo.velka"));

    v.reset();  // the package is held open without sharing
    // Load stores its list as dosieroj.txt, so alia.txt names a member the package does not have.
    // For the main list that counts as nothing to check and the folder passes, with ListFound
    // telling the two situations apart.
    std::unique_ptr<TVelko> absent = Load("requiredfiles = alia.txt");
    const TInstallDirReport a = absent->InspectInstallDir(game);
    EXPECT_TRUE(a.Passed);
    EXPECT_FALSE(a.ListFound);
}

// The sizes beside the list show a differing file's size against the listed
// one; nothing when the member is absent, damaged, or names another file. A
// file of another size than the listed one differs and is never read.
TEST_F(GameFolder, ReportShowsTheListedSizeOfADifferingFile) {
    const std::string ini = Md5Hex(kIni);
    // Both entries carry the digest of stelvojo.ini, so the first file matches and the second is
    // the differing one whose sizes are looked at.
    const std::string list = "stelvojo.ini = " + ini + "\r\ndatumoj\\mapo.dat = " + ini + "\r\n";
    struct Case {
        const char* name;
        std::string sizes;  // "-" for no member
        // The size that the report should show, or -1 when the sizes member gives none for this
        // exact file name.
        int64_t expected;
    };
    for (const Case& c :
         {Case{"listed", "stelvojo.ini = 22\r\ndatumoj\\mapo.dat = 1234\r\n", 1234}, Case{"no member", "-", -1},
          Case{"not a number", "datumoj\\mapo.dat = 12 KB\r\n", -1}, Case{"other file", "mapo.dat = 99\r\n", -1},
          Case{"not text", std::string("\xFF\xFE\x00", 3), -1}}) {
        SCOPED_TRACE(c.name);
        Package p = Package::Minimal(kWith);
        p.compression = 0;
        p.Set("Velko\\dosieroj.txt", list);
        // The sizes sit in a second member, named after the list with .grandoj added, with lines
        // of the same "name = value" form.
        if (c.sizes != "-") p.Set("Velko\\dosieroj.txt.grandoj", c.sizes);
        p.Write(dir / "datumoj.velka");
        TVelko v(dir / "datumoj.velka");
        const TInstallDirReport r = v.InspectInstallDir(game);
        ASSERT_EQ(r.Files.size(), 2u);
        EXPECT_EQ(r.Files[1].State, TRequiredFileState::Differs);
        EXPECT_EQ(r.Files[1].Size, static_cast<int64_t>(kMap.size()));
        EXPECT_EQ(r.Files[1].ExpectedSize, c.expected);
        EXPECT_EQ(r.Files[0].Size, -1);  // it matches
        EXPECT_FALSE(r.Passed);
        // In the first row the listed 1234 is not the file's 7 bytes, so the file is settled
        // without hashing and Actual stays empty. In the other rows no size is known, so the
        // digest has to be computed and is reported.
        EXPECT_EQ(r.Files[1].Actual.empty(), c.expected >= 0);
    }
    // The file's digest is right, its listed size is not: it fails unread.
    Package p = Package::Minimal(kWith);
    p.Set("Velko\\dosieroj.txt", "stelvojo.ini = " + ini + "\r\n");
    // The file has 22 bytes, so 23 is wrong by one while the digest in the list is right.
    p.Set("Velko\\dosieroj.txt.grandoj", "stelvojo.ini = 23\r\n");
    p.Write(dir / "datumoj.velka");
    TVelko v(dir / "datumoj.velka");
    const TInstallDirReport r = v.InspectInstallDir(game);
    ASSERT_EQ(r.Files.size(), 1u);
    EXPECT_EQ(r.Files[0].State, TRequiredFileState::Differs);
    EXPECT_EQ(r.Files[0].Actual, "");
    EXPECT_EQ(r.Files[0].Size, static_cast<int64_t>(kIni.size()));
    EXPECT_FALSE(r.Passed);
}

// Two builds of one game: the folder passes when any list matches; a failing
// one is reported by the list nearest to matching; a named list the package
// lacks never matches (a misspelt name must not pass every folder).
TEST_F(GameFolder, AlternativeListsForOtherBuilds) {
    // The third digest belongs to neither file. From these come a list with no matching entry, one
    // with both matching, and one with just the first matching, which counts as the nearest.
    const std::string ini = Md5Hex(kIni), map = Md5Hex(kMap), other = Md5Hex("other build");
    const std::string steam = "stelvojo.ini = " + other + "\r\ndatumoj\\mapo.dat = " + other + "\r\n";
    const std::string gog = "stelvojo.ini = " + ini + "\r\ndatumoj\\mapo.dat = " + map + "\r\n";
    const std::string near = "stelvojo.ini = " + ini + "\r\ndatumoj\\mapo.dat = " + other + "\r\n";
    struct Case {
        const char* name;
        std::string alternatives;
        std::map<std::string, std::string> lists;
        bool passes;
        // The list that the report must show: the one that matched or, if none did, the one with
        // the most matching entries. For the row whose alternative is not in the package, that is
        // the main list.
        std::string reported;
    };
    const std::vector<Case> cases = {
        {"the first list matches", "gog.txt", {{"dosieroj.txt", gog}, {"gog.txt", steam}}, true, "dosieroj.txt"},
        {"another matches",
         "epic.txt, gog.txt",
         {{"dosieroj.txt", steam}, {"epic.txt", near}, {"gog.txt", gog}},
         true,
         "gog.txt"},
        {"none matches: the nearest is reported",
         "gog.txt,epic.txt",
         {{"dosieroj.txt", steam}, {"gog.txt", steam}, {"epic.txt", near}},
         false,
         "epic.txt"},
        {"a list the package lacks", "mankas.txt", {{"dosieroj.txt", steam}}, false, "dosieroj.txt"},
        {"without the key", "", {{"dosieroj.txt", steam}, {"gog.txt", gog}}, false, "dosieroj.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The key is written for each row, so the row with no alternatives gives it an empty
        // value. Its package does hold a matching gog.txt, which must not be used because no
        // setting names it. Names are separated by commas, with or without a blank after them.
        Package p = Package::Minimal(kWith + "alternativefiles = " + c.alternatives + "\r\n");
        p.compression = 0;
        for (const auto& [name, text] : c.lists) p.Set("Velko\\" + name, text);
        p.Write(dir / "datumoj.velka");
        TVelko v(dir / "datumoj.velka");
        // The round before left an archive here; with it still in place, the first check would
        // accept any folder.
        fs::remove(fs::path(game) / "forigo.velka");
        v.Uninstall = true;
        EXPECT_EQ(v.CheckInstallDir(game), c.passes);
        EXPECT_EQ(v.Uninstall, !c.passes);
        // With the translation in, the folder is accepted for its removal whatever the lists say.
        dir.Write("game/forigo.velka", "x");
        // Now the archive is there: Passed still follows the lists, while the check below accepts
        // the folder in each row and sets the flag.
        const TInstallDirReport r = v.InspectInstallDir(game);
        EXPECT_EQ(r.Passed, c.passes);
        EXPECT_TRUE(v.CheckInstallDir(game));
        EXPECT_TRUE(v.Uninstall);
        EXPECT_EQ(r.ListMember, "Velko\\" + c.reported);
        EXPECT_EQ(r.Files.size(), 2u);
    }
}

// The loop runs through the whole list: a file that cannot be opened still
// raises its error after an earlier entry has failed, and Uninstall stays.
TEST_F(GameFolder, UnreadableFileRaisesItsErrorWithoutEarlyExit) {
    const std::string ini = Md5Hex(kIni);
    // The first entry already fails because its file is missing. If the check stopped there, the
    // locked second file would not be opened and no error would come.
    std::unique_ptr<TVelko> v =
        Load(kWith, "mankas.dat = " + ini + "\r\nstelvojo.ini = " + ini + "\r\ndatumoj\\mapo.dat = 00");
    // Holds the file open without sharing and has to stay alive until after the check, or the file
    // could be opened again.
    TFileStream holder(game + "/stelvojo.ini", FileMode::OpenReadExclusive);
    v->Uninstall = true;
    try {
        (void)v->CheckInstallDir(game);
        ADD_FAILURE() << "no error";
    } catch (const EFOpenError& e) {
        EXPECT_NE(std::string(e.what()).find("stelvojo.ini"), std::string::npos) << e.what();
    }
    // The error leaves before a result is recorded, so the flag keeps the value set above.
    EXPECT_TRUE(v->Uninstall);
}

// The result has one slot for each given path, in the order given. A missing file and a folder
// leave an empty string in their slot, while a file that exists but cannot be opened raises an
// error.
TEST(HashExistingFiles, GivesDigestsInListOrderAndTheFirstErrorInListOrder) {
    TempDir dir;
    dir.Write("a", "abc");
    dir.Write("b", "");
    dir.Write("c", "c");
    fs::create_directories(dir / "d");
    const std::vector<std::string> digests =
        HashExistingFiles({dir / "a", dir / "missing", dir / "b", dir / "d", dir / "a"});
    EXPECT_EQ(digests,
              (std::vector<std::string>{"900150983CD24FB0D6963F7D28E17F72", "", "D41D8CD98F00B204E9800998ECF8427E", "",
                                        "900150983CD24FB0D6963F7D28E17F72"}));
    // One file named many times is read once.
    static std::atomic<int> reads{0};
    // A static keeps its value when the test is run again in the same process, so it is reset
    // here.
    reads = 0;
    const TFileDigest counting = [](const sys::TPlace& p) {
        ++reads;
        return FileMD5Hex(p);
    };
    const std::vector<std::string> repeated =
        HashExistingFiles({dir / "a", dir / "b", dir / "a", dir / "a", dir / "b"}, 4, counting);
    EXPECT_EQ(repeated[3], digests[0]);
    EXPECT_EQ(repeated[4], digests[2]);
    // Five paths name two different files, so the digest function runs twice and the repeated
    // slots are filled from those results.
    EXPECT_EQ(reads.load(), 2);
    // Both c and b are locked, and the list below names c before b. Whichever fails first in time,
    // the error raised must be the one for c.
    TFileStream holdC(dir / "c", FileMode::OpenReadExclusive);
    TFileStream holdB(dir / "b", FileMode::OpenReadExclusive);
    try {
        HashExistingFiles({dir / "a", dir / "c", dir / "b"});
        ADD_FAILURE() << "no error";
    } catch (const EFOpenError& e) {
        // The closing quote is part of the search, so it finds the end of the quoted path and not
        // the same letter elsewhere in the message.
        EXPECT_NE(std::string(e.what()).find("c\""), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("b\""), std::string::npos) << e.what();
    }
}

// Each line gives one entry, even when it is unusable: a blank line and one without an equals sign
// keep their place with an empty name, which is what later makes the folder check fail. Only the
// first equals sign splits, so "c\d=E=F" gives the digest "E=F".
TEST(RequiredFilesList, SplitsAtTheFirstEquals) {
    TStringList lines;
    lines.SetText("a = B\r\n\r\nc\\d=E=F\r\nno equals\r\n = G");
    const std::vector<TRequiredFile> f = ParseRequiredFiles(lines);
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0].File, "a");
    EXPECT_EQ(f[0].Digest, "B");
    EXPECT_EQ(f[1].File, "");
    EXPECT_EQ(f[2].File, "c\\d");
    EXPECT_EQ(f[2].Digest, "E=F");
    EXPECT_EQ(f[3].File, "");
    EXPECT_EQ(f[4].File, "");
    EXPECT_EQ(f[4].Digest, "G");
}

TEST(RootKeyFromName, LastMatchingRowWithAsciiCaseIgnored) {
    struct Case {
        const char* name;
        // 0 stands for a name that is not known. The name has to be complete: a short form, a
        // blank at either end or a trailing backslash gives 0, while the case of ASCII letters
        // does not matter.
        uint32_t handle;
    } cases[] = {
        {"HKEY_CLASSES_ROOT", 0x80000000u},
        {"HKEY_CURRENT_USER", 0x80000001u},
        {"HKEY_LOCAL_MACHINE", 0x80000002u},
        {"HKEY_USERS", 0x80000003u},
        {"HKEY_PERFORMANCE_DATA", 0x80000004u},
        {"HKEY_CURRENT_CONFIG", 0x80000005u},
        {"HKEY_DYN_DATA", 0x80000006u},
        {"hkey_local_machine", 0x80000002u},
        {"Hkey_Current_User", 0x80000001u},
        {"HKLM", 0},
        {"HKEY_LOCAL_MACHINE ", 0},
        {" HKEY_LOCAL_MACHINE", 0},
        {"HKEY_LOCAL_MACHINE\\", 0},
        {"HKEY_LOCAL_MACHİNE", 0},  // a dotted capital I is no ASCII letter
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RootKeyHandleFromName(c.name), c.handle);
    }
}

// ---- Registry ----

class FakeRegistry : public TRegistrySource {
public:
    // Root and path lead to the values of a key, and each value name to its kind and text. Lookups
    // are exact, so a path that still had its leading backslash would not be found.
    std::map<std::pair<uint32_t, std::string>, std::map<std::string, std::pair<TRegValueKind, std::string>>> keys;
    std::vector<std::pair<uint32_t, uint32_t>> opened;  // root, access

    std::unique_ptr<TRegistryKey> OpenKey(uint32_t root, const std::string& path, uint32_t access) override {
        // Recorded before the lookup, so that an attempt on a key that does not exist counts as
        // well.
        opened.emplace_back(root, access);
        auto it = keys.find({root, path});
        if (it == keys.end()) return nullptr;
        return std::make_unique<Key>(it->second);
    }

private:
    // Refers to the values in the fake's map instead of copying them, so a key must not outlive
    // the fake or the removal of its entry.
    struct Key : TRegistryKey {
        explicit Key(const std::map<std::string, std::pair<TRegValueKind, std::string>>& v) : values(v) {}
        TRegValueKind ReadValue(const std::string& name, std::string& text) override {
            auto it = values.find(name);
            // The text is left as the caller passed it when the value is missing.
            if (it == values.end()) return TRegValueKind::Missing;
            text = it->second.second;
            return it->second.first;
        }
        const std::map<std::string, std::pair<TRegValueKind, std::string>>& values;
    };
};

class DetectPath : public GameFolder {
protected:
    FakeRegistry fake;
    void SetUp() override {
        GameFolder::SetUp();
        // The unnamed value is the default value of the key, read when the settings give no value
        // name. Count has a kind other than text and serves the error test.
        fake.keys[{reg::kLocalMachine, "Software\\Ludo"}] = {{"Path", {TRegValueKind::Text, "C:\\Ludo"}},
                                                             {"", {TRegValueKind::Text, "D:\\Default"}},
                                                             {"Empty", {TRegValueKind::Text, ""}},
                                                             {"Count", {TRegValueKind::Other, ""}}};
        fake.keys[{reg::kCurrentUser, ""}] = {{"AtRoot", {TRegValueKind::Text, "E:\\Root"}}};
        // The engine is handed a plain pointer to a member of this fixture, which is why TearDown
        // takes it out again before the fixture goes.
        SetRegistrySource(&fake);
    }
    void TearDown() override { SetRegistrySource(nullptr); }
};

// The addtopath text is joined on exactly as written, so "C:\Ludo" and "\bin" give "C:\Ludo\bin"
// and any separator must come from the setting. An empty or missing value gives an empty path
// without the addition, not a bare "\bin".
TEST_F(DetectPath, ReadsTheNamedValueAndAppendsAddtopath) {
    const std::string on = "detectpathfromreg = true\r\n";
    struct Case {
        const char* name;
        std::string settings;
        std::string path;
        // Whether a key was asked for at all. An unknown root name such as HKLM still leads to an
        // attempt that finds nothing, but when the switch is not exactly "true" the registry is
        // left alone.
        bool touched;
    } cases[] = {
        {"Value", on + "regrootkey = HKEY_LOCAL_MACHINE\r\nregkeypath = Software\\Ludo\r\nregvalue = Path", "C:\\Ludo",
         true},
        {"AddtopathWithoutSeparator",
         on + "regrootkey = HKEY_LOCAL_MACHINE\r\nregkeypath = Software\\Ludo\r\nregvalue = Path\r\naddtopath = \\bin",
         "C:\\Ludo\\bin", true},
        {"RootInLowerCase", on + "regrootkey = hkey_local_machine\r\nregkeypath = Software\\Ludo\r\nregvalue = Path",
         "C:\\Ludo", true},
        {"LeadingBackslashOfKeyPath",
         on + "regrootkey = HKEY_LOCAL_MACHINE\r\nregkeypath = \\Software\\Ludo\r\nregvalue = Path", "C:\\Ludo", true},
        {"NoValueNameReadsDefault", on + "regrootkey = HKEY_LOCAL_MACHINE\r\nregkeypath = Software\\Ludo",
         "D:\\Default", true},
        {"EmptyKeyPathIsTheRoot", on + "regrootkey = HKEY_CURRENT_USER\r\nregvalue = AtRoot", "E:\\Root", true},
        {"EmptyValueStaysEmpty",
         on + "regrootkey = HKEY_LOCAL_MACHINE\r\nregkeypath = Software\\Ludo\r\nregvalue = Empty\r\naddtopath = \\bin",
         "", true},
        {"MissingValue",
         on + "regrootkey = HKEY_LOCAL_MACHINE\r\nregkeypath = Software\\Ludo\r\nregvalue = Nenio\r\n"
              "addtopath = \\bin",
         "", true},
        {"MissingKey", on + "regrootkey = HKEY_LOCAL_MACHINE\r\nregkeypath = Software\\Alia\r\nregvalue = Path", "",
         true},
        {"ShortRootName", on + "regrootkey = HKLM\r\nregkeypath = Software\\Ludo\r\nregvalue = Path", "", true},
        {"DetectionWithCapital",
         "detectpathfromreg = True\r\nregrootkey = HKEY_LOCAL_MACHINE\r\nregkeypath = Software\\Ludo\r\nregvalue = "
         "Path",
         "", false},
        {"DetectionOff", "regrootkey = HKEY_LOCAL_MACHINE\r\nregkeypath = Software\\Ludo\r\nregvalue = Path", "",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.opened.clear();
        std::unique_ptr<TVelko> v = Load(c.settings);
        EXPECT_EQ(v->DetectPathFromReg(), c.path);
        EXPECT_EQ(!fake.opened.empty(), c.touched);
        if (!fake.opened.empty()) {
            EXPECT_EQ(fake.opened.front().second, reg::kRead | reg::kWow64_64Key);  // read-only, 64-bit view
            // Later attempts must ask for the 64-bit view too; without that flag a 32-bit process
            // on 64-bit Windows would be sent to a separate part of the registry.
            for (const auto& [root, access] : fake.opened) EXPECT_TRUE(access & reg::kWow64_64Key);
        }
    }
}

// A value that exists but is not text is an error with the value's name in the message, unlike a
// missing value, which quietly gives an empty path.
TEST_F(DetectPath, ValueThatIsNotTextRaisesTheRegistryError) {
    std::unique_ptr<TVelko> v = Load(
        "detectpathfromreg = true\r\nregrootkey = HKEY_LOCAL_MACHINE\r\nregkeypath = Software\\Ludo\r\n"
        "regvalue = Count");
    try {
        v->DetectPathFromReg();
        ADD_FAILURE() << "no error";
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'Count'");
    }
}

#ifdef _WIN32
// The system's own registry: a value written by the registry tool is found.
TEST_F(GameFolder, DetectPathFindsAValueWrittenWithReg) {
    // This test uses the plain fixture, so no fake source is set. The /f switch overwrites a value
    // left by an earlier run without asking, and the test ends here if the value cannot be
    // written.
    ASSERT_EQ(_wsystem(L"reg add \"HKCU\\Software\\VelkoEngineTest\\Ludo\" /v Path /t REG_SZ /d "
                       L"\"C:\\Ludoj\\Stelvojo\" /f >NUL 2>&1"),
              0);
    std::unique_ptr<TVelko> v = Load(
        "detectpathfromreg = true\r\nregrootkey = HKEY_CURRENT_USER\r\n"
        "regkeypath = Software\\VelkoEngineTest\\Ludo\r\nregvalue = Path\r\naddtopath = \\datumoj");
    // An EXPECT, so that on a mismatch the test goes on and still deletes its key below.
    EXPECT_EQ(v->DetectPathFromReg(), "C:\\Ludoj\\Stelvojo\\datumoj");
    // Deletes the parent key, which takes the Ludo key and its value with it.
    _wsystem(L"reg delete \"HKCU\\Software\\VelkoEngineTest\" /f >NUL 2>&1");
}
#endif

}  // namespace
