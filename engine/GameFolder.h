// The pieces of the game-folder check and the registry look-up that stand on
// their own: the root key table, the required-files list, and hashing a list
// of files. TVelko::CheckInstallDir and velka's check both go through these,
// so a report and a plain check always agree.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ConfinedFolder.h"
#include "platform/Md5.h"
#include "platform/StringList.h"

// Row i stands for the root key handle 0x80000000 + i.
inline constexpr std::array<const char*, 7> kRootKeyNames{
    "HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE", "HKEY_USERS",
    "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA"};

// The handle of the last row whose name equals `name` with ASCII letters
// compared without regard to case; 0 (no root key) when none does.
uint32_t RootKeyHandleFromName(std::string_view name);

// One line of the required-files list: `file = digest`. A line without "="
// has an empty file part, which names the game folder itself and so fails.
struct TRequiredFile {
    std::string File;    // before the first "=", trimmed
    std::string Digest;  // after it, trimmed; upper-case hex to match
};
std::vector<TRequiredFile> ParseRequiredFiles(const TStringList& lines);

// The list names of an alternativefiles value: comma-separated, trimmed,
// empty ones left out.
std::vector<std::string> SplitListNames(std::string_view value);

// A file of the game folder named by a setting (uninstallfile, a listed
// file), found the way script paths are; Refused, with its full path, when
// the script path check refuses the text.
sys::TResolved SettingPlace(const sys::TConfinedFolder& folder, const std::string& text);

// The game folder, one backslash and a relative name, joined as they are.
std::string JoinGamePath(const std::string& gameDir, const std::string& name);
// The place of a relative name ('\\' between its names) below a game folder
// named as the system gives it, whose own characters stay as they are.
sys::TPlace GameFile(const std::string& gameDir, const std::string& name);

// The upper-case MD5 digest of every place that holds an existing file (not a
// folder), in list order; the empty text for any other place, and for an
// empty one (a plain path is followed through links). Every place is
// visited; a file that exists but cannot be read raises its open or read error,
// the first such path in list order deciding which. The files are hashed on
// `threads` threads at once (0: one per processor); the result and the error
// are those of hashing them one after another. `digest` hashes one file (it
// may run on several threads at once).
using TFileDigest = std::string (*)(const sys::TPlace& place);
std::vector<std::string> HashExistingFiles(const std::vector<sys::TPlace>& paths, unsigned threads = 0,
                                           TFileDigest digest = FileMD5Hex);
