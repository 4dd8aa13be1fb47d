// The form in which file paths reach the Win32 file calls. An absolute path is
// handed over as "\\?\C:\..." or "\\?\UNC\server\share\...", so the system
// applies no MAX_PATH limit to it; that form also turns off the system's own
// normalisation, which is why it is built from the full path (separators and
// "." and ".." already resolved by the system).
#pragma once
#include <string>
#include <string_view>

namespace sys {

// The extended-length form of a full path: "C:\x" -> "\\?\C:\x",
// "\\server\share\x" -> "\\?\UNC\server\share\x". Paths already in a device
// form ("\\?\", "\\.\", "\??\") and anything that is not a full path stay as given.
std::u16string ExtendedLengthPath(std::u16string_view fullPath);
// "\\?\", "\\.\" or "\??\" at the start: a path the system takes as it stands.
bool IsDevicePath(std::u16string_view path);

#ifdef _WIN32
// What every Win32 file call of the platform layer receives for a UTF-8 path:
// made absolute against the current folder, normalised, in the extended-length
// form. An empty text stays empty (the call then fails as for a bad name); a
// text that is not UTF-8 throws EEncodingError.
std::wstring Win32FilePath(std::string_view utf8);
#endif

}  // namespace sys
