#include <windows.h>

#include "platform/Encoding.h"
#include "platform/Errors.h"
#include "platform/LongPath.h"

namespace sys {

std::wstring Win32FilePath(std::string_view utf8) {
    // Converted, bytes that are no UTF-8 would turn into U+FFFD and could name another file.
    if (!enc::IsValidUtf8(utf8)) throw EEncodingError(msg::NoMapping);
    const std::u16string u = enc::Utf8ToUtf16(utf8);
    // Empty, or cut short by a NUL: the system's own reading of the text is kept
    // (the call fails, or stops at the NUL as it always did).
    if (u.empty() || u.find(u'\0') != std::u16string::npos) return std::wstring(u.begin(), u.end());
    std::u16string full;
    if (IsDevicePath(u)) {
        full = u;
    } else {
        const auto* in = reinterpret_cast<const wchar_t*>(u.c_str());
        std::wstring buf(MAX_PATH, L'\0');
        for (;;) {
            DWORD n = GetFullPathNameW(in, static_cast<DWORD>(buf.size()), buf.data(), nullptr);
            if (n == 0) return std::wstring(u.begin(), u.end());  // the call will report why
            if (n < buf.size()) {
                full.assign(reinterpret_cast<const char16_t*>(buf.data()), n);
                break;
            }
            buf.resize(n);
        }
        full = ExtendedLengthPath(full);
    }
    return std::wstring(full.begin(), full.end());
}

}  // namespace sys
