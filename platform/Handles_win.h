// One small owning wrapper for every Win32 handle type: closes its handle at
// the end of its scope, moves but never copies. A handle type is one line.
#pragma once
#include <windows.h>
#include <unknwn.h>

#include <utility>

// Closer: a function object that closes an H; where "none" is not null it
// also says which value is none (static H None()).
template <class H, class Closer>
class TUniqueHandle {
public:
    TUniqueHandle() = default;
    explicit TUniqueHandle(H h) : h_(h) {}
    ~TUniqueHandle() { reset(); }
    TUniqueHandle(TUniqueHandle&& o) noexcept : h_(std::exchange(o.h_, None())) {}
    TUniqueHandle& operator=(TUniqueHandle&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = std::exchange(o.h_, None());
        }
        return *this;
    }
    TUniqueHandle(const TUniqueHandle&) = delete;
    TUniqueHandle& operator=(const TUniqueHandle&) = delete;

    static H None() {
        if constexpr (requires { Closer::None(); })
            return Closer::None();
        else
            return H{};
    }
    H get() const { return h_; }
    explicit operator bool() const { return h_ != None(); }
    void reset(H h = None()) {
        if (h_ != None()) Closer{}(h_);
        h_ = h;
    }
    H release() { return std::exchange(h_, None()); }

private:
    H h_ = None();
};

// What CreateFileW and FindFirstFileExW return is INVALID_HANDLE_VALUE when none.
struct TFileCloser {
    static HANDLE None() { return INVALID_HANDLE_VALUE; }
    void operator()(HANDLE h) const { CloseHandle(h); }
};
struct TFindCloser {
    static HANDLE None() { return INVALID_HANDLE_VALUE; }
    void operator()(HANDLE h) const { FindClose(h); }
};
struct TKernelCloser {
    void operator()(HANDLE h) const { CloseHandle(h); }
};
struct TKeyCloser {
    void operator()(HKEY h) const { RegCloseKey(h); }
};
struct TModuleCloser {
    void operator()(HMODULE h) const { FreeLibrary(h); }
};
struct TLocalCloser {
    void operator()(HLOCAL h) const { LocalFree(h); }
};
struct TGdiCloser {
    void operator()(HGDIOBJ h) const { DeleteObject(h); }
};
struct TDcCloser {
    void operator()(HDC h) const { DeleteDC(h); }
};
struct TWindowCloser {
    void operator()(HWND h) const { DestroyWindow(h); }
};
struct TIconCloser {
    void operator()(HICON h) const { DestroyIcon(h); }
};
struct TComCloser {
    void operator()(IUnknown* p) const { p->Release(); }
};

using TFileHandle = TUniqueHandle<HANDLE, TFileCloser>;      // CreateFileW
using TFindHandle = TUniqueHandle<HANDLE, TFindCloser>;      // FindFirstFileExW
using TKernelHandle = TUniqueHandle<HANDLE, TKernelCloser>;  // processes, threads
using TKeyHandle = TUniqueHandle<HKEY, TKeyCloser>;
using TModuleHandle = TUniqueHandle<HMODULE, TModuleCloser>;
using TLocalMemory = TUniqueHandle<HLOCAL, TLocalCloser>;  // FormatMessageW's buffer
using TFontHandle = TUniqueHandle<HFONT, TGdiCloser>;
using TBrushHandle = TUniqueHandle<HBRUSH, TGdiCloser>;
using TBitmapHandle = TUniqueHandle<HBITMAP, TGdiCloser>;
using TPenHandle = TUniqueHandle<HPEN, TGdiCloser>;
using TMemoryDc = TUniqueHandle<HDC, TDcCloser>;
using TWindowHandle = TUniqueHandle<HWND, TWindowCloser>;
using TIconHandle = TUniqueHandle<HICON, TIconCloser>;

// A COM interface pointer, released at the end of its scope.
template <class I>
using TComPtr = TUniqueHandle<I*, TComCloser>;

// A DC borrowed with GetDC, given back with ReleaseDC.
class TWindowDc {
public:
    explicit TWindowDc(HWND w) : w_(w), dc_(GetDC(w)) {}
    ~TWindowDc() {
        if (dc_) ReleaseDC(w_, dc_);
    }
    TWindowDc(const TWindowDc&) = delete;
    TWindowDc& operator=(const TWindowDc&) = delete;
    HDC get() const { return dc_; }

private:
    HWND w_;
    HDC dc_;
};

// Selects an object into a DC for the length of a scope.
class TSelected {
public:
    TSelected(HDC dc, HGDIOBJ obj) : dc_(dc), old_(obj ? SelectObject(dc, obj) : nullptr) {}
    ~TSelected() {
        if (old_) SelectObject(dc_, old_);
    }
    TSelected(const TSelected&) = delete;
    TSelected& operator=(const TSelected&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};
