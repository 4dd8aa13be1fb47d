// Per-monitor DPI. The layout is in 96-DPI pixels and scaled with MulDiv; the
// newer DPI functions are looked up at run time, since old systems lack them
// and then everything runs at the system DPI.
#pragma once
#include <windows.h>

namespace dpi {

inline constexpr UINT kBase = 96;

inline int Scale(int v, UINT dpi) { return MulDiv(v, static_cast<int>(dpi), static_cast<int>(kBase)); }

// A 96-DPI span (left, left + width) scaled by its edges, so controls that touch
// at 96 DPI still touch.
struct Span {
    int start, size;
};
inline Span ScaleSpan(int start, int size, UINT dpi) {
    int a = Scale(start, dpi);
    return {a, Scale(start + size, dpi) - a};
}

UINT ForWindow(HWND w);
UINT ForSystem();
// Window rectangle for a client rectangle at this DPI.
void AdjustWindowRectFor(RECT& r, DWORD style, DWORD exStyle, UINT dpi);
// Asks to be told of every monitor's own DPI (the manifest asks too; failure is harmless).
void BecomePerMonitorAware();

}  // namespace dpi
