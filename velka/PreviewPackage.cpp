/*
 * Fits a package to a game folder of empty files, makes that folder, and gathers the package's
 * texts. The fitted copy goes through Rewrite, which extracts the members into a scratch folder,
 * hands them to a callback that may change them, and packs them again under their old names and in
 * their old order. PatchesAsExtracts does the script change; it is also run with its result thrown
 * away, to count patch lines before a copy is written. The game folder is made from the install
 * script alone, by following line after line which files exist so far.
 */
#include "velka/PreviewPackage.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <system_error>

#include "archive/ArkivoFormat.h"
#include "archive/VelkoArkivo.h"
#include "engine/ScriptCommands.h"
#include "engine/SettingsKeys.h"
#include "engine/Velko.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/StringList.h"
#include "platform/Text.h"
#include "settings/wmPrefs.h"
#include "velka/Cli.h"

namespace fs = std::filesystem;

namespace velka {

namespace {

constexpr const char* kBom = "\xEF\xBB\xBF";

// The member must exist, so callers ask LastNamed first.
std::string MemberText(TVelkoArkivo& a, const std::string& name) {
    TMemoryStream s;
    a.ExtractFileToStream(name, s);
    return s.AsString();
}

std::string RequiredFilesOff() { return std::string(keys::RequiredFiles) + " = " + keys::False + "\r\n"; }

// The package's settings; none without its settings member.
TWMPrefs SettingsOf(TVelkoArkivo& a) {
    TStringList lines;
    if (LastNamed(a, member::Settings) >= 0) {
        TMemoryStream s;
        a.ExtractFileToStream(member::Settings, s);
        s.SetPosition(0);
        lines.LoadFromStreamByBom(s);
    }
    return TWMPrefs(lines);
}

// The setting's value names the list of files to check; an empty value and the word for false both
// mean that there is no check.
bool ChecksFiles(TVelkoArkivo& a) {
    const std::string required = SettingsOf(a).GetValue(keys::RequiredFiles);
    return !required.empty() && required != keys::False;
}

// Changes the file a member was extracted to, or leaves it.
using TMemberEdit = std::function<void(const std::string& name, const std::string& file)>;

void EditText(const std::string& file, const std::function<void(std::string&)>& edit) {
    // The file is read whole before the same path is opened for writing. The stream is a temporary
    // that closes at the end of its statement, so the packing that follows reads the new bytes.
    std::string bytes = ReadFileBytes(file);
    edit(bytes);
    TFileStream(file, FileMode::CreateExclusive).Write(bytes.data(), bytes.size());
}

bool StartsAsArchive(const std::string& file) {
    char head[arkivo::kMagicSize] = {};
    TFileStream f(file, FileMode::OpenReadShareRead);
    // A file shorter than the magic gives a short read and so counts as no archive.
    return f.Read(head, sizeof head) == sizeof head && std::memcmp(head, arkivo::kMagic, sizeof head) == 0;
}

// The archive again, in its code page and mode, with the members `edit` changes.
void Rewrite(TVelkoArkivo& in, const fs::path& scratch, const std::string& out, const TMemberEdit& edit,
             const std::string& appendName = "", const std::string& appendBytes = "") {
    TVelkoArkivo w;
    w.CodePage = in.CodePage;
    w.ArkivoInfo.Compression = in.ArkivoInfo.Compression;
    w.ArkivoInfo.Name = in.ArkivoInfo.Name;
    w.ArkivoInfo.Description = in.ArkivoInfo.Description;
    fs::create_directories(scratch);
    const auto& list = in.ArkivoInfo.FileList;
    for (size_t i = 0; i < list.size(); ++i) {
        // Scratch files are named by index, since member names may hold separators or occur twice;
        // extracting by index also gives each duplicate its own bytes.
        const std::string path = Utf8Path(scratch / std::to_string(i));
        in.ExtractFile(static_cast<int32_t>(i), path);
        edit(list[i].Name, path);
        w.AddFile(path, list[i].Name);
    }
    if (!appendName.empty()) {
        const std::string path = Utf8Path(scratch / "appended");
        TFileStream(path, FileMode::CreateExclusive).Write(appendBytes.data(), appendBytes.size());
        w.AddFile(path, appendName);
    }
    w.CreateArchive(out);
}

// The member at `file`, when it is an uninstall archive, with the patches of
// its removal script as extracts.
void StandInUninstallArchive(const std::string& file, int codePage, const fs::path& scratch, int& count) {
    if (!StartsAsArchive(file)) return;
    // The folder `scratch` need not exist yet: Rewrite creates `members` in it, and so `scratch`
    // too, before it writes this file.
    const std::string out = Utf8Path(scratch / "rewritten");
    {
        // Its names in the package's code page, as velka build writes them.
        TVelkoArkivo a;
        a.CodePage = codePage;
        a.OpenArchive(file);
        if (!a.VelkaLoaded || LastNamed(a, member::RemovalScript) < 0) return;
        // A trial count of its own, so that `count` grows only when the archive is really
        // rewritten.
        int found = 0;
        PatchesAsExtracts(MemberText(a, member::RemovalScript), found);
        if (found == 0) return;
        Rewrite(a, scratch / "members", out, [&](const std::string& name, const std::string& f) {
            if (name == member::RemovalScript) EditText(f, [&](std::string& b) { b = PatchesAsExtracts(b, count); });
        });
    }
    // The block above has ended, so the archive object no longer holds the file open; Windows
    // would refuse to remove an open one.
    fs::remove(FsPath(file));
    fs::rename(FsPath(out), FsPath(file));
}

}  // namespace

// Works on bytes, line by line, so lines that are not patches come out exactly as they were.
// `count` is added to and not reset, which lets callers sum over several scripts.
std::string PatchesAsExtracts(const std::string& script, int& count) {
    std::string out;
    size_t at = 0;
    while (at < script.size()) {
        size_t end = script.find('\n', at);
        // A line keeps its newline; a last line without one ends with the script.
        end = end == std::string::npos ? script.size() : end + 1;
        std::string line = script.substr(at, end - at);
        // A byte-order mark can stand only before the first line and is kept out of the parse. For
        // the mark plus "filepatch x" and CR LF, the line has 16 bytes, `text` goes from 16 to 14,
        // and the 11 bytes from 3 on are parsed.
        const size_t bom = at == 0 && line.rfind(kBom, 0) == 0 ? 3 : 0;
        size_t text = line.size();
        while (text > bom && (line[text - 1] == '\n' || line[text - 1] == '\r')) --text;
        const TCommandLine l = ParseCommandLine(std::string_view(line).substr(bom, text - bom));
        if (l.Row && l.Row->Command == TVelkoCommand::filepatch) {
            // Put together from the mark, the new command with the old argument, and the line's
            // own ending, be it CR LF, LF or none.
            line =
                line.substr(0, bom) + CommandInfo(TVelkoCommand::extract).Name + " " + l.Argument + line.substr(text);
            ++count;
        }
        out += line;
        at = end;
    }
    return out;
}

std::string PackageTexts(const std::string& package, const std::string& scratch) {
    TVelkoArkivo a;
    OpenLoaded(a, package);
    // A member that the package lacks adds nothing; the newline keeps the last line of one text
    // apart from the first line of the next.
    auto text = [&](TVelkoArkivo& from, const std::string& name) {
        return LastNamed(from, name) >= 0 ? MemberText(from, name) + "\n" : std::string();
    };
    std::string all = text(a, member::Settings) + text(a, member::InstallScript) + text(a, member::CancelScript);
    const TWMPrefs prefs = SettingsOf(a);
    if (const std::string readme = prefs.GetValue(keys::Readme); !readme.empty())
        all += text(a, member::Prefix + readme);
    // The uninstall archive is the member of the name that the game folder gets.
    const std::string uninstall = prefs.GetValue(keys::UninstallFile);
    if (const int32_t i = uninstall.empty() ? -1 : LastNamed(a, uninstall); i >= 0) {
        const std::string file = Utf8Path(FsPath(scratch) / "uninstall");
        a.ExtractFile(i, file);
        // A member of that name that does not start as an archive is left out of the texts.
        if (StartsAsArchive(file)) {
            TVelkoArkivo u;
            u.CodePage = a.CodePage;
            u.OpenArchive(file);
            if (u.VelkaLoaded) all += text(u, member::RemovalScript);
        }
    }
    return all;
}

TStandInCopy MakeStandInPackage(const std::string& package, const std::string& scratch, const std::string& out) {
    TVelkoArkivo in;
    OpenLoaded(in, package);
    TStandInCopy result;
    result.RequiredFilesOff = ChecksFiles(in);
    // This pass only counts. When the scripts have no patch line and the file check is off
    // already, the function returns before `out` is touched.
    int patches = 0;
    for (const char* script : {member::InstallScript, member::CancelScript})
        if (LastNamed(in, script) >= 0) PatchesAsExtracts(MemberText(in, script), patches);
    if (!result.RequiredFilesOff && patches == 0) return result;

    // Without a settings member there is no text to add the line to, so Rewrite appends a settings
    // member that holds this line alone.
    const bool hasSettings = LastNamed(in, member::Settings) >= 0;
    int inner = 0;
    Rewrite(
        in, FsPath(scratch) / "members", out,
        [&](const std::string& name, const std::string& file) {
            // The line break before the added line keeps it from running into a last line that has
            // no newline of its own.
            if (name == member::Settings && result.RequiredFilesOff)
                EditText(file, [](std::string& b) { b += "\r\n" + RequiredFilesOff(); });
            else if (patches == 0)
                return;
            else if (name == member::InstallScript || name == member::CancelScript)
                EditText(file, [&](std::string& b) { b = PatchesAsExtracts(b, result.PatchLines); });
            else
                StandInUninstallArchive(file, in.CodePage, FsPath(scratch) / ("inner" + std::to_string(inner++)),
                                        result.PatchLines);
        },
        hasSettings || !result.RequiredFilesOff ? "" : member::Settings, RequiredFilesOff());
    return result;
}

void MakeStandInGame(const std::string& package, const std::string& gameDir) {
    const fs::path game = FsPath(gameDir);
    TVelkoArkivo a;
    OpenLoaded(a, package);
    TMemoryStream s;
    a.ExtractFileToStream(member::InstallScript, s);
    s.SetPosition(0);
    TStringList lines;
    lines.LoadFromStreamUtf8(s);
    // Holds paths in folded case, so that two spellings of one file count as the same file.
    std::set<std::string> made;
    auto folderOf = [&](const std::string& rel) {
        const fs::path p = (game / FsPath(sys::NativePath(rel))).parent_path();
        std::error_code ec;
        fs::create_directories(p, ec);
    };
    for (int i = 0; i < lines.Count(); ++i) {
        const TCommandLine l = ParseCommandLine(lines[i]);
        const std::vector<std::string> paths = l.GamePaths();
        // A line makes nothing here if it is no command, has no game path, or has even one path
        // that IsSafeScriptPath turns down.
        if (!l.Row || paths.empty() || !std::all_of(paths.begin(), paths.end(), IsSafeScriptPath)) continue;
        const std::string& target = paths.back();
        const unsigned touches = l.Row->Touches;
        // What the line reads must be there: a stand-in unless a line before made it.
        const bool moves = touches & Touches_Moves;
        if (moves || (touches & Touches_Reads)) {
            const std::string& read = moves ? paths.front() : target;
            if (!made.count(FoldCase(read))) {
                folderOf(read);
                // The stream is dropped at once, which leaves an empty, closed file.
                TFileStream(Utf8Path(game / FsPath(sys::NativePath(read))), FileMode::CreateExclusive);
                // A moved file is gone; one that is read stays.
                if (!moves) made.insert(FoldCase(read));
            }
        }
        if (touches & (Touches_Creates | Touches_Moves)) {
            // For a file the script creates itself, the folder is enough.
            folderOf(target);
            made.insert(FoldCase(target));
        }
    }
}

}  // namespace velka
