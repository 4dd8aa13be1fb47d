/*
 * Converts between UTF-8 and code pages through the Win32 calls, with UTF-16 as the step between.
 * Each conversion calls the system twice, first for the length and then for the text. Page 0
 * stands for AnsiCodePage, so an override set there applies here too.
 */
#include <windows.h>

#include "platform/Encoding.h"

namespace enc {

std::wstring Widen(std::string_view utf8) {
    const std::u16string u = Utf8ToUtf16(utf8);
    return std::wstring(u.begin(), u.end());
}

std::string Narrow(std::wstring_view utf16) {
    return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

int SystemAnsiCodePage() { return static_cast<int>(GetACP()); }

std::string AnsiToUtf8(std::string_view bytes) { return CodePageToUtf8(bytes, 0); }

bool Utf8ToAnsi(std::string_view utf8, std::string& out) { return Utf8ToCodePage(utf8, out, 0); }

bool IsSupportedCodePage(int codePage) {
    return codePage > 0 && codePage <= 65535 && IsValidCodePage(static_cast<UINT>(codePage));
}

std::string CodePageToUtf8(std::string_view bytes, int codePage) {
    // The system call treats a length of zero as an error, so empty text is answered before it.
    if (bytes.empty()) return {};
    UINT cp = static_cast<UINT>(codePage ? codePage : AnsiCodePage());
    // With no flags, malformed bytes are replaced instead of failing the call, so reading a page
    // yields text even from damaged input.
    int n = MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string w(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), reinterpret_cast<LPWSTR>(w.data()), n);
    return Utf16ToUtf8(w);
}

bool Utf8ToCodePage(std::string_view utf8, std::string& out, int codePage) {
    out.clear();
    if (utf8.empty()) return true;
    if (!IsValidUtf8(utf8)) return false;
    std::u16string w = Utf8ToUtf16(utf8);
    UINT cp = static_cast<UINT>(codePage ? codePage : AnsiCodePage());
    // UTF-8 holds every character; the system refuses both the flag and the
    // used-default question for it.
    const bool utf8Page = cp == CP_UTF8;
    // Without this flag the system may pick a lookalike, such as plain "a" for U+0101 in page
    // 1252, and not report a default character.
    const DWORD flags = utf8Page ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    LPBOOL askDefault = utf8Page ? nullptr : &usedDefault;
    int n = WideCharToMultiByte(cp, flags, reinterpret_cast<LPCWSTR>(w.data()), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, askDefault);
    // The length query already tells whether a character is missing from the page, so out is still
    // empty when this returns false.
    if (n <= 0 || usedDefault) return false;
    out.resize(static_cast<size_t>(n));
    WideCharToMultiByte(cp, flags, reinterpret_cast<LPCWSTR>(w.data()), static_cast<int>(w.size()), out.data(), n,
                        nullptr, askDefault);
    // A converted text must read back as the same characters, or a name could never be found again.
    return !usedDefault && CodePageToUtf8(out, static_cast<int>(cp)) == utf8;
}

}  // namespace enc
