/*
 * Looks for folders where a game may be installed and hands them one by one to a visitor until it
 * accepts one. FindGameCandidates runs the stages in order: the package's own registry value on
 * the Windows sides, then the stores in those registries, then the Linux launchers. The stages
 * share one Search, which holds the game's ids, the folders already offered and the flag that ends
 * the search. Absolute paths found in a store go through the side's path map before they are
 * tested on disk. The rest parses the stores' formats and builds the list of sides for the host.
 */
#include "engine/GameFinder.h"

#include <cctype>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "engine/GameFolder.h"
#include "engine/ScriptCommands.h"
#include "engine/SettingsKeys.h"
#include "engine/WineRegistry.h"
#include "platform/ConfinedFolder.h"
#include "platform/Environment.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/FolderList.h"
#include "platform/Text.h"

namespace {

// Steam's, Epic's and the launchers' text files are small; anything larger
// is not one of them. A database may be larger.
constexpr int64_t kMaxStoreFile = 16 << 20;
constexpr int64_t kMaxDatabase = 256ll << 20;

// Empty text is no number here, and neither is one above 20 characters. Ids that pass go into file
// names and registry keys, so they must bring no separator with them.
bool AllDigits(std::string_view s) {
    if (s.empty() || s.size() > 20) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool IsDir(const std::string& path) { return sys::DirectoryExistsAsGiven(path); }
bool IsFile(const std::string& path) { return sys::FileExistsAsGiven(path); }

// An empty dir gets a separator too: on Linux Joined("", "x") is "/x", a path from the root. A
// caller whose folder may be empty has to test that first.
std::string Joined(std::string dir, const std::string& name) {
    if (dir.empty() || (dir.back() != '/' && dir.back() != sys::PathSeparator())) dir += sys::PathSeparator();
    return dir + name;
}

// The name in `dir` that `name` stands for: itself when it is there, else
// the one entry that differs only in letter case (the first when several do).
std::string MatchCase(const std::string& dir, const std::string& name) {
    if (sys::FileNamesIgnoreCase()) return name;
    const std::string exact = Joined(dir, name);
    // A link counts as present even when its target is gone, so an entry in other letter case does
    // not take its place.
    if (IsDir(exact) || IsFile(exact) || sys::IsLink(exact)) return name;
    for (const std::string& n : sys::ListFolder(dir))
        if (SameText(n, name)) return n;
    // With no match the name stays as asked for, and the caller's own test for the file or folder
    // then fails.
    return name;
}

// `dir` and a relative path as a store or Windows writes it ('\' or '/'
// between names), each name as the disk has it.
std::string Below(std::string dir, std::string_view rel) {
    // The names are matched from the left, because a name can be looked up only once the folder
    // above it has its real spelling. For "/g" and "steamapps\common", a disk that has "SteamApps"
    // gives "/g/SteamApps", and "common" is then looked for in there.
    for (const std::string& name : sys::detail::SplitRelative(rel)) dir = Joined(dir, MatchCase(dir, name));
    return dir;
}

// Reads the stores' files up to a size limit and turns a refusal into a warning. Warn is a
// reference, so the function it was made from has to outlive the reader.
struct TReader {
    const TFinderWarning& Warn;

    // A store's file, or nothing; a file passed over for its size or kind is
    // named to Warn, a missing one is not.
    std::optional<std::string> File(const std::string& path, int64_t max = kMaxStoreFile) const {
        std::string bytes, why;
        const sys::TForeignRead r = sys::ReadForeignFile(path, max, bytes, &why);
        if (r == sys::TForeignRead::Read) return bytes;
        Report(path, r, max, why);
        return std::nullopt;
    }

    // Whether the file passes those checks, read through without being kept.
    bool Check(const std::string& path, int64_t max) const {
        std::string why;
        const sys::TForeignRead r = sys::ReadForeignFile(
            path, max, [](std::string_view) {}, &why);
        if (r == sys::TForeignRead::Read) return true;
        Report(path, r, max, why);
        return false;
    }

    // A missing file is silent because a store that is not installed is the normal case. The limit
    // is told in MiB: 16777216 >> 20 gives "larger than 16 MiB". For other failures the reader's
    // own reason is passed on.
    void Report(const std::string& path, sys::TForeignRead r, int64_t max, const std::string& why) const {
        if (r == sys::TForeignRead::Missing || !Warn) return;
        const std::string problem = r == sys::TForeignRead::TooLarge
                                        ? "larger than " + std::to_string(max >> 20) + " MiB"
                                    : r == sys::TForeignRead::NotRegular ? std::string("not a regular file")
                                                                         : why;
        Warn(path + ": passed over (" + problem + ")");
    }

    // A file that cannot be parsed gives nothing, as a missing one does, and no warning is sent
    // for it. One damaged manifest thus costs its own library and the search goes on.
    std::optional<TKeyValues> KeyValues(const std::string& path) const {
        const std::optional<std::string> text = File(path);
        if (!text) return std::nullopt;
        try {
            return ParseKeyValues(*text);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
};

// A registry text value, "" when the key or value is missing or not text.
std::string RegText(TRegistrySource& source, uint32_t root, const std::string& key, const std::string& value,
                    uint32_t view) {
    // Whatever is thrown here counts as a missing value, so a registry that cannot be read does
    // not stop the search in the other stores. The view is joined to the access flags; 0 asks for
    // no particular half of the registry.
    try {
        TRegistry r(reg::kRead | view, source);
        r.SetRootKey(root);
        if (!r.OpenKeyReadOnly(key)) return {};
        return r.ReadString(value);
    } catch (const std::exception&) {
        return {};
    }
}

constexpr const char* kSteamUserKey = "Software\\Valve\\Steam";
constexpr const char* kSteamMachineKey = "SOFTWARE\\Valve\\Steam";
// Ends in a backslash because the game's id is appended to it; the other three are complete keys.
constexpr const char* kGogKey = "SOFTWARE\\GOG.com\\Games\\";
constexpr const char* kEpicKey = "SOFTWARE\\Epic Games\\EpicGamesLauncher";

// The same folder reached by two names (a link such as ~/.steam/steam, "/" or
// "\" separators on Windows) is one folder.
std::string FolderKey(const std::string& path) {
    std::string key = sys::ResolvedFolderPath(path);
    // A folder that cannot be resolved is known by the path as given, so two spellings of it may
    // count as two folders.
    if (key.empty()) key = path;
    key = sys::SameEntryKey(key);
    while (key.size() > 1 && (key.back() == sys::PathSeparator() || key.back() == '/')) key.pop_back();
    // Without its trailing separators "/games/x/" has the same key as "/games/x". The loop stops
    // at one character, which keeps "/" itself from becoming empty.
    return key;
}

// The root comes first, so Steam's own folder is searched before the other libraries. It must
// already be a path this process can open; the paths inside the files go through map, and one that
// map answers with an empty text is dropped.
std::vector<std::string> SteamLibraries(const std::string& root, const TPathMap& map, const TReader& read) {
    std::vector<std::string> libs{root};
    for (const char* vdf : {"steamapps\\libraryfolders.vdf", "config\\libraryfolders.vdf"})
        if (const std::optional<TKeyValues> kv = read.KeyValues(Below(root, vdf)))
            for (const std::string& p : SteamLibraryPaths(*kv))
                if (std::string mapped = map(p); !mapped.empty()) libs.push_back(mapped);
    if (const std::optional<TKeyValues> kv = read.KeyValues(Below(root, "config\\config.vdf")))
        for (const std::string& p : SteamBaseInstallFolders(*kv))
            if (std::string mapped = map(p); !mapped.empty()) libs.push_back(mapped);
    // The files may list the same folder several times, the root included. Repeats are dropped by
    // key, and the first spelling keeps its place in the order.
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const std::string& lib : libs)
        // A library that is gone (a removed disk, an SD card taken out) is passed over.
        if (IsDir(lib) && seen.insert(FolderKey(lib)).second) out.push_back(lib);
    return out;
}

// The Linux folders where a launcher keeps its files.
struct TLinuxPlaces {
    // An empty DataHome or ConfigHome falls back to the usual folder below Home. Home must
    // therefore not be empty, which both places that build this struct test beforehand.
    std::string Home, Data, Config;
    explicit TLinuxPlaces(const TLinuxSide& side)
        : Home(side.Home),
          Data(side.DataHome.empty() ? Below(side.Home, ".local\\share") : side.DataHome),
          Config(side.ConfigHome.empty() ? Below(side.Home, ".config") : side.ConfigHome) {}

    std::vector<std::string> SteamRoots() const {
        std::vector<std::string> out;
        // Steam puts itself in $XDG_DATA_HOME when that is set.
        if (Data != Below(Home, ".local\\share")) out.push_back(Below(Data, "Steam"));
        // The default data folder is the first entry of this list, which is why the line above
        // adds Data only when it differs.
        for (const std::string& f : LinuxSteamFolders()) out.push_back(Below(Home, f));
        return out;
    }
    // The path below .var/app is the folder Flatpak gives the app, so it hangs from Home and not
    // from Config. The methods below follow the same pattern.
    std::vector<std::string> HeroicRoots() const {
        return {Below(Config, "heroic"), Below(Home, ".var\\app\\com.heroicgameslauncher.hgl\\config\\heroic")};
    }
    std::vector<std::string> LutrisDatabases() const {
        return {Below(Data, "lutris\\pga.db"), Below(Home, ".var\\app\\net.lutris.Lutris\\data\\lutris\\pga.db")};
    }
    // The config and the data folder are both looked in, for the plain install and for the Flatpak
    // one. A prefix named in more than one of them is dropped later by its key.
    std::vector<std::string> LutrisConfigFolders() const {
        return {Below(Config, "lutris\\games"), Below(Data, "lutris\\games"),
                Below(Home, ".var\\app\\net.lutris.Lutris\\config\\lutris\\games"),
                Below(Home, ".var\\app\\net.lutris.Lutris\\data\\lutris\\games")};
    }
    std::vector<std::string> BottlesFolders() const {
        return {Below(Data, "bottles\\bottles"),
                Below(Home, ".var\\app\\com.usebottles.bottles\\data\\bottles\\bottles")};
    }
};

// One run of the search. It keeps references to the options, the visitor and the warning function,
// so these must outlive it. The order in which the stages are called is the order in which folders
// are offered. Once the visitor has said yes, done_ stays true and later stages offer nothing.
class Search {
public:
    Search(const TWMPrefs& options, const TGameSearch& search, const std::function<bool(const TGameCandidate&)>& visit)
        : options_(options),
          ids_(GameIdsFrom(options)),
          addToPath_(options.GetValue(keys::AddToPath)),
          read_{search.Warn},
          visit_(visit) {
        // An id that is not made of digits is dropped, and with it the search in that store, since
        // the id becomes part of a file name or a registry key. The Epic name is only compared
        // with text from the files, so it may hold other characters.
        if (!AllDigits(ids_.SteamAppId)) ids_.SteamAppId.clear();
        if (!AllDigits(ids_.GogId)) ids_.GogId.clear();
    }

    bool Done() const { return done_; }

    // Every key this search may open, so that a registry read from a file
    // reads it once for all of them.
    void Announce(const TWindowsSide& side, bool packageRegistry) const {
        if (!side.Registry) return;
        TRegistrySource& r = *side.Registry;
        // The package's key is announced under the same condition as DetectPathFromRegistry reads
        // it, so a key that will not be asked for is not looked up.
        if (packageRegistry && options_.GetValue(keys::DetectPathFromReg) == keys::True) {
            std::string key = options_.GetValue(keys::RegKeyPath);
            if (!key.empty() && key[0] == '\\') key.erase(0, 1);
            // Root and view are those DetectPathFromRegistry opens the key with, and the store
            // keys below repeat those of WindowsStores. A key added to one of these readers
            // belongs here as well.
            r.Expect(RootKeyHandleFromName(options_.GetValue(keys::RegRootKey)), key, reg::kWow64_64Key);
        }
        if (!ids_.SteamAppId.empty()) {
            r.Expect(reg::kCurrentUser, kSteamUserKey, 0);
            r.Expect(reg::kLocalMachine, kSteamMachineKey, reg::kWow64_32Key);
        }
        if (!ids_.GogId.empty()) r.Expect(reg::kLocalMachine, kGogKey + ids_.GogId, reg::kWow64_32Key);
        if (!ids_.EpicAppName.empty()) r.Expect(reg::kLocalMachine, kEpicKey, reg::kWow64_32Key);
    }

    void PackageRegistry(const TWindowsSide& side) {
        if (done_ || !side.Registry) return;
        std::string path;
        try {
            // Whatever is thrown means that this side has no answer, and the next side is asked.
            path = DetectPathFromRegistry(options_, *side.Registry);
        } catch (const std::exception&) {
            return;
        }
        if (path.empty()) return;
        std::string key = options_.GetValue(keys::RegKeyPath);
        if (!key.empty() && key[0] == '\\') key.erase(0, 1);
        // The last argument is false because DetectPathFromRegistry has already appended
        // addtopath; Offer would add it a second time. The map gets the whole path, since the
        // value is written as a path of that side.
        Offer(side.MapPath ? side.MapPath(path) : path,
              Named(side, "registry " + options_.GetValue(keys::RegRootKey) + "\\" + key + " value \"" +
                              options_.GetValue(keys::RegValue) + "\""),
              false);
    }

    void WindowsStores(const TWindowsSide& side) {
        if (!side.Registry) return;
        TRegistrySource& r = *side.Registry;
        // Without a map the stores' paths are taken as they stand.
        const TPathMap map = side.MapPath ? side.MapPath : [](const std::string& p) { return p; };
        if (!ids_.SteamAppId.empty()) {
            // The user's entry goes before the machine's. When both name the same Steam folder its
            // libraries are read twice, but One does not offer the game's folder again.
            const std::string roots[] = {
                RegText(r, reg::kCurrentUser, kSteamUserKey, "SteamPath", 0),
                RegText(r, reg::kLocalMachine, kSteamMachineKey, "InstallPath", reg::kWow64_32Key)};
            for (const std::string& root : roots)
                if (!root.empty()) Steam(map(root), map, side.Name);
        }
        if (!ids_.GogId.empty() && !done_) {
            // This value names the game's own folder, not a library, so it can be offered
            // directly.
            const std::string path = RegText(r, reg::kLocalMachine, kGogKey + ids_.GogId, "path", reg::kWow64_32Key);
            if (!path.empty()) Offer(map(path), Named(side, "GOG registry Games\\" + ids_.GogId), true);
        }
        if (!ids_.EpicAppName.empty() && !done_) {
            std::vector<std::string> dirs;
            // The launcher's data folder, when it was moved, holds the manifests.
            const std::string moved = RegText(r, reg::kLocalMachine, kEpicKey, "AppDataPath", reg::kWow64_32Key);
            if (!moved.empty()) {
                const std::string dir = map(moved);
                // Below an empty folder the path would begin at the root, hence the test. The
                // moved folder goes into the list first and is searched before the usual one.
                if (!dir.empty()) dirs.push_back(Below(dir, "Manifests"));
            }
            // When the map has no answer an empty path goes into the list, which Epic passes over.
            if (!side.ProgramData.empty())
                dirs.push_back(map(side.ProgramData + "\\Epic\\EpicGamesLauncher\\Data\\Manifests"));
            for (const std::string& dir : dirs) Epic(dir, map, side);
            // The launcher's single list is a second source, read when the manifests led to no
            // accepted folder.
            if (!side.ProgramData.empty() && !done_) {
                const std::string dat = map(side.ProgramData + "\\Epic\\UnrealEngineLauncher\\LauncherInstalled.dat");
                if (!dat.empty())
                    if (const std::optional<std::string> json = read_.File(dat)) {
                        const std::string location = EpicLauncherInstalledLocation(*json, ids_.EpicAppName);
                        if (!location.empty()) Offer(map(location), Named(side, "Epic LauncherInstalled.dat"), true);
                    }
            }
        }
    }

    void Linux(const TLinuxSide& side) {
        if (side.Home.empty()) return;
        // Home is already a path this process can open, while the launchers' files hold Linux
        // paths. Only the latter go through the map, which under Wine turns them into paths Wine
        // can open.
        const TPathMap map = side.MapPath ? side.MapPath : [](const std::string& p) { return p; };
        const TLinuxPlaces at(side);
        const auto named = [&](const std::string& from) { return side.Name.empty() ? from : side.Name + ": " + from; };
        if (!ids_.SteamAppId.empty())
            for (const std::string& root : at.SteamRoots()) Steam(root, map, side.Name);
        for (const std::string& heroic : at.HeroicRoots()) {
            if (done_ || !IsDir(heroic)) continue;
            if (!ids_.GogId.empty())
                if (const auto json = read_.File(Below(heroic, "gog_store\\installed.json"))) {
                    const std::string path = HeroicGogInstallPath(*json, ids_.GogId);
                    if (!path.empty()) Offer(map(path), named("Heroic " + heroic + " (GOG)"), true);
                }
            if (!ids_.EpicAppName.empty() && !done_)
                if (const auto json = read_.File(Below(heroic, "legendaryConfig\\legendary\\installed.json"))) {
                    const std::string path = HeroicLegendaryInstallPath(*json, ids_.EpicAppName);
                    if (!path.empty()) Offer(map(path), named("Heroic " + heroic + " (Epic)"), true);
                }
        }
        // Without an id no row of a Lutris database could match, so the databases are left
        // unopened.
        if (!ids_.Any() || done_) return;
        for (const std::string& db : at.LutrisDatabases()) {
            if (done_ || !IsFile(db)) continue;
            // Opened by SQLite itself: the checks of a store's file come first.
            if (!read_.Check(db, kMaxDatabase)) continue;
            for (const TLutrisGame& g : LutrisInstalledGames(db)) {
                // Service and id must both match, since the same number can be a Steam app and a
                // different game at GOG. The tests for an empty id keep a row with no service id
                // from matching a game that has no id for that store.
                const bool ours =
                    (g.Service == "steam" && !ids_.SteamAppId.empty() && g.ServiceId == ids_.SteamAppId) ||
                    (g.Service == "gog" && !ids_.GogId.empty() && g.ServiceId == ids_.GogId) ||
                    (g.Service == "egs" && !ids_.EpicAppName.empty() && g.ServiceId == ids_.EpicAppName);
                if (ours && !g.Directory.empty()) Offer(map(g.Directory), named("Lutris " + db), true);
                if (done_) return;
            }
        }
    }

    // Steam's own folder, then every library it lists.
    void Steam(const std::string& root, const TPathMap& map, const std::string& sideName) {
        // The callers have tested that there is a Steam id. An empty root comes from a map that
        // could not place the registry's path.
        if (done_ || root.empty() || !IsDir(root)) return;
        for (const std::string& lib : SteamLibraries(root, map, read_)) {
            // The manifest lies in the library that holds the game. With id 1234 and the library
            // "/mnt/g", "/mnt/g/steamapps/appmanifest_1234.acf" is read, and an installdir of "My
            // Game" offers "/mnt/g/steamapps/common/My Game". A library without the manifest is
            // passed over.
            const std::string manifest = "appmanifest_" + ids_.SteamAppId + ".acf";
            const std::optional<TKeyValues> kv = read_.KeyValues(Below(lib, "steamapps\\" + manifest));
            if (!kv) continue;
            const std::string dir = SteamInstallDir(*kv);
            if (dir.empty()) continue;
            const std::string from = "Steam library " + lib + " (" + manifest + ")";
            Offer(Below(lib, "steamapps\\common\\" + dir), sideName.empty() ? from : sideName + ": " + from, true);
            if (done_) return;
        }
    }

private:
    static std::string Named(const TWindowsSide& side, const std::string& from) {
        return side.Name.empty() ? from : side.Name + ": " + from;
    }

    void Epic(const std::string& dir, const TPathMap& map, const TWindowsSide& side) {
        if (done_ || dir.empty()) return;
        for (const std::string& name : sys::ListFolder(dir)) {
            // The length is tested first because size() - 5 would wrap round to a huge offset for
            // a shorter name, and substr would throw.
            if (name.size() < 5 || !SameText(name.substr(name.size() - 5), ".item")) continue;
            const std::optional<std::string> json = read_.File(Joined(dir, name));
            if (!json) continue;
            const std::string location = EpicInstallLocation(*json, ids_.EpicAppName);
            // Empty for the manifest of another game, which is the usual case while going through
            // the folder.
            if (location.empty()) continue;
            Offer(map(location), Named(side, "Epic manifest " + name), true);
            if (done_) return;
        }
    }

    // The folder with addtopath is the more exact guess and goes first, then the plain one. For
    // "D:\Games\X" and "bin" the visitor sees "D:\Games\X\bin", and "D:\Games\X" when it refuses
    // that or the folder does not exist.
    void Offer(const std::string& folder, const std::string& from, bool withAddToPath) {
        if (folder.empty()) return;
        if (withAddToPath && !addToPath_.empty()) One(Below(folder, addToPath_), from + " + addtopath");
        One(folder, from);
    }

    void One(const std::string& folder, const std::string& from) {
        // The order of the tests matters: a folder enters seen_ only when it exists and is about
        // to be shown. One the visitor refused stays there, so another store naming it does not
        // bring it up again.
        if (done_ || !IsDir(folder) || !seen_.insert(FolderKey(folder)).second) return;
        done_ = visit_({folder, from});
    }

    const TWMPrefs& options_;
    TGameIds ids_;
    std::string addToPath_;
    TReader read_;
    const std::function<bool(const TGameCandidate&)>& visit_;
    std::set<std::string> seen_;
    bool done_ = false;
};

// The result points into o and is valid as long as o lives, so callers keep the parsed document in
// a variable. A value that is no object gives null, as a missing member does.
const nlohmann::json* Member(const nlohmann::json& o, const char* name) {
    if (!o.is_object()) return nullptr;
    const auto it = o.find(name);
    return it == o.end() ? nullptr : &*it;
}

// A member of another type reads as empty text, which callers treat like a missing one.
std::string StringMember(const nlohmann::json& o, const char* name) {
    const nlohmann::json* m = Member(o, name);
    return m && m->is_string() ? m->get<std::string>() : std::string();
}

// With exceptions turned off, broken text gives a discarded value. That is neither object nor
// array, so the callers' type tests reject it and they need no try block.
nlohmann::json ParseJson(std::string_view json) {
    return nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
}

}  // namespace

TGameIds GameIdsFrom(const TWMPrefs& options) {
    return {Trim(options.GetValue(keys::SteamAppId)), Trim(options.GetValue(keys::GogId)),
            Trim(options.GetValue(keys::EpicAppName))};
}

std::string DetectPathFromRegistry(const TWMPrefs& options, TRegistrySource& source) {
    if (options.GetValue(keys::DetectPathFromReg) != keys::True) return {};
    // The package's key is read in the 64-bit view, unlike the stores' machine keys, which
    // WindowsStores reads in the 32-bit one.
    TRegistry registry(reg::kAllAccess | reg::kWow64_64Key, source);
    registry.SetRootKey(RootKeyHandleFromName(options.GetValue(keys::RegRootKey)));
    registry.OpenKeyReadOnly(options.GetValue(keys::RegKeyPath));
    std::string path = registry.ReadString(options.GetValue(keys::RegValue));
    // No separator is put in between: "D:\Game" and "\data" give "D:\Game\data". An empty value
    // stays empty, so addtopath alone is not taken for a folder.
    if (!path.empty()) path += options.GetValue(keys::AddToPath);
    return path;
}

void FindGameCandidates(const TWMPrefs& options, const TGameSearch& search,
                        const std::function<bool(const TGameCandidate&)>& visit) {
    Search s(options, search, visit);
    // The sides are all prepared before the first value is read: a Wine prefix gets the warning
    // function and hears which keys will be wanted. A side without a registry gives a null cast,
    // and Announce returns at once for it.
    for (const TWindowsSide& side : search.Windows) {
        if (auto* prefix = dynamic_cast<TWinePrefixRegistry*>(side.Registry.get()); prefix && search.Warn)
            prefix->Warn = search.Warn;
        s.Announce(side, search.PackageRegistry);
    }
    if (search.PackageRegistry)
        for (const TWindowsSide& side : search.Windows) s.PackageRegistry(side);
    for (const TWindowsSide& side : search.Windows)
        if (!s.Done()) s.WindowsStores(side);
    if (search.Linux && !s.Done()) s.Linux(*search.Linux);
}

std::vector<std::string> SteamLibraryPaths(const TKeyValues& libraryFolders) {
    std::vector<std::string> paths;
    // Find is asked for the outer section by name; a file without it, or with a plain value in its
    // place, lists no libraries.
    const TKeyValues* root = libraryFolders.Find("libraryfolders");
    if (!root || !root->IsSection) return paths;
    for (const TKeyValues& entry : root->Children) {
        // Other keys of the old form (TimeNextStatsReport, ContentStatsID) are no libraries.
        if (!AllDigits(entry.Key)) continue;
        // Two forms are read. In the newer one "1" is a section with a "path" in it; in the older
        // one "1" has the folder itself as its value.
        const std::string path = entry.IsSection ? entry.ValueOf("path") : entry.Value;
        if (!path.empty()) paths.push_back(path);
    }
    return paths;
}

std::vector<std::string> SteamBaseInstallFolders(const TKeyValues& config) {
    std::vector<std::string> paths;
    const TKeyValues* k = config.Find("InstallConfigStore");
    // Goes down one section per name. A missing name or a plain value on the way makes k null, and
    // it stays null for the remaining names, so one test after the loop is enough.
    for (const char* name : {"Software", "Valve", "Steam"}) k = k && k->IsSection ? k->Find(name) : nullptr;
    if (!k || !k->IsSection) return paths;
    // The key has to be longer than the prefix so that a number is left: "BaseInstallFolder_2" has
    // 19 characters, 18 of them the prefix, and "2" passes AllDigits. Letter case is ignored.
    constexpr std::string_view prefix = "baseinstallfolder_";
    for (const TKeyValues& entry : k->Children)
        if (!entry.IsSection && !entry.Value.empty() && entry.Key.size() > prefix.size() &&
            SameText(entry.Key.substr(0, prefix.size()), prefix) && AllDigits(entry.Key.substr(prefix.size())))
            paths.push_back(entry.Value);
    return paths;
}

std::string SteamInstallDir(const TKeyValues& appManifest) {
    const TKeyValues* state = appManifest.Find("AppState");
    if (!state || !state->IsSection) return {};
    const std::string dir = state->ValueOf("installdir");
    // A leading separator would make it absolute, not a folder below common.
    if (!dir.empty() && (dir.front() == '\\' || dir.front() == '/')) return {};
    // A name that fails the test becomes empty, and Steam then goes on to the next library.
    return IsSafeScriptPath(dir) ? dir : std::string();
}

std::string EpicInstallLocation(std::string_view json, std::string_view appName) {
    const nlohmann::json doc = ParseJson(json);
    const nlohmann::json *name = Member(doc, "AppName"), *location = Member(doc, "InstallLocation");
    // The types are tested before get_ref and get, which throw when the value is no text.
    if (!name || !location || !name->is_string() || !location->is_string()) return {};
    if (name->get_ref<const std::string&>() != appName) return {};
    return location->get<std::string>();
}

std::string EpicLauncherInstalledLocation(std::string_view json, std::string_view appName) {
    const nlohmann::json doc = ParseJson(json);
    const nlohmann::json* list = Member(doc, "InstallationList");
    if (!list || !list->is_array()) return {};
    // When several entries name the game, the last one with a folder wins. An entry with an empty
    // folder does not erase an earlier find: "D:\one" followed by "" gives "D:\one".
    std::string found;
    for (const nlohmann::json& e : *list)
        if (StringMember(e, "AppName") == appName && !StringMember(e, "InstallLocation").empty())
            found = StringMember(e, "InstallLocation");
    return found;
}

std::string HeroicGogInstallPath(std::string_view json, std::string_view gogId) {
    const nlohmann::json doc = ParseJson(json);
    const nlohmann::json* list = Member(doc, "installed");
    if (!list || !list->is_array()) return {};
    std::string found;
    // The key is spelled appName in this file but app_name in the one for Epic games below. The
    // last entry with a folder wins here too.
    for (const nlohmann::json& e : *list)
        if (StringMember(e, "appName") == gogId && !StringMember(e, "install_path").empty())
            found = StringMember(e, "install_path");
    return found;
}

std::string HeroicLegendaryInstallPath(std::string_view json, std::string_view appName) {
    const nlohmann::json doc = ParseJson(json);
    if (!doc.is_object()) return {};
    std::string found;
    // The games are members of one object, so an iterator is needed to reach the key as well as
    // the value.
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const std::string name = StringMember(*it, "app_name");
        // The entry's own app_name decides when it has one; the key stands in for it otherwise.
        // {"Fig": {"install_path": "/g/f"}} is found for "Fig", but not when the entry says
        // app_name "Other".
        if ((name == appName || (name.empty() && it.key() == appName)) && !StringMember(*it, "install_path").empty())
            found = StringMember(*it, "install_path");
    }
    return found;
}

std::vector<std::string> HeroicWinePrefixes(std::string_view json) {
    std::vector<std::string> out;
    const nlohmann::json doc = ParseJson(json);
    if (!doc.is_object()) return out;
    // This goes through the values of the object and ignores their keys. A value that is no
    // object, such as a number beside the games, has no winePrefix and is passed over.
    for (const nlohmann::json& game : doc) {
        const std::string prefix = StringMember(game, "winePrefix");
        if (!prefix.empty()) out.push_back(prefix);
    }
    return out;
}

// Reads the one value it needs line by line, without a YAML parser: an indented "prefix:" below an
// unindented "game:". The text "game:", then "  prefix: '/home/u/g'", gives /home/u/g. When there
// are several, the last one wins.
std::string LutrisConfigPrefix(std::string_view yaml) {
    bool inGame = false;
    std::string found;
    size_t pos = 0;
    while (pos < yaml.size()) {
        size_t end = yaml.find('\n', pos);
        if (end == std::string_view::npos) end = yaml.size();
        std::string_view line = yaml.substr(pos, end - pos);
        // After a last line without a line break this is one past the end, which the loop's test
        // allows for.
        pos = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        const size_t indent = line.find_first_not_of(' ');
        if (indent == std::string_view::npos || line[indent] == '#') continue;
        if (indent == 0) {
            // An unindented line begins a new section, so it either opens "game:" or closes it. A
            // "prefix:" below another section is thereby left out.
            inGame = line.starts_with("game:");
            continue;
        }
        if (!inGame || !line.substr(indent).starts_with("prefix:")) continue;
        // 7 is the length of "prefix:".
        std::string_view v = line.substr(indent + 7);
        // For a value of nothing but blanks the search gives npos, and the smaller of the two, the
        // whole length, leaves the text empty.
        v.remove_prefix(std::min(v.find_first_not_of(" \t"), v.size()));
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
        // At least two characters are needed, or a lone quote would be its own partner and the
        // length minus 2 would wrap round.
        if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        found = std::string(v);
    }
    return found;
}

// Relative to the home folder and in the order they are searched. The backslashes are fine on
// Linux because Below splits at them. Several entries may lead to one folder through links, which
// is why the users of this list compare folders by FolderKey.
std::vector<std::string> LinuxSteamFolders() {
    return {".local\\share\\Steam",
            ".steam\\steam",
            ".steam\\debian-installation",
            ".var\\app\\com.valvesoftware.Steam\\data\\Steam",
            ".var\\app\\com.valvesoftware.Steam\\.local\\share\\Steam",
            "snap\\steam\\common\\.local\\share\\Steam"};
}

// Gives a function that turns a Windows path of this prefix into a path of the host, or an empty
// text when it cannot. The prefix is captured by value, so the map may outlive the argument.
TPathMap WinePrefixPathMap(const std::string& prefix) {
    return [prefix](const std::string& path) -> std::string {
        // A path without a drive letter, such as a relative one or one beginning with "\\", has no
        // place below a drive and gives nothing.
        if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) return {};
        const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
        // The folder the drive is, as the system resolves dosdevices' link.
        std::string base = sys::ResolvedFolderPath(Joined(Joined(prefix, "dosdevices"), std::string(1, letter) + ":"));
        // When the drive's link does not resolve, the two drives Wine sets up by default are still
        // known: c is drive_c in the prefix, if that exists, and z is the root. Other letters give
        // nothing.
        if (base.empty()) {
            if (letter == 'c' && IsDir(Joined(prefix, "drive_c")))
                base = Joined(prefix, "drive_c");
            else if (letter == 'z')
                base = std::string(1, sys::PathSeparator());
            else
                return {};
        }
        // The drive and its colon are cut off. With c: leading to "/p/drive_c", "C:\Games\X"
        // becomes "/p/drive_c/Games/X", with letter case as on the disk.
        return Below(base, std::string_view(path).substr(2));
    };
}

TGameSearch LinuxGameSearch(const std::string& home, const std::string& winePrefix, const std::string& dataHome,
                            const std::string& configHome, const TFinderWarning& warn) {
    TGameSearch search;
    search.PackageRegistry = true;
    search.Warn = warn;
    const TReader read{warn};
    // Candidates are gathered first and tested together at the end. Their order here becomes the
    // order in which the prefixes are searched.
    std::vector<std::string> prefixes;
    if (!home.empty()) prefixes.push_back(Joined(home, ".wine"));
    if (!winePrefix.empty()) prefixes.push_back(winePrefix);
    // Keeps an absolute path as it is and answers anything else with an empty text. It serves as
    // the map for this side and, below, as the test for whether a prefix is absolute.
    const TPathMap same = [](const std::string& p) { return p.empty() || p[0] != '/' ? std::string() : p; };
    const TLinuxSide side{"", home, same, dataHome, configHome};
    if (!home.empty()) {
        const TLinuxPlaces at(side);
        for (const std::string& root : at.SteamRoots()) {
            if (!IsDir(root)) continue;
            for (const std::string& lib : SteamLibraries(root, same, read)) {
                const std::string compat = Below(lib, "steamapps\\compatdata");
                // The folders are named by app id, but the prefixes of other games are taken as
                // well: a store's launcher or the wanted game may be installed in one of them.
                for (const std::string& id : sys::ListFolder(compat))
                    if (AllDigits(id)) prefixes.push_back(Joined(Joined(compat, id), "pfx"));
            }
        }
        // Heroic names each game's prefix in GamesConfig/<id>.json.
        for (const std::string& heroic : at.HeroicRoots()) {
            const std::string games = Joined(heroic, "GamesConfig");
            for (const std::string& name : sys::ListFolder(games)) {
                if (!name.ends_with(".json")) continue;
                if (const auto json = read.File(Joined(games, name)))
                    for (std::string p : HeroicWinePrefixes(*json)) {
                        // "~/" is a shell's shorthand that the file system does not know, so
                        // "~/Games/p" becomes the home folder joined with "Games/p".
                        if (p.starts_with("~/")) p = Joined(home, p.substr(2));
                        if (same(p) != "") prefixes.push_back(p);
                    }
            }
        }
        for (const std::string& folder : at.LutrisConfigFolders())
            for (const std::string& name : sys::ListFolder(folder)) {
                if (!name.ends_with(".yml")) continue;
                if (const auto yaml = read.File(Joined(folder, name))) {
                    std::string p = LutrisConfigPrefix(*yaml);
                    if (p.starts_with("~/")) p = Joined(home, p.substr(2));
                    if (same(p) != "") prefixes.push_back(p);
                }
            }
        // Every bottle is a prefix of its own.
        for (const std::string& folder : at.BottlesFolders())
            for (const std::string& name : sys::ListFolder(folder))
                if (IsFile(Joined(Joined(folder, name), "bottle.yml"))) prefixes.push_back(Joined(folder, name));
    }
    std::set<std::string> seen;
    for (const std::string& prefix : prefixes) {
        // One of the two registry files is enough to count as a prefix. This weeds out folders
        // that were named in a file but are gone or were not set up.
        if (!IsFile(Joined(prefix, "system.reg")) && !IsFile(Joined(prefix, "user.reg"))) continue;
        // A prefix may be reached from several launchers or through a link; the first mention sets
        // its place and the name shown.
        if (!seen.insert(FolderKey(prefix)).second) continue;
        auto registry = std::make_shared<TWinePrefixRegistry>(prefix);
        registry->Warn = warn;
        // The last field is a Windows path inside the prefix, not one of the host; WindowsStores
        // puts it through the map before use.
        search.Windows.push_back({"Wine prefix " + prefix, registry, WinePrefixPathMap(prefix), "C:\\ProgramData"});
    }
    // Without a home folder there are no launcher files to look for, but a prefix given in
    // winePrefix has still been added above.
    if (!home.empty()) search.Linux = side;
    return search;
}

namespace {
// A static inside the function is created at first use, so it is ready even when another static
// object sets it during start-up. The reference lets the setter replace it.
std::function<TGameSearch()>& HostSearchOverride() {
    static std::function<TGameSearch()> f;
    return f;
}

// XDG folders count only when absolute.
std::string XdgFolder(const char* name) {
    const std::string v = sys::GetEnv(name);
    // A relative value counts as unset, and TLinuxPlaces then uses the folder below Home.
    return v.starts_with('/') ? v : std::string();
}
}  // namespace

// Passing an empty function takes the replacement away, since HostGameSearch tests whether it
// holds one.
void SetHostGameSearch(std::function<TGameSearch()> search) { HostSearchOverride() = std::move(search); }

TGameSearch HostGameSearch(const TFinderWarning& warn) {
    if (HostSearchOverride()) {
        TGameSearch s = HostSearchOverride()();
        // A warning function the replacement brought along is kept; the caller's fills the gap.
        if (!s.Warn) s.Warn = warn;
        return s;
    }
    if (!sys::RunningOnWindows())
        return LinuxGameSearch(sys::GetEnv("HOME"), sys::GetEnv("WINEPREFIX"), XdgFolder("XDG_DATA_HOME"),
                               XdgFolder("XDG_CONFIG_HOME"), warn);
    TGameSearch search;
    search.Warn = warn;
    // The registry TRegistry reads, not owned.
    std::shared_ptr<TRegistrySource> registry(&CurrentRegistrySource(), [](TRegistrySource*) {});
    std::string programData = sys::GetEnv("ProgramData");
    if (programData.empty()) programData = "C:\\ProgramData";
    search.Windows.push_back({"", registry, [](const std::string& p) { return p; }, programData});
    if (sys::RunningUnderWine()) {
        // The variables hold Linux paths, which have to become Wine's form like the home folder.
        // An unset one must stay empty, or the fallback below Home would not be used.
        const auto mapped = [](const char* name) {
            const std::string v = XdgFolder(name);
            return v.empty() ? v : sys::WinePathOfLinuxPath(v);
        };
        search.Linux = TLinuxSide{"Linux side", sys::WineLinuxHome(), sys::WinePathOfLinuxPath, mapped("XDG_DATA_HOME"),
                                  mapped("XDG_CONFIG_HOME")};
    }
    return search;
}
