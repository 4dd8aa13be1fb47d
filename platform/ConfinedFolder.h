// A folder that others may write to, opened once, and the places below it.
// Every relative path is resolved from the open folder one name at a time and
// never through a symbolic link, junction, mount point or other reparse point,
// so what was checked is what is acted on. POSIX acts through the folders'
// descriptors (*at calls); Windows keeps every folder on the way open without
// delete sharing, so none can be renamed or replaced while a place is held.
// The folder itself may be reached through a link, and its own name is taken
// as the system gives it (on POSIX a backslash in it is a character). On POSIX
// a name that is not there as written matches the one entry that differs from
// it only in letter case, as Windows would find it.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Errors.h"

namespace sys {

// One open folder: a descriptor or a HANDLE, with the folders above it held
// as long as it is. Path is its full path, for messages and Windows' calls.
struct TFolderHold {
    std::shared_ptr<const TFolderHold> Parent;
    intptr_t Handle = -1;
    std::string Path;
    uint64_t Device = 0;  // POSIX: the device; Windows: the volume serial (the root only)
    uint64_t Id = 0;      // POSIX: the inode; Windows: the file ID (the root only)
    TFolderHold() = default;
    TFolderHold(const TFolderHold&) = delete;
    TFolderHold& operator=(const TFolderHold&) = delete;
    ~TFolderHold();
};

namespace walk {
// The names of the folders a run looked for names in, kept while it goes on
// (ConfinedFolder_posix.cpp); none on Windows, which finds names by itself.
struct TKeptListings;
// The names of one folder, read once, by their form without letter case.
struct TNameListing {
    std::shared_ptr<const TFolderHold> Folder;  // keeps the folder it lists
    bool Read = false;
    std::unordered_map<std::string, std::vector<std::string>> Names;  // by FoldCase
};
}  // namespace walk

// Where a file lies: a plain path, which the system resolves when it is used,
// or a name inside a folder that is held open.
class TPlace {
public:
    TPlace() = default;
    TPlace(std::string path);
    TPlace(const char* path) : TPlace(std::string(path)) {}
    TPlace(std::shared_ptr<const TFolderHold> folder, std::string name);
    // A plain place whose path is already the system's own (below a folder
    // named as the system gives it): no '\\' in it is taken for a separator.
    static TPlace AsGiven(std::string path);

    // The full path (of a plain place: as given), for messages.
    const std::string& Path() const { return path_; }
    // The path of a plain place as the system takes it.
    std::string SystemPath() const;
    bool Confined() const { return folder_ != nullptr; }
    const TFolderHold& Folder() const { return *folder_; }
    const std::shared_ptr<const TFolderHold>& FolderPtr() const { return folder_; }
    // The name inside Folder (its case on disk when it exists); of a plain
    // place, the text after the last separator.
    const std::string& Name() const { return name_; }
    // Another name in the same folder.
    TPlace Sibling(const std::string& name) const;

private:
    std::shared_ptr<const TFolderHold> folder_;
    std::string name_, path_;
    bool asGiven_ = false;
};

enum class TEntryKind { None, File, Folder, Other };  // Other: FIFO, device, socket

struct TResolved {
    enum Outcome { Ok, Refused, NoFolder };
    Outcome Result = NoFolder;
    TPlace Place;                        // Ok: where the entry lies or would lie
    TEntryKind Kind = TEntryKind::None;  // Ok: what is there now
    int Error = 0;                       // NoFolder: the system's code
    std::string Path;                    // the full path, for messages (every outcome)
    std::string Reason;                  // Refused: why
    // Ok: the path below the folder, '\\' between its names, each name as the
    // folder holds it (or, for what is not there, as it will be made).
    std::string Relative;
    bool ok() const { return Result == Ok; }
};

class TConfinedFolder {
public:
    // Opens `root`, following links. A folder that does not open makes every
    // Resolve give NoFolder with the system's code; nothing is thrown.
    explicit TConfinedFolder(const std::string& root);
    // The folder `opened` holds, its name never looked up again: the same
    // open folder (or the same error), with caches and flags of its own.
    struct TSameFolder {};
    TConfinedFolder(const TConfinedFolder& opened, TSameFolder);
    ~TConfinedFolder();
    TConfinedFolder(const TConfinedFolder&) = delete;
    TConfinedFolder& operator=(const TConfinedFolder&) = delete;

    // `relative` is split at '\' and '/' (empty steps skipped). Refused: a
    // link, reparse point or mount point on the way or at the end, a "." or
    // ".." step, or no name at all. NoFolder: a folder on the way is missing
    // or no folder. With makeFolders, missing folders on the way are created.
    // Throws EAmbiguousName when two entries of a folder differ only in
    // letter case from a name looked for.
    [[nodiscard]] TResolved Resolve(std::string_view relative, bool makeFolders = false) const;
    // The same, every name taken exactly as written (see ExactNames).
    [[nodiscard]] TResolved ResolveExactly(std::string_view relative) const;
    // The full path a relative text names (separators made the system's).
    std::string FullPath(std::string_view relative) const;
    // The entry of exactly that name in the folder itself, with no look-up;
    // a plain place of FullPath(name) when the folder did not open.
    TPlace Entry(const std::string& name) const;
    // Flushes the folder's own entries (creations, renames, deletions) to the
    // disk where the system needs it asked (POSIX); false when that failed.
    bool Sync() const;
    const std::string& Root() const { return root_; }
    // `name` directly in the folder, as written (no letter case matched,
    // nothing checked); a plain path where the folder did not open.
    TPlace Here(const std::string& name) const;
    // What the folder is, whatever name it has now: device and inode, or
    // volume serial and file ID. False where the folder did not open.
    struct TIdentity {
        uint64_t Device = 0, Id = 0;
        bool operator==(const TIdentity& o) const { return Device == o.Device && Id == o.Id; }
        bool operator!=(const TIdentity& o) const { return !(*this == o); }
    };
    bool Identity(TIdentity& out) const;
    // Whether the folder's name still leads to the folder held. On POSIX
    // every call goes by the held descriptors, whatever the name leads to
    // now: always true there once the folder opened. Under Wine a held
    // folder's name can be swapped, and renames and deletions go by name.
    bool StillNamed() const;

    // Tests may turn the kernel's one-call resolution off to reach the
    // component-by-component walk that case matching needs anyway.
    static bool UseKernelResolve;
    // Keeps the folders a Resolve opened for later ones, so that thousands of
    // places in one folder share one open folder, and reads each folder's
    // names once to find names among them. For work that removes no
    // folder: a folder removed and made again by a later step would still be
    // the old one. Resolve is then not for several threads at once.
    bool CacheFolders = false;
    // Takes every name exactly as written, letter case included, where POSIX
    // would look for one in other letters: for names found on disk before
    // (TResolved::Relative), which must not land on a sibling that differs
    // only in case once their own entry is gone.
    bool ExactNames = false;

private:
    // Where a walk has come: the folder reached, and the names on the way as
    // the folders hold them.
    struct TWay {
        std::shared_ptr<const TFolderHold> Folder;
        std::string OnDisk;
    };
    TResolved ResolveAs(std::string_view relative, bool makeFolders, bool exact) const;
    // The entry `name` stands for in `folder` (see walk::MatchName), or the name itself when exact.
    std::string Match(const std::shared_ptr<const TFolderHold>& folder, const std::string& name, bool exact) const;
    // Opens the folders of names[0..size-1) from way.Folder, made where missing
    // with makeFolders; false with r's outcome set where one is refused or missing.
    bool OpenWay(const std::vector<std::string>& names, bool makeFolders, bool exact, TWay& way, TResolved& r) const;
    // The last name in the folder reached, and what is there now.
    TResolved AtLeaf(TResolved r, TWay way, const std::string& name, bool exact, bool folderAsked) const;
    std::string root_, rootPath_;
    std::shared_ptr<const TFolderHold> hold_;
    int rootError_ = 0;
    mutable std::map<std::string, std::shared_ptr<const TFolderHold>> cache_;
    mutable std::map<const TFolderHold*, walk::TNameListing> listings_;
    std::shared_ptr<walk::TKeptListings> kept_;
    walk::TNameListing* Listing(const std::shared_ptr<const TFolderHold>& folder) const;
};

// Two entries of one folder that differ only in letter case, where one is looked for.
class EAmbiguousName : public EFOpenError {
    using EFOpenError::EFOpenError;
};

// Operations on a place, never through a link at its end: false (with the
// system's code in LastOSError) when they fail, as sys::CreateDir and the others do.
TEntryKind EntryKindAt(const TPlace& place);
int64_t FileSizeAt(const TPlace& place);  // -1 when not a file
// A file that RemoveFileAt refuses as read-only, as sys::IsReadOnlyFile says.
bool IsReadOnlyFileAt(const TPlace& place);
[[nodiscard]] bool CreateDirAt(const TPlace& place);
[[nodiscard]] bool RemoveDirAt(const TPlace& place);
// A file or special file; refuses folders and read-only files as RemoveFile does.
[[nodiscard]] bool RemoveFileAt(const TPlace& place);
// Renames within the confined tree; never replaces, never copies.
[[nodiscard]] bool MoveFileNoReplaceAt(const TPlace& from, const TPlace& to);
// The create error the system gives for a file whose path names a folder.
[[noreturn]] void RaiseCreateErrorForFolder(const std::string& fullPath);
// The errors for a resolution that gives no file to open (missing, refused,
// no plain file) or no folder to create one in, naming r.Path.
[[noreturn]] void RaiseOpenErrorAt(const TResolved& r);
[[noreturn]] void RaiseCreateErrorAt(const TResolved& r);

namespace detail {
// The names of a relative text, split at '\' and '/', empty ones left out.
std::vector<std::string> SplitRelative(std::string_view relative);
}  // namespace detail

}  // namespace sys
