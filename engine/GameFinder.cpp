#include "engine/GameFinder.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <set>
#include <system_error>

#include "engine/GameFolder.h"
#include "engine/ScriptCommands.h"
#include "engine/SettingsKeys.h"
#include "engine/WineRegistry.h"
#include "platform/Environment.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/FolderList.h"
#include "platform/Text.h"

namespace {

// Steam's and Epic's files are small; anything larger is not one of them.
constexpr int64_t kMaxStoreFile = 4 << 20;

bool AllDigits(std::string_view s) {
    if (s.empty() || s.size() > 20) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<std::string> ReadStoreFile(const std::string& path) {
    const int64_t size = sys::FileSize(path);
    if (!sys::FileExists(path) || size < 0 || size > kMaxStoreFile) return std::nullopt;
    try {
        std::string bytes = ReadFileBytes(path);
        if (static_cast<int64_t>(bytes.size()) > kMaxStoreFile) return std::nullopt;
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<TKeyValues> ReadKeyValuesFile(const std::string& path) {
    const std::optional<std::string> text = ReadStoreFile(path);
    if (!text) return std::nullopt;
    try {
        return ParseKeyValues(*text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string Join(const std::string& dir, const std::string& name) { return dir + "\\" + name; }

// A registry text value, "" when the key or value is missing or not text.
std::string RegText(TRegistrySource& source, uint32_t root, const std::string& key, const std::string& value,
                    uint32_t view) {
    try {
        TRegistry r(reg::kRead | view, source);
        r.SetRootKey(root);
        if (!r.OpenKeyReadOnly(key)) return {};
        return r.ReadString(value);
    } catch (const std::exception&) {
        return {};
    }
}

// The same folder reached by two names (a link such as ~/.steam/steam, "/" or
// "\" separators) is one folder.
std::string FolderKey(const std::string& path) {
    std::string key = sys::ResolvedFolderPath(path);
    if (key.empty()) key = sys::NativePath(path);
    for (char& c : key)
        if (c == '/') c = '\\';
    while (key.size() > 1 && key.back() == '\\') key.pop_back();
    if (sys::FileNamesIgnoreCase()) key = FoldCase(key);
    return key;
}

class Search {
public:
    Search(const TWMPrefs& options, const std::function<bool(const TGameCandidate&)>& visit)
        : options_(options), ids_(GameIdsFrom(options)), addToPath_(options.GetValue(keys::AddToPath)),
          visit_(visit) {
        if (!AllDigits(ids_.SteamAppId)) ids_.SteamAppId.clear();
        if (!AllDigits(ids_.GogId)) ids_.GogId.clear();
    }

    bool Done() const { return done_; }

    void PackageRegistry(const TWindowsSide& side) {
        if (done_ || !side.Registry) return;
        std::string path;
        try {
            path = DetectPathFromRegistry(options_, *side.Registry);
        } catch (const std::exception&) {
            return;
        }
        if (path.empty()) return;
        std::string key = options_.GetValue(keys::RegKeyPath);
        if (!key.empty() && key[0] == '\\') key.erase(0, 1);
        Offer(side.MapPath ? side.MapPath(path) : path,
              Named(side, "registry " + options_.GetValue(keys::RegRootKey) + "\\" + key + " value \"" +
                              options_.GetValue(keys::RegValue) + "\""),
              false);
    }

    void WindowsStores(const TWindowsSide& side) {
        if (!side.Registry) return;
        TRegistrySource& r = *side.Registry;
        const TPathMap map = side.MapPath ? side.MapPath : [](const std::string& p) { return p; };
        if (!ids_.SteamAppId.empty()) {
            const std::string roots[] = {
                RegText(r, reg::kCurrentUser, "Software\\Valve\\Steam", "SteamPath", 0),
                RegText(r, reg::kLocalMachine, "SOFTWARE\\Valve\\Steam", "InstallPath", reg::kWow64_32Key)};
            for (const std::string& root : roots)
                if (!root.empty()) Steam(map(root), map, side.Name);
        }
        if (!ids_.GogId.empty() && !done_) {
            const std::string path =
                RegText(r, reg::kLocalMachine, "SOFTWARE\\GOG.com\\Games\\" + ids_.GogId, "path", reg::kWow64_32Key);
            if (!path.empty()) Offer(map(path), Named(side, "GOG registry Games\\" + ids_.GogId), true);
        }
        if (!ids_.EpicAppName.empty() && !done_) {
            std::vector<std::string> dirs;
            const std::string moved =
                RegText(r, reg::kCurrentUser, "Software\\Epic Games\\EOS", "ModSdkMetadataDir", 0);
            if (!moved.empty()) dirs.push_back(map(moved));
            if (!side.ProgramData.empty())
                dirs.push_back(map(side.ProgramData + "\\Epic\\EpicGamesLauncher\\Data\\Manifests"));
            for (const std::string& dir : dirs) Epic(dir, map, side);
        }
    }

    void Linux(const TLinuxSide& side) {
        if (ids_.SteamAppId.empty() || side.Home.empty()) return;
        const TPathMap map = side.MapPath ? side.MapPath : [](const std::string& p) { return p; };
        for (const std::string& folder : LinuxSteamFolders()) Steam(Join(side.Home, folder), map, side.Name);
    }

    // Steam's own folder, then every library it lists.
    void Steam(const std::string& root, const TPathMap& map, const std::string& sideName) {
        if (done_ || root.empty() || !sys::DirectoryExists(root)) return;
        for (const std::string& lib : SteamLibraries(root, map)) {
            const std::string manifest = "appmanifest_" + ids_.SteamAppId + ".acf";
            const std::optional<TKeyValues> kv = ReadKeyValuesFile(Join(lib, "steamapps\\" + manifest));
            if (!kv) continue;
            const std::string dir = SteamInstallDir(*kv);
            if (dir.empty()) continue;
            const std::string from = "Steam library " + sys::NativePath(lib) + " (" + manifest + ")";
            Offer(Join(lib, "steamapps\\common\\" + dir), sideName.empty() ? from : sideName + ": " + from, true);
            if (done_) return;
        }
    }

    static std::vector<std::string> SteamLibraries(const std::string& root, const TPathMap& map) {
        std::vector<std::string> libs{root};
        for (const char* vdf : {"steamapps\\libraryfolders.vdf", "config\\libraryfolders.vdf"})
            if (const std::optional<TKeyValues> kv = ReadKeyValuesFile(Join(root, vdf)))
                for (const std::string& p : SteamLibraryPaths(*kv))
                    if (std::string mapped = map(p); !mapped.empty()) libs.push_back(mapped);
        std::vector<std::string> out;
        std::set<std::string> seen;
        for (const std::string& lib : libs)
            // A library that is gone (a removed disk, an SD card taken out) is passed over.
            if (sys::DirectoryExists(lib) && seen.insert(FolderKey(lib)).second) out.push_back(lib);
        return out;
    }

private:
    static std::string Named(const TWindowsSide& side, const std::string& from) {
        return side.Name.empty() ? from : side.Name + ": " + from;
    }

    void Epic(const std::string& dir, const TPathMap& map, const TWindowsSide& side) {
        if (done_ || dir.empty()) return;
        for (const std::string& name : sys::ListFolder(dir)) {
            if (name.size() < 5 || !SameText(name.substr(name.size() - 5), ".item")) continue;
            const std::optional<std::string> json = ReadStoreFile(Join(dir, name));
            if (!json) continue;
            const std::string location = EpicInstallLocation(*json, ids_.EpicAppName);
            if (location.empty()) continue;
            Offer(map(location), Named(side, "Epic manifest " + name), true);
            if (done_) return;
        }
    }

    void Offer(const std::string& folder, const std::string& from, bool withAddToPath) {
        if (folder.empty()) return;
        if (withAddToPath && !addToPath_.empty()) One(folder + addToPath_, from + " + addtopath");
        One(folder, from);
    }

    void One(const std::string& given, const std::string& from) {
        // Store files and registries separate with backslashes; the check takes the path as the system does.
        const std::string folder = sys::NativePath(given);
        if (done_ || !sys::DirectoryExists(folder) || !seen_.insert(FolderKey(folder)).second) return;
        done_ = visit_({folder, from});
    }

    const TWMPrefs& options_;
    TGameIds ids_;
    std::string addToPath_;
    const std::function<bool(const TGameCandidate&)>& visit_;
    std::set<std::string> seen_;
    bool done_ = false;
};

}  // namespace

TGameIds GameIdsFrom(const TWMPrefs& options) {
    return {Trim(options.GetValue(keys::SteamAppId)), Trim(options.GetValue(keys::GogId)),
            Trim(options.GetValue(keys::EpicAppName))};
}

std::string DetectPathFromRegistry(const TWMPrefs& options, TRegistrySource& source) {
    if (options.GetValue(keys::DetectPathFromReg) != keys::True) return {};
    TRegistry registry(reg::kAllAccess | reg::kWow64_64Key, source);
    registry.SetRootKey(RootKeyHandleFromName(options.GetValue(keys::RegRootKey)));
    registry.OpenKeyReadOnly(options.GetValue(keys::RegKeyPath));
    std::string path = registry.ReadString(options.GetValue(keys::RegValue));
    if (!path.empty()) path += options.GetValue(keys::AddToPath);
    return path;
}

void FindGameCandidates(const TWMPrefs& options, const TGameSearch& search,
                        const std::function<bool(const TGameCandidate&)>& visit) {
    Search s(options, visit);
    if (search.PackageRegistry)
        for (const TWindowsSide& side : search.Windows) s.PackageRegistry(side);
    for (const TWindowsSide& side : search.Windows)
        if (!s.Done()) s.WindowsStores(side);
    if (search.Linux && !s.Done()) s.Linux(*search.Linux);
}

std::vector<std::string> SteamLibraryPaths(const TKeyValues& libraryFolders) {
    std::vector<std::string> paths;
    const TKeyValues* root = libraryFolders.Find("libraryfolders");
    if (!root || !root->IsSection) return paths;
    for (const TKeyValues& entry : root->Children) {
        // Other keys of the old form (TimeNextStatsReport, ContentStatsID) are no libraries.
        if (!AllDigits(entry.Key)) continue;
        const std::string path = entry.IsSection ? entry.ValueOf("path") : entry.Value;
        if (!path.empty()) paths.push_back(path);
    }
    return paths;
}

std::string SteamInstallDir(const TKeyValues& appManifest) {
    const TKeyValues* state = appManifest.Find("AppState");
    if (!state || !state->IsSection) return {};
    const std::string dir = state->ValueOf("installdir");
    // A leading separator would make it absolute, not a folder below common.
    if (!dir.empty() && (dir.front() == '\\' || dir.front() == '/')) return {};
    return IsSafeScriptPath(dir) ? dir : std::string();
}

std::string EpicInstallLocation(std::string_view json, std::string_view appName) {
    const nlohmann::json doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (!doc.is_object()) return {};
    const auto name = doc.find("AppName"), location = doc.find("InstallLocation");
    if (name == doc.end() || location == doc.end() || !name->is_string() || !location->is_string()) return {};
    if (name->get_ref<const std::string&>() != appName) return {};
    return location->get<std::string>();
}

std::vector<std::string> LinuxSteamFolders() {
    return {".local\\share\\Steam",
            ".steam\\steam",
            ".steam\\debian-installation",
            ".var\\app\\com.valvesoftware.Steam\\data\\Steam",
            ".var\\app\\com.valvesoftware.Steam\\.local\\share\\Steam",
            "snap\\steam\\common\\.local\\share\\Steam"};
}

TPathMap WinePrefixPathMap(const std::string& prefix) {
    return [prefix](const std::string& path) -> std::string {
        if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) return {};
        // Wine's device links are named in lower case.
        const char letter = LowerAscii(path.substr(0, 1))[0];
        std::string rest = path.substr(2);
        for (char& c : rest)
            if (c == '/') c = '\\';
        std::string base = prefix + "\\dosdevices\\" + letter + ":";
        if (!sys::DirectoryExists(base)) {
            if (letter == 'c')
                base = prefix + "\\drive_c";
            else if (letter == 'z')
                base.clear();  // the file system's root
            else
                return {};
        }
        if (rest.empty()) rest = "\\";
        return base + rest;
    };
}

TGameSearch LinuxGameSearch(const std::string& home, const std::string& winePrefix) {
    TGameSearch search;
    search.PackageRegistry = true;
    std::vector<std::string> prefixes;
    if (!home.empty()) prefixes.push_back(Join(home, ".wine"));
    if (!winePrefix.empty()) prefixes.push_back(winePrefix);
    const TPathMap same = [](const std::string& p) { return p.empty() || p[0] != '/' ? std::string() : p; };
    if (!home.empty())
        for (const std::string& folder : LinuxSteamFolders()) {
            const std::string root = Join(home, folder);
            if (!sys::DirectoryExists(root)) continue;
            for (const std::string& lib : Search::SteamLibraries(root, same)) {
                const std::string compat = Join(lib, "steamapps\\compatdata");
                for (const std::string& id : sys::ListFolder(compat))
                    if (AllDigits(id)) prefixes.push_back(Join(compat, id + "\\pfx"));
            }
        }
    std::set<std::string> seen;
    for (const std::string& prefix : prefixes) {
        if (!sys::FileExists(Join(prefix, "system.reg")) && !sys::FileExists(Join(prefix, "user.reg"))) continue;
        if (!seen.insert(FolderKey(prefix)).second) continue;
        search.Windows.push_back({"Wine prefix " + sys::NativePath(prefix),
                                  std::make_shared<TWinePrefixRegistry>(prefix), WinePrefixPathMap(prefix),
                                  "C:\\ProgramData"});
    }
    if (!home.empty()) search.Linux = TLinuxSide{"", home, same};
    return search;
}

namespace {
std::function<TGameSearch()>& HostSearchOverride() {
    static std::function<TGameSearch()> f;
    return f;
}
}  // namespace

void SetHostGameSearch(std::function<TGameSearch()> search) { HostSearchOverride() = std::move(search); }

TGameSearch HostGameSearch() {
    if (HostSearchOverride()) return HostSearchOverride()();
    if (!sys::RunningOnWindows()) return LinuxGameSearch(sys::GetEnv("HOME"), sys::GetEnv("WINEPREFIX"));
    TGameSearch search;
    // The registry TRegistry reads, not owned.
    std::shared_ptr<TRegistrySource> registry(&CurrentRegistrySource(), [](TRegistrySource*) {});
    std::string programData = sys::GetEnv("ProgramData");
    if (programData.empty()) programData = "C:\\ProgramData";
    search.Windows.push_back({"", registry, [](const std::string& p) { return p; }, programData});
    if (sys::RunningUnderWine())
        search.Linux = TLinuxSide{"Linux side", sys::WineLinuxHome(), sys::WinePathOfLinuxPath};
    return search;
}
