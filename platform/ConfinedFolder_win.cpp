#include <windows.h>

#include <vector>

#include "platform/ConfinedFolder.h"
#include "platform/ConfinedFolderSteps.h"
#include "platform/Encoding.h"
#include "platform/Handles_win.h"
#include "platform/FileSystem.h"

namespace sys {

namespace {

// Reading the folder takes part in sharing, so that the missing delete
// sharing keeps others from renaming, removing or replacing it.
constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kShareNoDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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
    return CreateFileW(w.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
}

// Whether the name itself is a reparse point. Asked of the open handle and of
// the name as well: Wine opens what a Unix link leads to even when told not to,
// and shows the link only in the name's attributes.
bool IsReparsePoint(HANDLE h, const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    std::wstring w;
    if (!Wide(path, w)) return false;
    const DWORD a = GetFileAttributesW(w.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

// What a name is, the name itself and never what a reparse point there leads to.
bool InfoOf(const std::string& path, BY_HANDLE_FILE_INFORMATION& info, DWORD& type) {
    TFileHandle h(Open(path, FILE_READ_ATTRIBUTES, kShareAll, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    if (!h) return false;
    const BOOL ok = GetFileInformationByHandle(h.get(), &info);
    if (ok && IsReparsePoint(h.get(), path)) info.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    type = GetFileType(h.get());
    const DWORD e = GetLastError();
    h.reset();
    SetLastError(e);
    return ok != FALSE;
}

TEntryKind KindOf(const BY_HANDLE_FILE_INFORMATION& info, DWORD type) {
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return TEntryKind::Other;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return TEntryKind::Folder;
    return type == FILE_TYPE_DISK ? TEntryKind::File : TEntryKind::Other;
}

}  // namespace

const int walk::kNotAFolder = ERROR_DIRECTORY;

// Windows has no call that opens a whole way without following reparse points.
std::shared_ptr<const TFolderHold> walk::OpenFoldersAtOnce(const std::shared_ptr<const TFolderHold>&,
                                                           const std::vector<std::string>&, size_t) {
    return nullptr;
}

std::string walk::MatchName(const TFolderHold&, const std::string& name, TNameListing*) { return name; }

walk::TStep walk::OpenFolder(const std::shared_ptr<const TFolderHold>& parent, const std::string&,
                             const std::string& path) {
    TStep step;
    TFileHandle h(Open(path, kFolderAccess, kShareNoDelete, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    if (!h) {
        step.Error = static_cast<int>(GetLastError());
        step.Missing = step.Error == ERROR_FILE_NOT_FOUND;
        return step;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h.get(), &info) != FALSE;
    if (ok && IsReparsePoint(h.get(), path)) {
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
    if (!Wide(path, w) || (!CreateDirectoryW(w.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS))
        return static_cast<int>(GetLastError());
    return 0;
}

walk::TLeaf walk::Inspect(const TPlace& place) {
    TLeaf leaf;
    BY_HANDLE_FILE_INFORMATION info;
    DWORD type = 0;
    if (!InfoOf(place.Path(), info, type)) return leaf;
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
    hold_ = walk::NewHold(nullptr, reinterpret_cast<intptr_t>(h.release()), rootPath_);
}

TConfinedFolder::~TConfinedFolder() = default;

// NTFS keeps a folder's entries in its own log: nothing to ask for.
bool TConfinedFolder::Sync() const { return hold_ != nullptr; }

TEntryKind EntryKindAt(const TPlace& place) {
    BY_HANDLE_FILE_INFORMATION info;
    DWORD type = 0;
    if (!place.Confined()) {
        if (DirectoryExists(place.Path())) return TEntryKind::Folder;
        return FileExists(place.Path()) ? TEntryKind::File : TEntryKind::None;
    }
    return InfoOf(place.Path(), info, type) ? KindOf(info, type) : TEntryKind::None;
}

int64_t FileSizeAt(const TPlace& place) {
    if (!place.Confined()) return FileSize(place.Path());
    BY_HANDLE_FILE_INFORMATION info;
    DWORD type = 0;
    if (!InfoOf(place.Path(), info, type) || KindOf(info, type) != TEntryKind::File) return -1;
    return static_cast<int64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
}

bool IsReadOnlyFileAt(const TPlace& place) { return IsReadOnlyFile(place.Path()); }

bool CreateDirAt(const TPlace& place) { return CreateDir(place.Path()); }

bool RemoveDirAt(const TPlace& place) { return RemoveDir(place.Path()); }

bool RemoveFileAt(const TPlace& place) { return RemoveFile(place.Path()); }

bool MoveFileNoReplaceAt(const TPlace& from, const TPlace& to) {
    if (!from.Confined() || !to.Confined()) return MoveFileNoReplace(from.Path(), to.Path());
    std::wstring f, t;
    // Inside one tree a move is a rename; a copy to another volume is never wanted.
    return Wide(from.Path(), f) && Wide(to.Path(), t) && MoveFileExW(f.c_str(), t.c_str(), 0);
}

void RaiseCreateErrorForFolder(const std::string& fullPath) {
    throw EFCreateError("Cannot create file \"" + fullPath + "\". " + SysErrorMessage(ERROR_ACCESS_DENIED));
}

}  // namespace sys
