// Where a store may have put the game: the folders to propose, in the order
// they are tried, each with where it came from. The finder reads the machine
// only through a TGameSearch (a registry source, path mappings, home and
// ProgramData folders) and the file-system calls, so tests give it a fake home
// folder and a fake registry. A store file that cannot be read or parsed is
// passed over (a too large or special one with a warning): finding never
// fails. Paths on Linux are taken as the system gives them: a backslash in a
// folder's name is a character of it; only the Windows paths that registries
// and stores write are split at backslashes, and their names match the disk's
// in any letter case, as Windows and Wine find them.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/KeyValues.h"
#include "platform/Registry.h"
#include "settings/wmPrefs.h"

// The package's store ids (settings steamappid, gogid, epicappname).
struct TGameIds {
    std::string SteamAppId, GogId, EpicAppName;
    bool Any() const { return !SteamAppId.empty() || !GogId.empty() || !EpicAppName.empty(); }
};
TGameIds GameIdsFrom(const TWMPrefs& options);

struct TGameCandidate {
    std::string Path;  // as the file-system calls take it
    std::string From;  // where it came from, for people
};

// A path as one side names it, to the path the file-system calls take; "" when
// it leads nowhere.
using TPathMap = std::function<std::string(const std::string&)>;
// Hears of a store file that was passed over for its size or kind, with why.
using TFinderWarning = std::function<void(const std::string&)>;

// One Windows system: the running one, or a Wine prefix seen from Linux.
struct TWindowsSide {
    std::string Name;  // "" for the running system
    std::shared_ptr<TRegistrySource> Registry;
    TPathMap MapPath;         // Windows paths (registry, manifests, Steam's files)
    std::string ProgramData;  // as Windows names it, "C:\ProgramData"
};

// The Linux side: a home folder with the stores in their usual places.
struct TLinuxSide {
    std::string Name;        // "" natively, "Linux side" under Wine
    std::string Home;        // as the file-system calls take it
    TPathMap MapPath;        // Linux paths (from Steam's and the launchers' files)
    std::string DataHome;    // $XDG_DATA_HOME when set, as Home; "" for ~/.local/share
    std::string ConfigHome;  // $XDG_CONFIG_HOME when set; "" for ~/.config
};

struct TGameSearch {
    // Also the package's own registry look-up on every Windows side (velka
    // does it here; the wizard does it before, through DetectPathFromReg).
    bool PackageRegistry = false;
    std::vector<TWindowsSide> Windows;
    std::optional<TLinuxSide> Linux;
    TFinderWarning Warn;
};

// The package's registry look-up (detectpathfromreg, regrootkey, regkeypath,
// regvalue, addtopath) read through `source`; "" when it is off or finds
// nothing. ERegistryException for a value that is not text.
std::string DetectPathFromRegistry(const TWMPrefs& options, TRegistrySource& source);

// The search of the machine this program runs on: Windows with the registry
// that TRegistry reads and, under Wine, the Linux side; on Linux the home
// folder's stores and the Wine prefixes (~/.wine, $WINEPREFIX, every Proton
// prefix of the Steam libraries, the prefixes of Heroic, Lutris and Bottles).
TGameSearch HostGameSearch(const TFinderWarning& warn = {});
// Makes HostGameSearch give what `search` gives (tests: a fake home folder
// and registry); an empty function restores the machine's own.
void SetHostGameSearch(std::function<TGameSearch()> search);
// The Linux search for a given home folder, WINEPREFIX and XDG folders
// (empty: none, or the default below home).
TGameSearch LinuxGameSearch(const std::string& home, const std::string& winePrefix, const std::string& dataHome = {},
                            const std::string& configHome = {}, const TFinderWarning& warn = {});

// Calls `visit` with each candidate in order until it returns true: the
// package's registry look-up (when asked), then per Windows side Steam (the
// registry's SteamPath and InstallPath, each library of libraryfolders.vdf and
// of config.vdf, the app's appmanifest installdir under steamapps\common),
// GOG's registry, Epic's manifests (also where AppDataPath moved them) and
// LauncherInstalled.dat; then the Linux side's Steam folders, Heroic's GOG and
// Legendary lists and Lutris's games. With addtopath set, a store's folder is
// tried with it first, then bare. A folder that does not exist or was given
// before is not given again.
void FindGameCandidates(const TWMPrefs& options, const TGameSearch& search,
                        const std::function<bool(const TGameCandidate&)>& visit);

// ---- The store files, each parsed from a buffer ----

// The library folders of libraryfolders.vdf as they are written, in their
// order; current form ("0" { "path" "..." }) and old form ("1" "D:\\Lib").
std::vector<std::string> SteamLibraryPaths(const TKeyValues& libraryFolders);
// The BaseInstallFolder_N libraries of an old Steam's config/config.vdf.
std::vector<std::string> SteamBaseInstallFolders(const TKeyValues& config);
// installdir of an appmanifest_<id>.acf; "" when missing or not one plain
// relative path.
std::string SteamInstallDir(const TKeyValues& appManifest);
// InstallLocation of an Epic .item manifest whose AppName is appName; "" for
// another app or a text that is no manifest.
std::string EpicInstallLocation(std::string_view json, std::string_view appName);
// The InstallLocation of appName in LauncherInstalled.dat; "" when absent.
std::string EpicLauncherInstalledLocation(std::string_view json, std::string_view appName);
// Heroic's lists: install_path of the GOG game (gog_store/installed.json) or
// of the Legendary app (legendaryConfig/legendary/installed.json); "" when absent.
std::string HeroicGogInstallPath(std::string_view json, std::string_view gogId);
std::string HeroicLegendaryInstallPath(std::string_view json, std::string_view appName);
// The winePrefix values of a Heroic GamesConfig/<id>.json.
std::vector<std::string> HeroicWinePrefixes(std::string_view json);
// The game: prefix: of a Lutris game config (YAML); "" when it has none.
std::string LutrisConfigPrefix(std::string_view yaml);

// One installed game of Lutris's pga.db.
struct TLutrisGame {
    std::string Directory, Service, ServiceId;
};
// The installed games of a Lutris database; empty where it cannot be read
// (and always in builds without SQLite).
std::vector<TLutrisGame> LutrisInstalledGames(const std::string& databasePath);

// The Steam folders below a Linux home, in the order they are looked in:
// ~/.local/share/Steam, ~/.steam/steam, ~/.steam/debian-installation,
// Flatpak, Snap. Names relative to Home, separated by '\'.
std::vector<std::string> LinuxSteamFolders();

// A Wine prefix's path mapping: "C:\x" and "c:/x" through <prefix>/dosdevices
// to the folder the drive is (drive_c, not dosdevices/c:), each name matched
// in any letter case.
TPathMap WinePrefixPathMap(const std::string& prefix);
