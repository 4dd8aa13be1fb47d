// What an install left in the game folder: the digest of every file its lines
// wrote, kept beside the uninstall archive in <uninstallfile>.md5 with lines in
// the required-files list's form ("file = DIGEST"). Installers that do not know
// it never read it. A removal leaves a recorded file that no longer has its
// recorded digest (a game update or a store's file check replaced it), so the
// translation's originals are never put back over a newer game.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/GameFolder.h"
#include "platform/ConfinedFolder.h"

inline constexpr const char* kInstallRecordSuffix = ".md5";

// The record's name below the game folder; "" when the package names no
// uninstall archive, or one that the script path check refuses.
std::string InstallRecordName(const std::string& uninstallFile);

// A digest the run already has for a file it wrote (a patched file's, checked
// as it was written), with the file's size then.
struct TKnownDigest {
    std::string File;  // script form
    int64_t Size = 0;
    std::string Md5;
};

// The record's text for those `files` (names in script form) that are files
// in `folder` now, each once (letter case ignored), in order; "" when none is.
// A file in `known` that still has its size there is not hashed again.
std::string InstallRecordText(const sys::TConfinedFolder& folder, const std::vector<std::string>& files,
                              const std::vector<TKnownDigest>& known = {});

// The record's entries; nothing when there is none. A record that is no
// regular file, or larger than any record we write, is not ours and counts
// as none; an entry the path check refuses is left out.
std::optional<std::vector<TRequiredFile>> ReadInstallRecord(const sys::TConfinedFolder& folder,
                                                            const std::string& uninstallFile);

struct TRecordedFile {
    std::string File;  // as recorded
    bool Missing = false;
    bool Changed = false;  // there, with another digest
};
// Each recorded file against the folder now; nothing when there is no record.
std::optional<std::vector<TRecordedFile>> CompareInstallRecord(const sys::TConfinedFolder& folder,
                                                               const std::string& uninstallFile);

// Whether two script names name one file: separators alike, letter case
// ignored as the game's file system does.
bool SameRecordedFile(std::string_view a, std::string_view b);
// Whether script name `path` names `file` or a folder that holds it.
bool RecordedFileWithin(std::string_view file, std::string_view path);
