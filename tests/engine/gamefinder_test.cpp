/*
 * Checks the search for an installed game on a made-up disk inside a temporary directory: Steam,
 * GOG and Epic metadata, Wine registry files, and the game folders they point at. The helpers
 * write that metadata as text, the search runs over it with a callback that collects each
 * candidate, and the fixture shortens the results to paths relative to the temporary directory, so
 * one comparison covers both which folders come out and in what order. Tests that need symbolic
 * links or a Linux home are left out on Windows. The Windows stores are tested on either platform,
 * through an in-memory registry and a path map.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/GameFinder.h"
#include "engine/WineRegistry.h"
#include "platform/FileSystem.h"
#include "platform/StringList.h"
#include "tests/common/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Settings go in as "key = value" lines and through the text parser, so the tests also cover how a
// value such as "62 0" is read.
TWMPrefs Prefs(const std::string& text) {
    TStringList lines;
    lines.SetText(text);
    return TWMPrefs(lines);
}

// VDF texts write a backslash as two.
std::string Vdf(std::string path) {
    // Puts one extra backslash before each one it meets, so D:\Lib2 becomes D:\\Lib2 while forward
    // slashes stay single. RegFile uses it too, because Wine's registry files escape backslashes
    // the same way.
    std::string out;
    for (char c : path) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// The newer form: each library is a numbered block from 0 with its path one level down. The "apps"
// block inside has a number as key as well, so a reader that took numeric keys at any depth would
// pick up a false library.
std::string LibraryFoldersNew(const std::vector<std::string>& libs) {
    std::string t = "\"libraryfolders\"\n{\n";
    for (size_t i = 0; i < libs.size(); ++i)
        t += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + Vdf(libs[i]) +
             "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"contentid\"\t\t\"123\"\n\t\t\"totalsize\"\t\t\"0\"\n"
             "\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"1000\"\n\t\t}\n\t}\n";
    return t + "}\n";
}

// The older form: the number, from 1 on, leads straight to the path, with no block. The two
// entries before the libraries have names that are not numbers and must not be read as paths.
std::string LibraryFoldersOld(const std::vector<std::string>& libs) {
    std::string t = "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1700000000\"\n\t\"ContentStatsID\"\t\t\"-1\"\n";
    for (size_t i = 0; i < libs.size(); ++i) t += "\t\"" + std::to_string(i + 1) + "\"\t\t\"" + Vdf(libs[i]) + "\"\n";
    return t + "}\n";
}

// The folder name is written as given, without escaping, so a caller that wants one backslash in
// the parsed value has to pass two.
std::string AppManifest(const std::string& id, const std::string& dir) {
    return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + id + "\"\n\t\"name\"\t\t\"Ludo\"\n\t\"StateFlags\"\t\t\"4\"\n"
           "\t\"installdir\"\t\t\"" + dir + "\"\n\t\"buildid\"\t\t\"42\"\n}\n";
}

// A registry file as a Wine prefix holds it; keys relative to the hive.
std::string RegFile(const std::vector<std::pair<std::string, std::string>>& values) {
    std::string t = "WINE REGISTRY Version 2\n";
    for (const auto& [keyAndName, value] : values) {
        // The last bar parts key from value name: "Software\Valve\Steam|SteamPath" gives the
        // section [Software\\Valve\\Steam] and the value "SteamPath". Each entry needs its bar;
        // without one the whole text would serve as both.
        const size_t cut = keyAndName.rfind('|');
        // Each value gets a section header of its own, even when two share a key. Key and data are
        // escaped, the value name is not.
        t += "[" + Vdf(keyAndName.substr(0, cut)) + "] 1\n\"" + keyAndName.substr(cut + 1) + "\"=\"" + Vdf(value) +
             "\"\n";
    }
    return t;
}

// The callback answers false to each candidate, which keeps the search running to its end; that
// way a test sees the full list instead of the first hit.
std::vector<TGameCandidate> All(const TWMPrefs& prefs, const TGameSearch& search) {
    std::vector<TGameCandidate> out;
    FindGameCandidates(prefs, search, [&](const TGameCandidate& c) {
        out.push_back(c);
        return false;
    });
    return out;
}

class GameFinder : public testing::Test {
protected:
    TempDir dir;
    // Built from dir, so it must stay declared after it. The home lies inside the temporary
    // directory, which keeps a real Steam or Wine on the machine out of the results.
    std::string home = dir / "home";

    void Folder(const std::string& name) { fs::create_directories(dir / name); }
    std::string Native(const TGameCandidate& c) const {
        std::string p = sys::NativePath(c.Path);
        for (char& ch : p)
            if (ch == '\\') ch = '/';
        // The prefix is compared with its closing slash, so a neighbouring folder whose name
        // merely starts the same is not cut. A path outside the temporary directory comes back
        // whole and shows up in the failed comparison.
        return p.rfind(dir.Path() + "/", 0) == 0 ? p.substr(dir.Path().size() + 1) : p;
    }
    std::vector<std::string> Paths(const std::vector<TGameCandidate>& cs) const {
        std::vector<std::string> out;
        for (const TGameCandidate& c : cs) out.push_back(Native(c));
        return out;
    }
    // A Windows side whose drive D: is the folder "d" of the test.
    TWindowsSide FakeWindows(const std::string& systemReg, const std::string& userReg) {
        auto r = std::make_shared<TWineRegistry>();
        // An empty text leaves its hive unloaded, which is how a test says that it has no values
        // there.
        if (!systemReg.empty()) r->Load(reg::kLocalMachine, systemReg);
        if (!userReg.empty()) r->Load(reg::kCurrentUser, userReg);
        // Copied into the lambda by value, because the path map is called long after this method
        // has returned.
        const std::string d = dir / "d";
        return {"", r,
                [d](const std::string& p) {
                    // An empty string tells the search that the path has no place here. For drive
                    // D in either case the letter and colon are replaced: "d:/Steam" becomes the
                    // test's "d" folder plus "/Steam". Backslashes after the colon are kept, which
                    // is why Native converts them later.
                    if (p.size() < 2 || (p[0] != 'D' && p[0] != 'd') || p[1] != ':') return std::string();
                    return d + p.substr(2);
                },
                "D:\\ProgramData"};
    }
};

TEST_F(GameFinder, SteamLibrariesOfBothFormatsAreRead) {
    const std::vector<std::string> libs{"/home/u/.local/share/Steam", "D:\\Steam Library", "/run/media/mmcblk0p1"};
    for (const std::string& text : {LibraryFoldersNew(libs), LibraryFoldersOld(libs)}) {
        SCOPED_TRACE(text);
        // Both forms must give the same paths in file order, with doubled backslashes made single
        // again. None of these folders exists, so this is reading alone, without a look at the
        // disk.
        EXPECT_EQ(SteamLibraryPaths(ParseKeyValues(text)), libs);
    }
    // A numeric key is not enough: under another root name nothing counts as a library.
    EXPECT_TRUE(SteamLibraryPaths(ParseKeyValues("\"other\" { \"1\" \"x\" }")).empty());
}

TEST_F(GameFinder, AppManifestInstallDirMustStayInCommon) {
    EXPECT_EQ(SteamInstallDir(ParseKeyValues(AppManifest("620", "Ludo Du"))), "Ludo Du");
    // The name is joined below steamapps/common, so anything that could lead out of it is refused:
    // a step upwards, a drive, an absolute path. The empty name is refused too, since it would
    // stand for "common" itself.
    for (const char* bad : {"", "..", "..\\\\..\\\\Windows", "C:\\\\Windows", "/etc"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(SteamInstallDir(ParseKeyValues(AppManifest("620", bad))), "");
    }
    // Here AppState is a plain value and not a block, so there is nothing to look inside.
    EXPECT_EQ(SteamInstallDir(ParseKeyValues("\"AppState\" \"x\"")), "");
}

TEST_F(GameFinder, EpicManifestGivesTheLocationOfItsAppOnly) {
    const std::string item =
        R"({"FormatVersion": 0, "DisplayName": "Ludo", "AppName": "Fenestro", "InstallLocation": "D:\\Epic\\Ludo",
            "CatalogItemId": "abc", "nested": {"a": [1, 2, {"b": null}]}})";
    EXPECT_EQ(EpicInstallLocation(item, "Fenestro"), "D:\\Epic\\Ludo");
    // The app name must match in case as well.
    EXPECT_EQ(EpicInstallLocation(item, "fenestro"), "");
    // Text cut short, a list at the top, a missing location and values of the wrong type all end
    // in an empty string and not in an exception, so one bad manifest cannot stop a search.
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
    const std::string second = dir / "second", sd = dir / "sdcard", gone = dir / "gone";
    dir.Write("home/.local/share/Steam/steamapps/libraryfolders.vdf",
              LibraryFoldersNew({native, gone, second, sd}));
    dir.Write("second/steamapps/appmanifest_620.acf", AppManifest("620", "Ludo"));
    Folder("second/steamapps/common/Ludo");
    dir.Write("sdcard/steamapps/appmanifest_620.acf", AppManifest("620", "Ludo SD"));
    Folder("sdcard/steamapps/common/Ludo SD");
    // A manifest whose folder is not there gives nothing.
    dir.Write("home/.local/share/Steam/steamapps/appmanifest_620.acf", AppManifest("620", "Missing"));
    const std::string flatpak = "home/.var/app/com.valvesoftware.Steam/data/Steam";
    dir.Write(flatpak + "/steamapps/appmanifest_620.acf", AppManifest("620", "Ludo"));
    Folder(flatpak + "/steamapps/common/Ludo");
    dir.Write("home/snap/steam/common/.local/share/Steam/steamapps/appmanifest_620.acf", "damaged {{{");
    // Another game's manifest is not looked at.
    dir.Write("second/steamapps/appmanifest_400.acf", AppManifest("400", "Other"));
    // This folder exists, so only the different id keeps it out of the results.
    Folder("second/steamapps/common/Other");

    // The second argument stands for $WINEPREFIX; empty means that none is set.
    const TGameSearch search = LinuxGameSearch(home, "");
    const std::vector<TGameCandidate> found = All(Prefs("steamappid = 620\n"), search);
    // Libraries come in the order of the file, then the Flatpak Steam. The missing library, the
    // manifest without its folder and the damaged Snap manifest drop out without ending the
    // search.
    EXPECT_EQ(Paths(found), (std::vector<std::string>{"second/steamapps/common/Ludo", "sdcard/steamapps/common/Ludo SD",
                                                      flatpak + "/steamapps/common/Ludo"}));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].From, "Steam library " + second + " (appmanifest_620.acf)");

    // The old form of the file finds the same libraries.
    dir.Write("home/.local/share/Steam/steamapps/libraryfolders.vdf", LibraryFoldersOld({gone, second, sd}));
    EXPECT_EQ(Paths(All(Prefs("steamappid = 620\n"), search)).size(), 3u);

    // Without a Steam id there is nothing to look for; a malformed id is no id.
    EXPECT_TRUE(All(Prefs(""), search).empty());
    EXPECT_TRUE(All(Prefs("steamappid = 62 0\n"), search).empty());
    // The id is part of the manifest's name, as in appmanifest_620.acf, so text with path parts in
    // it must not be used as one.
    EXPECT_TRUE(All(Prefs("steamappid = ../620\n"), search).empty());
}
#endif

#ifndef _WIN32
// Linux paths, links and Wine prefixes as velka on Linux meets them.
TEST_F(GameFinder, ALinkedSteamFolderGivesItsGameOnce) {
    dir.Write("home/.local/share/Steam/steamapps/appmanifest_620.acf", AppManifest("620", "Ludo"));
    Folder("home/.local/share/Steam/steamapps/common/Ludo");
    // The parent has to be there before the link can be made in it.
    Folder("home/.steam");
    fs::create_directory_symlink(home + "/.local/share/Steam", home + "/.steam/steam");
    // Both ways into Steam lead to one folder, so the second hit is a duplicate. The path that
    // remains is the real one, not the one through the link.
    EXPECT_EQ(Paths(All(Prefs("steamappid = 620\n"), LinuxGameSearch(home, ""))),
              (std::vector<std::string>{"home/.local/share/Steam/steamapps/common/Ludo"}));
}
#endif

TEST_F(GameFinder, WindowsStoresInOrderSteamGogEpic) {
    // SteamPath and InstallPath name the same folder in different spelling, d:/Steam and D:\Steam,
    // yet the game may appear only once.
    const std::string userReg = RegFile({{"Software\\Valve\\Steam|SteamPath", "d:/Steam"},
                                         {"Software\\Epic Games\\EOS|ModSdkMetadataDir", "D:\\Moved"}});
    const std::string systemReg = RegFile({{"SOFTWARE\\Valve\\Steam|InstallPath", "D:\\Steam"},
                                           {"SOFTWARE\\GOG.com\\Games\\1207|path", "D:\\GOG Games\\Ludo"}});
    dir.Write("d/Steam/steamapps/libraryfolders.vdf", LibraryFoldersNew({"D:\\Steam", "D:\\Lib2", "D:\\Gone"}));
    dir.Write("d/Lib2/steamapps/appmanifest_620.acf", AppManifest("620", "Ludo"));
    Folder("d/Lib2/steamapps/common/Ludo");
    Folder("d/GOG Games/Ludo");
    dir.Write("d/ProgramData/Epic/EpicGamesLauncher/Data/Manifests/A1.item",
              R"({"AppName": "Fenestro", "InstallLocation": "D:\\Epic\\Ludo"})");
    dir.Write("d/ProgramData/Epic/EpicGamesLauncher/Data/Manifests/B2.item",
              R"({"AppName": "Alia", "InstallLocation": "D:\\Epic\\Alia"})");
    dir.Write("d/ProgramData/Epic/EpicGamesLauncher/Data/Manifests/C3.item", "{damaged");
    dir.Write("d/Moved/Z.item", R"({"AppName": "Fenestro", "InstallLocation": "D:\\Moved Ludo"})");
    Folder("d/Epic/Ludo");
    Folder("d/Epic/Alia");
    Folder("d/Moved Ludo");

    TGameSearch search;
    search.Windows.push_back(FakeWindows(systemReg, userReg));
    const TWMPrefs all = Prefs("steamappid = 620\ngogid = 1207\nepicappname = Fenestro\n");
    const std::vector<TGameCandidate> found = All(all, search);
    // Within Epic, the folder named by ModSdkMetadataDir comes before the one under ProgramData,
    // so "Moved Ludo" precedes "Epic/Ludo". The library that is gone and the damaged C3.item add
    // nothing.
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
    // The setting brings its own backslash: the store's folder plus "\data" gives the first path.
    EXPECT_EQ(Paths(All(Prefs("gogid = 1207\naddtopath = \\data\n"), search)),
              (std::vector<std::string>{"d/GOG Games/Ludo/data", "d/GOG Games/Ludo"}));
}

TEST_F(GameFinder, ThePackagesRegistryLookUpComesFirstWhenAsked) {
    const std::string settings =
        "detectpathfromreg = true\nregrootkey = HKEY_LOCAL_MACHINE\nregkeypath = \\SOFTWARE\\Ludo\nregvalue = Path\n"
        "gogid = 1207\n";
    const std::string systemReg = RegFile(
        {{"SOFTWARE\\Ludo|Path", "D:\\FromRegistry"}, {"SOFTWARE\\GOG.com\\Games\\1207|path", "D:\\GOG"}});
    Folder("d/FromRegistry");
    Folder("d/GOG");
    TGameSearch search;
    search.Windows.push_back(FakeWindows(systemReg, ""));
    // A search made by hand has PackageRegistry off, so the package's own key is passed over
    // although its folder exists.
    EXPECT_EQ(Paths(All(Prefs(settings), search)), (std::vector<std::string>{"d/GOG"}));
    search.PackageRegistry = true;
    const std::vector<TGameCandidate> found = All(Prefs(settings), search);
    EXPECT_EQ(Paths(found), (std::vector<std::string>{"d/FromRegistry", "d/GOG"}));
    // The key path was set with a leading backslash, but the text shows just one between root and
    // key.
    EXPECT_EQ(found[0].From, "registry HKEY_LOCAL_MACHINE\\SOFTWARE\\Ludo value \"Path\"");
}

#ifndef _WIN32
// Linux paths, links and Wine prefixes as velka on Linux meets them.
TEST_F(GameFinder, WinePrefixesAndProtonPrefixesAnswerTheRegistryLookUp) {
    const std::string settings =
        "detectpathfromreg = true\nregrootkey = HKEY_LOCAL_MACHINE\nregkeypath = SOFTWARE\\Ludo\nregvalue = Path\n";
    // The game's Proton prefix in a second library names it on its C: drive.
    const std::string lib = dir / "lib";
    dir.Write("home/.local/share/Steam/steamapps/libraryfolders.vdf", LibraryFoldersNew({lib}));
    dir.Write("lib/steamapps/compatdata/620/pfx/system.reg",
              RegFile({{"SOFTWARE\\Ludo|Path", "C:\\Games\\Ludo"}}));
    // This prefix has no dosdevices folder, so C: falls back to drive_c.
    Folder("lib/steamapps/compatdata/620/pfx/drive_c/Games/Ludo");
    dir.Write("lib/steamapps/compatdata/notanid/pfx/system.reg", RegFile({{"SOFTWARE\\Ludo|Path", "C:\\x"}}));
    // $WINEPREFIX maps its D: drive through dosdevices.
    dir.Write("wp/system.reg", RegFile({{"SOFTWARE\\Ludo|Path", "d:\\Ludo"}}));
    Folder("wp/dosdevices");
    Folder("elsewhere/Ludo");
    fs::create_directory_symlink(dir / "elsewhere", dir / "wp/dosdevices/d:");
    // ~/.wine's value leads to a folder that is not there.
    dir.Write("home/.wine/system.reg", RegFile({{"SOFTWARE\\Ludo|Path", "C:\\Nowhere"}}));

    const std::vector<TGameCandidate> found = All(Prefs(settings), LinuxGameSearch(home, dir / "wp"));
    // $WINEPREFIX comes before the Proton prefix. Its path keeps the "d:" link as it stands
    // instead of being resolved to "elsewhere".
    EXPECT_EQ(Paths(found), (std::vector<std::string>{"wp/dosdevices/d:/Ludo",
                                                      "lib/steamapps/compatdata/620/pfx/drive_c/Games/Ludo"}));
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
    // LinuxGameSearch turns the registry look-up on, so it is switched off here to leave the
    // stores as the only possible source.
    search.PackageRegistry = false;
    EXPECT_TRUE(All(Prefs("detectpathfromreg = true\nregkeypath = x\n"), search).empty());
}
#endif

#ifndef _WIN32
// Linux paths, links and Wine prefixes as velka on Linux meets them.
TEST_F(GameFinder, WinePrefixPathMapUsesDosdevicesThenDriveC) {
    Folder("p/drive_c");
    const TPathMap map = WinePrefixPathMap(dir / "p");
    EXPECT_EQ(sys::NativePath(map("C:\\Games\\Ludo")), dir / "p/drive_c/Games/Ludo");
    EXPECT_EQ(sys::NativePath(map("c:/Games")), dir / "p/drive_c/Games");
    // Even without dosdevices, Z: stands for the root of the file system.
    EXPECT_EQ(sys::NativePath(map("Z:\\home\\u")), "/home/u");
    // An unknown drive, a network share and a relative path have no place in the prefix, and the
    // map answers each with an empty string.
    EXPECT_EQ(map("Q:\\x"), "");
    EXPECT_EQ(map("\\\\server\\share"), "");
    EXPECT_EQ(map("relative"), "");
}
#endif

}  // namespace
