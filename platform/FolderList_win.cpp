/*
 * Lists a folder through a wildcard search, and resolves a path by opening it and asking for the
 * open handle's final name. Both hold the handle in an owning wrapper, turn UTF-16 into UTF-8, and
 * return an empty result when the open fails.
 */
#include <windows.h>

#include <algorithm>

#include "platform/Encoding.h"
#include "platform/FolderList.h"
#include "platform/Handles_win.h"
#include "platform/LongPath.h"

namespace sys {

std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    std::wstring pattern = Win32FilePath(folder);
    if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW d;
    const TFindHandle h(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr, 0));
    if (!h) return names;
    // FindFirstFileExW has already filled d with the first entry, so the body runs before
    // FindNextFileW. A continue still evaluates the loop condition and so moves on.
    do {
        const std::wstring_view n(d.cFileName);
        if (n == L"." || n == L"..") continue;
        names.push_back(enc::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(n.data()), n.size())));
    } while (names.size() < kFolderListMax && FindNextFileW(h.get(), &d));
    std::sort(names.begin(), names.end());
    return names;
}

std::string ResolvedFolderPath(const std::string& folder) {
    // Opening the folder follows every link and junction on the way.
    TFileHandle h(CreateFileW(Win32FilePath(folder).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) return {};
    std::wstring buf(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
    // On success n leaves out the closing null and is below the buffer size; when the buffer is
    // too small, n is the size needed, null included.
    if (n >= buf.size()) {
        buf.resize(n + 1);
        n = GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
    }
    h.reset();
    // Zero is a failure; an n that is still too large means the path grew between the two calls.
    if (n == 0 || n >= buf.size()) return {};
    buf.resize(n);
    // \\?\C:\x is C:\x; \\?\UNC\server\share is \\server\share.
    if (buf.rfind(L"\\\\?\\UNC\\", 0) == 0)
        buf = L"\\\\" + buf.substr(8);
    else if (buf.rfind(L"\\\\?\\", 0) == 0)
        buf = buf.substr(4);
    return enc::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buf.data()), buf.size()));
}

}  // namespace sys
