#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Encoding.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/FolderHandle_win.h"
#include "platform/Handles_win.h"
#include "platform/LongPath.h"
#include "platform/Text.h"

namespace sys {

namespace {

// The path as the file calls take it. Texts that are not UTF-8 name no file;
// the call fails as with a bad name.
bool Wide(const std::string& s, std::wstring& out) {
    // Nothing thrown by the conversion gets out, so callers can chain Wide with && and need no
    // handler of their own.
    try {
        out = Win32FilePath(s);
        return true;
    } catch (...) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
}

std::string Narrow(const wchar_t* s, size_t n) {
    return enc::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(s), n));
}

// Opens the file or folder behind any links, for its attributes and size.
bool InfoFollowing(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    std::wstring w;
    if (path.empty() || !Wide(path, w)) return false;
    TFileHandle h(CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) return false;
    BOOL ok = GetFileInformationByHandle(h.get(), &info);
    DWORD e = GetLastError();
    h.reset();
    SetLastError(e);
    return ok != FALSE;
}

DWORD AttributesFollowing(const std::string& path) {
    std::wstring w;
    if (path.empty() || !Wide(path, w)) return INVALID_FILE_ATTRIBUTES;
    DWORD a = GetFileAttributesW(w.c_str());
    // GetFileAttributesW describes a link, not its target, so only reparse points pay for the
    // extra open. A link whose target is gone yields INVALID_FILE_ATTRIBUTES: FileExists and
    // DirectoryExists are both false, yet PathExists is true.
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_REPARSE_POINT)) return a;
    BY_HANDLE_FILE_INFORMATION info;
    return InfoFollowing(path, info) ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool FileNamesIgnoreCase() { return true; }

std::string NativePath(std::string_view path) { return std::string(path); }

char PathSeparator() { return '\\'; }

std::string SameEntryKey(const std::string& path) {
    std::string key = path;
    std::replace(key.begin(), key.end(), '/', '\\');
    return FoldCase(key);
}

bool FileExists(const std::string& path) {
    DWORD a = AttributesFollowing(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
    DWORD a = AttributesFollowing(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsLink(const std::string& path) {
    std::wstring w;
    if (path.empty() || !Wide(path, w)) return false;
    DWORD a = GetFileAttributesW(w.c_str());
    // Junctions and other reparse points count too, not just symbolic links.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool CreateDir(const std::string& path) {
    std::wstring w;
    return Wide(path, w) && CreateDirectoryW(w.c_str(), nullptr);
}

bool RemoveDir(const std::string& path) {
    std::wstring w;
    return Wide(path, w) && RemoveDirectoryW(w.c_str());
}

bool RemoveFile(const std::string& path) {
    std::wstring w;
    return Wide(path, w) && DeleteFileW(w.c_str());
}

bool PathExists(const std::string& path) {
    std::wstring w;
    return !path.empty() && Wide(path, w) && GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsReadOnlyFile(const std::string& path) {
    std::wstring w;
    if (path.empty() || !Wide(path, w)) return false;
    const DWORD a = GetFileAttributesW(w.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// A file's permissions on Windows come from its folder; a rename keeps them.
bool CopyPermissions(const std::string&, const std::string&) { return true; }

bool MoveFileNoReplace(const std::string& from, const std::string& to) {
    std::wstring f, t;
    // MoveFileW fails when the target exists. Unlike ReplaceFileWith, which omits
    // MOVEFILE_COPY_ALLOWED, it may copy a file to another volume.
    return Wide(from, f) && Wide(to, t) && MoveFileW(f.c_str(), t.c_str());
}

bool ReplaceFileWith(const std::string& from, const std::string& to) {
    std::wstring f, t;
    return Wide(from, f) && Wide(to, t) && MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::string ExpandFolderAsGiven(const std::string& path) {
    std::string dir = ExpandFileName(path);
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\') && dir[dir.size() - 2] != ':') dir.pop_back();
    return dir;
}

bool DirectoryExistsAsGiven(const std::string& path) { return DirectoryExists(path); }

bool FileExistsAsGiven(const std::string& path) { return FileExists(path); }

std::string ExpandFileName(const std::string& path) {
    std::wstring w;
    if (path.empty() || !enc::IsValidUtf8(path)) return path;
    const std::u16string u = enc::Utf8ToUtf16(path);
    w.assign(u.begin(), u.end());
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetFullPathNameW(w.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
        // A failed call returns the input unchanged, as do empty and invalid UTF-8 paths above.
        if (n == 0) return path;
        if (n < buf.size()) return Narrow(buf.data(), n);
        // When the buffer is short, n is the size needed with the terminator: a 300-character
        // result gives 301, and the next pass returns 300, which fits.
        buf.resize(n);
    }
}

std::string ProgramDir() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) return ExtractFileDir(Narrow(buf.data(), n));
        // Here a short buffer only truncates the name and returns the buffer's size, not the size
        // needed, hence the doubling: 260, 520 and so on.
        buf.resize(buf.size() * 2);
    }
}

int64_t FileSize(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!InfoFollowing(path, info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return -1;
    // Widened before the shift, since the high half is a 32-bit value: high 1 and low 5 give
    // 4294967301.
    return static_cast<int64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
}

namespace {

std::string CannotRemove(const std::string& path, DWORD code) {
    return path + ": cannot remove: " + SysErrorMessage(static_cast<int>(code));
}

constexpr DWORD kRemoveAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | FILE_LIST_DIRECTORY;
// Without FILE_SHARE_DELETE: a folder held open cannot be renamed away and
// another put in its place while its entries are opened by path.
constexpr DWORD kPinned = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kAsItself = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

// Deletes the open entry. A read-only file loses the attribute for the
// delete only: another name of the same file (a hard link) keeps it.
DWORD DeleteOpen(HANDLE h, DWORD attributes, DWORD links) {
    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    FILE_BASIC_INFO was{};
    if (readOnly) {
        FILE_BASIC_INFO plain{};
        was.FileAttributes = attributes & ~(FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY);
        plain.FileAttributes = was.FileAttributes & ~FILE_ATTRIBUTE_READONLY;
        if (!plain.FileAttributes) plain.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        if (!SetFileInformationByHandle(h, FileBasicInfo, &plain, sizeof plain)) return GetLastError();
    }
    FILE_DISPOSITION_INFO d{};
    d.DeleteFile = TRUE;
    const DWORD e = SetFileInformationByHandle(h, FileDispositionInfo, &d, sizeof d) ? ERROR_SUCCESS : GetLastError();
    if (readOnly && (e != ERROR_SUCCESS || links > 1)) SetFileInformationByHandle(h, FileBasicInfo, &was, sizeof was);
    return e;
}

// An open folder and what it listed (with the attributes listed), still to remove.
struct TFolder {
    HANDLE h;
    std::string path;
    std::vector<std::wstring> names;
    std::vector<DWORD> attributes;
    size_t next = 0;
};

DWORD List(TFolder& f) {
    alignas(8) static thread_local BYTE buf[64 * 1024];
    for (FILE_INFO_BY_HANDLE_CLASS cls = FileIdBothDirectoryRestartInfo;; cls = FileIdBothDirectoryInfo) {
        if (!GetFileInformationByHandleEx(f.h, cls, buf, sizeof buf)) {
            const DWORD e = GetLastError();
            return e == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : e;
        }
        for (size_t at = 0;;) {
            const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buf + at);
            const std::wstring name(e->FileName, e->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") {
                f.names.push_back(name);
                f.attributes.push_back(e->FileAttributes);
            }
            if (!e->NextEntryOffset) break;
            at += e->NextEntryOffset;
        }
    }
}

// Opens an entry of the open folder as itself, from the folder's handle
// where the name allows, else by its path (whose folders are all held).
HANDLE OpenEntry(const TFolder& f, const std::wstring& name, const std::string& path) {
    for (DWORD share : {kPinned, kPinned | FILE_SHARE_DELETE}) {
        HANDLE h = INVALID_HANDLE_VALUE;
        std::wstring w;
        if (win::OpensInFolder(name))
            h = win::OpenInFolder(f.h, name, kRemoveAccess, share, OPEN_EXISTING, kAsItself);
        else if (Wide(path, w))
            h = CreateFileW(w.c_str(), kRemoveAccess, share, nullptr, OPEN_EXISTING, kAsItself, nullptr);
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) return h;
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

// By handles, each entry opened as itself from its folder: a reparse point
// is deleted, never entered. Under Wine a Unix link is listed as a reparse
// point (to a folder) or a plain file, opened as what it names, and deleting
// that handle deletes the target (measured): such a link stays, reported.
// Folders stay open down to the one being emptied (a path's length bounds
// the depth), and the walk keeps its own stack.
std::string TryRemoveTree(const std::string& path) noexcept {
    try {
        std::string failure;
        auto fail = [&](const std::string& where, DWORD code) {
            if (failure.empty()) failure = CannotRemove(where, code);
        };
        // The top is an entry of its folder like any other.
        std::string top = path;
        while (top.size() > 1 && (top.back() == '\\' || top.back() == '/') && top[top.size() - 2] != ':')
            top.pop_back();
        const std::string topName = ExtractFileName(top);
        std::string parent = ExtractFileDir(top);
        if (parent.empty()) parent = ".";
        std::wstring w, folder;
        if (!Wide(top, w) || !Wide(parent, folder)) return CannotRemove(path, GetLastError());
        HANDLE up = CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY, kPinned | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (up == INVALID_HANDLE_VALUE) {
            const DWORD e = GetLastError();
            return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? "" : CannotRemove(path, e);
        }
        const DWORD topAttributes = GetFileAttributesW(w.c_str());
        const std::u16string u = enc::Utf8ToUtf16(topName);
        std::vector<TFolder> stack{{up, parent, {std::wstring(u.begin(), u.end())}, {topAttributes}, 0}};
        while (!stack.empty()) {
            TFolder& f = stack.back();
            if (f.next == f.names.size()) {
                // Emptied: it goes too, but for the top's own folder.
                if (stack.size() > 1)
                    if (const DWORD e = DeleteOpen(f.h, FILE_ATTRIBUTE_DIRECTORY, 1)) fail(f.path, e);
                CloseHandle(f.h);
                stack.pop_back();
                continue;
            }
            const size_t i = f.next++;
            const std::wstring entry = f.names[i];
            const DWORD listed = f.attributes[i];
            const std::string at = stack.size() == 1 ? path : f.path + "\\" + Narrow(entry.data(), entry.size());
            HANDLE h = OpenEntry(f, entry, at);
            BY_HANDLE_FILE_INFORMATION info;
            if (h == INVALID_HANDLE_VALUE) {
                const DWORD e = GetLastError();
                if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) fail(at, e);
                continue;
            }
            if (!GetFileInformationByHandle(h, &info)) {
                fail(at, GetLastError());
                CloseHandle(h);
                continue;
            }
            const bool held = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            if (win::LeadsOutOf(h, f.h, entry) ||
                (listed != INVALID_FILE_ATTRIBUTES && (listed & FILE_ATTRIBUTE_REPARSE_POINT) && !held)) {
                // Opened as what a link names, not as the link.
                fail(at, ERROR_ACCESS_DENIED);
                CloseHandle(h);
            } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !held) {
                TFolder down{h, at, {}, {}, 0};
                if (const DWORD e = List(down)) fail(at, e);
                stack.push_back(std::move(down));
            } else {
                if (const DWORD e = DeleteOpen(h, info.dwFileAttributes, info.nNumberOfLinks)) fail(at, e);
                CloseHandle(h);
            }
        }
        return failure;
    } catch (...) {
        return CannotRemove(path, ERROR_NOT_ENOUGH_MEMORY);
    }
}

}  // namespace sys
