// Inside the Win32 backend: the windows it made, what it keeps per component,
// and the pieces shared by its window procedures, its painting and its
// dialogs. Only ui/win32/ includes this.
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/Handles_win.h"
#include "ui/ComCtrls.h"
#include "ui/ExtCtrls.h"
#include "ui/Forms.h"
#include "ui/StdCtrls.h"
#include "ui/win32/Win32Backend.h"

// What the backend keeps for one component.
struct TWinData : TBackendData {
    HWND hwnd = nullptr;  // own window: forms, windowed controls, labels
    HWND host = nullptr;  // the parent's window it was last placed in
    RECT rect{};          // last device rectangle in the host's client area
    bool placed = false;  // host and rect hold values
    // Forms.
    UINT dpi = 96;
    bool positioned = false;     // centred or placed once
    std::vector<HWND> disabled;  // windows this form's modal loop disabled
    HWND lastFocus = nullptr;
    // Timers.
    UINT_PTR timerId = 0;
};

// A 32-bit top-down DIB to compose into. origin: the container coordinates
// of its pixel (0, 0); GDI calls on dc take container coordinates.
class TPaintBuffer {
public:
    TPaintBuffer(HDC like, const RECT& area);
    ~TPaintBuffer();
    TPaintBuffer(const TPaintBuffer&) = delete;
    TPaintBuffer& operator=(const TPaintBuffer&) = delete;
    bool Ok() const { return bits_ != nullptr; }
    HDC dc() const { return dc_.get(); }
    const RECT& Area() const { return area_; }
    // Pixel at container coordinates (x, y), which must lie inside Area().
    uint32_t& At(int x, int y) {
        return bits_[static_cast<size_t>(y - area_.top) * static_cast<size_t>(width_) +
                     static_cast<size_t>(x - area_.left)];
    }
    // Copies the whole buffer to dst at the buffer's own area in dst's coordinates
    // shifted by (-dx, -dy).
    void CopyTo(HDC dst, int dx = 0, int dy = 0) const;

private:
    RECT area_;
    int width_ = 0, height_ = 0;
    uint32_t* bits_ = nullptr;
    TMemoryDc dc_;
    TBitmapHandle bitmap_;
    HGDIOBJ oldBitmap_ = nullptr;
};

class TWin32Backend::Impl {
public:
    explicit Impl(TWin32Backend& owner);
    ~Impl();

    TWin32Backend& owner;
    HINSTANCE instance = nullptr;
    HWND timerWindow = nullptr;
    bool comReady = false;
    std::unordered_map<HWND, TComponent*> byHwnd;
    std::map<UINT_PTR, TTimer*> timers;
    UINT_PTR nextTimerId = 1;
    std::map<std::tuple<std::string, int, bool, uint8_t, UINT>, TFontHandle> fonts;
    std::map<COLORREF, TBrushHandle> brushes;
    std::map<COLORREF, HBRUSH> controlBrushes;  // may be deleted by the controls
    TMemoryDc measureDc;                        // for text extents, made once

    // --- Component data and geometry (Win32Backend.cpp) ---
    static TWinData& Data(TComponent& c);
    static TWinData* DataIf(const TComponent& c);
    HWND Hwnd(const TComponent& c) const;
    TComponent* FromHwnd(HWND w) const;
    UINT DpiOf(const TControl& c) const;
    // Device rectangle of a control in its parent's client area.
    RECT DeviceRect(TControl& c);
    HFONT FontFor(const TFont& f, UINT dpi);
    HFONT FontOf(TControl& c) { return FontFor(c.Font(), DpiOf(c)); }
    static COLORREF ColorRef(TColor c);
    // For the backend's own painting; never handed to a control.
    HBRUSH BrushFor(COLORREF c);
    // For WM_CTLCOLOR* answers.
    HBRUSH ControlBrush(COLORREF c);
    // The colour a container's surface is painted in.
    COLORREF BackgroundOf(const TWinControl& c) const;
    // A form's window, made (hidden) with all its children when it has none.
    HWND EnsureFormWindow(TForm& f);
    HWND OwnerWindow(TForm* f);

    // --- Windows ---
    void FormChanged(TForm& f, Prop p);
    void ControlChanged(TControl& c, Prop p);
    void Remake(TControl& c);
    void CaptionChanged(TControl& c, HWND w);
    void ProgressChanged(TControl& c, HWND w, bool range);
    void CreateTree(TControl& c);
    void CreateOwnWindow(TControl& c, HWND parent);
    void DestroyTree(TComponent& c);
    void Unmap(HWND w);
    void Layout(TControl& c);
    void LayoutTree(TControl& c);
    void PlaceForm(TForm& f, bool center);
    void ApplyFont(TControl& c);
    void ApplyFontTree(TControl& c);
    void ApplyVisibility(TControl& c);
    void UpdatePages(TPageControl& pc);
    void Restack(TWinControl& parent);
    void InvalidateArea(TControl& c, const RECT& r);
    // Label windows over r on c's host, c's own (when a label) left out.
    void InvalidateOtherLabels(TControl& c, const RECT& r, bool skipSelf = true);
    void InvalidateGraphic(TControl& c);
    void UpdateTimer(TTimer& t);
    bool IsLabelWindow(const TControl& c) const;
    bool WantsWindow(const TControl& c) const;
    void FixFocus(TForm& f);
    // Where the focus goes when no control of the form holds it.
    HWND FirstFocus(TForm& f);
    std::vector<TWinControl*> TabList(TWinControl& root);
    bool PreTranslate(MSG& m);
    void Pump(bool wait, bool& quit);

    // --- Window procedures ---
    LRESULT FormProc(TForm& f, HWND w, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT ContainerProc(TWinControl& c, HWND w, UINT msg, WPARAM wp, LPARAM lp);
    // Messages every window with children gets: commands, notifications, colours.
    bool ParentMessage(HWND w, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
    void OnDpiChanged(TForm& f, UINT dpi, const RECT* suggested);

    // --- Painting (Paint.cpp) ---
    // Background and graphic controls of a container, for the buffer's area.
    void Compose(TWinControl& c, TPaintBuffer& buf);
    void PaintContainer(TWinControl& c, HWND w);
    void PaintLabelWindow(TLabel& l, HWND w);
    void PaintPanelEdge(TPanel& p, HWND w);
    int PanelEdge(const TPanel& p) const;
    SIZE MeasureText(const std::string& utf8, HFONT font, int wrapWidth, UINT format);
    SIZE MeasureLabel(TLabel& l);
    void DrawImage(TImage& img, const RECT& r, UINT dpi, TPaintBuffer& buf);
    void DrawLabel(TLabel& l, const RECT& r, TPaintBuffer& buf);
    void DrawBevel(TBevel& b, const RECT& r, TPaintBuffer& buf);
};

extern TWin32Backend::Impl* g_impl;

inline bool IsGraphic(const TControl& c) { return dynamic_cast<const TGraphicControl*>(&c) != nullptr; }

inline bool Intersects(const RECT& a, const RECT& b) {
    RECT r;
    return IntersectRect(&r, &a, &b) != 0;
}
