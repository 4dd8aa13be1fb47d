/*
 * Converts text between UTF-8 and UTF-16 with paired Win32 calls, the first to measure and the
 * second to fill a string of that size.
 */
#include "ui/win32/Wide.h"

#include <windows.h>

std::wstring Widen(std::string_view utf8) {
    DWORD saved = GetLastError();
    std::wstring out;
    // Empty input skips the calls, which fail on a length of zero.
    if (!utf8.empty()) {
        // An explicit length means no terminator is counted: the euro sign's three bytes give n =
        // 1.
        int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
        out.resize(static_cast<size_t>(n));
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    }
    SetLastError(saved);
    return out;
}

std::string Narrow(std::wstring_view utf16) {
    DWORD saved = GetLastError();
    std::string out;
    if (!utf16.empty()) {
        int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                    nullptr, nullptr);
        out.resize(static_cast<size_t>(n));
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr,
                            nullptr);
    }
    SetLastError(saved);
    return out;
}
