// Writes the install, cancel and removal scripts of a translation from the
// files it brings and the reference game they go into. Every step is one
// script line that moves, creates or deletes without ever replacing, chosen
// so that the cancel script gives back the reference game after any prefix of
// the install script, and the removal script after all of it.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velka {

// What a game folder holds, by relative path with '\' separators; looked up
// with ASCII letters compared without regard to case, as Windows does.
class TGameIndex {
public:
    struct Entry {
        std::string Path;  // as spelt in the folder
        bool Folder = false;
    };
    void Add(const std::string& path, bool folder);
    std::optional<Entry> Find(const std::string& path) const;
    std::vector<Entry> All() const;
    // Every entry of a real folder (links are not followed).
    static TGameIndex OfFolder(const std::string& dir);

private:
    std::map<std::string, Entry> byFolded_;
};

// A game file that the translation changes by a patch instead of bringing it
// whole: the install applies Forward, the cancel (from the data package) and
// the removal (from the uninstall archive) apply Reverse. A patch line does
// nothing to a file that already is its result, so each script may run it
// at any point.
struct TPatchPlan {
    std::string Forward, Reverse;  // member names
};

struct TScriptPlan {
    std::string PayloadPrefix = "traduko\\";    // member name = prefix + relative path
    std::string UninstallMember;                // the uninstall archive's member name
    std::string UninstallFile;                  // setting uninstallfile
    std::map<std::string, TPatchPlan> Patches;  // by the game file's relative path, as in `files`
};

struct TGeneratedScripts {
    std::vector<std::string> Install, Cancel, Removal;
};

// `files`: the translation's files by relative path ('\' separators). Throws
// Exception naming the file for a path a script cannot carry, a file where the
// game has a folder (or the other way round), two files that differ only in
// letter case, or an uninstall archive the game already holds.
TGeneratedScripts GenerateScripts(const std::vector<std::string>& files, const TGameIndex& game,
                                  const TScriptPlan& plan);

}  // namespace velka
