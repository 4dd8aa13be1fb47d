/*
 * Keeps native windows in step with the component tree and turns window messages back into
 * component calls. Property changes come in through Changed and go to timer, form or control
 * handling; window procedures find their component through g_impl and its byHwnd map and run
 * handlers through Application.Dispatch. A form's window is made when first needed, children after
 * it, and a control whose parent has no window is left until then. Each component's TWinData keeps
 * its handle, host and placed rectangle, so it and byHwnd have to change together.
 */
#include "ui/win32/Win32Backend.h"

#include <windows.h>

#include <algorithm>

#include <commctrl.h>

#include <functional>

#include <objbase.h>

#include "platform/Encoding.h"
#include "platform/Errors.h"
#include "ui/win32/CommonControls.h"
#include "ui/win32/ControlIds.h"
#include "ui/win32/Dpi.h"
#include "ui/win32/SafeStart.h"
#include "ui/win32/Win32Impl.h"

// The window procedures are plain functions and reach the backend through this. It is set once
// Impl is fully built and cleared before Impl is destroyed; while it is null they use the default
// handling.
TWin32Backend::Impl* g_impl = nullptr;

namespace {

constexpr const wchar_t* kTimerClass = L"VelkoTimers";
constexpr UINT_PTR kLabelSubclass = 1;

// No exception crosses into Windows: what a handler lets through is shown as
// the application's error box, and the message counts as handled.
template <class F>
LRESULT Guarded(F&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        Application.HandleException(e);
    } catch (...) {
        Application.HandleException(Exception("Unknown error"));
    }
    return 0;
}

// CreateWindowExW sends messages before it returns, so a window is tied to its component at
// WM_NCCREATE, by the pointer given as the call's last argument. Other messages give null.
TComponent* Creator(UINT msg, LPARAM lp) {
    if (msg != WM_NCCREATE) return nullptr;
    return static_cast<TComponent*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
}

// Once tied at WM_NCCREATE, the rest of the window's creation messages already reach FormProc.
// Messages before that, or after Unmap has removed the entry, find no form and get the default
// handling.
LRESULT CALLBACK FormWndProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (g_impl) {
        if (TComponent* c = Creator(msg, lp)) {
            g_impl->byHwnd[w] = c;
            TWin32Backend::Impl::Data(*c).hwnd = w;
        }
        if (auto* f = dynamic_cast<TForm*>(g_impl->FromHwnd(w)))
            return Guarded([&] { return g_impl->FormProc(*f, w, msg, wp, lp); });
    }
    return DefWindowProcW(w, msg, wp, lp);
}

// Serves the windows CreateOwnWindow makes with the container class, which pass their component
// along. Standard controls have their own procedures and enter byHwnd only after creation.
LRESULT CALLBACK ContainerWndProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (g_impl) {
        if (TComponent* c = Creator(msg, lp)) {
            g_impl->byHwnd[w] = c;
            TWin32Backend::Impl::Data(*c).hwnd = w;
        }
        if (auto* c = dynamic_cast<TWinControl*>(g_impl->FromHwnd(w)))
            return Guarded([&] { return g_impl->ContainerProc(*c, w, msg, wp, lp); });
    }
    return DefWindowProcW(w, msg, wp, lp);
}

LRESULT CALLBACK TimerWndProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_TIMER && g_impl) {
        // A WM_TIMER may still be queued when its timer is stopped or destroyed; its ID is then
        // gone from the map and the message is dropped. The lambda holds the pointer and not the
        // iterator, since the handler may erase the entry.
        auto it = g_impl->timers.find(static_cast<UINT_PTR>(wp));
        if (it != g_impl->timers.end()) {
            TTimer* t = it->second;
            if (t->Active()) Application.Dispatch([t] { t->Tick(); });
        }
        return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

// A label's STATIC window shows the parent's picture of its area (which holds
// the label's text), so it lies invisibly on covers and panels.
LRESULT CALLBACK LabelProc(HWND w, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
    switch (msg) {
    case WM_PAINT:
        if (g_impl) {
            if (auto* l = dynamic_cast<TLabel*>(g_impl->FromHwnd(w))) {
                try {
                    g_impl->PaintLabelWindow(*l, w);
                } catch (...) {
                    // A paint that failed must not come back at once, nor show a box per try.
                    ValidateRect(w, nullptr);
                }
                return 0;
            }
        }
        break;
    case WM_SETTEXT: {
        // The text is stored as any window's; the STATIC's own drawing of it
        // would show for a moment over the picture.
        LRESULT r = DefWindowProcW(w, msg, wp, lp);
        InvalidateRect(w, nullptr, FALSE);
        return r;
    }
    // Claims the background as erased: WM_PAINT covers the whole area anyway, and an erase before
    // it would flicker.
    case WM_ERASEBKGND: return 1;
    // Lets the mouse through to the window beneath, so a label does not block clicks on what it
    // lies over.
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_NCDESTROY: comctl::Unsubclass(w, LabelProc, kLabelSubclass); break;
    default: break;
    }
    return comctl::CallNextSubclass(w, msg, wp, lp);
}

constexpr UINT_PTR kLinkSubclass = 3;

// Wine's SysLink erases its background in the window colour; it lies on its
// parent's surface, in the parent's colour, as on Windows.
LRESULT CALLBACK LinkProc(HWND w, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
    if (msg == WM_ERASEBKGND && g_impl) {
        if (auto* l = dynamic_cast<TLinkLabel*>(g_impl->FromHwnd(w)); l && l->Parent()) {
            RECT r;
            GetClientRect(w, &r);
            FillRect(reinterpret_cast<HDC>(wp), &r, g_impl->BrushFor(g_impl->BackgroundOf(*l->Parent())));
            return 1;
        }
    }
    // WM_NCDESTROY is the last message a window gets, so the subclass is taken off here and not
    // earlier.
    if (msg == WM_NCDESTROY) comctl::Unsubclass(w, LinkProc, kLinkSubclass);
    return comctl::CallNextSubclass(w, msg, wp, lp);
}

// One structure is filled in step by step, so a field set for one class carries over to the next
// unless reset. No background brush is set, since forms and containers paint their whole area
// themselves. When a later backend registers the same names again, the calls fail and the classes
// already there serve.
void RegisterClasses(HINSTANCE inst) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));

    wc.lpfnWndProc = FormWndProc;
    wc.lpszClassName = win32ids::FormClass;
    // The program's own icon, when it has one; the system's otherwise.
    wc.hIcon = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    wc.hIconSm = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
    RegisterClassExW(&wc);

    wc.hIcon = wc.hIconSm = nullptr;
    wc.lpfnWndProc = ContainerWndProc;
    wc.lpszClassName = win32ids::ContainerClass;
    RegisterClassExW(&wc);

    wc.lpfnWndProc = TimerWndProc;
    wc.lpszClassName = kTimerClass;
    wc.hCursor = nullptr;
    RegisterClassExW(&wc);
}

DWORD FormStyle(const TForm& f) {
    DWORD s = f.BorderStyle() == TFormBorderStyle::Single ? WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX
                                                          : WS_OVERLAPPEDWINDOW;
    // Keeps the form's own painting off its child windows. Label windows are children too, so
    // repainting the form does not refresh them; see InvalidateOtherLabels.
    return s | WS_CLIPCHILDREN;
}

DWORD FormExStyle(const TForm& f) {
    DWORD ex = WS_EX_CONTROLPARENT;
    // Gives the main form a taskbar button of its own.
    if (&f == Application.MainForm() && Application.MainFormOnTaskBar) ex |= WS_EX_APPWINDOW;
    return ex;
}

}  // namespace

// ---------------------------------------------------------------------------
// Impl: set-up

TWin32Backend::Impl::Impl(TWin32Backend& o) : owner(o) {
    RestrictDllSearchToSystem32();
    dpi::BecomePerMonitorAware();
    instance = GetModuleHandleW(nullptr);
    comctl::Load();
    // Remembered because CoUninitialize may only answer a CoInitializeEx that succeeded.
    comReady = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    RegisterClasses(instance);
    // A message-only window: it is never shown and takes the WM_TIMER messages of all timers, so a
    // timer needs no form.
    timerWindow = CreateWindowExW(0, kTimerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
}

TWin32Backend::Impl::~Impl() {
    // What outlives this backend keeps no handle of it: a later backend starts afresh.
    for (auto& [id, t] : timers) {
        KillTimer(timerWindow, id);
        if (TWinData* d = DataIf(*t)) d->timerId = 0;
    }
    for (auto& [w, c] : byHwnd)
        if (TWinData* d = DataIf(*c)) {
            d->hwnd = nullptr;
            d->placed = false;
            d->host = nullptr;
        }
    std::vector<HWND> tops;
    for (auto& [w, c] : byHwnd)
        if (dynamic_cast<TForm*>(c)) tops.push_back(w);
    // Emptied before any window is destroyed: DestroyWindow sends messages at once, and with no
    // entries they cannot reach a component. The forms were collected first, since they are found
    // through this map.
    byHwnd.clear();
    for (HWND w : tops)
        if (IsWindow(w)) DestroyWindow(w);
    if (timerWindow) DestroyWindow(timerWindow);
    if (comReady) CoUninitialize();
}

// ---------------------------------------------------------------------------
// Impl: component data, geometry, fonts, colours

TWinData& TWin32Backend::Impl::Data(TComponent& c) {
    // The cast fails for no data as well as for data of another type; either way the component
    // gets a fresh TWinData. Use DataIf where nothing should be created.
    if (auto* d = dynamic_cast<TWinData*>(c.BackendData.get())) return *d;
    c.BackendData = std::make_unique<TWinData>();
    return static_cast<TWinData&>(*c.BackendData);
}

TWinData* TWin32Backend::Impl::DataIf(const TComponent& c) { return dynamic_cast<TWinData*>(c.BackendData.get()); }

HWND TWin32Backend::Impl::Hwnd(const TComponent& c) const {
    const TWinData* d = DataIf(c);
    return d ? d->hwnd : nullptr;
}

TComponent* TWin32Backend::Impl::FromHwnd(HWND w) const {
    auto it = byHwnd.find(w);
    return it == byHwnd.end() ? nullptr : it->second;
}

// The form's DPI counts only while it has a window; before that, sizes are worked out for the
// system's DPI.
UINT TWin32Backend::Impl::DpiOf(const TControl& c) const {
    if (TForm* f = GetParentForm(c))
        if (const TWinData* d = DataIf(*f); d && d->hwnd) return d->dpi;
    return dpi::ForSystem();
}

RECT TWin32Backend::Impl::DeviceRect(TControl& c) {
    UINT d = DpiOf(c);
    // Edges are scaled, not widths. At 144 DPI a control at 1 with width 1 runs from 2 to 3, and a
    // neighbour at 2 starts at 3, so they still touch.
    dpi::Span x = dpi::ScaleSpan(c.Left(), c.Width(), d);
    dpi::Span y = dpi::ScaleSpan(c.Top(), c.Height(), d);
    RECT r{x.start, y.start, x.start + x.size, y.start + y.size};
    // An auto-sized label ignores its scaled size and takes that of its text, so its rectangle
    // changes with caption and font.
    if (auto* l = dynamic_cast<TLabel*>(&c); l && l->AutoSize()) {
        SIZE s = MeasureLabel(*l);
        r.right = r.left + s.cx;
        r.bottom = r.top + s.cy;
    }
    if (auto* link = dynamic_cast<TLinkLabel*>(&c)) {
        // A link's text is never cut: fonts do not grow quite in step with
        // the DPI, so a link that just fits at 96 DPI may need a pixel more.
        SIZE s = MeasureText(link->Markup().PlainText, FontOf(c), 0, DT_SINGLELINE | DT_NOPREFIX);
        r.right = std::max<LONG>(r.right, r.left + s.cx + dpi::Scale(2, d));
    }
    return r;
}

// Fonts are cached by their properties and the DPI, so one TFont has a separate handle per DPI.
// The cache owns the handles: callers must not delete them.
HFONT TWin32Backend::Impl::FontFor(const TFont& f, UINT d) {
    auto key = std::make_tuple(f.Name, f.Height, f.Bold, f.Charset, d);
    auto it = fonts.find(key);
    if (it != fonts.end()) return it->second.get();
    LOGFONTW lf{};
    // A negative height asks for the character height, as the layout gives it.
    lf.lfHeight = -dpi::Scale(f.Height, d);
    lf.lfWeight = f.Bold ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = f.Charset;
    lf.lfQuality = DEFAULT_QUALITY;
    std::wstring name = enc::Widen(f.Name);
    // Cuts the name to the 31 characters and closing null that LOGFONTW has room for.
    lstrcpynW(lf.lfFaceName, name.c_str(), LF_FACESIZE);
    HFONT font = CreateFontIndirectW(&lf);
    fonts.emplace(key, TFontHandle(font));
    return font;
}

COLORREF TWin32Backend::Impl::ColorRef(TColor c) {
    // Anything in the top byte marks a system colour, whose index is the lowest byte: 0xFF00000F
    // asks for index 15, the button face. Otherwise the value is the colour itself.
    if (c & 0xFF000000u) return GetSysColor(static_cast<int>(c & 0xFF));
    return static_cast<COLORREF>(c & 0xFFFFFF);
}

// For this backend's own painting. The map owns the brush, so it must not be handed to a control
// that might delete it; ControlBrush is for that.
HBRUSH TWin32Backend::Impl::BrushFor(COLORREF c) {
    auto it = brushes.find(c);
    if (it != brushes.end()) return it->second.get();
    HBRUSH b = CreateSolidBrush(c);
    brushes.emplace(c, TBrushHandle(b));
    return b;
}

HBRUSH TWin32Backend::Impl::ControlBrush(COLORREF c) {
    // Some controls delete the brush their parent hands them (Wine's SysLink
    // does), and the handle may come back as another brush: look before giving
    // one out again, and never paint with these.
    auto it = controlBrushes.find(c);
    if (it != controlBrushes.end()) {
        LOGBRUSH lb{};
        if (GetObjectType(it->second) == OBJ_BRUSH && GetObjectW(it->second, sizeof lb, &lb) == sizeof lb &&
            lb.lbStyle == BS_SOLID && lb.lbColor == c)
            return it->second;
        controlBrushes.erase(it);  // no longer ours to delete
    }
    HBRUSH b = CreateSolidBrush(c);
    controlBrushes.emplace(c, b);
    return b;
}

// Climbs through panels that show their parent's background and stops at the first control that
// does not, or has no parent.
COLORREF TWin32Backend::Impl::BackgroundOf(const TWinControl& c) const {
    if (auto* p = dynamic_cast<const TPanel*>(&c); p && p->ParentBackground() && p->Parent())
        return BackgroundOf(*p->Parent());
    return ColorRef(c.Color());
}

bool TWin32Backend::Impl::IsLabelWindow(const TControl& c) const { return dynamic_cast<const TLabel*>(&c) != nullptr; }

// Labels get a window although their text is painted as part of the parent's picture; the other
// graphic controls have none.
bool TWin32Backend::Impl::WantsWindow(const TControl& c) const { return !IsGraphic(c) || IsLabelWindow(c); }

// ---------------------------------------------------------------------------
// Impl: making and destroying windows

HWND TWin32Backend::Impl::EnsureFormWindow(TForm& f) {
    TWinData& d = Data(f);
    if (d.hwnd) return d.hwnd;
    HWND ownerWindow = nullptr;
    if (TForm* mainForm = Application.MainForm(); mainForm && mainForm != &f) ownerWindow = EnsureFormWindow(*mainForm);
    // The monitor, and so the real DPI, is known only once the window exists. It is created at the
    // system's DPI, then PlaceForm sizes it again with the DPI read back.
    UINT start = dpi::ForSystem();
    RECT r{0, 0, dpi::Scale(f.ClientWidth(), start), dpi::Scale(f.ClientHeight(), start)};
    dpi::AdjustWindowRectFor(r, FormStyle(f), FormExStyle(f), start);
    std::wstring caption = enc::Widen(f.Caption());
    HWND w = CreateWindowExW(FormExStyle(f), win32ids::FormClass, caption.c_str(), FormStyle(f), CW_USEDEFAULT,
                             CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, ownerWindow, nullptr, instance, &f);
    // Windows reports a refused creation as a null handle; the exception carries the system's
    // reason.
    if (!w) throw Exception(SysErrorMessage(LastOSError()));
    d.hwnd = w;
    byHwnd[w] = &f;
    d.dpi = dpi::ForWindow(w);
    PlaceForm(f, f.Position() == TFormPosition::ScreenCenter);
    if (!f.Enabled()) EnableWindow(w, FALSE);
    // Children come after d.dpi is set, because their rectangles and fonts are worked out from it.
    for (TControl* child : f.Controls()) CreateTree(*child);
    Restack(f);
    return w;
}

// A hidden or missing window is no use as a dialog's owner, so null is returned and the dialog
// stands alone.
HWND TWin32Backend::Impl::OwnerWindow(TForm* f) {
    if (!f) return nullptr;
    HWND w = Hwnd(*f);
    return w && IsWindowVisible(w) ? w : nullptr;
}

// Sizes the window so that its client area, not its outer frame, has the form's scaled size.
// Without center the position stays as it is. Does nothing before the window exists.
void TWin32Backend::Impl::PlaceForm(TForm& f, bool center) {
    TWinData& d = Data(f);
    HWND w = d.hwnd;
    if (!w) return;
    RECT r{0, 0, dpi::Scale(f.ClientWidth(), d.dpi), dpi::Scale(f.ClientHeight(), d.dpi)};
    dpi::AdjustWindowRectFor(r, FormStyle(f), FormExStyle(f), d.dpi);
    int width = r.right - r.left, height = r.bottom - r.top;
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    int x = 0, y = 0;
    if (center) {
        MONITORINFO mi{sizeof mi, {}, {}, 0};
        GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTOPRIMARY), &mi);
        // On a work area from 0 to 1920, a window 800 wide goes to x = 560.
        x = mi.rcWork.left + ((mi.rcWork.right - mi.rcWork.left) - width) / 2;
        y = mi.rcWork.top + ((mi.rcWork.bottom - mi.rcWork.top) - height) / 2;
        // FormChanged centres a form on showing only while this is unset, so one the user has
        // moved is not pulled back when shown again.
        d.positioned = true;
    } else {
        flags |= SWP_NOMOVE;
    }
    SetWindowPos(w, nullptr, x, y, width, height, flags);
}

// Makes c's window or records its place, then does the same for its children, which need the
// parent's window to exist. Without a parent window it does nothing, since the parent's own
// creation comes through here later. A window that already exists is kept.
void TWin32Backend::Impl::CreateTree(TControl& c) {
    TWinControl* parent = c.Parent();
    HWND parentWindow = parent ? Hwnd(*parent) : nullptr;
    if (!parentWindow) return;
    TWinData& d = Data(c);
    if (WantsWindow(c)) {
        if (!d.hwnd) CreateOwnWindow(c, parentWindow);
    } else {
        // A control without a window exists only as this host and rectangle: Compose draws it
        // there and invalidation marks it there.
        d.host = parentWindow;
        d.rect = DeviceRect(c);
        d.placed = true;
        InvalidateArea(c, d.rect);
    }
    if (auto* wc = dynamic_cast<TWinControl*>(&c)) {
        for (TControl* child : wc->Controls()) CreateTree(*child);
        Restack(*wc);
    }
}

// Picks the system class or the container class by component type. The style leaves out
// WS_VISIBLE, so font, range and position are set while the window is hidden, and ApplyVisibility
// shows it at the end.
void TWin32Backend::Impl::CreateOwnWindow(TControl& c, HWND parent) {
    TWinData& d = Data(c);
    RECT r = DeviceRect(c);
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
    DWORD ex = 0;
    const wchar_t* cls = win32ids::ContainerClass;
    bool custom = false;
    std::wstring text = enc::Widen(c.Caption());
    if (dynamic_cast<TButton*>(&c)) {
        cls = L"BUTTON";
        style |= BS_PUSHBUTTON | WS_TABSTOP;
    } else if (auto* e = dynamic_cast<TEdit*>(&c)) {
        cls = L"EDIT";
        style |= ES_AUTOHSCROLL | WS_TABSTOP | (e->ReadOnly() ? ES_READONLY : 0);
        ex |= WS_EX_CLIENTEDGE;
    } else if (auto* m = dynamic_cast<TMemo*>(&c)) {
        cls = L"EDIT";
        style |= ES_MULTILINE | ES_AUTOVSCROLL | WS_TABSTOP | (m->ReadOnly() ? ES_READONLY : 0);
        if (!m->WordWrap()) style |= ES_AUTOHSCROLL;
        TScrollStyle sb = m->ScrollBars();
        if (sb == TScrollStyle::Vertical || sb == TScrollStyle::Both) style |= WS_VSCROLL;
        if (sb == TScrollStyle::Horizontal || sb == TScrollStyle::Both) style |= WS_HSCROLL;
        ex |= WS_EX_CLIENTEDGE;
    } else if (dynamic_cast<TProgressBar*>(&c)) {
        cls = PROGRESS_CLASSW;
        text.clear();
    } else if (dynamic_cast<TLinkLabel*>(&c)) {
        cls = WC_LINK;
        style |= WS_TABSTOP;
    } else if (IsLabelWindow(c)) {
        cls = L"STATIC";
        style |= SS_LEFT | SS_NOPREFIX;
    } else {
        custom = true;
        style |= WS_CLIPCHILDREN;
        ex |= WS_EX_CONTROLPARENT;
    }
    if (!c.Enabled()) style |= WS_DISABLED;
    // For a child window the menu argument carries its ID. Two names may hash to the same ID; this
    // code looks controls up by handle, so it does not depend on IDs being unique.
    auto id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(win32ids::ControlIdForName(c.Name())));
    // Only the container class gets the component as its last argument; the system's own classes
    // would not know what to do with it.
    HWND w = CreateWindowExW(ex, cls, text.c_str(), style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                             id, instance, custom ? &c : nullptr);
    if (!w) throw Exception(SysErrorMessage(LastOSError()));
    d.hwnd = w;
    d.host = parent;
    d.rect = r;
    d.placed = true;
    // Standard controls are entered only now, so what they send their parent during creation does
    // not yet find their component.
    byHwnd[w] = &c;
    if (IsLabelWindow(c)) comctl::Subclass(w, LabelProc, kLabelSubclass, 0);
    if (dynamic_cast<TLinkLabel*>(&c)) comctl::Subclass(w, LinkProc, kLinkSubclass, 0);
    if (auto* pb = dynamic_cast<TProgressBar*>(&c)) {
        // Range before position, because the bar limits the position to the range in force.
        SendMessageW(w, PBM_SETRANGE32, static_cast<WPARAM>(pb->Min()), static_cast<LPARAM>(pb->Max()));
        SendMessageW(w, PBM_SETPOS, static_cast<WPARAM>(pb->Position()), 0);
    }
    // A label's window needs no font: DrawLabel draws the text with FontOf.
    if (!IsLabelWindow(c)) SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(c)), FALSE);
    ApplyVisibility(c);
    if (IsLabelWindow(c)) InvalidateArea(c, r);
}

// Clears both directions of the link, so neither the component nor the map keeps a dead handle.
void TWin32Backend::Impl::Unmap(HWND w) {
    if (TComponent* c = FromHwnd(w))
        if (TWinData* d = DataIf(*c)) d->hwnd = nullptr;
    byHwnd.erase(w);
}

// Works from the stored host and rectangle and not from c.Parent(): when a control changes
// parents, Remake calls this with the new parent already set, while the area to repaint lies in
// the old one.
void TWin32Backend::Impl::DestroyTree(TComponent& c) {
    TWinData* d = DataIf(c);
    if (!d) return;
    if (HWND w = d->hwnd) {
        // Destroying a window takes its children along: forget them first.
        std::vector<HWND> inside;
        // Collected first, because Unmap erases from the map this loop walks. Once unmapped, the
        // messages DestroyWindow sends no longer reach these components.
        for (const auto& [h, comp] : byHwnd)
            if (h != w && IsChild(w, h)) inside.push_back(h);
        for (HWND h : inside) Unmap(h);
        Unmap(w);
        if (d->host && IsWindow(d->host) && d->placed) InvalidateRect(d->host, &d->rect, FALSE);
        DestroyWindow(w);
    } else if (d->placed && d->host && FromHwnd(d->host)) {
        InvalidateRect(d->host, &d->rect, FALSE);
        // Label windows hold their own copy of the host's picture, so those over the vanished
        // control have to be repainted as well.
        for (HWND child = GetWindow(d->host, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (auto* l = dynamic_cast<TLabel*>(FromHwnd(child)))
                if (TWinData* ld = DataIf(*l); ld && Intersects(ld->rect, d->rect))
                    InvalidateRect(child, nullptr, FALSE);
    }
    d->placed = false;
    d->host = nullptr;
}

// ---------------------------------------------------------------------------
// Impl: keeping windows in step with the controls

void TWin32Backend::Impl::Layout(TControl& c) {
    TWinData& d = Data(c);
    if (dynamic_cast<TForm*>(&c)) return;
    HWND host = c.Parent() ? Hwnd(*c.Parent()) : nullptr;
    if (!host) return;
    RECT r = DeviceRect(c);
    // Nothing moved, so nothing is repainted. A caller whose change affects the looks but not the
    // size has to invalidate for itself.
    if (d.placed && EqualRect(&r, &d.rect) && d.host == host) return;
    RECT old = d.rect;
    // The old rectangle is in its host's coordinates and means nothing in another host.
    bool hadOld = d.placed && d.host == host;
    d.rect = r;
    d.host = host;
    d.placed = true;
    // SWP_NOCOPYBITS stops Windows from carrying the old pixels along; a label's would show the
    // background of its former place.
    if (d.hwnd)
        SetWindowPos(d.hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
    if (IsLabelWindow(c) && d.hwnd) {
        // The label's window repaints the new area; the host only what it no longer covers.
        if (hadOld) {
            HRGN uncovered = CreateRectRgnIndirect(&old);
            HRGN covered = CreateRectRgnIndirect(&r);
            // A label moving from 0..100 to 20..120 leaves only the strip 0..20 for the host to
            // repaint.
            CombineRgn(uncovered, uncovered, covered, RGN_DIFF);
            InvalidateRgn(host, uncovered, FALSE);
            // InvalidateRgn does not take the region over, so both are deleted here.
            DeleteObject(covered);
            DeleteObject(uncovered);
            InvalidateOtherLabels(c, old);
        }
        InvalidateOtherLabels(c, r);
        InvalidateRect(d.hwnd, nullptr, FALSE);
    } else if (!d.hwnd) {
        if (hadOld) InvalidateArea(c, old);
        InvalidateArea(c, r);
    }
}

void TWin32Backend::Impl::LayoutTree(TControl& c) {
    Layout(c);
    if (auto* wc = dynamic_cast<TWinControl*>(&c))
        for (TControl* child : wc->Controls()) LayoutTree(*child);
}

void TWin32Backend::Impl::ApplyFont(TControl& c) {
    TWinData* d = DataIf(c);
    if (IsLabelWindow(c) || IsGraphic(c)) {
        // A new font can change an auto-sized label's rectangle. Layout returns early when it does
        // not, so the repaint is asked for separately.
        Layout(c);
        InvalidateGraphic(c);
        return;
    }
    if (d && d->hwnd && !dynamic_cast<TForm*>(&c))
        SendMessageW(d->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(c)), TRUE);
}

// Applies the font to c itself and then to children that take their parent's font; a child with
// its own font ends the walk on that branch.
void TWin32Backend::Impl::ApplyFontTree(TControl& c) {
    ApplyFont(c);
    if (auto* wc = dynamic_cast<TWinControl*>(&c))
        for (TControl* child : wc->Controls())
            if (child->ParentFont()) ApplyFontTree(*child);
}

void TWin32Backend::Impl::ApplyVisibility(TControl& c) {
    TWinData* d = DataIf(c);
    if (!d) return;
    if (!d->hwnd) {
        InvalidateGraphic(c);
        return;
    }
    bool show = c.Visible();
    // A tab sheet shows only while it is the active page, whatever its own Visible says.
    if (auto* pc = dynamic_cast<TPageControl*>(c.Parent()); pc && dynamic_cast<TTabSheet*>(&c))
        show = show && pc->ActivePage() == &c;
    // Reads the window's own style. IsWindowVisible would also say no when just the parent is
    // hidden, and the comparison would then be wrong.
    bool shown = (GetWindowLongW(d->hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
    if (show != shown) ShowWindow(d->hwnd, show ? SW_SHOWNA : SW_HIDE);
}

void TWin32Backend::Impl::UpdatePages(TPageControl& pc) {
    // Show the new page before hiding the old one, so nothing blank shows between.
    TTabSheet* active = pc.ActivePage();
    if (active) ApplyVisibility(*active);
    for (int i = 0; i < pc.PageCount(); ++i)
        if (pc.Pages(i) != active) ApplyVisibility(*pc.Pages(i));
}

// Builds the whole order top first and then puts each window beneath the one before. Children A,
// label L, B end up as B, A, L from the top.
void TWin32Backend::Impl::Restack(TWinControl& parent) {
    // Later controls lie above earlier ones; label windows lie under every
    // windowed control, as graphic controls do.
    std::vector<HWND> order;  // top first
    const auto& kids = parent.Controls();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (HWND h = Hwnd(**it); h && !IsLabelWindow(**it)) order.push_back(h);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (HWND h = Hwnd(**it); h && IsLabelWindow(**it)) order.push_back(h);
    HWND after = HWND_TOP;
    for (HWND h : order) {
        SetWindowPos(h, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = h;
    }
}

// Marks r on c's host and on every label window over it, c's own included. Both are needed: the
// host's painting is clipped around its child windows.
void TWin32Backend::Impl::InvalidateArea(TControl& c, const RECT& r) {
    HWND host = c.Parent() ? Hwnd(*c.Parent()) : nullptr;
    if (!host) return;
    InvalidateRect(host, &r, FALSE);
    InvalidateOtherLabels(c, r, false);
}

void TWin32Backend::Impl::InvalidateOtherLabels(TControl& c, const RECT& r, bool skipSelf) {
    HWND host = c.Parent() ? Hwnd(*c.Parent()) : nullptr;
    if (!host) return;
    // Label windows show the host's picture: the part over r changes with it.
    for (HWND child = GetWindow(host, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        auto* l = dynamic_cast<TLabel*>(FromHwnd(child));
        if (!l || (skipSelf && l == &c)) continue;
        TWinData* ld = DataIf(*l);
        RECT part;
        if (ld && IntersectRect(&part, &ld->rect, &r)) {
            // From the host's coordinates into the label's: a change at 40..60 over a label
            // starting at 30 is 10..30 in its window.
            OffsetRect(&part, -ld->rect.left, -ld->rect.top);
            InvalidateRect(child, &part, FALSE);
        }
    }
}

void TWin32Backend::Impl::InvalidateGraphic(TControl& c) {
    TWinData* d = DataIf(c);
    if (d && d->placed) InvalidateArea(c, d->rect);
}

void TWin32Backend::Impl::UpdateTimer(TTimer& t) {
    TWinData& d = Data(t);
    if (t.Enabled() && t.Interval() > 0) {
        // An ID of 0 means not running. A running timer keeps its ID through changes of interval;
        // one that was stopped gets a new ID, so late messages for the old one match nothing.
        if (!d.timerId) {
            d.timerId = nextTimerId++;
            timers[d.timerId] = &t;
        }
        // Setting it again restarts the interval, as a change should.
        SetTimer(timerWindow, d.timerId, t.Interval(), nullptr);
    } else if (d.timerId) {
        KillTimer(timerWindow, d.timerId);
        timers.erase(d.timerId);
        d.timerId = 0;
    }
}

// ---------------------------------------------------------------------------
// Impl: property changes

void TWin32Backend::Impl::FormChanged(TForm& f, Prop p) {
    TWinData& d = Data(f);
    switch (p) {
    case Prop::Visible:
        if (f.Visible()) {
            // The window is made and placed before it is shown, painted at once by UpdateWindow,
            // and brought to the front before FixFocus, which acts only on the active window.
            HWND w = EnsureFormWindow(f);
            if (!d.positioned && f.Position() == TFormPosition::ScreenCenter) PlaceForm(f, true);
            ShowWindow(w, SW_SHOW);
            UpdateWindow(w);
            SetForegroundWindow(w);
            FixFocus(f);
        } else if (d.hwnd) {
            ShowWindow(d.hwnd, SW_HIDE);
        }
        break;
    case Prop::Caption:
        if (d.hwnd) SetWindowTextW(d.hwnd, enc::Widen(f.Caption()).c_str());
        break;
    case Prop::FormStyle:
        if (d.hwnd) {
            // FormStyle does not include WS_VISIBLE, so the current bit is carried over; without
            // it the style would call a window on the screen hidden.
            SetWindowLongW(d.hwnd, GWL_STYLE,
                           static_cast<LONG>(FormStyle(f) | (GetWindowLongW(d.hwnd, GWL_STYLE) & WS_VISIBLE)));
            // SWP_FRAMECHANGED makes Windows work out the frame again, since a changed style alone
            // does not. PlaceForm follows because another frame needs another outer size for the
            // same client area.
            SetWindowPos(d.hwnd, nullptr, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
            PlaceForm(f, !IsWindowVisible(d.hwnd) && f.Position() == TFormPosition::ScreenCenter);
        }
        break;
    case Prop::ClientSize:
        // Centred again only while hidden; a form on the screen is resized where it stands.
        PlaceForm(f, d.hwnd && !IsWindowVisible(d.hwnd) && f.Position() == TFormPosition::ScreenCenter);
        break;
    case Prop::Color:
        if (d.hwnd) RedrawWindow(d.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
        break;
    case Prop::Font:
        for (TControl* child : f.Controls())
            if (child->ParentFont()) ApplyFontTree(*child);
        break;
    case Prop::Enabled:
        if (d.hwnd) EnableWindow(d.hwnd, f.Enabled());
        break;
    case Prop::ActiveControl:
        // Only the active form may set the focus, or a change in the background would take the
        // keyboard from the window in use.
        if (d.hwnd && GetActiveWindow() == d.hwnd) SetFocus(FirstFocus(f));
        break;
    default: break;
    }
}

// A control's windows made again, in their place among their siblings.
void TWin32Backend::Impl::Remake(TControl& c) {
    DestroyTree(c);
    CreateTree(c);
    if (c.Parent()) Restack(*c.Parent());
}

void TWin32Backend::Impl::CaptionChanged(TControl& c, HWND w) {
    if (w) {
        SetWindowTextW(w, enc::Widen(c.Caption()).c_str());
        if (dynamic_cast<TLinkLabel*>(&c)) InvalidateRect(w, nullptr, TRUE);
    }
    if (IsLabelWindow(c) && w) {
        // The new text may need another size when the label sizes itself; its window is already
        // marked for repainting by LabelProc's WM_SETTEXT.
        Layout(c);
    } else if (IsGraphic(c)) {
        // Marks the old place before Layout may replace the stored rectangle.
        InvalidateGraphic(c);
        Layout(c);
    }
}

void TWin32Backend::Impl::ProgressChanged(TControl& c, HWND w, bool range) {
    auto* pb = dynamic_cast<TProgressBar*>(&c);
    if (!pb || !w) return;
    if (range) SendMessageW(w, PBM_SETRANGE32, static_cast<WPARAM>(pb->Min()), static_cast<LPARAM>(pb->Max()));
    SendMessageW(w, PBM_SETPOS, static_cast<WPARAM>(pb->Position()), 0);
}

// Brings the native side in line with one changed property. Controls without a window are mostly
// just repainted on their host. Changes that can take the focus away from a control, such as
// hiding or disabling it, end in FixFocus.
void TWin32Backend::Impl::ControlChanged(TControl& c, Prop p) {
    HWND w = Hwnd(c);
    TForm* form = GetParentForm(c);
    switch (p) {
    case Prop::Parent: Remake(c); break;
    case Prop::Bounds:
    case Prop::AutoSize: Layout(c); break;
    case Prop::Visible:
        ApplyVisibility(c);
        if (form) FixFocus(*form);
        break;
    case Prop::Enabled:
        // A label shows being disabled by grey text, which DrawLabel picks, so it needs only the
        // repaint below.
        if (w && !IsLabelWindow(c)) EnableWindow(w, c.Enabled());
        InvalidateGraphic(c);
        if (form) FixFocus(*form);
        break;
    case Prop::Font: ApplyFontTree(c); break;
    case Prop::Caption: CaptionChanged(c, w); break;
    case Prop::ReadOnly:
        if (w)
            SendMessageW(w, EM_SETREADONLY,
                         dynamic_cast<TEdit*>(&c)   ? static_cast<TEdit&>(c).ReadOnly()
                         : dynamic_cast<TMemo*>(&c) ? static_cast<TMemo&>(c).ReadOnly()
                                                    : FALSE,
                         0);
        break;
    case Prop::WordWrap:
    case Prop::ScrollBars:
        if (dynamic_cast<TMemo*>(&c) && w) {
            Remake(c);  // styles an edit box takes only when it is made
        } else {
            InvalidateGraphic(c);
            Layout(c);
        }
        break;
    case Prop::Range:
    case Prop::Position: ProgressChanged(c, w, p == Prop::Range); break;
    case Prop::Bevel:
        // The frame change sends WM_NCCALCSIZE, where ContainerProc sets the client area for the
        // new edge. The fall-through then repaints both the edge and the inside.
        if (w)
            SetWindowPos(w, nullptr, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        [[fallthrough]];
    case Prop::Color:
    case Prop::ParentBackground:
        if (w && !IsLabelWindow(c)) RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
        InvalidateGraphic(c);
        break;
    case Prop::Transparent:
    case Prop::Picture:
    case Prop::Shape: InvalidateGraphic(c); break;
    case Prop::ActivePage:
        if (auto* pc = dynamic_cast<TPageControl*>(&c)) UpdatePages(*pc);
        if (form) FixFocus(*form);
        break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// Impl: keyboard focus and the message pump

std::vector<TWinControl*> TWin32Backend::Impl::TabList(TWinControl& root) {
    std::vector<TWinControl*> out;
    std::function<void(TWinControl&)> walk = [&](TWinControl& parent) {
        std::vector<TWinControl*> kids;
        for (TControl* c : parent.Controls())
            if (auto* wc = dynamic_cast<TWinControl*>(c)) kids.push_back(wc);
        // Stable, so that controls with the same TabOrder keep the order of their parent's list.
        std::stable_sort(kids.begin(), kids.end(),
                         [](const TWinControl* a, const TWinControl* b) { return a->TabOrder() < b->TabOrder(); });
        for (TWinControl* k : kids) {
            HWND h = Hwnd(*k);
            if (!h || !k->Showing() || !k->EnabledWithParents()) continue;
            if (GetWindowLongW(h, GWL_STYLE) & WS_TABSTOP)
                out.push_back(k);
            else
                walk(*k);
        }
    };
    walk(root);
    return out;
}

// ActiveControl is used only if it is in the tab list, so a hidden, disabled or unset one falls
// back to the first tab stop. With no tab stop at all the form's own window takes the focus.
HWND TWin32Backend::Impl::FirstFocus(TForm& f) {
    std::vector<TWinControl*> list = TabList(f);
    if (list.empty()) return Hwnd(f);
    if (std::find(list.begin(), list.end(), f.ActiveControl()) != list.end()) return Hwnd(*f.ActiveControl());
    return Hwnd(*list.front());
}

void TWin32Backend::Impl::FixFocus(TForm& f) {
    HWND w = Hwnd(f);
    if (!w || GetActiveWindow() != w) return;
    HWND focus = GetFocus();
    // A focus that still works is left alone, so an unrelated change does not move the user's
    // cursor. Otherwise, for instance when the focused control was just hidden, the focus moves
    // on.
    if (focus && focus != w && IsChild(w, focus) && IsWindowVisible(focus) && IsWindowEnabled(focus)) return;
    SetFocus(FirstFocus(f));
}

// Handles Tab and Enter before a message is dispatched; true means it is used up and must not be
// dispatched. Keys for windows outside our forms pass through, as does Ctrl+Tab.
bool TWin32Backend::Impl::PreTranslate(MSG& m) {
    if (m.message != WM_KEYDOWN) return false;
    HWND root = GetAncestor(m.hwnd, GA_ROOT);
    auto* f = dynamic_cast<TForm*>(FromHwnd(root));
    if (!f) return false;
    if (m.wParam == VK_TAB && !(GetKeyState(VK_CONTROL) & 0x8000)) {
        std::vector<TWinControl*> list = TabList(*f);
        if (list.empty()) return true;
        HWND focus = GetFocus();
        int n = static_cast<int>(list.size()), at = -1;
        for (int i = 0; i < n; ++i) {
            HWND h = Hwnd(*list[static_cast<size_t>(i)]);
            // The focus may be in a window inside the control, which counts as the control.
            if (h == focus || IsChild(h, focus)) at = i;
        }
        bool back = GetKeyState(VK_SHIFT) & 0x8000;
        // Adding n - 1 steps back without going negative. With three stops, forward from 2 gives 3
        // % 3 = 0 and back from 0 gives 2 % 3 = 2. When no stop has the focus, Tab starts at the
        // first and Shift+Tab at the last.
        int next = at < 0 ? (back ? n - 1 : 0) : (at + (back ? n - 1 : 1)) % n;
        SetFocus(Hwnd(*list[static_cast<size_t>(next)]));
        return true;
    }
    if (m.wParam == VK_RETURN) {
        // Enter presses the button that has the focus; no button is a default one.
        if (auto* b = dynamic_cast<TButton*>(FromHwnd(m.hwnd))) {
            if (b->AcceptsInput()) Application.Dispatch([b] { b->Click(); });
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Impl: window procedures

bool TWin32Backend::Impl::ParentMessage(HWND w, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    switch (msg) {
    case WM_COMMAND:
        // BN_CLICKED is 0, as is the high word of a menu command; only a control's message has its
        // window in lp, which tells them apart.
        if (lp && HIWORD(wp) == BN_CLICKED) {
            // A click the user could not have made (Wine lets BM_CLICK through
            // to disabled buttons and under modal windows) does nothing.
            if (auto* b = dynamic_cast<TButton*>(FromHwnd(reinterpret_cast<HWND>(lp))); b && b->AcceptsInput())
                Application.Dispatch([b] { b->Click(); });
            result = 0;
            return true;
        }
        return false;
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lp);
        if (hdr->code == NM_CLICK || hdr->code == NM_RETURN) {
            if (auto* l = dynamic_cast<TLinkLabel*>(FromHwnd(hdr->hwndFrom)); l && l->AcceptsInput()) {
                int index = reinterpret_cast<NMLINK*>(lp)->item.iLink;
                if (index >= 0) Application.Dispatch([l, index] { l->ClickLink(static_cast<size_t>(index)); });
                result = 0;
                return true;
            }
        }
        return false;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
        auto dc = reinterpret_cast<HDC>(wp);
        TComponent* child = FromHwnd(reinterpret_cast<HWND>(lp));
        COLORREF color;
        // Read-only and disabled edit boxes send WM_CTLCOLORSTATIC, not WM_CTLCOLOREDIT, so the
        // component's type decides here and not the message. Edits use their own colour, other
        // controls that of the surface they lie on.
        if (auto* e = dynamic_cast<TWinControl*>(child); e && (dynamic_cast<TEdit*>(e) || dynamic_cast<TMemo*>(e))) {
            color = ColorRef(e->Color());
        } else {
            auto* self = dynamic_cast<TWinControl*>(FromHwnd(w));
            color = self ? BackgroundOf(*self) : GetSysColor(COLOR_BTNFACE);
        }
        SetBkColor(dc, color);
        // This brush leaves our hands, so it comes from ControlBrush and not from the cache used
        // for painting.
        result = reinterpret_cast<LRESULT>(ControlBrush(color));
        return true;
    }
    default: return false;
    }
}

LRESULT TWin32Backend::Impl::FormProc(TForm& f, HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT result = 0;
    if (ParentMessage(w, msg, wp, lp, result)) return result;
    switch (msg) {
    case WM_CLOSE:
        // The close box asks the form; the form decides (the main form ends
        // the application, a run in progress first runs to its end).
        Application.Dispatch([&f] { f.Close(); });
        return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: try { PaintContainer(f, w);
        } catch (...) {
            // An area left invalid would bring WM_PAINT straight back, and the failure would
            // repeat without end.
            ValidateRect(w, nullptr);
        }
        return 0;
    case WM_DPICHANGED: OnDpiChanged(f, LOWORD(wp), reinterpret_cast<const RECT*>(lp)); return 0;
    case WM_ACTIVATE: {
        TWinData& d = Data(f);
        if (LOWORD(wp) == WA_INACTIVE) {
            // Remembers which control had the focus, so that returning to the form puts the user
            // back there.
            HWND focus = GetFocus();
            if (focus && IsChild(w, focus)) d.lastFocus = focus;
        } else if (d.lastFocus && IsWindow(d.lastFocus) && IsChild(w, d.lastFocus) && IsWindowVisible(d.lastFocus) &&
                   IsWindowEnabled(d.lastFocus)) {
            SetFocus(d.lastFocus);
        } else {
            SetFocus(FirstFocus(f));
        }
        // Not passed to DefWindowProcW, which would put the focus on the form's own window.
        return 0;
    }
    default: return DefWindowProcW(w, msg, wp, lp);
    }
}

LRESULT TWin32Backend::Impl::ContainerProc(TWinControl& c, HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT result = 0;
    if (ParentMessage(w, msg, wp, lp, result)) return result;
    auto* panel = dynamic_cast<TPanel*>(&c);
    switch (msg) {
    case WM_NCCALCSIZE:
        if (panel && PanelEdge(*panel) > 0) {
            // With wp set, lp points to a structure whose first rectangle is the one to change;
            // otherwise it is the rectangle itself. It comes in as the window and goes out as the
            // client area: 200 by 100 with an edge of 2 leaves 196 by 96.
            RECT* r = wp ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lp)->rgrc[0] : reinterpret_cast<RECT*>(lp);
            int e = PanelEdge(*panel);
            InflateRect(r, -e, -e);
            return 0;
        }
        break;
    case WM_NCPAINT:
        if (panel && PanelEdge(*panel) > 0) {
            PaintPanelEdge(*panel, w);
            return 0;
        }
        break;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: try { PaintContainer(c, w);
        } catch (...) {
            ValidateRect(w, nullptr);
        }
        return 0;
    default: break;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

void TWin32Backend::Impl::OnDpiChanged(TForm& f, UINT newDpi, const RECT* suggested) {
    TWinData& d = Data(f);
    // Stored first, because the children's fonts and rectangles below are worked out from it
    // through DpiOf.
    d.dpi = newDpi ? newDpi : dpi::ForWindow(d.hwnd);
    // Windows suggests a rectangle fitting the new DPI; taking it as it is keeps the window from
    // jumping between monitors while dragged.
    if (suggested)
        SetWindowPos(d.hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    for (TControl* child : f.Controls()) {
        ApplyFontTree(*child);
        LayoutTree(*child);
    }
    RedrawWindow(d.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
}

// ---------------------------------------------------------------------------
// TWin32Backend

TWin32Backend::TWin32Backend() : impl_(std::make_unique<Impl>(*this)) {
    g_impl = impl_.get();
    previous_ = SetBackend(this);
    // Timers enabled before this backend existed could not be started then, so they are brought up
    // to date now.
    for (TTimer* t : TTimer::All()) impl_->UpdateTimer(*t);
}

TWin32Backend::~TWin32Backend() {
    // The forms end while their windows can still be destroyed in order.
    Application.Reset();
    SetBackend(previous_);
    // Windows still left end without reaching the components.
    g_impl = nullptr;
    impl_.reset();
}

void* TWin32Backend::WindowOf(const TComponent& c) const { return impl_->Hwnd(c); }

// Routes by type. Timers react only to Enabled and Interval, and components that are neither timer
// nor control have nothing native to update.
void TWin32Backend::Changed(TComponent& c, Prop p) {
    if (auto* t = dynamic_cast<TTimer*>(&c)) {
        if (p == Prop::Enabled || p == Prop::Interval) impl_->UpdateTimer(*t);
        return;
    }
    auto* ctl = dynamic_cast<TControl*>(&c);
    if (!ctl) return;
    if (auto* f = dynamic_cast<TForm*>(ctl))
        impl_->FormChanged(*f, p);
    else
        impl_->ControlChanged(*ctl, p);
}

void TWin32Backend::Destroyed(TComponent& c) {
    TWinData* d = Impl::DataIf(c);
    if (!d) return;
    // The map holds plain pointers, so the entry has to go before the timer does, or a late
    // WM_TIMER would call into freed memory.
    if (d->timerId) {
        KillTimer(impl_->timerWindow, d->timerId);
        impl_->timers.erase(d->timerId);
        d->timerId = 0;
    }
    impl_->DestroyTree(c);
}

// Paints before returning, not at the next idle moment. A control without a window of its own, or
// a label, is marked on its host first, and then the host and its child windows are updated
// together.
void TWin32Backend::Repaint(TControl& c) {
    if (HWND w = impl_->Hwnd(c); w && !impl_->IsLabelWindow(c)) {
        RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        return;
    }
    TWinData* d = Impl::DataIf(c);
    if (!d || !d->placed || !d->host) return;
    impl_->InvalidateArea(c, d->rect);
    RedrawWindow(d->host, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void TWin32Backend::BeginModal(TForm& f) {
    HWND w = impl_->EnsureFormWindow(f);
    TWinData& d = Impl::Data(f);
    d.disabled.clear();
    for (const auto& [h, comp] : impl_->byHwnd) {
        if (h == w || !dynamic_cast<TForm*>(comp)) continue;
        // Only forms this call disables are noted, so EndModal brings back just those. With a
        // second modal form over a first, the second notes the first alone, and the main form
        // stays disabled until the first one ends.
        if (IsWindowVisible(h) && IsWindowEnabled(h)) {
            EnableWindow(h, FALSE);
            d.disabled.push_back(h);
        }
    }
    SetActiveWindow(w);
}

void TWin32Backend::EndModal(TForm& f) {
    // Enabled again before the modal form hides, so activation returns to them.
    TWinData& d = Impl::Data(f);
    for (HWND h : d.disabled)
        if (IsWindow(h)) EnableWindow(h, TRUE);
    d.disabled.clear();
}

// Empties the queue without waiting, for long work that has to keep the windows alive. Handlers
// run from in here, so the caller's state may have changed on return.
void TWin32Backend::ProcessMessages() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            // Left for the outer loop, which ends on it.
            Application.Terminate();
            // PeekMessageW has already removed the WM_QUIT, so it is posted again with its exit
            // code.
            PostQuitMessage(static_cast<int>(m.wParam));
            return;
        }
        if (!impl_->PreTranslate(m)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
}

// Waits for one message and handles it; false tells the caller's loop to stop.
bool TWin32Backend::HandleMessage() {
    MSG m;
    BOOL r = GetMessageW(&m, nullptr, 0, 0);
    // GetMessageW returns 0 for WM_QUIT and -1 for an error. Tested as plain true or false, -1
    // would pass for a message and m would hold nothing valid.
    if (r == 0 || r == -1) {
        Application.Terminate();
        return false;
    }
    if (!impl_->PreTranslate(m)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return true;
}
