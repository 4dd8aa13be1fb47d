#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/Encoding.h"
#include "platform/FileSystem.h"
#include "platform/Handles_win.h"
#include "platform/LongPath.h"
#include "platform/Text.h"

namespace sys {

namespace {

// The path as the file calls take it. Texts that are not UTF-8 name no file;
// the call fails as with a bad name.
bool Wide(const std::string& s, std::wstring& out) {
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
        if (n == 0) return path;
        if (n < buf.size()) return Narrow(buf.data(), n);
        buf.resize(n);
    }
}

std::string ProgramDir() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) return ExtractFileDir(Narrow(buf.data(), n));
        buf.resize(buf.size() * 2);
    }
}

int64_t FileSize(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!InfoFollowing(path, info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return -1;
    return static_cast<int64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
}

}  // namespace sys
