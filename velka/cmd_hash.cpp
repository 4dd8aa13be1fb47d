// velka hash: the required-files lines of game files, ready to paste into a
// package's list.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/GameFolder.h"
#include "engine/ScriptCommands.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Md5.h"
#include "velka/Cli.h"
#include "velka/Commands.h"
#include "velka/EngineCli.h"

namespace velka {

namespace fs = std::filesystem;

const char* HashUsage() {
    return "Usage: velka hash GAMEDIR FILE...\n"
           "\n"
           "Prints one required-files line \"FILE = DIGEST\" for each FILE: its path\n"
           "relative to GAMEDIR with '\\' separators and the upper-case MD5 digest\n"
           "of its content, the form a package's required-files list takes. A FILE\n"
           "is given relative to GAMEDIR ('/' or '\\'); a folder stands for every\n"
           "file below it, in byte-wise sorted order, and \".\" for the whole folder.\n"
           "\n"
           "Options:\n"
           "  -h, --help    show this help\n";
}

namespace {

// Brings a name to the separator the list uses, so "data/maps/a.dat" becomes "data\maps\a.dat".
// Operands and walked paths both pass through here before they are checked or printed.
std::string WithBackslashes(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// The list reader trims names and splits at the first '=', so such names
// could never match; and a list entry must name a file inside the folder.
void CheckListName(const std::string& name) {
    if (name.find('=') != std::string::npos)
        throw Exception("'" + name + "' holds '=', which a required-files line cannot carry");
    // The cast matters where char is signed: a UTF-8 byte from 0x80 up would be negative there and
    // count as blank. Tabs and other control characters count as blanks too.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    // front() and back() need a name that is not empty; RunHash refuses an empty one before it
    // calls this.
    if (blank(name.front()) || blank(name.back()))
        throw Exception("'" + name + "' begins or ends with a blank, which a required-files line loses");
    if (!IsSafeScriptPath(name)) throw Exception("'" + name + "' does not name a file inside the game folder");
}

// Every file below the folder `rel` ("" for the game folder itself).
void AddFolder(const std::string& gameDir, const std::string& rel, std::vector<std::string>& names) {
    const fs::path base = FsPath(rel.empty() ? gameDir : GameFile(gameDir, rel).SystemPath());
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(base))
        if (e.is_regular_file()) {
            // Taken relative to the walked folder, then put behind `rel`, so the name counts from
            // the game folder: for rel "data", the file sub/x.dat below it gives "data\sub\x.dat".
            const std::string below = WithBackslashes(Utf8Path(e.path().lexically_relative(base)));
            found.push_back(rel.empty() ? below : rel + "\\" + below);
        }
    // The directory iterator promises no order, so sorting makes the output repeatable. Just this
    // folder's names are sorted; the operands keep the order they were given in.
    std::sort(found.begin(), found.end());
    names.insert(names.end(), found.begin(), found.end());
}

}  // namespace

int RunHash(const Args& args) {
    ArgReader r(args);
    std::string gameArg, file;
    std::vector<std::string> files;
    while (!r.Done()) {
        if (r.Operand(file)) {
            // An empty first operand goes into `files`, which then stops a later one from being
            // taken as the game folder: for "" and "data" the command ends with "missing GAMEDIR".
            if (gameArg.empty() && files.empty() && !file.empty())
                gameArg = file;
            else
                files.push_back(file);
        } else {
            r.Unknown();
        }
    }
    if (gameArg.empty()) throw UsageError("missing GAMEDIR");
    if (files.empty()) throw UsageError("missing FILE");
    const std::string gameDir = GameDirOperand(gameArg);
    // Has to come before any file is read: a killed run is undone here, and the digests are then
    // those of the restored files.
    RecoverGameDir(gameDir);

    std::vector<std::string> names;
    for (const std::string& f : files) {
        std::string rel = WithBackslashes(f);
        while (rel.size() > 1 && rel.back() == '\\') rel.pop_back();
        if (rel.empty()) throw Exception("an empty FILE names no file");
        if (rel == "." || rel == ".\\") {
            AddFolder(gameDir, "", names);
            continue;
        }
        // Checked before the name is looked up on disk, so a path that leads out of the game
        // folder is refused first.
        CheckListName(rel);
        const sys::TPlace place = GameFile(gameDir, rel);
        const sys::TEntryKind kind = sys::EntryKindAt(place);
        if (kind == sys::TEntryKind::Folder)
            AddFolder(gameDir, rel, names);
        else if (kind == sys::TEntryKind::File)
            names.push_back(rel);
        else
            throw Exception(place.Path() + ": no such file");
    }
    // Gathered whole and written at the end, so a file that fails halfway leaves no partial list
    // on standard output. A file named twice, or also through its folder, gets a line each time.
    std::string out;
    for (const std::string& name : names) {
        // Names found by the folder walk meet this check here for the first time; one that a list
        // cannot carry ends the command.
        CheckListName(name);
        out += name + " = " + FileMD5Hex(GameFile(gameDir, name)) + "\n";
    }
    WriteText(stdout, out);
    return 0;
}

}  // namespace velka
