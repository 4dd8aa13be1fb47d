// How the Win32 backend names its windows, shared with test drivers that find
// them from another process: a control's child-window ID comes from its
// component name alone, and forms and containers have fixed window classes.
#pragma once
#include <cstdint>
#include <string_view>

namespace win32ids {

inline constexpr const wchar_t* FormClass = L"VelkoForm";
inline constexpr const wchar_t* ContainerClass = L"VelkoPanel";

// FNV-1a of the name, folded into 0x1000..0xEFFF: clear of IDOK, IDCANCEL and
// the other dialog IDs, and of 0xFFFF (static text without an ID).
inline int ControlIdForName(std::string_view name) {
    uint32_t h = 2166136261u;
    for (unsigned char c : name) {
        h ^= c;
        h *= 16777619u;
    }
    return 0x1000 + static_cast<int>(h % 0xE000u);
}

}  // namespace win32ids
