/*
 * Turns a Windows error code into UTF-8 text and fetches the calling thread's last error, which
 * has to be read before another API call replaces it.
 */
#include <windows.h>

#include "platform/Encoding.h"
#include "platform/Errors.h"
#include "platform/Handles_win.h"

std::string SysErrorMessage(int code) {
    wchar_t* buf = nullptr;
    DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    // The system allocates this buffer; an owner takes it before the string work below, which may
    // throw.
    const TLocalMemory owned(buf);
    std::u16string text;
    if (n && buf) text.assign(reinterpret_cast<char16_t*>(buf), n);
    // The system's texts end in ".\r\n"; messages quote them without it.
    while (!text.empty() && (text.back() <= u' ' || text.back() == u'.')) text.pop_back();
    if (text.empty()) return "System error " + std::to_string(code);
    return enc::Utf16ToUtf8(text);
}

int LastOSError() { return static_cast<int>(GetLastError()); }
