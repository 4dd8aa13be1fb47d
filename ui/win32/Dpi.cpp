#include "ui/win32/Dpi.h"

namespace dpi {

namespace {

template <class F>
F User32(const char* name) {
    HMODULE user = GetModuleHandleW(L"user32.dll");
    return user ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(user, name))) : nullptr;
}

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForSystemFn = UINT(WINAPI*)();
using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
using SetAwarenessContextFn = BOOL(WINAPI*)(HANDLE);

}  // namespace

UINT ForSystem() {
    static const auto fn = User32<GetDpiForSystemFn>("GetDpiForSystem");
    if (fn) return fn();
    HDC screen = GetDC(nullptr);
    UINT d = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
    ReleaseDC(nullptr, screen);
    return d ? d : kBase;
}

UINT ForWindow(HWND w) {
    static const auto fn = User32<GetDpiForWindowFn>("GetDpiForWindow");
    if (fn && w) {
        UINT d = fn(w);
        if (d) return d;
    }
    return ForSystem();
}

void AdjustWindowRectFor(RECT& r, DWORD style, DWORD exStyle, UINT dpi) {
    static const auto fn = User32<AdjustForDpiFn>("AdjustWindowRectExForDpi");
    if (!fn || !fn(&r, style, FALSE, exStyle, dpi)) AdjustWindowRectEx(&r, style, FALSE, exStyle);
}

void BecomePerMonitorAware() {
    static const auto fn = User32<SetAwarenessContextFn>("SetProcessDpiAwarenessContext");
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, then the first version.
    if (fn && !fn(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4))))
        fn(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-3)));
}

}  // namespace dpi
