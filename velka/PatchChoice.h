// Which files of a translation ship as patches of the game's own files: a
// file of traduko/ that replaces a game file of at least kPatchMinSize bytes
// becomes a patch when the patch is smaller than a third of what the file
// takes compressed in the package; a ready-made patch traduko/FILE.xdelta or
// FILE.vcdiff is the patch of game file FILE. Each patch gets its digests
// member and a reverse patch (the new file back to the game's), which the
// cancel script takes from the package and the removal from the uninstall
// archive.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "velka/ScriptGen.h"

namespace velka {

inline constexpr int64_t kPatchMinSize = 1048576;
// A patch is chosen when kPatchRatio times its size is below the file's
// compressed size.
inline constexpr int64_t kPatchRatio = 3;
inline constexpr const char* kReversePrefix = "inversa\\";

struct TPackedFile {
    std::string Path;    // on disk
    std::string Member;  // in an archive
};

struct TPatchChoice {
    // The game files that the scripts write, by relative path: the translated
    // files as they are, ready-made patches by the file they change.
    std::vector<std::string> Files;
    std::map<std::string, TPatchPlan> Patches;
    // traduko/ files packed whole, by relative path.
    std::vector<std::string> Whole;
    // Members of the package beside the whole files, and of the uninstall archive.
    std::vector<TPackedFile> PackageMembers, UninstallMembers;
};

// `translated`: the files below traduko/ (relative, '\'); `translationDir`
// their folder; `gameDir` the reference game; patches and digests are written
// into `stage`. Throws Exception naming the file when a ready-made patch does
// not apply to the reference game.
TPatchChoice ChoosePatches(const std::vector<std::string>& translated, const std::string& translationDir,
                           const std::string& gameDir, const std::string& stage);

// The bytes of the file compressed as the package stores it, counted up to
// `enough` at most (it stops there).
int64_t CompressedSize(const std::string& path, int64_t enough);

}  // namespace velka
