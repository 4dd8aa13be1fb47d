// UTF-8 inside, UTF-16 at the Win32 call. Both conversions keep the thread's
// last error, so a caller may convert between a failed call and GetLastError.
#pragma once
#include <string>
#include <string_view>

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);
