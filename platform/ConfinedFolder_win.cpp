#include <windows.h>

#include <vector>

#include "platform/ConfinedFolder.h"
#include "platform/ConfinedFolderSteps.h"
#include "platform/Encoding.h"
#include "platform/FileSystem.h"
#include "platform/FolderHandle_win.h"
#include "platform/Handles_win.h"

namespace sys {

namespace {

// Reading the folder takes part in sharing, so that the missing delete
// sharing keeps others from renaming, removing or replacing it.
constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kShareNoDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;
// For a brief look at attributes, which should not get in the way of other users of the file.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// An exception becomes false with a last error set, so callers can treat a bad name like a failed
// Windows call.
bool Wide(const std::string& s, std::wstring& out) {
    try {
        std::u16string u = enc::Utf8ToUtf16(s);
        out.assign(u.begin(), u.end());
        return true;
    } catch (...) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
}

HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD flags) {
    std::wstring w;
    if (!Wide(path, w)) return INVALID_HANDLE_VALUE;
    // OPEN_EXISTING never creates anything. To open a folder, the flags must include
    // FILE_FLAG_BACKUP_SEMANTICS.
    return CreateFileW(w.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
}

// Whether the name itself is a reparse point. Asked of the open handle and of
// the name as well: Wine opens what a Unix link leads to even when told not to,
// and shows the link only in the name's attributes.
bool IsReparsePoint(HANDLE h, const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info;
    // The handle's answer is enough when it shows a reparse point; otherwise the name is asked
    // too. A name that cannot be read counts as no reparse point.
    if (GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    std::wstring w;
    if (!Wide(path, w)) return false;
    const DWORD a = GetFileAttributesW(w.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool WideName(const std::string& s, std::wstring& out) {
    try {
        std::u16string u = enc::Utf8ToUtf16(s);
        out.assign(u.begin(), u.end());
        return true;
    } catch (...) {
        return false;
    }
}

HANDLE FolderHandle(const TPlace& place) { return reinterpret_cast<HANDLE>(place.Folder().Handle); }

// The place's entry opened from its folder's handle where the name allows
// (under Wine the folder's path may lead elsewhere by now), else by path.
HANDLE OpenPlace(const TPlace& place, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    std::wstring name;
    if (place.Confined() && WideName(place.Name(), name) && win::OpensInFolder(name))
        return win::OpenInFolder(FolderHandle(place), name, access, share, disposition, flags);
    return Open(place.Path(), access, share, flags);
}

// Under Wine a Unix link to a file opens as the file it names, and only its
// final path tells: that lies outside the place's folder.
bool LeadsOut(HANDLE h, const TPlace& place) {
    std::wstring name;
    return place.Confined() && WideName(place.Name(), name) && win::LeadsOutOf(h, FolderHandle(place), name);
}

// What a name is, the name itself and never what a reparse point there leads to.
bool InfoOf(const TPlace& place, BY_HANDLE_FILE_INFORMATION& info, DWORD& type) {
    const std::string& path = place.Path();
    TFileHandle h(place.Confined() ? OpenPlace(place, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT)
                                   : Open(path, FILE_READ_ATTRIBUTES, kShareAll,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    if (!h) return false;
    const BOOL ok = GetFileInformationByHandle(h.get(), &info);
    if (ok && (IsReparsePoint(h.get(), path) ||
               (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && LeadsOut(h.get(), place))))
        info.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    type = GetFileType(h.get());
    const DWORD e = GetLastError();
    h.reset();
    SetLastError(e);
    return ok != FALSE;
}

TEntryKind KindOf(const BY_HANDLE_FILE_INFORMATION& info, DWORD type) {
    // This test comes first because a junction also carries the directory attribute and would
    // otherwise pass as a folder.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return TEntryKind::Other;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return TEntryKind::Folder;
    // A device such as NUL can be opened by name as well, but its type is not FILE_TYPE_DISK.
    return type == FILE_TYPE_DISK ? TEntryKind::File : TEntryKind::Other;
}

}  // namespace

// The Windows counterpart of ENOTDIR, in the same numbering as the error codes stored here.
const int walk::kNotAFolder = ERROR_DIRECTORY;

// Windows has no call that opens a whole way without following reparse points.
std::shared_ptr<const TFolderHold> walk::OpenFoldersAtOnce(const std::shared_ptr<const TFolderHold>&,
                                                           const std::vector<std::string>&, size_t) {
    return nullptr;
}

std::string walk::MatchName(const TFolderHold&, const std::string& name, TNameListing*, TKeptListings*) { return name; }

std::shared_ptr<walk::TKeptListings> walk::NewKeptListings() { return nullptr; }

walk::TStep walk::OpenFolder(const std::shared_ptr<const TFolderHold>& parent, const std::string& name,
                             const std::string& path) {
    TStep step;
    // From the parent's handle, and it must lie in the parent: under Wine the
    // parent's path, or the name, may be a Unix link by now, which Wine follows.
    const HANDLE up = reinterpret_cast<HANDLE>(parent->Handle);
    std::wstring wname;
    const bool relative = WideName(name, wname) && win::OpensInFolder(wname);
    TFileHandle h(relative ? win::OpenInFolder(up, wname, kFolderAccess, kShareNoDelete, OPEN_EXISTING,
                                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT)
                           : Open(path, kFolderAccess, kShareNoDelete,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    if (!h) {
        step.Error = static_cast<int>(GetLastError());
        step.Missing = step.Error == ERROR_FILE_NOT_FOUND;
        return step;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h.get(), &info) != FALSE;
    if (ok && (IsReparsePoint(h.get(), path) ||
               (relative && (win::LeadsOutOf(h.get(), up, wname) || !win::ParentIs(h.get(), up))))) {
        step.Refused = "a link or junction";
        return step;
    }
    if (!ok || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        step.Error = ERROR_PATH_NOT_FOUND;
        return step;
    }
    step.Folder = NewHold(parent, reinterpret_cast<intptr_t>(h.release()), path);
    return step;
}

int walk::MakeFolder(const TFolderHold&, const std::string&, const std::string& path) {
    std::wstring w;
    // Wide sets the last error when it fails, so the return below is right for both causes. An
    // existing entry of any kind counts as success.
    if (!Wide(path, w) || (!CreateDirectoryW(w.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS))
        return static_cast<int>(GetLastError());
    return 0;
}

walk::TLeaf walk::Inspect(const TPlace& place) {
    TLeaf leaf;
    BY_HANDLE_FILE_INFORMATION info;
    DWORD type = 0;
    if (!InfoOf(place, info, type)) return leaf;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        leaf.Refused = "a link or junction";
        return leaf;
    }
    leaf.Kind = KindOf(info, type);
    return leaf;
}

TFolderHold::~TFolderHold() {
    // -1 is INVALID_HANDLE_VALUE: no folder is held.
    TFileHandle held(reinterpret_cast<HANDLE>(Handle));
}

TConfinedFolder::TConfinedFolder(const std::string& root) : root_(root) {
    rootPath_ = root.empty() ? root : ExpandFileName(root);
    while (rootPath_.size() > 3 && (rootPath_.back() == '\\' || rootPath_.back() == '/')) rootPath_.pop_back();
    if (root.empty() || root.find('\0') != std::string::npos) {
        rootError_ = ERROR_PATH_NOT_FOUND;
        return;
    }
    // Links are followed here: the game folder itself may be reached through one.
    TFileHandle h(Open(rootPath_, kFolderAccess, kShareNoDelete, FILE_FLAG_BACKUP_SEMANTICS));
    if (!h) {
        rootError_ = static_cast<int>(GetLastError());
        return;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h.get(), &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        rootError_ = ERROR_DIRECTORY;
        return;
    }
    auto hold = std::make_shared<TFolderHold>();
    hold->Handle = reinterpret_cast<intptr_t>(h.release());
    hold->Path = rootPath_;
    hold->Device = info.dwVolumeSerialNumber;
    hold->Id = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    hold_ = std::move(hold);
}

TConfinedFolder::~TConfinedFolder() = default;

bool TConfinedFolder::StillNamed() const {
    std::wstring w;
    return hold_ && Wide(rootPath_, w) && win::StillAt(reinterpret_cast<HANDLE>(hold_->Handle), w);
}

// NTFS keeps a folder's entries in its own log: nothing to ask for.
bool TConfinedFolder::Sync() const { return hold_ != nullptr; }

TEntryKind EntryKindAt(const TPlace& place) {
    BY_HANDLE_FILE_INFORMATION info;
    DWORD type = 0;
    if (!place.Confined()) {
        if (DirectoryExists(place.Path())) return TEntryKind::Folder;
        return FileExists(place.Path()) ? TEntryKind::File : TEntryKind::None;
    }
    return InfoOf(place, info, type) ? KindOf(info, type) : TEntryKind::None;
}

int64_t FileSizeAt(const TPlace& place) {
    if (!place.Confined()) return FileSize(place.Path());
    BY_HANDLE_FILE_INFORMATION info;
    DWORD type = 0;
    if (!InfoOf(place, info, type) || KindOf(info, type) != TEntryKind::File) return -1;
    return static_cast<int64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
}

bool IsReadOnlyFileAt(const TPlace& place) { return IsReadOnlyFile(place.Path()); }

// Made from the folder's handle: under Wine the folder's path may lead
// through a link by now, which the held folder itself never does.
bool CreateDirAt(const TPlace& place) {
    std::wstring name;
    if (!place.Confined() || !WideName(place.Name(), name) || !win::OpensInFolder(name)) return CreateDir(place.Path());
    HANDLE h = win::OpenInFolder(FolderHandle(place), name, FILE_LIST_DIRECTORY, kShareAll, CREATE_NEW,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_ATTRIBUTE_DIRECTORY);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

namespace {

// Deletes the entry through a handle of its own, opened from its folder: the
// entry itself, never what a link there leads to (Wine would delete that).
bool RemoveEntryAt(const TPlace& place, bool folder) {
    const DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | (folder ? FILE_FLAG_BACKUP_SEMANTICS : 0);
    HANDLE h = OpenPlace(place, DELETE, kShareAll, OPEN_EXISTING, flags);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    DWORD e = ERROR_SUCCESS;
    if (!GetFileInformationByHandle(h, &info)) {
        e = GetLastError();
    } else if (folder != ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
        e = folder ? ERROR_DIRECTORY : ERROR_ACCESS_DENIED;
    } else if (!folder && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
        e = ERROR_ACCESS_DENIED;
    } else if (IsReparsePoint(h, place.Path()) || LeadsOut(h, place)) {
        e = ERROR_ACCESS_DENIED;
    } else {
        FILE_DISPOSITION_INFO d{};
        d.DeleteFile = TRUE;
        if (!SetFileInformationByHandle(h, FileDispositionInfo, &d, sizeof d)) e = GetLastError();
    }
    CloseHandle(h);
    SetLastError(e);
    return e == ERROR_SUCCESS;
}

}  // namespace

bool RemoveDirAt(const TPlace& place) {
    if (!place.Confined()) return RemoveDir(place.Path());
    return RemoveEntryAt(place, true);
}

bool RemoveFileAt(const TPlace& place) {
    if (!place.Confined()) return RemoveFile(place.Path());
    return RemoveEntryAt(place, false);
}

bool RenameAt(const TPlace& from, const TPlace& to, bool replace) {
    std::wstring f, t;
    if (!WideName(from.Name(), f) || !WideName(to.Name(), t)) {
        SetLastError(kRenameByPath);
        return false;
    }
    switch (win::RenameInFolders(FolderHandle(from), f, FolderHandle(to), t, replace)) {
    case win::TRename::Done: return true;
    case win::TRename::Failed: return false;
    case win::TRename::Unsupported: break;
    }
    SetLastError(kRenameByPath);
    return false;
}

bool FoldersStillAt(const TPlace& a, const TPlace& b) {
    std::wstring pa, pb;
    return Wide(a.Folder().Path, pa) && Wide(b.Folder().Path, pb) && win::StillAt(FolderHandle(a), pa) &&
           (a.FolderPtr() == b.FolderPtr() || win::StillAt(FolderHandle(b), pb));
}

bool MoveFileNoReplaceAt(const TPlace& from, const TPlace& to) {
    if (!from.Confined() || !to.Confined()) return MoveFileNoReplace(from.Path(), to.Path());
    std::wstring f, t;
    if (!Wide(from.Path(), f) || !Wide(to.Path(), t)) return false;
    if (!FoldersStillAt(from, to)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // Inside one tree a move is a rename; a copy to another volume is never wanted.
    return RenameAt(from, to, false) || (GetLastError() == kRenameByPath && MoveFileExW(f.c_str(), t.c_str(), 0));
}

void RaiseCreateErrorForFolder(const std::string& fullPath) {
    // Access denied is what Windows itself reports when a folder is opened as a file for writing.
    throw EFCreateError("Cannot create file \"" + fullPath + "\". " + SysErrorMessage(ERROR_ACCESS_DENIED));
}

}  // namespace sys
