// Where a store may have put the game: the folders to propose, in the order
// they are tried, each with where it came from. The finder reads the machine
// only through a TGameSearch (a registry source, path mappings, home and
// ProgramData folders) and the file-system calls, so tests give it a fake home
// folder and a fake registry. A store file that cannot be read or parsed is
// passed over: finding never fails.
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

// One Windows system: the running one, or a Wine prefix seen from Linux.
struct TWindowsSide {
    std::string Name;  // "" for the running system
    std::shared_ptr<TRegistrySource> Registry;
    TPathMap MapPath;         // Windows paths (registry, manifests, Steam's files)
    std::string ProgramData;  // as Windows names it, "C:\ProgramData"
};

// The Linux side: a home folder with Steam in its usual places.
struct TLinuxSide {
    std::string Name;  // "" natively, "Linux side" under Wine
    std::string Home;  // as the file-system calls take it
    TPathMap MapPath;  // Linux paths (from Steam's files)
};

struct TGameSearch {
    // Also the package's own registry look-up on every Windows side (velka
    // does it here; the wizard does it before, through DetectPathFromReg).
    bool PackageRegistry = false;
    std::vector<TWindowsSide> Windows;
    std::optional<TLinuxSide> Linux;
};

// The package's registry look-up (detectpathfromreg, regrootkey, regkeypath,
// regvalue, addtopath) read through `source`; "" when it is off or finds
// nothing. ERegistryException for a value that is not text.
std::string DetectPathFromRegistry(const TWMPrefs& options, TRegistrySource& source);

// The search of the machine this program runs on: Windows with the registry
// that TRegistry reads and, under Wine, the Linux side; on Linux the home
// folder's Steam and the Wine prefixes (~/.wine, $WINEPREFIX, every Proton
// prefix of the Steam libraries).
TGameSearch HostGameSearch();
// Makes HostGameSearch give what `search` gives (tests: a fake home folder
// and registry); an empty function restores the machine's own.
void SetHostGameSearch(std::function<TGameSearch()> search);
// The Linux search for a given home folder and WINEPREFIX (empty: none).
TGameSearch LinuxGameSearch(const std::string& home, const std::string& winePrefix);

// Calls `visit` with each candidate in order until it returns true: the
// package's registry look-up (when asked), then per Windows side Steam (the
// registry's SteamPath and InstallPath, each library of libraryfolders.vdf,
// the app's appmanifest installdir under steamapps\common), GOG's registry,
// Epic's manifests; then the Linux side's Steam folders. With addtopath set,
// a store's folder is tried with it first, then bare. A folder that does not
// exist or was given before is not given again.
void FindGameCandidates(const TWMPrefs& options, const TGameSearch& search,
                        const std::function<bool(const TGameCandidate&)>& visit);

// ---- The store files, each parsed from a buffer ----

// The library folders of libraryfolders.vdf as they are written, in their
// order; current form ("0" { "path" "..." }) and old form ("1" "D:\\Lib").
std::vector<std::string> SteamLibraryPaths(const TKeyValues& libraryFolders);
// installdir of an appmanifest_<id>.acf; "" when missing or not one plain
// relative path.
std::string SteamInstallDir(const TKeyValues& appManifest);
// InstallLocation of an Epic .item manifest whose AppName is appName; "" for
// another app or a text that is no manifest.
std::string EpicInstallLocation(std::string_view json, std::string_view appName);

// The Steam folders below a Linux home, in the order they are looked in:
// ~/.local/share/Steam, ~/.steam/steam, ~/.steam/debian-installation,
// Flatpak, Snap. Names, joined to Home with '\'.
std::vector<std::string> LinuxSteamFolders();

// A Wine prefix's path mapping: "C:\x" and "c:/x" through <prefix>/dosdevices.
TPathMap WinePrefixPathMap(const std::string& prefix);
