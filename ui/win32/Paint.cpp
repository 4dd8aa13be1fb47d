// Painting of containers and their graphic controls. Every paint composes
// into a memory bitmap first and copies it to the screen in one go, so texts
// over pictures change without flicker; label windows compose the same
// picture for their own area, pixel for pixel.
#include <windows.h>

#include <algorithm>

#include "platform/Encoding.h"
#include "ui/win32/Dpi.h"
#include "ui/win32/Win32Impl.h"

// An empty area or any failed step returns early with bits_ still null, and CopyTo then does
// nothing. bits_ is set last, once the bitmap is selected and the origin moved.
TPaintBuffer::TPaintBuffer(HDC like, const RECT& area)
    : area_(area), width_(area.right - area.left), height_(area.bottom - area.top) {
    if (width_ <= 0 || height_ <= 0) return;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width_;
    bi.bmiHeader.biHeight = -height_;  // top-down, as our bitmaps are
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    dc_.reset(CreateCompatibleDC(like));
    if (!dc_) return;
    bitmap_.reset(CreateDIBSection(like, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap_ || !bits) return;
    oldBitmap_ = SelectObject(dc_.get(), bitmap_.get());
    // Drawing code keeps using the container's coordinates: for an area starting at (100, 40), the
    // container's pixel (100, 40) lands on the bitmap's (0, 0).
    SetViewportOrgEx(dc_.get(), -area.left, -area.top, nullptr);
    bits_ = static_cast<uint32_t*>(bits);
}

TPaintBuffer::~TPaintBuffer() {
    // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back
    // before the members release their handles.
    if (oldBitmap_) SelectObject(dc_.get(), oldBitmap_);
}

// dx and dy say where dst's own origin lies in the container. A container passes none; a label
// window at (30, 20) passes those, so the area starting there is copied to its (0, 0).
void TPaintBuffer::CopyTo(HDC dst, int dx, int dy) const {
    if (!bits_) return;
    GdiFlush();
    BitBlt(dst, area_.left - dx, area_.top - dy, width_, height_, dc_.get(), area_.left, area_.top, SRCCOPY);
}

namespace {

// Channels of a over b by a's alpha (not premultiplied); the result is opaque.
inline uint32_t Blend(uint32_t a, uint32_t b) {
    uint32_t alpha = a >> 24;
    if (alpha == 255) return a;
    if (alpha == 0) return b;
    uint32_t inv = 255 - alpha;
    // Adding 127 before dividing by 255 rounds to the nearest value: 255 at alpha 128 over 0 gives
    // (32640 + 127) / 255 = 128.
    uint32_t r = (((a >> 16) & 0xFF) * alpha + ((b >> 16) & 0xFF) * inv + 127) / 255;
    uint32_t g = (((a >> 8) & 0xFF) * alpha + ((b >> 8) & 0xFF) * inv + 127) / 255;
    uint32_t bl = ((a & 0xFF) * alpha + (b & 0xFF) * inv + 127) / 255;
    return 0xFF000000u | (r << 16) | (g << 8) | bl;
}

inline uint32_t Lerp(uint32_t p, uint32_t q, uint32_t f) {  // f in 0..256
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t a = (p >> shift) & 0xFF, b = (q >> shift) & 0xFF;
        // The weights add up to 256 and 128 rounds, so f = 0 returns p and f = 256 returns q
        // exactly. Between 0 and 100, f = 64 gives (6400 + 128) >> 8 = 25.
        out |= ((a * (256 - f) + b * f + 128) >> 8) << shift;
    }
    return out;
}

// Source coordinate in 16.16 fixed point of destination pixel u, for a
// picture shown dpi/96 times its size, sampled at pixel centres.
inline int64_t SourceFixed(int u, UINT dpi) {
    // At 192 DPI, pixel 0 falls at -0.25 and pixel 1 at 0.25 of the source. The result can
    // therefore lie outside the picture, and the caller has to clamp it.
    return ((2 * static_cast<int64_t>(u) + 1) * dpi::kBase * 65536) / (2 * static_cast<int64_t>(dpi)) - 32768;
}

struct TPixels {
    const uint32_t* bits;
    int width, height;
    bool alpha;
};

// Draws src with its top-left corner at (r.left, r.top), scaled from 96 DPI
// to dpi, cut at r and at the buffer.
void DrawPixels(const TPixels& src, const RECT& r, UINT dpi, TPaintBuffer& buf) {
    RECT shown{r.left, r.top, r.left + dpi::Scale(src.width, dpi), r.top + dpi::Scale(src.height, dpi)};
    RECT area;
    // Cutting against both rectangles here is what keeps the unchecked indexing below inside the
    // source and the buffer.
    if (!IntersectRect(&area, &shown, &r) || !IntersectRect(&area, &area, &buf.Area())) return;
    // GDI may still hold back earlier fills and texts; they have to reach the bitmap before the
    // loop reads and writes its memory directly.
    GdiFlush();
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            uint32_t p;
            if (dpi == dpi::kBase) {
                p = src.bits[static_cast<size_t>(y - r.top) * static_cast<size_t>(src.width) +
                             static_cast<size_t>(x - r.left)];
            } else {
                // Clamping repeats the border pixels instead of reading past them. In a picture 10
                // wide, x0 is at most 9, and x1 is then held at 9 too. The top 8 bits of the
                // fraction become the weight, 0 to 255, for blending the four neighbours, first
                // along x and then along y.
                int64_t fx = std::clamp<int64_t>(SourceFixed(x - r.left, dpi), 0, int64_t(src.width - 1) << 16);
                int64_t fy = std::clamp<int64_t>(SourceFixed(y - r.top, dpi), 0, int64_t(src.height - 1) << 16);
                int x0 = static_cast<int>(fx >> 16), y0 = static_cast<int>(fy >> 16);
                int x1 = std::min(x0 + 1, src.width - 1), y1 = std::min(y0 + 1, src.height - 1);
                uint32_t wx = static_cast<uint32_t>((fx & 0xFFFF) >> 8), wy = static_cast<uint32_t>((fy & 0xFFFF) >> 8);
                auto at = [&](int sx, int sy) {
                    return src.bits[static_cast<size_t>(sy) * static_cast<size_t>(src.width) + static_cast<size_t>(sx)];
                };
                p = Lerp(Lerp(at(x0, y0), at(x1, y0), wx), Lerp(at(x0, y1), at(x1, y1), wx), wy);
            }
            uint32_t& dst = buf.At(x, y);
            dst = src.alpha ? Blend(p, dst) : p;
        }
    }
}

void Line(HDC dc, COLORREF c, int x1, int y1, int x2, int y2) {
    TPenHandle pen(CreatePen(PS_SOLID, 1, c));
    // Declared after the pen, so it ends first and the pen is no longer in use when it is deleted.
    TSelected keep(dc, pen.get());
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
}

// Top and left edge in c1, right and bottom in c2, corners inclusive.
void BevelRect(HDC dc, const RECT& r, COLORREF c1, COLORREF c2) {
    // LineTo leaves out its end point, so each edge starts on the pixel the one before it left
    // open. The bottom-left corner thus gets c1 and the top-right corner c2, and no corner is
    // missed.
    Line(dc, c1, r.left, r.bottom, r.left, r.top);
    Line(dc, c1, r.left, r.top, r.right, r.top);
    Line(dc, c2, r.right, r.top, r.right, r.bottom);
    Line(dc, c2, r.right, r.bottom, r.left, r.bottom);
}

// Measuring and drawing share these flags; if they differed, an auto-sized label could cut or
// wrongly wrap its own text.
UINT LabelFormat(const TLabel& l) { return DT_NOPREFIX | DT_EXPANDTABS | (l.WordWrap() ? DT_WORDBREAK : 0); }

}  // namespace

// The width DrawEdge needs for one outer and one inner line. ContainerProc takes the same number
// off each side of the client area, so the two must agree. It is not scaled with the DPI.
int TWin32Backend::Impl::PanelEdge(const TPanel& p) const { return p.BevelKind() == TBevelKind::None ? 0 : 2; }

void TWin32Backend::Impl::PaintPanelEdge(TPanel& p, HWND w) {
    HDC dc = GetWindowDC(w);
    if (!dc) return;
    RECT r;
    GetWindowRect(w, &r);
    // A window DC starts at the window's own corner, while GetWindowRect answers in screen
    // coordinates.
    OffsetRect(&r, -r.left, -r.top);
    UINT flags = BF_RECT;
    if (p.BevelKind() == TBevelKind::Soft) flags |= BF_SOFT;
    if (p.BevelKind() == TBevelKind::Flat) flags |= BF_FLAT;
    FillRect(dc, &r, BrushFor(BackgroundOf(p)));
    DrawEdge(dc, &r, BDR_RAISEDINNER | BDR_SUNKENOUTER, flags);
    ReleaseDC(w, dc);
}

SIZE TWin32Backend::Impl::MeasureText(const std::string& utf8, HFONT font, int wrapWidth, UINT format) {
    if (!measureDc) measureDc.reset(CreateCompatibleDC(nullptr));
    HDC dc = measureDc.get();
    TSelected keep(dc, font);
    std::wstring text = enc::Widen(utf8);
    // An empty text keeps the height of a line.
    if (text.empty()) text = L" ";
    RECT r{0, 0, wrapWidth, 0};
    // With word wrap the width is fixed and the height grows with the lines; without it the
    // rectangle widens to fit the text, so a wrapWidth of 0 does no harm.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | format);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

SIZE TWin32Backend::Impl::MeasureLabel(TLabel& l) {
    int wrap = l.WordWrap() ? dpi::Scale(l.Width(), DpiOf(l)) : 0;
    return MeasureText(l.Caption(), FontOf(l), wrap, LabelFormat(l));
}

// The opaque picture wins when both are there; an image with neither leaves what lies behind it
// untouched.
void TWin32Backend::Impl::DrawImage(TImage& img, const RECT& r, UINT d, TPaintBuffer& buf) {
    if (img.HasPicture()) {
        const TBitmap& b = img.Picture();
        DrawPixels({b.Bits(), b.Width(), b.Height(), false}, r, d, buf);
    } else if (img.HasAlphaPicture()) {
        const TBitmap32& b = img.AlphaPicture();
        DrawPixels({b.Bits(), b.Width(), b.Height(), true}, r, d, buf);
    }
}

void TWin32Backend::Impl::DrawLabel(TLabel& l, const RECT& r, TPaintBuffer& buf) {
    HDC dc = buf.dc();
    // The clip region, text colour and background mode set here must not carry over to the
    // controls Compose draws next into the same buffer.
    int saved = SaveDC(dc);
    IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
    if (!l.Transparent()) FillRect(dc, &r, BrushFor(ColorRef(l.Color())));
    TSelected font(dc, FontOf(l));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(l.EnabledWithParents() ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    std::wstring text = enc::Widen(l.Caption());
    RECT box = r;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, LabelFormat(l));
    RestoreDC(dc, saved);
}

void TWin32Backend::Impl::DrawBevel(TBevel& b, const RECT& r, TPaintBuffer& buf) {
    HDC dc = buf.dc();
    COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_BTNHIGHLIGHT);
    COLORREF c1 = b.Style() == TBevelStyle::Lowered ? shadow : light;
    COLORREF c2 = b.Style() == TBevelStyle::Lowered ? light : shadow;
    const int l = r.left, t = r.top, w = r.right - r.left, h = r.bottom - r.top;
    switch (b.Shape()) {
    case TBevelShape::Box: BevelRect(dc, RECT{l, t, l + w - 1, t + h - 1}, c1, c2); break;
    case TBevelShape::Frame:
        // Two rectangles one pixel apart: the etched frame.
        BevelRect(dc, RECT{l + 1, t + 1, l + w - 1, t + h - 1}, c2, c2);
        BevelRect(dc, RECT{l, t, l + w - 2, t + h - 2}, c1, c1);
        break;
    case TBevelShape::TopLine:
        Line(dc, c1, l, t, l + w, t);
        Line(dc, c2, l, t + 1, l + w, t + 1);
        break;
    case TBevelShape::BottomLine:
        Line(dc, c1, l, t + h - 2, l + w, t + h - 2);
        Line(dc, c2, l, t + h - 1, l + w, t + h - 1);
        break;
    case TBevelShape::LeftLine:
        Line(dc, c1, l, t, l, t + h);
        Line(dc, c2, l + 1, t, l + 1, t + h);
        break;
    case TBevelShape::RightLine:
        Line(dc, c1, l + w - 2, t, l + w - 2, t + h);
        Line(dc, c2, l + w - 1, t, l + w - 1, t + h);
        break;
    case TBevelShape::Spacer: break;
    }
}

// Draws back to front: background, panel bevel, then graphic children in list order, so a later
// one covers an earlier one. Containers and label windows both come here, which is why their
// pixels match. Only children touching the buffer's area are drawn.
void TWin32Backend::Impl::Compose(TWinControl& c, TPaintBuffer& buf) {
    HDC dc = buf.dc();
    FillRect(dc, &buf.Area(), BrushFor(BackgroundOf(c)));
    if (auto* p = dynamic_cast<TPanel*>(&c); p && p->BevelOuter() != TBevelCut::None) {
        HWND w = Hwnd(c);
        RECT client{};
        if (w) GetClientRect(w, &client);
        COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_BTNHIGHLIGHT);
        bool raised = p->BevelOuter() == TBevelCut::Raised;
        BevelRect(dc, RECT{client.left, client.top, client.right - 1, client.bottom - 1}, raised ? light : shadow,
                  raised ? shadow : light);
    }
    UINT d = DpiOf(c);
    for (TControl* child : c.Controls()) {
        if (!IsGraphic(*child) || !child->Visible()) continue;
        TWinData& cd = Data(*child);
        // A placed child is drawn at its stored rectangle, the one that invalidation also works
        // with; only one not yet placed is worked out afresh.
        RECT r = cd.placed ? cd.rect : DeviceRect(*child);
        if (!Intersects(r, buf.Area())) continue;
        if (auto* img = dynamic_cast<TImage*>(child))
            DrawImage(*img, r, d, buf);
        else if (auto* l = dynamic_cast<TLabel*>(child))
            DrawLabel(*l, r, buf);
        else if (auto* b = dynamic_cast<TBevel*>(child))
            DrawBevel(*b, r, buf);
    }
}

// The buffer covers just the part to be repainted. When it cannot be made, the plain background is
// painted, so the area does not keep stale pixels.
void TWin32Backend::Impl::PaintContainer(TWinControl& c, HWND w) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    if (!IsRectEmpty(&ps.rcPaint)) {
        TPaintBuffer buf(dc, ps.rcPaint);
        if (buf.Ok()) {
            Compose(c, buf);
            buf.CopyTo(dc);
        } else {
            FillRect(dc, &ps.rcPaint, BrushFor(BackgroundOf(c)));
        }
    }
    EndPaint(w, &ps);
}

void TWin32Backend::Impl::PaintLabelWindow(TLabel& l, HWND w) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    TWinControl* parent = l.Parent();
    TWinData& d = Data(l);
    if (parent && d.placed && !IsRectEmpty(&ps.rcPaint)) {
        RECT area = ps.rcPaint;
        // Moves the area into the parent's coordinates, where Compose works: (0, 0, 50, 20) in a
        // label at (30, 20) becomes (30, 20, 80, 40). CopyTo takes the same offset off again.
        OffsetRect(&area, d.rect.left, d.rect.top);
        TPaintBuffer buf(dc, area);
        if (buf.Ok()) {
            Compose(*parent, buf);
            buf.CopyTo(dc, d.rect.left, d.rect.top);
        }
    }
    EndPaint(w, &ps);
}
