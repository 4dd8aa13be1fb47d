// Pictures in memory. TBitmap is what a picture control shows: opaque, decoded
// from a BMP file. TBitmap32 is the 32-bit ARGB surface (alpha not
// premultiplied) that animations are composed on; it decodes PNG (alpha kept)
// and BMP (opaque) and draws one bitmap onto another with clipping.
// Both keep top-down rows of TColor32, Width() pixels each with no padding, so
// on a little-endian host a row is B,G,R,A bytes, as a 32-bit top-down DIB wants.
// Copies are deep. A failed load leaves the bitmap as it was.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Geometry.h"
#include "platform/Stream.h"

class TBitmap {
public:
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }

    // New size, every pixel `fill`; a side of 0 gives an empty bitmap. Throws
    // EArgumentError for a negative side or more than kMaxPictureBytes of pixels.
    void SetSize(int32_t width, int32_t height, TColor32 fill = 0xFF000000u);
    // Decodes a BMP file from the stream's position; the position ends after the
    // pixel data. Errors: EInvalidGraphic "Bitmap image is not valid".
    void LoadFromStream(TStream& s);
    // Errors: EFOpenError, or those of LoadFromStream.
    void LoadFromFile(const std::string& path);

    // Unchecked access; 0 <= x < Width(), 0 <= y < Height().
    TColor32 Pixel(int32_t x, int32_t y) const { return bits_[Index(x, y)]; }
    // Stored opaque: the alpha byte is set to 255.
    void SetPixel(int32_t x, int32_t y, TColor32 c) { bits_[Index(x, y)] = c | 0xFF000000u; }
    TColor32* ScanLine(int32_t y) { return bits_.data() + Index(0, y); }
    const TColor32* ScanLine(int32_t y) const { return bits_.data() + Index(0, y); }
    // Width()*Height() pixels, row 0 first; null when empty.
    TColor32* Bits() { return bits_.empty() ? nullptr : bits_.data(); }
    const TColor32* Bits() const { return bits_.empty() ? nullptr : bits_.data(); }

private:
    friend class TBitmap32;
    size_t Index(int32_t x, int32_t y) const {
        return static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
    }
    int32_t width_ = 0, height_ = 0;
    std::vector<TColor32> bits_;
};

// How a bitmap is combined when it is drawn onto another: copied as it is, or
// blended over the destination through its alpha (times MasterAlpha / 255).
enum TDrawMode { dmOpaque, dmBlend };
// The one combine mode: source over a destination taken as opaque.
enum TCombineMode { cmBlend };

class TBitmap32 {
public:
    // Settings that apply when THIS bitmap is the source of a Draw.
    TDrawMode DrawMode = dmOpaque;
    uint8_t MasterAlpha = 255;
    TCombineMode CombineMode = cmBlend;
    // Where Draw may write when this bitmap is the destination. SetSize and every
    // load reset it to the whole area; Draw also keeps to the bitmap's bounds.
    TRect ClipRect;

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    TRect BoundsRect() const { return TRect{0, 0, width_, height_}; }

    // As TBitmap::SetSize; the default fill is transparent black.
    void SetSize(int32_t width, int32_t height, TColor32 fill = 0);
    void Clear(TColor32 fill);
    // A PNG (by its signature) keeps its alpha; a BMP (starting "BM") is opaque;
    // anything else is refused as "Not a valid PNG file". PNG errors:
    // EInvalidGraphic "Not a valid PNG file" or "CRC Error". The position ends
    // after the picture. DrawMode, MasterAlpha and CombineMode are kept.
    void LoadFromStream(TStream& s);
    void LoadFromFile(const std::string& path);
    // Takes the size and pixels of a platform bitmap (all opaque).
    void Assign(const TBitmap& src);

    TColor32 Pixel(int32_t x, int32_t y) const { return bits_[Index(x, y)]; }
    void SetPixel(int32_t x, int32_t y, TColor32 c) { bits_[Index(x, y)] = c; }
    TColor32* ScanLine(int32_t y) { return bits_.data() + Index(0, y); }
    const TColor32* ScanLine(int32_t y) const { return bits_.data() + Index(0, y); }
    TColor32* Bits() { return bits_.empty() ? nullptr : bits_.data(); }
    const TColor32* Bits() const { return bits_.empty() ? nullptr : bits_.data(); }

    // Draws srcRect of src so that its top-left corner lands on (dstRect.Left,
    // dstRect.Top). The rectangles are meant to be of equal size; nothing is
    // scaled, and where they differ the smaller extent of each axis is drawn.
    // Clipped to src's bounds and to this bitmap's ClipRect; combined by src's
    // DrawMode. Allocates nothing; src may be this bitmap.
    void Draw(const TRect& dstRect, const TRect& srcRect, const TBitmap32& src);
    void Draw(int32_t x, int32_t y, const TRect& srcRect, const TBitmap32& src);
    // The whole of src at (x, y).
    void Draw(int32_t x, int32_t y, const TBitmap32& src);
    // Plain pixel copy of this whole bitmap onto dst at (x, y), clipped to dst,
    // no blending; dst's pixels come out opaque.
    void DrawTo(TBitmap& dst, int32_t x, int32_t y) const;

private:
    size_t Index(int32_t x, int32_t y) const {
        return static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
    }
    void DrawBlock(int64_t dx, int64_t dy, int64_t sx, int64_t sy, int64_t w, int64_t h, const TBitmap32& src);
    int32_t width_ = 0, height_ = 0;
    std::vector<TColor32> bits_;
};
