// Fuzz harness of the required-files list: the input is the list member of a
// data package. It is parsed entry by entry, and when every name stays inside
// the game folder the installer's own check runs on a small game folder whose
// files and digests are known: its answer must be the one the list asks for.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/VelkoArkivo.h"
#include "engine/GameFolder.h"
#include "engine/ScriptCommands.h"
#include "engine/Velko.h"
#include "fuzz/harness/Common.h"
#include "platform/ConfinedFolder.h"
#include "platform/Errors.h"
#include "platform/ImageWrite.h"
#include "platform/Md5.h"
#include "platform/StringList.h"
#include "platform/Text.h"

namespace velkofuzz {

namespace requiredfuzz {

inline constexpr size_t kMaxEntries = 64;

// The game folder every check looks at, relative names with '/'.
inline const std::map<std::string, std::string>& GameFiles() {
    static const std::map<std::string, std::string> files = {
        {"ludo.exe", "MZ fake game"}, {"datumoj/teksto.dat", std::string("\0\1\2 text", 9)}, {"forigo.velka", "x"}};
    return files;
}

struct TFixture {
    std::string game = Scratch() / "game";
    std::string package = Scratch() / "datumoj.velka";
    std::string sources = Scratch() / "src";

    TFixture() {
        namespace fs = std::filesystem;
        fs::create_directories(fs::u8path(game + "/datumoj"));
        fs::create_directories(fs::u8path(game + "/dosierujo"));
        for (const auto& [name, bytes] : GameFiles()) WriteFile(game + "/" + name, bytes);
        fs::create_directories(fs::u8path(sources));
        const std::vector<TColor32> px(6, 0xFF204060u);
        WriteFile(sources + "/agordoj", "requiredfiles = dosieroj.txt\nuninstallfile = forigo.velka\n");
        WriteFile(sources + "/bmp", EncodeBmp(3, 2, px.data()));
        std::vector<TColor32> strip(72 * 2, 0x80FFFFFFu);
        WriteFile(sources + "/png", EncodePng(72, 2, strip.data()));
        WriteFile(sources + "/empty", "");
    }

    void WritePackage(const uint8_t* list, size_t size) const {
        WriteFile(sources + "/list", list, size);
        TVelkoArkivo w;
        w.ArkivoInfo.Compression = 0;
        w.AddFile(sources + "/agordoj", member::Settings);
        w.AddFile(sources + "/bmp", member::Logo);
        w.AddFile(sources + "/bmp", member::Cover);
        w.AddFile(sources + "/png", member::Filmeto);
        w.AddFile(sources + "/empty", member::InstallScript);
        w.AddFile(sources + "/empty", member::CancelScript);
        w.AddFile(sources + "/list", std::string(member::Prefix) + "dosieroj.txt");
        w.CreateArchive(package);
    }
};

// What the folder holds under a listed name, as the file system would find it.
inline const std::string* FileFor(std::string_view name) {
    std::string rel;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view c = name.substr(start, end - start);
        if (end == name.size() && c.empty()) return nullptr;  // a trailing separator asks for a folder
        if (!c.empty()) {
            if (!rel.empty()) rel += '/';
            rel.append(c);
        }
        start = end + 1;
    }
    // The game folder's names differ from each other in more than case, so
    // the lookup without regard to case finds at most one.
    for (const auto& [name, bytes] : GameFiles())
        if (SameText(name, rel)) return &bytes;
    return nullptr;
}

}  // namespace requiredfuzz

inline void RequiredFiles(const uint8_t* data, size_t size) {
    using namespace requiredfuzz;
    TMemoryStream s;
    s.Assign(data, size);
    TStringList lines;
    try {
        lines.LoadFromStreamUtf8(s);
    } catch (const EEncodingError&) {
        return;
    }
    const std::vector<TRequiredFile> entries = ParseRequiredFiles(lines);
    Check(entries.size() == lines.Strings.size(), "every line is an entry");
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& line = lines.Strings[i];
        const TRequiredFile& e = entries[i];
        Check(IsTrimmed(e.File) && IsTrimmed(e.Digest), "file and digest must come out trimmed");
        Check(e.File.find('=') == std::string::npos, "the file part runs only up to the first '='");
        if (line.find('=') == std::string::npos) Check(e.File.empty() && e.Digest.empty(), "no '=', no entry parts");
    }

    // The file system is only asked about names inside the game folder.
    if (entries.size() > kMaxEntries) return;
    bool expected = true;
    for (const TRequiredFile& e : entries) {
        if (!e.File.empty() && !IsSafeScriptPath(e.File)) return;
        const std::string* bytes = e.File.empty() ? nullptr : FileFor(e.File);
        if (!bytes || Md5Hex(*bytes) != e.Digest) expected = false;
    }

    static const TFixture fixture;
    fixture.WritePackage(data, size);
    TVelko velko(fixture.package);
    // The folder holds the uninstall archive, so it is offered whatever the
    // list says; the report's own verdict is the list's.
    const bool accepted = velko.CheckInstallDir(fixture.game);
    Check(accepted, "a folder that holds the uninstall archive must be accepted");
    Check(velko.Uninstall, "an accepted check must see the uninstall archive");
    const TInstallDirReport report = velko.InspectInstallDir(fixture.game);
    Check(report.Passed == expected, "the folder check disagrees with the list");
    Check(report.Files.size() == entries.size(), "the report must have an entry per line");
}

}  // namespace velkofuzz
