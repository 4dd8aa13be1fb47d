/*
 * Builds small fake installations of Steam, GOG, Epic, Heroic, Lutris, Bottles and Wine in a
 * temporary folder and checks which game folders the finder offers, and in which order. The text
 * helpers write the files those stores would leave behind, Prefs stands for a package's settings,
 * and a TGameSearch describes the machine, either by hand with FakeWindows or through
 * LinuxGameSearch. All then collects the candidates and Paths shortens them, so that a test can
 * compare plain relative names. Files and folders must be in place before All is called, because a
 * candidate whose folder does not exist is dropped.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/GameFinder.h"
#include "engine/WineRegistry.h"
#include "platform/FileSystem.h"
#include "platform/StringList.h"
#include "tests/common/TempDir.h"

#ifndef _WIN32
#include <sqlite3.h>

#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

// Takes settings as "name = value" lines in one string, split by SetText; a setting a test leaves
// out is simply absent, which is how a package without a store id is made.
TWMPrefs Prefs(const std::string& text) {
    TStringList lines;
    lines.SetText(text);
    return TWMPrefs(lines);
}

// VDF texts write a backslash as two.
std::string Vdf(std::string path) {
    // D:\Steam becomes D:\\Steam, and a Linux path without backslashes passes unchanged, so
    // callers can hand over either kind. RegFile uses it too, because Wine's registry files escape
    // a backslash the same way.
    std::string out;
    for (char c : path) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// The newer layout: one block per library, numbered from 0, with the folder under "path". The
// inner "apps" block has a number as its key as well, and a reader must not mistake that for
// another library.
std::string LibraryFoldersNew(const std::vector<std::string>& libs) {
    std::string t = "\"libraryfolders\"\n{\n";
    for (size_t i = 0; i < libs.size(); ++i)
        t += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + Vdf(libs[i]) +
             "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"contentid\"\t\t\"123\"\n\t\t\"totalsize\"\t\t\"0\"\n"
             "\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"1000\"\n\t\t}\n\t}\n";
    return t + "}\n";
}

// The older layout: the number itself holds the path, counting from 1, beside settings such as
// "ContentStatsID" that are not libraries. A reader has to tell the two apart by whether the key
// is a number.
std::string LibraryFoldersOld(const std::vector<std::string>& libs) {
    std::string t =
        "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1700000000\"\n\t\"ContentStatsID\"\t\t\"-1\"\n";
    for (size_t i = 0; i < libs.size(); ++i) t += "\t\"" + std::to_string(i + 1) + "\"\t\t\"" + Vdf(libs[i]) + "\"\n";
    return t + "}\n";
}

// The folder name goes in as it is, without Vdf, so a caller who wants a backslash in it must
// write it already doubled for the VDF text.
std::string AppManifest(const std::string& id, const std::string& dir) {
    return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + id +
           "\"\n\t\"name\"\t\t\"Ludo\"\n\t\"StateFlags\"\t\t\"4\"\n"
           "\t\"installdir\"\t\t\"" +
           dir + "\"\n\t\"buildid\"\t\t\"42\"\n}\n";
}

// A registry file as a Wine prefix holds it; keys relative to the hive.
std::string RegFile(const std::vector<std::pair<std::string, std::string>>& values) {
    std::string t = "WINE REGISTRY Version 2\n";
    for (const auto& [keyAndName, value] : values) {
        // The last '|' parts the key from the value's name: "SOFTWARE\Ludo|Path" gives the section
        // [SOFTWARE\\Ludo] and the line "Path"="...". Each entry needs that bar, and each gets a
        // section of its own even if the key repeats.
        const size_t cut = keyAndName.rfind('|');
        t += "[" + Vdf(keyAndName.substr(0, cut)) + "] 1\n\"" + keyAndName.substr(cut + 1) + "\"=\"" + Vdf(value) +
             "\"\n";
    }
    return t;
}

// Runs the search to its end by answering false to each candidate, which keeps it going; the order
// of the result is the order in which the finder offered them.
std::vector<TGameCandidate> All(const TWMPrefs& prefs, const TGameSearch& search) {
    std::vector<TGameCandidate> out;
    FindGameCandidates(prefs, search, [&](const TGameCandidate& c) {
        out.push_back(c);
        return false;
    });
    return out;
}

// Gives each test its own temporary folder and the means to fill it. dir is declared before home
// because home is built from it, and members are initialised in the order of their declaration.
class GameFinder : public testing::Test {
protected:
    TempDir dir;
    std::string home = dir / "home";

    void Folder(const std::string& name) { fs::create_directories(dir / name); }
    // Makes a candidate comparable on each platform: slashes go one way and the temporary folder's
    // own path is cut off, so <temp>/d/GOG Games/Ludo becomes "d/GOG Games/Ludo". A path outside
    // that folder stays whole. Since backslashes are turned into slashes here, a test about
    // backslashes in names has to look at Path itself.
    std::string Native(const TGameCandidate& c) const {
        std::string p = sys::NativePath(c.Path);
        for (char& ch : p)
            if (ch == '\\') ch = '/';
        // The slash is part of the compared prefix so that a neighbouring folder whose name merely
        // begins with the same letters is not cut.
        return p.rfind(dir.Path() + "/", 0) == 0 ? p.substr(dir.Path().size() + 1) : p;
    }
    std::vector<std::string> Paths(const std::vector<TGameCandidate>& cs) const {
        std::vector<std::string> out;
        for (const TGameCandidate& c : cs) out.push_back(Native(c));
        return out;
    }
    // A Windows side whose drive D: is the folder "d" of the test.
    TWindowsSide FakeWindows(const std::string& systemReg, const std::string& userReg) {
        // A hive whose text is empty is not loaded at all, which lets a test leave out the
        // machine's or the user's half.
        auto r = std::make_shared<TWineRegistry>();
        if (!systemReg.empty()) r->Load(reg::kLocalMachine, systemReg);
        if (!userReg.empty()) r->Load(reg::kCurrentUser, userReg);
        // The path is copied into a local and captured by value, since the mapping lives on in the
        // TWindowsSide after this call has returned.
        const std::string d = dir / "d";
        return {"", r,
                [d](const std::string& p) {
                    // Drive D: in either case is the one drive there is; anything else maps to an
                    // empty string. "D:\Lib2" loses its first two characters and becomes <temp>/d
                    // followed by \Lib2, which NativePath then turns into the platform's form.
                    if (p.size() < 2 || (p[0] != 'D' && p[0] != 'd') || p[1] != ':') return std::string();
                    return sys::NativePath(d + p.substr(2));
                },
                "D:\\ProgramData"};
    }
};

TEST_F(GameFinder, SteamLibrariesOfBothFormatsAreRead) {
    // A Linux path, a Windows path with a space and a mount point: the doubled backslash of the
    // file must come back single, and the order of the file must be kept.
    const std::vector<std::string> libs{"/home/u/.local/share/Steam", "D:\\Steam Library", "/run/media/mmcblk0p1"};
    for (const std::string& text : {LibraryFoldersNew(libs), LibraryFoldersOld(libs)}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(SteamLibraryPaths(ParseKeyValues(text)), libs);
    }
    // Numbered entries under a root of another name are not libraries.
    EXPECT_TRUE(SteamLibraryPaths(ParseKeyValues("\"other\" { \"1\" \"x\" }")).empty());
}

TEST_F(GameFinder, AppManifestInstallDirMustStayInCommon) {
    EXPECT_EQ(SteamInstallDir(ParseKeyValues(AppManifest("620", "Ludo Du"))), "Ludo Du");
    // After C++ and VDF unescaping the third value reads ..\..\Windows. The name is joined below
    // steamapps/common, so an empty name, a step upwards, a drive or an absolute path would each
    // lead somewhere else, and each must give an empty result.
    for (const char* bad : {"", "..", "..\\\\..\\\\Windows", "C:\\\\Windows", "/etc"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(SteamInstallDir(ParseKeyValues(AppManifest("620", bad))), "");
    }
    // Here "AppState" is a plain value where a block is expected, which must count as no folder
    // and not as an error.
    EXPECT_EQ(SteamInstallDir(ParseKeyValues("\"AppState\" \"x\"")), "");
}

TEST_F(GameFinder, EpicManifestGivesTheLocationOfItsAppOnly) {
    // The raw string holds JSON, where the doubled backslashes stand for single ones. The nested
    // arrays, objects and null have to be read past without upsetting the two fields that matter.
    const std::string item =
        R"({"FormatVersion": 0, "DisplayName": "Ludo", "AppName": "Fenestro", "InstallLocation": "D:\\Epic\\Ludo",
            "CatalogItemId": "abc", "nested": {"a": [1, 2, {"b": null}]}})";
    EXPECT_EQ(EpicInstallLocation(item, "Fenestro"), "D:\\Epic\\Ludo");
    // The app name is compared letter by letter, case included.
    EXPECT_EQ(EpicInstallLocation(item, "fenestro"), "");
    // Empty text, broken JSON, a root that is no object, a missing location and fields of the
    // wrong type: each must end in an empty string.
    for (const char* bad : {"", "{", "[]", R"({"AppName": "Fenestro"})", R"({"AppName": 1, "InstallLocation": "x"})",
                            R"({"AppName": "Fenestro", "InstallLocation": ["x"]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(EpicInstallLocation(bad, "Fenestro"), "");
    }
}

#ifndef _WIN32
// Linux paths, links and Wine prefixes as velka on Linux meets them.
TEST_F(GameFinder, LinuxSteamEverywhereWithItsLibraries) {
    // Native Steam lists itself, a second library, one that is gone and an SD card;
    // the Flatpak Steam has the game once more.
    const std::string native = home + "/.local/share/Steam";
    // These three are named in the library list, but "gone" is never created, so the finder must
    // step over it and go on to the libraries after it.
    const std::string second = dir / "second", sd = dir / "sdcard", gone = dir / "gone";
    dir.Write("home/.local/share/Steam/steamapps/libraryfolders.vdf", LibraryFoldersNew({native, gone, second, sd}));
    dir.Write("second/steamapps/appmanifest_620.acf", AppManifest("620", "Ludo"));
    Folder("second/steamapps/common/Ludo");
    dir.Write("sdcard/steamapps/appmanifest_620.acf", AppManifest("620", "Ludo SD"));
    Folder("sdcard/steamapps/common/Ludo SD");
    // A manifest whose folder is not there gives nothing.
    dir.Write("home/.local/share/Steam/steamapps/appmanifest_620.acf", AppManifest("620", "Missing"));
    const std::string flatpak = "home/.var/app/com.valvesoftware.Steam/data/Steam";
    dir.Write(flatpak + "/steamapps/appmanifest_620.acf", AppManifest("620", "Ludo"));
    Folder(flatpak + "/steamapps/common/Ludo");
    // A Snap installation of Steam is looked into as well; its unreadable manifest must not cost
    // the results of the others.
    dir.Write("home/snap/steam/common/.local/share/Steam/steamapps/appmanifest_620.acf", "damaged {{{");
    // Another game's manifest is not looked at.
    dir.Write("second/steamapps/appmanifest_400.acf", AppManifest("400", "Other"));
    Folder("second/steamapps/common/Other");

    // The second argument is the folder that $WINEPREFIX would name; empty means that it is not
    // set.
    const TGameSearch search = LinuxGameSearch(home, "");
    const std::vector<TGameCandidate> found = All(Prefs("steamappid = 620\n"), search);
    // The order follows the search: the native Steam's libraries as its file lists them, then the
    // Flatpak's own folder.
    EXPECT_EQ(Paths(found), (std::vector<std::string>{"second/steamapps/common/Ludo", "sdcard/steamapps/common/Ludo SD",
                                                      flatpak + "/steamapps/common/Ludo"}));
    // Stops the test here if the count is wrong, because the next line reads the first element.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].From, "Steam library " + second + " (appmanifest_620.acf)");

    // The old form of the file finds the same libraries.
    dir.Write("home/.local/share/Steam/steamapps/libraryfolders.vdf", LibraryFoldersOld({gone, second, sd}));
    EXPECT_EQ(Paths(All(Prefs("steamappid = 620\n"), search)).size(), 3u);

    // Without a Steam id there is nothing to look for; a malformed id is no id.
    EXPECT_TRUE(All(Prefs(""), search).empty());
    // The id becomes part of a file name, appmanifest_<id>.acf, so a space or "../" in it must
    // make it void rather than build a path from it.
    EXPECT_TRUE(All(Prefs("steamappid = 62 0\n"), search).empty());
    EXPECT_TRUE(All(Prefs("steamappid = ../620\n"), search).empty());
}
#endif

#ifndef _WIN32
// Linux paths, links and Wine prefixes as velka on Linux meets them.
TEST_F(GameFinder, ALinkedSteamFolderGivesItsGameOnce) {
    dir.Write("home/.local/share/Steam/steamapps/appmanifest_620.acf", AppManifest("620", "Ludo"));
    Folder("home/.local/share/Steam/steamapps/common/Ludo");
    Folder("home/.steam");
    // Now two of the places searched are one folder on disk. The game must come out once, under
    // the real folder's name and not the link's.
    fs::create_directory_symlink(home + "/.local/share/Steam", home + "/.steam/steam");
    EXPECT_EQ(Paths(All(Prefs("steamappid = 620\n"), LinuxGameSearch(home, ""))),
              (std::vector<std::string>{"home/.local/share/Steam/steamapps/common/Ludo"}));
}
#endif

TEST_F(GameFinder, WindowsStoresInOrderSteamGogEpic) {
    // The user's hive and the machine's hive name the same Steam folder in different spellings,
    // d:/Steam and D:\Steam. The expected list holds its game once.
    const std::string userReg = RegFile({{"Software\\Valve\\Steam|SteamPath", "d:/Steam"}});
    // The launcher's data folder was moved: its manifests are in Manifests below it.
    const std::string systemReg = RegFile({{"SOFTWARE\\Valve\\Steam|InstallPath", "D:\\Steam"},
                                           {"SOFTWARE\\GOG.com\\Games\\1207|path", "D:\\GOG Games\\Ludo"},
                                           {"SOFTWARE\\Epic Games\\EpicGamesLauncher|AppDataPath", "D:\\Moved"}});
    // D:\Steam has no manifest for 620, D:\Gone does not exist, and the game is in D:\Lib2, so the
    // list has to be followed to find it.
    dir.Write("d/Steam/steamapps/libraryfolders.vdf", LibraryFoldersNew({"D:\\Steam", "D:\\Lib2", "D:\\Gone"}));
    dir.Write("d/Lib2/steamapps/appmanifest_620.acf", AppManifest("620", "Ludo"));
    Folder("d/Lib2/steamapps/common/Ludo");
    Folder("d/GOG Games/Ludo");
    dir.Write("d/ProgramData/Epic/EpicGamesLauncher/Data/Manifests/A1.item",
              R"({"AppName": "Fenestro", "InstallLocation": "D:\\Epic\\Ludo"})");
    dir.Write("d/ProgramData/Epic/EpicGamesLauncher/Data/Manifests/B2.item",
              R"({"AppName": "Alia", "InstallLocation": "D:\\Epic\\Alia"})");
    // A manifest that cannot be parsed is skipped without ending the walk through the folder.
    dir.Write("d/ProgramData/Epic/EpicGamesLauncher/Data/Manifests/C3.item", "{damaged");
    dir.Write("d/Moved/Manifests/Z.item", R"({"AppName": "Fenestro", "InstallLocation": "D:\\Moved Ludo"})");
    Folder("d/Epic/Ludo");
    Folder("d/Epic/Alia");
    Folder("d/Moved Ludo");

    TGameSearch search;
    search.Windows.push_back(FakeWindows(systemReg, userReg));
    const TWMPrefs all = Prefs("steamappid = 620\ngogid = 1207\nepicappname = Fenestro\n");
    const std::vector<TGameCandidate> found = All(all, search);
    // Steam comes first, then GOG, then Epic. Within Epic, the manifests folder named in the
    // registry is read before the usual one below ProgramData, so "Moved Ludo" precedes
    // "Epic/Ludo".
    EXPECT_EQ(Paths(found), (std::vector<std::string>{"d/Lib2/steamapps/common/Ludo", "d/GOG Games/Ludo",
                                                      "d/Moved Ludo", "d/Epic/Ludo"}));
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[1].From, "GOG registry Games\\1207");
    EXPECT_EQ(found[3].From, "Epic manifest A1.item");

    // Each store on its own.
    EXPECT_EQ(Paths(All(Prefs("gogid = 1207\n"), search)), (std::vector<std::string>{"d/GOG Games/Ludo"}));
    EXPECT_EQ(Paths(All(Prefs("epicappname = Alia\n"), search)), (std::vector<std::string>{"d/Epic/Alia"}));

    // addtopath goes onto a store's folder first; the bare folder follows.
    Folder("d/GOG Games/Ludo/data");
    // One GOG folder now gives two candidates: first Ludo with \data added, then Ludo itself. In
    // the searches above, without addtopath, it gave one.
    EXPECT_EQ(Paths(All(Prefs("gogid = 1207\naddtopath = \\data\n"), search)),
              (std::vector<std::string>{"d/GOG Games/Ludo/data", "d/GOG Games/Ludo"}));
}

TEST_F(GameFinder, ThePackagesRegistryLookUpComesFirstWhenAsked) {
    const std::string settings =
        "detectpathfromreg = true\nregrootkey = HKEY_LOCAL_MACHINE\nregkeypath = \\SOFTWARE\\Ludo\nregvalue = Path\n"
        "gogid = 1207\n";
    const std::string systemReg =
        RegFile({{"SOFTWARE\\Ludo|Path", "D:\\FromRegistry"}, {"SOFTWARE\\GOG.com\\Games\\1207|path", "D:\\GOG"}});
    Folder("d/FromRegistry");
    Folder("d/GOG");
    TGameSearch search;
    search.Windows.push_back(FakeWindows(systemReg, ""));
    // PackageRegistry has not been set yet, so the package's own look-up is left out although
    // detectpathfromreg is true, and GOG alone answers.
    EXPECT_EQ(Paths(All(Prefs(settings), search)), (std::vector<std::string>{"d/GOG"}));
    search.PackageRegistry = true;
    const std::vector<TGameCandidate> found = All(Prefs(settings), search);
    EXPECT_EQ(Paths(found), (std::vector<std::string>{"d/FromRegistry", "d/GOG"}));
    EXPECT_EQ(found[0].From, "registry HKEY_LOCAL_MACHINE\\SOFTWARE\\Ludo value \"Path\"");
}

#ifndef _WIN32
// Linux paths, links and Wine prefixes as velka on Linux meets them.
TEST_F(GameFinder, WinePrefixesAndProtonPrefixesAnswerTheRegistryLookUp) {
    const std::string settings =
        "detectpathfromreg = true\nregrootkey = HKEY_LOCAL_MACHINE\nregkeypath = SOFTWARE\\Ludo\nregvalue = Path\n";
    // The game's Proton prefix in a second library names it on its C: drive.
    const std::string lib = dir / "lib";
    // The Steam folder in the home serves as a signpost: its list leads to lib, whose compatdata
    // folder holds one prefix per Steam id.
    dir.Write("home/.local/share/Steam/steamapps/libraryfolders.vdf", LibraryFoldersNew({lib}));
    dir.Write("lib/steamapps/compatdata/620/pfx/system.reg", RegFile({{"SOFTWARE\\Ludo|Path", "C:\\Games\\Ludo"}}));
    Folder("lib/steamapps/compatdata/620/pfx/drive_c/Games/Ludo");
    dir.Write("lib/steamapps/compatdata/notanid/pfx/system.reg", RegFile({{"SOFTWARE\\Ludo|Path", "C:\\x"}}));
    // $WINEPREFIX maps its D: drive through dosdevices.
    dir.Write("wp/system.reg", RegFile({{"SOFTWARE\\Ludo|Path", "d:\\Ludo"}}));
    Folder("wp/dosdevices");
    Folder("elsewhere/Ludo");
    // In a Wine prefix, dosdevices holds a link per drive. The value d:\Ludo therefore leads
    // through d: to elsewhere/Ludo, and the result must name the link's target.
    fs::create_directory_symlink(dir / "elsewhere", dir / "wp/dosdevices/d:");
    // ~/.wine's value leads to a folder that is not there.
    dir.Write("home/.wine/system.reg", RegFile({{"SOFTWARE\\Ludo|Path", "C:\\Nowhere"}}));

    const std::vector<TGameCandidate> found = All(Prefs(settings), LinuxGameSearch(home, dir / "wp"));
    // $WINEPREFIX is asked before the Proton prefix, and ~/.wine adds nothing because the folder
    // it names does not exist.
    EXPECT_EQ(Paths(found),
              (std::vector<std::string>{"elsewhere/Ludo", "lib/steamapps/compatdata/620/pfx/drive_c/Games/Ludo"}));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].From, "Wine prefix " + lib +
                                 "/steamapps/compatdata/620/pfx: registry HKEY_LOCAL_MACHINE\\SOFTWARE\\Ludo value "
                                 "\"Path\"");
}
#endif

#ifndef _WIN32
// Linux paths, links and Wine prefixes as velka on Linux meets them.
TEST_F(GameFinder, OldPackagesFindNothingNew) {
    // Everything a store could offer is there, but the package names no store.
    dir.Write("home/.local/share/Steam/steamapps/appmanifest_620.acf", AppManifest("620", "Ludo"));
    Folder("home/.local/share/Steam/steamapps/common/Ludo");
    TGameSearch search = LinuxGameSearch(home, "");
    // Switched off by hand, since LinuxGameSearch turns the registry look-up on, as the prefix
    // tests show by relying on it.
    search.PackageRegistry = false;
    EXPECT_TRUE(All(Prefs("detectpathfromreg = true\nregkeypath = x\n"), search).empty());
}
#endif

#ifndef _WIN32
// Linux paths, links and Wine prefixes as velka on Linux meets them.
TEST_F(GameFinder, WinePrefixPathMapUsesDosdevicesThenDriveC) {
    // There is no dosdevices folder in this prefix, so the map has to fall back: C: is drive_c and
    // Z: is the root of the file system.
    Folder("p/drive_c");
    const TPathMap map = WinePrefixPathMap(dir / "p");
    EXPECT_EQ(sys::NativePath(map("C:\\Games\\Ludo")), dir / "p/drive_c/Games/Ludo");
    EXPECT_EQ(sys::NativePath(map("c:/Games")), dir / "p/drive_c/Games");
    EXPECT_EQ(sys::NativePath(map("Z:\\home\\u")), "/home/u");
    // An unknown drive, a network path and a relative path have no place on the disk, and an empty
    // string says so.
    EXPECT_EQ(map("Q:\\x"), "");
    EXPECT_EQ(map("\\\\server\\share"), "");
    EXPECT_EQ(map("relative"), "");
}
#endif

#ifndef _WIN32
// The launchers and layouts of a Linux home, each from its own files.
class LinuxLaunchers : public GameFinder {
protected:
    // Asks the registry for the value that Prefix writes, so the two have to be changed together.
    const std::string settings =
        "detectpathfromreg = true\nregrootkey = HKEY_LOCAL_MACHINE\nregkeypath = SOFTWARE\\Ludo\nregvalue = Path\n";
    // Collects what the search complains about, over all the searches of one test; an empty list
    // at the end shows that absent files are no reason for a warning.
    std::vector<std::string> warnings;

    // Empty arguments stand for unset $XDG_DATA_HOME and $XDG_CONFIG_HOME, so the usual folders
    // below home are used. The callback keeps a pointer to the fixture, so the search must not
    // outlive the test.
    TGameSearch At(const std::string& dataHome = {}, const std::string& configHome = {}) {
        return LinuxGameSearch(home, "", dataHome, configHome, [this](const std::string& w) { warnings.push_back(w); });
    }
    // A Wine prefix whose registry names C:\Games\Ludo for the package, with that folder.
    std::string Prefix(const std::string& rel) {
        // The registry value and the folder are made together because either alone would give no
        // candidate. The returned path is relative, in the form Paths produces.
        dir.Write(rel + "/system.reg", RegFile({{"SOFTWARE\\Ludo|Path", "C:\\Games\\Ludo"}}));
        Folder(rel + "/drive_c/Games/Ludo");
        return rel + "/drive_c/Games/Ludo";
    }
};

TEST_F(LinuxLaunchers, SteamBefore2017AndSteamInXdgDataHome) {
    // Old Steam: extra libraries only in config/config.vdf.
    dir.Write("home/.local/share/Steam/config/config.vdf",
              "\"InstallConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"valve\"\n\t\t{\n\t\t\t\"Steam\"\n\t\t\t{\n"
              "\t\t\t\t\"BaseInstallFolder_1\"\t\t\"" +
                  Vdf(dir / "old") +
                  "\"\n"
                  "\t\t\t\t\"AutoUpdateWindowEnabled\"\t\t\"0\"\n\t\t\t}\n\t\t}\n\t}\n}\n");
    // Both the file's "valve" in small letters and the folder's "SteamApps" in capitals differ
    // from the spelling used elsewhere, and the library must still be found.
    dir.Write("old/SteamApps/appmanifest_620.acf", AppManifest("620", "Ludo"));
    Folder("old/SteamApps/common/Ludo");
    // Steam where $XDG_DATA_HOME puts it, with no ~/.steam/steam link.
    dir.Write("xdg/Steam/steamapps/appmanifest_620.acf", AppManifest("620", "Ludo X"));
    Folder("xdg/Steam/steamapps/common/Ludo X");
    EXPECT_EQ(Paths(All(Prefs("steamappid = 620\n"), At(dir / "xdg"))),
              (std::vector<std::string>{"xdg/Steam/steamapps/common/Ludo X", "old/SteamApps/common/Ludo"}));
    // The number after the underscore decides: BaseInstallFolder_2 counts even without a _1 before
    // it, while BaseInstallFolder_x is ignored. The key "Valve" is written with a capital this
    // time.
    EXPECT_EQ(SteamBaseInstallFolders(ParseKeyValues("\"InstallConfigStore\" { \"Software\" { \"Valve\" { \"Steam\" "
                                                     "{ \"BaseInstallFolder_2\" \"E:\\\\L\" \"BaseInstallFolder_x\" "
                                                     "\"no\" } } } }")),
              (std::vector<std::string>{"E:\\L"}));
}

TEST_F(LinuxLaunchers, HeroicNativeAndFlatpakWithTheirPrefixes) {
    for (const std::string heroic :
         {"home/.config/heroic", "home/.var/app/com.heroicgameslauncher.hgl/config/heroic"}) {
        SCOPED_TRACE(heroic);
        // Clears the home so that the Flatpak round cannot succeed through files that the native
        // round left there.
        fs::remove_all(home);
        // The slash binds tighter than the plus, so each dir / "..." is a finished path before it
        // is joined into the JSON. Game 99 comes first in the list so that the id, not the
        // position, must select the entry.
        dir.Write(heroic + "/gog_store/installed.json",
                  R"({"installed": [{"appName": "99", "install_path": ")" + dir / "Other" +
                      R"(", "platform": "windows"}, {"appName": "1207", "install_path": ")" + dir / "Heroic/Ludo" +
                      R"(", "platform": "windows", "version": "1.0"}]})");
        dir.Write(heroic + "/legendaryConfig/legendary/installed.json",
                  R"({"Fenestro": {"app_name": "Fenestro", "install_path": ")" + dir / "Heroic/Fenestro" +
                      R"(", "title": "Ludo"}})");
        Folder("Heroic/Ludo");
        Folder("Heroic/Fenestro");
        // Heroic keeps the prefix of each game in a file named after its id, under a key of the
        // same id.
        dir.Write(heroic + "/GamesConfig/1207.json", R"({"1207": {"winePrefix": ")" + dir / "prefixes/Ludo" +
                                                         R"(", "wineVersion": {"bin": "/usr/bin/wine"}}})");
        const std::string fromRegistry = Prefix("prefixes/Ludo");
        EXPECT_EQ(Paths(All(Prefs("gogid = 1207\n"), At())), (std::vector<std::string>{"Heroic/Ludo"}));
        EXPECT_EQ(Paths(All(Prefs("epicappname = Fenestro\n"), At())), (std::vector<std::string>{"Heroic/Fenestro"}));
        // The game's own prefix answers the package's registry look-up, without WINEPREFIX.
        EXPECT_EQ(Paths(All(Prefs(settings), At())), (std::vector<std::string>{fromRegistry}));
        // Prefix makes this folder anew in each round, so the second round starts from nothing.
        fs::remove_all(dir / "prefixes");
    }
    EXPECT_TRUE(warnings.empty());
}

TEST_F(LinuxLaunchers, LutrisGamesAndPrefixesAndBottles) {
    Folder("home/.local/share/lutris");
    sqlite3* db = nullptr;
    // Opening a file that does not exist creates it, but not its folder, which is why the folder
    // is made first.
    ASSERT_EQ(sqlite3_open((home + "/.local/share/lutris/pga.db").c_str(), &db), SQLITE_OK);
    // Four rows test the choice: "gone" has the right service and id but installed = 0, and the
    // others belong to gog, steam and egs. A row has to match on the service as well as on the id.
    const std::string sql =
        "CREATE TABLE games (id INTEGER PRIMARY KEY, name TEXT, slug TEXT, installer_slug TEXT, parent_slug TEXT, "
        "platform TEXT, runner TEXT, executable TEXT, directory TEXT, updated DATETIME, lastplayed INTEGER, "
        "installed INTEGER, installed_at INTEGER, year INTEGER, configpath TEXT, has_custom_banner INTEGER, "
        "has_custom_icon INTEGER, playtime REAL, hidden INTEGER, service TEXT, service_id TEXT);"
        "INSERT INTO games (slug, runner, directory, installed, service, service_id) VALUES "
        "('ludo', 'wine', '" +
        dir / "Lutris/Ludo" +
        "', 1, 'gog', '1207'),"
        "('gone', 'wine', '" +
        dir / "Lutris/Gone" +
        "', 0, 'gog', '1207'),"
        "('ludo-steam', 'steam', '" +
        dir / "Lutris/Steam" +
        "', 1, 'steam', '620'),"
        "('alia', 'wine', '" +
        dir / "Lutris/Alia" + "', 1, 'egs', 'Alia');";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // The folder of "gone" is created too, so that its absence from the result can come from the
    // installed column alone.
    for (const char* f : {"Lutris/Ludo", "Lutris/Gone", "Lutris/Steam", "Lutris/Alia"}) Folder(f);
    EXPECT_EQ(Paths(All(Prefs("gogid = 1207\n"), At())), (std::vector<std::string>{"Lutris/Ludo"}));
    EXPECT_EQ(Paths(All(Prefs("steamappid = 620\nepicappname = Alia\n"), At())),
              (std::vector<std::string>{"Lutris/Steam", "Lutris/Alia"}));

    // The prefixes of Lutris's game configs and of every bottle answer the registry look-up.
    dir.Write("home/.config/lutris/games/ludo-1700000000.yml",
              "game:\n  exe: " + dir / "lp/drive_c/Games/Ludo/ludo.exe" + "\n  prefix: '" + dir / "lp" +
                  "'\nsystem:\n  prefix: /nowhere\nwine:\n  version: lutris-7.2\n");
    EXPECT_EQ(LutrisConfigPrefix("game:\n  prefix: \"/a b\"\n"), "/a b");
    // A prefix counts below "game:" and not below "system:"; the config above has both, and
    // /nowhere must lose. Quotes around the value are taken off.
    EXPECT_EQ(LutrisConfigPrefix("system:\n  prefix: /x\n"), "");
    const std::string lutrisGame = Prefix("lp");
    EXPECT_EQ(Paths(All(Prefs(settings), At())), (std::vector<std::string>{lutrisGame}));
    // Removes the Lutris prefix so that the next search can be answered by the bottle alone.
    fs::remove_all(dir / "lp");
    dir.Write("home/.var/app/com.usebottles.bottles/data/bottles/bottles/Ludo/bottle.yml", "Name: Ludo\nArch: win64\n");
    const std::string bottled = Prefix("home/.var/app/com.usebottles.bottles/data/bottles/bottles/Ludo");
    Prefix("home/.local/share/bottles/bottles/NoYml");  // a prefix but no bottle
    EXPECT_EQ(Paths(All(Prefs(settings), At())), (std::vector<std::string>{bottled}));
    EXPECT_TRUE(warnings.empty());
}

// Epic on a Wine prefix's C: drive, found only in LauncherInstalled.dat or
// in the manifests folder that AppDataPath moved.
TEST_F(LinuxLaunchers, EpicInstallsFromLauncherInstalledAndAMovedManifestsFolder) {
    // The registry text is written out instead of using RegFile, as it needs the #arch line. The
    // key lies under Wow6432Node, and the value ends in a backslash that must not spoil the join
    // with Manifests.
    const std::string pfx = "home/.wine";
    dir.Write(pfx + "/system.reg",
              "WINE REGISTRY Version 2\n#arch=win64\n"
              "[Software\\\\Wow6432Node\\\\Epic Games\\\\EpicGamesLauncher] 1\n"
              "\"AppDataPath\"=\"C:\\\\EpicData\\\\\"\n");
    dir.Write(pfx + "/drive_c/EpicData/Manifests/AB.item",
              R"({"AppName": "Fenestro", "InstallLocation": "C:\\Epic\\Moved"})");
    // The wanted game is second in the list and the first entry belongs to another app, so the
    // location must be taken from the entry whose AppName matches.
    dir.Write(pfx + "/drive_c/ProgramData/Epic/UnrealEngineLauncher/LauncherInstalled.dat",
              R"({"InstallationList": [{"InstallLocation": "C:\\Epic\\Other", "AppName": "Alia"},
                  {"InstallLocation": "C:\\Epic\\Dat", "AppName": "Fenestro", "NamespaceId": "n", "ItemId": "i",
                   "ArtifactId": "Fenestro", "AppVersion": "1.0"}]})");
    Folder(pfx + "/drive_c/Epic/Moved");
    Folder(pfx + "/drive_c/Epic/Dat");
    EXPECT_EQ(Paths(All(Prefs("epicappname = Fenestro\n"), At())),
              (std::vector<std::string>{pfx + "/drive_c/Epic/Moved", pfx + "/drive_c/Epic/Dat"}));
    // A number where the list should be gives no location.
    EXPECT_EQ(EpicLauncherInstalledLocation("{\"InstallationList\": 3}", "Fenestro"), "");
}

// Windows and Wine find a name in any letter case: so must the finder, for
// the paths that registries and Steam's files write.
TEST_F(LinuxLaunchers, WindowsPathsMatchTheDiskInAnyLetterCase) {
    const std::string pfx = "home/.wine";
    // Registry and disk disagree in case throughout: "program files (x86)/steam" against "Program
    // Files (x86)/Steam", "GOG GAMES\LUDO" against "GOG Games/Ludo", and the manifest's "ludo"
    // against "Ludo". Results carry the disk's spelling.
    dir.Write(pfx + "/user.reg", RegFile({{"Software\\Valve\\Steam|SteamPath", "c:/program files (x86)/steam"}}));
    dir.Write(pfx + "/system.reg", RegFile({{"SOFTWARE\\GOG.com\\Games\\1207|path", "C:\\GOG GAMES\\LUDO"}}));
    Folder(pfx + "/dosdevices");
    fs::create_directory_symlink("../drive_c", home + "/.wine/dosdevices/c:");
    dir.Write(pfx + "/drive_c/Program Files (x86)/Steam/SteamApps/appmanifest_620.acf", AppManifest("620", "ludo"));
    Folder(pfx + "/drive_c/Program Files (x86)/Steam/SteamApps/common/Ludo");
    Folder(pfx + "/drive_c/GOG Games/Ludo");
    // Results name drive_c, never dosdevices/c:.
    EXPECT_EQ(Paths(All(Prefs("steamappid = 620\ngogid = 1207\n"), At())),
              (std::vector<std::string>{pfx + "/drive_c/Program Files (x86)/Steam/SteamApps/common/Ludo",
                                        pfx + "/drive_c/GOG Games/Ludo"}));
}

// A store file that is a FIFO, a device or too large is passed over with a
// warning, never waited for or read without end; the rest is still found.
TEST_F(LinuxLaunchers, StoreFilesThatWouldHangOrFloodArePassedOverAndNamed) {
    const std::string steam = home + "/.local/share/Steam";
    Folder("home/.local/share/Steam/steamapps");
    // Opening a FIFO for reading waits until someone writes to it, and nobody does here, so the
    // kind of file has to be known before it is read.
    ASSERT_EQ(mkfifo((steam + "/steamapps/libraryfolders.vdf").c_str(), 0600), 0);
    // The link leads to a device that yields zeros without end, so it is the link's target that
    // must be judged.
    fs::create_symlink("/dev/zero", steam + "/steamapps/appmanifest_620.acf");
    // 16 << 20 is 16,777,216 bytes, exactly 16 MiB, and the "x" makes it one byte too many.
    dir.Write("home/.local/share/Steam/config/libraryfolders.vdf", std::string(16 << 20, ' ') + "x");
    dir.Write("home/.local/share/Steam/config/config.vdf", "\"x\" {}");
    // A FIFO in place of a prefix's system.reg, and a second Steam that works.
    Folder("home/.wine");
    ASSERT_EQ(mkfifo((home + "/.wine/system.reg").c_str(), 0600), 0);
    const std::string flatpak = "home/.var/app/com.valvesoftware.Steam/data/Steam";
    dir.Write(flatpak + "/steamapps/appmanifest_620.acf", AppManifest("620", "Ludo"));
    Folder(flatpak + "/steamapps/common/Ludo");
    // Registry settings and Steam id are given together so that one search meets both the prefix's
    // FIFO and Steam's files.
    EXPECT_EQ(Paths(All(Prefs(settings + "steamappid = 620\n"), At())),
              (std::vector<std::string>{flatpak + "/steamapps/common/Ludo"}));
    // A set, because the same file may be met more than once and the order of the warnings is not
    // what is tested. Comparing it whole also shows that the small, regular config.vdf drew no
    // warning.
    std::set<std::string> named(warnings.begin(), warnings.end());
    EXPECT_EQ(named, (std::set<std::string>{steam + "/steamapps/libraryfolders.vdf: passed over (not a regular file)",
                                            steam + "/config/libraryfolders.vdf: passed over (larger than 16 MiB)",
                                            steam + "/steamapps/appmanifest_620.acf: passed over (not a regular file)",
                                            home + "/.wine/system.reg: passed over (not a regular file)"}));
}

// A backslash in a Linux folder's name is a character of it: the game in
// "lib\..\victim" is not looked for in "victim".
TEST_F(LinuxLaunchers, ALibraryNameWithBackslashesIsThatFolder) {
    // With its backslashes read as separators, this name would be lib/../victim, which is the
    // folder victim.
    const std::string hostile = "lib\\..\\victim";
    dir.Write("home/.local/share/Steam/steamapps/libraryfolders.vdf", LibraryFoldersNew({dir / hostile}));
    dir.Write(hostile + "/steamapps/appmanifest_620.acf", AppManifest("620", "Ludo"));
    Folder(hostile + "/steamapps/common/Ludo");
    // A complete game is put there so that a wrong reading would yield a candidate instead of
    // passing unnoticed.
    dir.Write("victim/steamapps/appmanifest_620.acf", AppManifest("620", "Ludo"));
    Folder("victim/steamapps/common/Ludo");
    const std::vector<TGameCandidate> found = All(Prefs("steamappid = 620\n"), At());
    ASSERT_EQ(found.size(), 1u);
    // Compares Path directly, since Native would turn the backslashes into slashes and hide the
    // very difference tested here.
    EXPECT_EQ(found[0].Path, dir / hostile + "/steamapps/common/Ludo");
}
#endif

}  // namespace
