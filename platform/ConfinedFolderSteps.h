// The steps of TConfinedFolder's walk that each system takes its own way
// (ConfinedFolder_posix.cpp, ConfinedFolder_win.cpp). The walk itself, with
// every check that is the same on both, is in ConfinedFolder.cpp.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/ConfinedFolder.h"

namespace sys::walk {

// `name` in `folder`, with the system's separator between them.
std::string Join(const std::string& folder, const std::string& name);

std::shared_ptr<const TFolderHold> NewHold(std::shared_ptr<const TFolderHold> parent, intptr_t handle, std::string path,
                                           uint64_t device = 0);

// The folders names[0..count) below root, opened in one call of the kernel and
// never through a link or mount point; null where that call cannot be made or
// fails, and the walk then goes one name at a time to find out why.
std::shared_ptr<const TFolderHold> OpenFoldersAtOnce(const std::shared_ptr<const TFolderHold>& root,
                                                     const std::vector<std::string>& names, size_t count);

// The entry that `name` stands for in the folder: on POSIX itself when it is
// there as written, else the one entry that differs only in letter case, else
// itself (a new entry keeps the script's case); Windows finds it by itself.
// Throws EAmbiguousName when two entries differ only in letter case from it.
// With a listing, the folder is read once and every name is found among its
// names without asking the system (thousands of new files in one folder would
// each read it whole again); the names not there are added as they will be
// made, and an entry someone else makes meanwhile is not seen, as if it had
// come a moment later.
// With kept listings instead (POSIX), each folder is read once for the
// life of the TConfinedFolder and every name it gives is checked on the disk:
// one the run made since is found as made, one gone since is never given;
// the folder is read again for what others made, but in a crowded folder
// only after enough names (see kEntriesPerMiss): until then an entry in other
// letters that someone else makes is not seen, as if it had come later.
std::string MatchName(const TFolderHold& folder, const std::string& name, TNameListing* listing = nullptr,
                      TKeptListings* kept = nullptr);
std::shared_ptr<TKeptListings> NewKeptListings();

// One folder of the way opened: held, refused (Refused says what the name is:
// "a symbolic link", "a mount point", "a link or junction"), or the system's
// code, with Missing where nothing has that name.
struct TStep {
    std::shared_ptr<const TFolderHold> Folder;
    const char* Refused = nullptr;
    int Error = 0;
    bool Missing = false;
};
// `name` in `parent`, whose full path is `path`; never through a link.
TStep OpenFolder(const std::shared_ptr<const TFolderHold>& parent, const std::string& name, const std::string& path);
// 0 when the folder was made or is there already, else the system's code.
int MakeFolder(const TFolderHold& parent, const std::string& name, const std::string& path);

// What is at the end of the way now, never what a link there leads to.
struct TLeaf {
    TEntryKind Kind = TEntryKind::None;
    const char* Refused = nullptr;
};
TLeaf Inspect(const TPlace& place);

// The system's code for a name written with a separator after it (a folder
// asked for) that is a file.
extern const int kNotAFolder;

}  // namespace sys::walk
