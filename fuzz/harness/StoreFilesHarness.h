// Fuzz harness of the stores' files the game finder reads: the input goes to
// the KeyValues parser (libraryfolders.vdf, appmanifest_<id>.acf), to the Wine
// registry reader (whole and in pieces) and to the Epic, Heroic and Lutris readers. A damaged file may only be
// refused with the parser's own error; what comes out must keep its promises
// (an installdir stays a plain relative path, keys open by any letter case).
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "engine/GameFinder.h"
#include "engine/KeyValues.h"
#include "engine/ScriptCommands.h"
#include "engine/WineRegistry.h"
#include "fuzz/harness/Common.h"
#include "platform/Text.h"

namespace velkofuzz {

namespace storefuzz {

inline size_t CountEntries(const TKeyValues& kv, size_t depth) {
    Check(depth <= kKeyValuesMaxDepth + 1, "sections nest no deeper than the cap");
    size_t n = kv.Children.size();
    for (const TKeyValues& c : kv.Children) {
        Check(c.IsSection || c.Children.empty(), "a pair has no children");
        Check(!c.IsSection || c.Value.empty(), "a section has no value");
        n += CountEntries(c, depth + 1);
    }
    return n;
}

}  // namespace storefuzz

inline void StoreFiles(const uint8_t* data, size_t size) {
    using namespace storefuzz;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const TKeyValues kv = ParseKeyValues(text);
        Check(kv.IsSection, "the root is a section");
        Check(CountEntries(kv, 0) <= size, "every entry costs at least one byte of input");
        for (const std::string& p : SteamLibraryPaths(kv)) Check(!p.empty(), "no empty library path");
        const std::string dir = SteamInstallDir(kv);
        Check(dir.empty() || IsSafeScriptPath(dir), "an installdir stays inside steamapps\\common");
    } catch (const EKeyValuesError&) {}

    try {
        TWineRegistry r;
        r.Load(reg::kLocalMachine, text);
        // Every key a section names opens again by its upper-case name.
        size_t line = 0;
        for (size_t pos = 0; pos < text.size() && line < 64; ++line) {
            size_t end = text.find('\n', pos);
            if (end == std::string_view::npos) end = text.size();
            const std::string_view l = text.substr(pos, end - pos);
            pos = end + 1;
            if (!l.starts_with('[')) continue;
            const size_t close = l.find(']');
            const std::string_view name = l.substr(1, close == std::string_view::npos ? 0 : close - 1);
            if (name.find('\\') != std::string_view::npos && name.find("\\\\") == std::string_view::npos) continue;
            std::string path;
            for (size_t i = 0; i < name.size(); ++i) {
                if (name[i] == '\\' && i + 1 < name.size() && name[i + 1] == '\\') ++i;
                path += name[i];
            }
            if (path.find_first_of("[]\"") != std::string::npos) continue;
            const bool lower = r.OpenKey(reg::kLocalMachine, path, reg::kRead) != nullptr;
            const bool upper = r.OpenKey(reg::kLocalMachine, UpperAscii(path), reg::kRead) != nullptr;
            Check(lower == upper, "key names do not depend on letter case");
        }
        std::string value;
        if (auto key = r.OpenKey(reg::kLocalMachine, "Software\\Valve\\Steam", reg::kRead | reg::kWow64_32Key))
            key->ReadValue("InstallPath", value);
        // Read as a stream in two pieces, for that one key only, it says the same.
        TWineRegistry::Hive hive;
        const std::set<std::string> keep{"software\\valve\\steam"};
        TWineRegistry::Reader reader(hive, &keep);
        const size_t cut = size > 0 ? data[0] % size : 0;
        reader.Feed(text.substr(0, cut));
        reader.Feed(text.substr(cut));
        reader.Finish();
        Check(hive.Keys.size() <= 1, "only the key asked for is kept");
        std::string streamed;
        const auto it = hive.Keys.find("software\\valve\\steam");
        if (it != hive.Keys.end() && it->second.count("installpath")) streamed = it->second.at("installpath").Text;
        if (!hive.Wide) Check(streamed == value, "a registry read in pieces gives what it gives whole");
    } catch (const EWineRegistryError&) {}

    (void)EpicLauncherInstalledLocation(text, "Fenestro");
    (void)HeroicGogInstallPath(text, "1207");
    (void)HeroicLegendaryInstallPath(text, "Fenestro");
    (void)HeroicWinePrefixes(text);
    (void)LutrisConfigPrefix(text);

    (void)EpicInstallLocation(text, "Fenestro");
}

}  // namespace velkofuzz
