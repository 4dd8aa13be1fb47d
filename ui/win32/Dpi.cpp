/*
 * Answers what DPI a window or the system has and sizes window frames to match, through user32
 * functions looked up on first use and kept from then on. Each call tests its own pointer, so a
 * missing function sends just that question to its older fallback.
 */
#include "ui/win32/Dpi.h"

#include "platform/DynProcs_win.h"

namespace dpi {

namespace {

// Windows 10 has them (1607 and later); older systems take the fallbacks.
struct TUser32 {
    UINT(WINAPI* getDpiForWindow)(HWND) = nullptr;
    UINT(WINAPI* getDpiForSystem)() = nullptr;
    BOOL(WINAPI* adjustWindowRectExForDpi)(LPRECT, DWORD, BOOL, DWORD, UINT) = nullptr;
    BOOL(WINAPI* setProcessDpiAwarenessContext)(HANDLE) = nullptr;
};

const TUser32& User32() {
    static const TUser32 fns = [] {
        TUser32 f;
        dyn::Resolve(
            GetModuleHandleW(L"user32.dll"),
            {dyn::Optional(f.getDpiForWindow, "GetDpiForWindow"), dyn::Optional(f.getDpiForSystem, "GetDpiForSystem"),
             dyn::Optional(f.adjustWindowRectExForDpi, "AdjustWindowRectExForDpi"),
             dyn::Optional(f.setProcessDpiAwarenessContext, "SetProcessDpiAwarenessContext")});
        return f;
    }();
    return fns;
}

}  // namespace

UINT ForSystem() {
    const auto fn = User32().getDpiForSystem;
    if (fn) return fn();
    HDC screen = GetDC(nullptr);
    UINT d = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
    ReleaseDC(nullptr, screen);
    return d ? d : kBase;
}

UINT ForWindow(HWND w) {
    const auto fn = User32().getDpiForWindow;
    if (fn && w) {
        // Zero is how the call reports a bad window; passed on, it would scale the whole layout to
        // nothing, so the system's DPI stands in for it.
        UINT d = fn(w);
        if (d) return d;
    }
    return ForSystem();
}

void AdjustWindowRectFor(RECT& r, DWORD style, DWORD exStyle, UINT dpi) {
    const auto fn = User32().adjustWindowRectExForDpi;
    // The older call takes no DPI, so its frame is the system's size. FALSE in both means the
    // window has no menu bar.
    if (!fn || !fn(&r, style, FALSE, exStyle, dpi)) AdjustWindowRectEx(&r, style, FALSE, exStyle);
}

void BecomePerMonitorAware() {
    const auto fn = User32().setProcessDpiAwarenessContext;
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, then the first version.
    if (fn && !fn(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4))))
        fn(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-3)));
}

}  // namespace dpi
