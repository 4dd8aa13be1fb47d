#include <windows.h>

#include "platform/Errors.h"
#include "platform/LongPath.h"
#include "platform/ReplacingFile.h"

namespace {

// A text that is not UTF-8 names no file: every call on it fails.
std::wstring Wide(const std::string& s) {
    try {
        return sys::Win32FilePath(s);
    } catch (const EEncodingError&) {
        return std::wstring();
    }
}

}  // namespace

// The target must open for writing without sharing, as the replacement will
// need: it fails while another handle holds the file (32) or when it is
// read-only or a folder (5).
void TReplacingFile::CheckReplaceable(const std::string& target) {
    // The system would stop at a NUL: the stale-temporary removal would then
    // delete whatever file the text before it names.
    if (target.find('\0') != std::string::npos) RaiseCreateError(target, ERROR_INVALID_NAME);
    const std::wstring w = Wide(target);
    // Checked by attribute as well: under Wine, root may open a read-only file for writing.
    DWORD a = GetFileAttributesW(w.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        RaiseCreateError(target, ERROR_ACCESS_DENIED);
    HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return;
    }
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND) return;  // nothing to replace
    RaiseCreateError(target, static_cast<int>(e));
}

void TReplacingFile::RemoveStale(const std::string& temp) {
    const std::wstring w = Wide(temp);
    DWORD a = GetFileAttributesW(w.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) return;
    if ((a & FILE_ATTRIBUTE_READONLY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT))
        SetFileAttributesW(w.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
    DeleteFileW(w.c_str());
}

// A new file in the folder inherits the folder's permissions, as the old one did.
void TReplacingFile::TakeOverMode(const std::string&, const std::string&) {}
