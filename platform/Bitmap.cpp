/*
 * Fills pixel buffers from decoded pictures and composes them by clipped copy or alpha blend.
 * Loading runs a decoder over the stream through one shared template, and the members change only
 * once that has returned, so a decoding error leaves size, pixels and clip rectangle alone. The
 * Draw overloads only work out offsets and extents; DrawBlock then clips them and picks memmove or
 * BlendRow for the rows. Whatever sets a TBitmap32's size also resets ClipRect, which DrawBlock
 * reads.
 */
#include "platform/Bitmap.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/ImageCodec.h"

namespace {

void CheckSize(int32_t width, int32_t height) {
    // The sign is tested first, so the casts see no negative number. The byte count cannot wrap:
    // two sides of 2^31 - 1, times 4, still come out just below 2^64.
    if (width < 0 || height < 0 || static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 > kMaxPictureBytes)
        throw EArgumentError("Invalid bitmap size " + std::to_string(width) + " x " + std::to_string(height));
}

// Reads the picture's bytes from the stream's position, decodes them, and
// leaves the position just behind the picture (where it was, on an error). A
// memory stream is decoded in place; other streams are read to their end first.
template <class Decode>
TDecodedPicture DecodeFromStream(TStream& s, Decode decode) {
    const int64_t start = s.Position();
    TDecodedPicture pic;
    if (auto* ms = dynamic_cast<TMemoryStream*>(&s)) {
        const auto& bytes = ms->Bytes();
        // A position past the end is cut to the buffer's size, so the decoder gets zero bytes and
        // not a pointer outside the buffer.
        const size_t from = std::min(static_cast<size_t>(start), bytes.size());
        pic = decode(bytes.data() + from, bytes.size() - from);
    } else {
        const int64_t rest = std::max<int64_t>(s.Size() - start, 0);
        // Keeps the cast to size_t below from cutting the length short where size_t has 32 bits.
        if (static_cast<uint64_t>(rest) > std::numeric_limits<size_t>::max() / 2) throw EReadError(msg::StreamRead);
        std::vector<uint8_t> buf(static_cast<size_t>(rest));
        size_t got = 0;
        // Read may give fewer bytes than asked for; 0 ends the loop early, and the decoder then
        // gets just the bytes that came.
        while (got < buf.size()) {
            size_t n = s.Read(buf.data() + got, buf.size() - got);
            if (n == 0) break;
            got += n;
        }
        try {
            pic = decode(buf.data(), got);
        } catch (...) {
            // Reading has moved the position, so a failed decode has to put it back; the memory
            // branch has not moved it at that point.
            s.SetPosition(start);
            throw;
        }
    }
    // BytesUsed counts from start, so data behind the picture can be read next, even where the
    // branch above has read ahead to the end.
    s.SetPosition(start + static_cast<int64_t>(pic.BytesUsed));
    return pic;
}

TDecodedPicture DecodeAny32(const uint8_t* data, size_t size) {
    if (LooksLikeBmp(data, size)) return DecodeBmp(data, size);
    // Takes whatever is not a BMP, so unknown input ends in the PNG decoder's error.
    return DecodePng(data, size);
}

// Rounded x / 255 for 0 <= x <= 255 * 255; exact at both ends, so alpha 0
// and 255 leave or replace the destination exactly.
inline uint32_t Div255(uint32_t x) {
    // Replaces a division by shifts: x = 25600 (200 * 128) becomes 25728, then (25728 + 100) >> 8
    // = 100; x = 65025 becomes 65153, then (65153 + 254) >> 8 = 255.
    x += 128;
    return (x + (x >> 8)) >> 8;
}

inline TColor32 BlendPixel(TColor32 s, TColor32 d, uint32_t a) {
    // The weights a and 255 - a add up to 255, which keeps each sum within Div255's range. Pure
    // red with a = 128 over opaque blue gives 0xFF80007F. The destination's own alpha counts for
    // outA only, not for the colours.
    const uint32_t na = 255 - a;
    const uint32_t r = Div255(((s >> 16) & 0xFF) * a + ((d >> 16) & 0xFF) * na);
    const uint32_t g = Div255(((s >> 8) & 0xFF) * a + ((d >> 8) & 0xFF) * na);
    const uint32_t b = Div255((s & 0xFF) * a + (d & 0xFF) * na);
    const uint32_t outA = a + Div255((d >> 24) * na);
    return outA << 24 | r << 16 | g << 8 | b;
}

// Blends one row; `backwards` walks right to left so that a row overlapping
// itself (drawing a bitmap onto itself) reads each source pixel before it is
// overwritten.
void BlendRow(TColor32* dst, const TColor32* src, int64_t n, uint8_t master, bool backwards) {
    for (int64_t k = 0; k < n; ++k) {
        const int64_t i = backwards ? n - 1 - k : k;
        const TColor32 s = src[i];
        uint32_t a = s >> 24;
        // Alpha 128 under a master of 128 gives Div255(16384) = 64. A master below 255 never
        // yields 255, so the direct store below is reached only by a source pixel that is itself
        // opaque.
        if (master != 255) a = Div255(a * master);
        if (a == 0) continue;
        dst[i] = a == 255 ? s : BlendPixel(s, dst[i], a);
    }
}

}  // namespace

// ---- TBitmap ---------------------------------------------------------------

void TBitmap::SetSize(int32_t width, int32_t height, TColor32 fill) {
    CheckSize(width, height);
    // 0 x 5 is stored as 0 x 0, so both sides agree with the empty pixel buffer.
    if (width == 0 || height == 0) width = height = 0;
    bits_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), fill | 0xFF000000u);
    width_ = width;
    height_ = height;
}

void TBitmap::LoadFromStream(TStream& s) {
    TDecodedPicture pic = DecodeFromStream(s, DecodeBmp);
    width_ = pic.Width;
    height_ = pic.Height;
    bits_ = std::move(pic.Pixels);
}

void TBitmap::LoadFromFile(const std::string& path) {
    TFileStream f(path, FileMode::OpenReadShareRead);
    LoadFromStream(f);
}

// ---- TBitmap32 -------------------------------------------------------------

void TBitmap32::SetSize(int32_t width, int32_t height, TColor32 fill) {
    CheckSize(width, height);
    if (width == 0 || height == 0) width = height = 0;
    bits_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), fill);
    width_ = width;
    height_ = height;
    // Has to follow the new width_ and height_, which BoundsRect reads.
    ClipRect = BoundsRect();
}

// Covers the whole bitmap whatever ClipRect says, and stores the fill's alpha as given.
void TBitmap32::Clear(TColor32 fill) { std::fill(bits_.begin(), bits_.end(), fill); }

void TBitmap32::LoadFromStream(TStream& s) {
    TDecodedPicture pic = DecodeFromStream(s, DecodeAny32);
    width_ = pic.Width;
    height_ = pic.Height;
    bits_ = std::move(pic.Pixels);
    ClipRect = BoundsRect();
}

void TBitmap32::LoadFromFile(const std::string& path) {
    TFileStream f(path, FileMode::OpenReadShareRead);
    LoadFromStream(f);
}

void TBitmap32::Assign(const TBitmap& src) {
    bits_ = src.bits_;
    width_ = src.width_;
    height_ = src.height_;
    ClipRect = BoundsRect();
}

void TBitmap32::Draw(const TRect& dstRect, const TRect& srcRect, const TBitmap32& src) {
    // Widened before subtracting, as Right - Left can overflow 32 bits. Widths of 10 and 8 draw 8
    // columns; a reversed rectangle gives a negative extent, which DrawBlock drops.
    const int64_t w = std::min(int64_t{dstRect.Right} - dstRect.Left, int64_t{srcRect.Right} - srcRect.Left);
    const int64_t h = std::min(int64_t{dstRect.Bottom} - dstRect.Top, int64_t{srcRect.Bottom} - srcRect.Top);
    DrawBlock(dstRect.Left, dstRect.Top, srcRect.Left, srcRect.Top, w, h, src);
}

void TBitmap32::Draw(int32_t x, int32_t y, const TRect& srcRect, const TBitmap32& src) {
    DrawBlock(x, y, srcRect.Left, srcRect.Top, int64_t{srcRect.Right} - srcRect.Left,
              int64_t{srcRect.Bottom} - srcRect.Top, src);
}

void TBitmap32::Draw(int32_t x, int32_t y, const TBitmap32& src) {
    DrawBlock(x, y, 0, 0, src.width_, src.height_, src);
}

void TBitmap32::DrawBlock(int64_t dx, int64_t dy, int64_t sx, int64_t sy, int64_t w, int64_t h, const TBitmap32& src) {
    // Clip to the source, moving the destination with it.
    if (sx < 0) {
        // With sx = -3, dx = 5 and w = 10, the three missing columns are skipped: dx = 8, w = 7,
        // sx = 0.
        dx -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        dy -= sy;
        h += sy;
        sy = 0;
    }
    // May turn w or h negative when the source rectangle lies outside src; the steps below carry
    // that along to the test before the loop.
    w = std::min(w, int64_t{src.width_} - sx);
    h = std::min(h, int64_t{src.height_} - sy);
    // Clip to this bitmap's clipping rectangle within its bounds.
    const int64_t cl = std::max<int64_t>(ClipRect.Left, 0);
    const int64_t ct = std::max<int64_t>(ClipRect.Top, 0);
    const int64_t cr = std::min<int64_t>(ClipRect.Right, width_);
    const int64_t cb = std::min<int64_t>(ClipRect.Bottom, height_);
    if (dx < cl) {
        // The source moves with the destination: dx = -4 against cl = 0 with sx = 0 and w = 10
        // gives sx = 4, w = 6, dx = 0.
        sx += cl - dx;
        w -= cl - dx;
        dx = cl;
    }
    if (dy < ct) {
        sy += ct - dy;
        h -= ct - dy;
        dy = ct;
    }
    w = std::min(w, cr - dx);
    h = std::min(h, cb - dy);
    // Must come before any ScanLine call: from here on each row and column is inside both bitmaps,
    // and the casts to int32_t below lose nothing.
    if (w <= 0 || h <= 0) return;

    // Drawing onto itself: walk away from the overlap.
    const bool self = &src == this;
    // Moving down, the lowest row goes first: from row 0 to row 1 with h = 3 the order is 2, 1, 0,
    // so no source row is overwritten before it is read. Within a row the direction matters only
    // when dy == sy, and memmove copes with that overlap by itself.
    const bool up = self && (dy > sy);
    const bool backwards = self && dy == sy && dx > sx;
    const bool blend = src.DrawMode == dmBlend;
    for (int64_t k = 0; k < h; ++k) {
        const int64_t row = up ? h - 1 - k : k;
        TColor32* d = ScanLine(static_cast<int32_t>(dy + row)) + dx;
        const TColor32* s = src.ScanLine(static_cast<int32_t>(sy + row)) + sx;
        if (blend)
            BlendRow(d, s, w, src.MasterAlpha, backwards);
        else
            std::memmove(d, s, static_cast<size_t>(w) * sizeof(TColor32));
    }
}

void TBitmap32::DrawTo(TBitmap& dst, int32_t x, int32_t y) const {
    int64_t dx = x, dy = y, sx = 0, sy = 0, w = width_, h = height_;
    if (dx < 0) {
        sx = -dx;
        w += dx;
        dx = 0;
    }
    if (dy < 0) {
        sy = -dy;
        h += dy;
        dy = 0;
    }
    w = std::min(w, int64_t{dst.width_} - dx);
    h = std::min(h, int64_t{dst.height_} - dy);
    if (w <= 0 || h <= 0) return;
    for (int64_t row = 0; row < h; ++row) {
        TColor32* d = dst.ScanLine(static_cast<int32_t>(dy + row)) + dx;
        const TColor32* s = ScanLine(static_cast<int32_t>(sy + row)) + sx;
        // Colours are copied whatever their alpha: a fully transparent 0x00FF0000 arrives as solid
        // red, 0xFFFF0000.
        for (int64_t i = 0; i < w; ++i) d[i] = s[i] | 0xFF000000u;
    }
}
