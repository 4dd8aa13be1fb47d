#include <windows.h>

#include "platform/Errors.h"
#include "platform/FolderHandle_win.h"
#include "platform/Handles_win.h"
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

[[noreturn]] void RaiseCreate(const std::string& shown, DWORD code) {
    throw EFCreateError("Cannot create file \"" + shown + "\". " + SysErrorMessage(static_cast<int>(code)));
}

}  // namespace

// A confined place's folders are held open without delete sharing, so its
// path names the same entries until it is released.
sys::TPlace TReplacingFile::InFolder(const sys::TPlace& target, const std::string& shown) {
    // The system would stop at a NUL: what was checked would not be what is written.
    if (target.Path().find('\0') != std::string::npos) RaiseCreate(shown, ERROR_INVALID_NAME);
    return target;
}

// The target must open for writing without sharing, as the replacement will
// need: it fails while another handle holds the file (32) or when it is
// read-only or a folder (5). A link or junction there is itself replaced.
void TReplacingFile::CheckReplaceable(const sys::TPlace& target, const std::string& shown) {
    const std::wstring w = Wide(target.Path());
    // Checked by attribute as well: under Wine, root may open a read-only file for writing.
    DWORD a = GetFileAttributesW(w.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT)) return;
    if (a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        RaiseCreate(shown, ERROR_ACCESS_DENIED);
    const TFileHandle h(CreateFileW(w.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (h) return;
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND) return;  // nothing to replace
    RaiseCreate(shown, e);
}

void TReplacingFile::RemoveTemp(const sys::TPlace& temp) {
    if (temp.Confined()) {
        sys::RemoveFileAt(temp);
        return;
    }
    DeleteFileW(Wide(temp.Path()).c_str());
}

bool TReplacingFile::PutInPlace(const sys::TPlace& temp, const sys::TPlace& target) {
    if (temp.Confined() && target.Confined() && !sys::FoldersStillAt(temp, target)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (temp.Confined() && target.Confined()) {
        if (sys::RenameAt(temp, target, true)) return true;
        if (GetLastError() != sys::kRenameByPath) return false;
    }
    return MoveFileExW(Wide(temp.Path()).c_str(), Wide(target.Path()).c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

// A new file in the folder inherits the folder's permissions, as the old one did.
void TReplacingFile::TakeOverMode(const sys::TPlace&, TFileStream&) {}
