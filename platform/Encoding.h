// Text encodings. Internal text is UTF-8; these convert at the edges: UTF-8
// members (strict), text sniffed by its byte-order mark, UTF-16 at Win32 calls,
// and the system's ANSI code page used by archive texts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace enc {

// Validates UTF-8 and skips a leading EF BB BF; throws EEncodingError on bad bytes.
std::string DecodeUtf8(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes);
// EF BB BF: UTF-8, FF FE: UTF-16 LE, FE FF: UTF-16 BE (mark skipped); else ANSI.
std::string DecodeByBom(std::string_view bytes);
// Unpaired surrogates become U+FFFD; an odd final byte is dropped.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view text);
#ifdef _WIN32
// The same for wchar_t, UTF-16 on Windows: the texts of the W functions.
// Neither touches the thread's last error.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);
#endif

// The system's ANSI code page: CP_ACP on Windows; on POSIX chosen from the
// locale as Wine does (default 1252). Tests may set it.
int AnsiCodePage();
void SetAnsiCodePage(int codePage);
int CodePageForLocale(std::string_view locale);
// ANSI bytes to UTF-8; never fails (undefined bytes map as Windows maps them).
std::string AnsiToUtf8(std::string_view bytes);
// UTF-8 to ANSI bytes; false when a character has no exact representation.
bool Utf8ToAnsi(std::string_view utf8, std::string& out);
// The same in a given code page, whatever the system's is (0: the system's).
std::string CodePageToUtf8(std::string_view bytes, int codePage);
bool Utf8ToCodePage(std::string_view utf8, std::string& out, int codePage);
// Whether texts can be converted in this code page here.
bool IsSupportedCodePage(int codePage);

}  // namespace enc
