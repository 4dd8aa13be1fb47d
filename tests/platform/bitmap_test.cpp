/*
 * Checks two kinds of picture: TBitmap, whose pixels read back opaque, and TBitmap32, which keeps
 * alpha and adds a clip, a draw mode and a master alpha. Inputs come from Patterned, often encoded
 * to BMP or PNG and loaded again. Drawing is checked against slow reference code that handles one
 * pixel at a time. Checker limits alpha to 0 and 255, so that ReferenceDraw can be compared
 * exactly, while partial alpha is measured against ReferenceBlend with a small tolerance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/ImageWrite.h"
#include "tests/common/TempDir.h"

namespace {

// Every pixel different, with varied alpha.
TBitmap32 Patterned(int32_t w, int32_t h, uint32_t seed) {
    TBitmap32 b;
    b.SetSize(w, h);
    // The odd factor makes the multiplication reversible in 32 bits, so pixels differ wherever the
    // sums in the brackets differ. They do at the sizes used here: the widest picture has x up to
    // 8, and 8 * 131 = 1048 stays below one row's step of 7919.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            b.SetPixel(x, y, static_cast<TColor32>((x * 131 + y * 7919 + seed) * 2654435761u));
    return b;
}

std::vector<TColor32> PixelsOf(const TBitmap32& b) {
    return std::vector<TColor32>(b.Bits(), b.Bits() + static_cast<size_t>(b.Width()) * b.Height());
}

uint32_t Channel(TColor32 c, int shift) { return (c >> shift) & 0xFF; }

// The rule, one pixel at a time: each of R, G, B = S*a + D*(1-a), a = alpha/255.
TColor32 ReferenceBlend(TColor32 s, TColor32 d, uint32_t master) {
    const double a = (s >> 24) / 255.0 * master / 255.0;
    TColor32 out = 0;
    for (int sh : {0, 8, 16}) {
        const double v = Channel(s, sh) * a + Channel(d, sh) * (1 - a);
        // Adding 0.5 rounds to nearest: white at alpha 0x80 over black gives 128, or 0x80. The top
        // byte of the result stays 0, so only the three colour channels can be compared.
        out |= static_cast<TColor32>(v + 0.5) << sh;
    }
    return out;
}

// Draw's effect computed the slow way, for sources whose alpha is 0 or 255
// only: each destination pixel inside the clip takes the source pixel at the
// same offset, if that lies inside both the source rectangle and the source.
void ReferenceDraw(std::vector<TColor32>& dst, int32_t dw, int32_t dh, TRect clip, int64_t dx, int64_t dy,
                   TRect srcRect, const TBitmap32& src) {
    for (int64_t ty = std::max(0, clip.Top); ty < std::min(dh, clip.Bottom); ++ty)
        for (int64_t tx = std::max(0, clip.Left); tx < std::min(dw, clip.Right); ++tx) {
            // With dx = -3, destination column 0 takes source column 3 of the rectangle. The
            // difference needs 64 bits because the clip cases pass offsets as far out as
            // INT32_MIN, where tx - dx would overflow an int.
            const int64_t sx = srcRect.Left + (tx - dx), sy = srcRect.Top + (ty - dy);
            // The rectangle is half open, so an inverted one, such as Left 4 and Right 1, admits
            // no pixel.
            if (sx < srcRect.Left || sy < srcRect.Top || sx >= srcRect.Right || sy >= srcRect.Bottom) continue;
            if (sx < 0 || sy < 0 || sx >= src.Width() || sy >= src.Height()) continue;
            const TColor32 s = src.Pixel(static_cast<int32_t>(sx), static_cast<int32_t>(sy));
            if (src.DrawMode == dmBlend && (s >> 24) == 0) continue;
            dst[static_cast<size_t>(ty * dw + tx)] = s;
        }
}

// Alpha 0 or 255 in a checkerboard, so blending gives exact results.
void Checker(TBitmap32& b) {
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x)
            b.SetPixel(x, y, (b.Pixel(x, y) & 0x00FFFFFFu) | ((x + y) % 2 ? 0xFF000000u : 0));
}

// ---- TBitmap ----

TEST(Bitmap, StartsEmptyAndSetSizeFillsOpaque) {
    TBitmap b;
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.Bits(), nullptr);
    b.SetSize(3, 2, 0x00123456);
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.Height(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(b.Pixel(x, y), 0xFF123456u);
    b.SetPixel(1, 1, 0x00ABCDEF);
    EXPECT_EQ(b.ScanLine(1)[1], 0xFFABCDEFu);
    // One zero side empties the whole bitmap, so the width asked for, 5, is reported as 0.
    b.SetSize(5, 0);
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.Width(), 0);
}

TEST(Bitmap, SetSizeRefusesNegativeAndOversizedSides) {
    // 8193 by 8192 fits an int both as sides and as a product, 67117056, so refusing it takes a
    // limit of the bitmap's own. INT32_MAX squared would overflow 32 bits.
    for (auto [w, h] : {std::pair{-1, 1}, {1, -1}, {8193, 8192}, {INT32_MAX, INT32_MAX}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        TBitmap b;
        EXPECT_THROW(b.SetSize(w, h), EArgumentError);
        TBitmap32 b32;
        EXPECT_THROW(b32.SetSize(w, h), EArgumentError);
        EXPECT_TRUE(b.Empty());
        EXPECT_TRUE(b32.Empty());
    }
}

TEST(Bitmap, CopiesAreIndependent) {
    TBitmap a;
    a.SetSize(2, 2, 0x111111);
    TBitmap b = a;
    b.SetPixel(0, 0, 0x222222);
    EXPECT_EQ(a.Pixel(0, 0), 0xFF111111u);
    EXPECT_EQ(b.Pixel(0, 0), 0xFF222222u);
}

TEST(Bitmap, LoadsBmpFromTheStreamPositionAndStopsBehindIt) {
    TBitmap32 src = Patterned(3, 2, 1);
    const std::string bmp = EncodeBmp(3, 2, src.Bits());
    TMemoryStream m;
    // The bytes on both sides show that loading starts at the stream's position and that the
    // picture's end comes from the BMP data, not from the end of the stream.
    const std::string bytes = "junk" + bmp + "tail";
    m.Assign(bytes.data(), bytes.size());
    m.SetPosition(4);
    TBitmap b;
    b.LoadFromStream(m);
    EXPECT_EQ(m.Position(), static_cast<int64_t>(4 + bmp.size()));
    ASSERT_EQ(b.Width(), 3);
    ASSERT_EQ(b.Height(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(b.Pixel(x, y), src.Pixel(x, y) | 0xFF000000u);
}

TEST(Bitmap, LoadsFromAFileStreamAndByName) {
    TempDir dir;
    TBitmap32 src = Patterned(4, 3, 2);
    const std::string bmp = EncodeBmp(4, 3, src.Bits());
    dir.Write("pic.bmp", "xy" + bmp);
    {
        TFileStream f(dir / "pic.bmp", FileMode::OpenReadShareRead);
        f.SetPosition(2);
        TBitmap b;
        b.LoadFromStream(f);
        EXPECT_EQ(f.Position(), static_cast<int64_t>(2 + bmp.size()));
        EXPECT_EQ(b.Pixel(3, 2), src.Pixel(3, 2) | 0xFF000000u);
    }
    dir.Write("plain.bmp", bmp);
    TBitmap c;
    c.LoadFromFile(dir / "plain.bmp");
    EXPECT_EQ(c.Width(), 4);
    EXPECT_THROW(c.LoadFromFile(dir / "missing.bmp"), EFOpenError);
    EXPECT_EQ(c.Width(), 4);
}

TEST(Bitmap, FailedLoadKeepsThePicture) {
    TBitmap32 src = Patterned(2, 2, 3);
    std::string bmp = EncodeBmp(2, 2, src.Bits());
    TBitmap b;
    TMemoryStream m;
    m.Assign(bmp.data(), bmp.size());
    b.LoadFromStream(m);
    const TBitmap before = b;
    // No BMP signature, pixel data three bytes short, and nothing at all: each ends in the same
    // message, with the stream back where loading began and the picture unchanged.
    for (std::string bad : {std::string("PNG file"), bmp.substr(0, bmp.size() - 3), std::string()}) {
        SCOPED_TRACE(bad.size());
        m.Assign(bad.data(), bad.size());
        try {
            b.LoadFromStream(m);
            FAIL() << "loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), "Bitmap image is not valid");
        }
        EXPECT_EQ(m.Position(), 0);
        ASSERT_EQ(b.Width(), 2);
        EXPECT_TRUE(std::equal(b.Bits(), b.Bits() + 4, before.Bits()));
    }
}

// ---- TBitmap32: loading ----

TEST(Bitmap32, DefaultsAndSetSizeResetTheClip) {
    TBitmap32 b;
    EXPECT_EQ(b.DrawMode, dmOpaque);
    EXPECT_EQ(b.MasterAlpha, 255);
    EXPECT_EQ(b.CombineMode, cmBlend);
    EXPECT_TRUE(b.Empty());
    b.SetSize(7, 4);
    EXPECT_EQ(b.ClipRect, (TRect{0, 0, 7, 4}));
    // Without a fill colour the pixels start at 0, fully transparent, whereas TBitmap forces alpha
    // to 255.
    EXPECT_EQ(b.Pixel(6, 3), 0u);
    b.ClipRect = TRect{1, 1, 2, 2};
    b.SetSize(3, 5, 0x80FFFFFF);
    EXPECT_EQ(b.ClipRect, (TRect{0, 0, 3, 5}));
    EXPECT_EQ(b.Pixel(2, 4), 0x80FFFFFFu);
}

TEST(Bitmap32, LoadsPngWithAlphaAndBmpOpaque) {
    TBitmap32 src = Patterned(5, 3, 4);
    struct Case {
        const char* name;
        std::string bytes;
        bool opaque;
    } cases[] = {
        {"PNG", EncodePng(src), false},
        {"BMP 32 bits", EncodeBmp(5, 3, src.Bits(), 32), true},
        {"BMP 24 bits", EncodeBmp(5, 3, src.Bits(), 24), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap32 b;
        // Set to unusual values first, so the checks at the end can tell what a load keeps, the
        // draw mode and master alpha, from what it resets: the clip, which becomes the whole new
        // picture.
        b.DrawMode = dmBlend;
        b.MasterAlpha = 99;
        b.SetSize(1, 1);
        b.ClipRect = TRect{0, 0, 0, 0};
        TMemoryStream m;
        m.Assign(c.bytes.data(), c.bytes.size());
        b.LoadFromStream(m);
        EXPECT_EQ(m.Position(), static_cast<int64_t>(c.bytes.size()));
        ASSERT_EQ(b.Width(), 5);
        ASSERT_EQ(b.Height(), 3);
        std::vector<TColor32> want = PixelsOf(src);
        if (c.opaque)
            for (TColor32& p : want) p |= 0xFF000000u;
        EXPECT_EQ(PixelsOf(b), want);
        EXPECT_EQ(b.ClipRect, (TRect{0, 0, 5, 3}));
        EXPECT_EQ(b.DrawMode, dmBlend);
        EXPECT_EQ(b.MasterAlpha, 99);
    }
}

TEST(Bitmap32, RefusesWhatIsNeitherPngNorBmpAndKeepsItsPicture) {
    TBitmap32 b = Patterned(2, 2, 5);
    const std::vector<TColor32> before = PixelsOf(b);
    std::string png = EncodePng(b);
    std::string badCrc = png;
    // The signature takes bytes 0 to 7, the chunk's length and type 8 to 15, its data 16 to 28 and
    // its checksum 29 to 32. Flipping a bit of byte 30 therefore changes the stored checksum,
    // which no longer matches the untouched data.
    badCrc[30] ^= 1;  // inside IHDR
    // The start of the data decides which message comes: BM leads to the bitmap one, and the other
    // rows, even the one without bytes, are reported as PNG errors.
    struct Case {
        std::string bytes;
        const char* message;
    } cases[] = {
        {"GIF89a....", "Not a valid PNG file"},
        {"", "Not a valid PNG file"},
        {png.substr(0, png.size() - 3), "Not a valid PNG file"},
        {badCrc, "CRC Error"},
        {"BMxx", "Bitmap image is not valid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TMemoryStream m;
        m.Assign(c.bytes.data(), c.bytes.size());
        try {
            b.LoadFromStream(m);
            FAIL() << "loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(PixelsOf(b), before);
    }
}

TEST(Bitmap32, AssignAndDrawToConvertWithTheControlsBitmap) {
    TBitmap plain;
    plain.SetSize(3, 2, 0x445566);
    plain.SetPixel(2, 1, 0x010203);
    TBitmap32 b;
    b.Assign(plain);
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.ClipRect, (TRect{0, 0, 3, 2}));
    EXPECT_EQ(b.Pixel(2, 1), 0xFF010203u);

    // A plain copy with clipping at every side; alpha is dropped, nothing blends.
    TBitmap32 composed = Patterned(4, 3, 6);
    for (auto [x, y] : {std::pair{0, 0}, {-2, -1}, {3, 2}, {-4, 0}, {6, 0}, {0, 5}, {INT_MIN, INT_MAX}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        TBitmap target;
        target.SetSize(5, 4, 0x777777);
        composed.DrawTo(target, x, y);
        for (int ty = 0; ty < 4; ++ty)
            for (int tx = 0; tx < 5; ++tx) {
                // For x = INT_MIN the source column is 2147483648 or more, beyond an int, so it is
                // computed in 64 bits and narrowed only once inside is known to be true.
                const int64_t sx = int64_t{tx} - x, sy = int64_t{ty} - y;
                const bool inside = sx >= 0 && sy >= 0 && sx < 4 && sy < 3;
                const TColor32 want =
                    inside ? composed.Pixel(static_cast<int>(sx), static_cast<int>(sy)) | 0xFF000000u : 0xFF777777u;
                EXPECT_EQ(target.Pixel(tx, ty), want) << tx << "," << ty;
            }
    }
}

// ---- TBitmap32: drawing ----

TEST(Bitmap32Draw, BlendFollowsTheSourceOverRule) {
    // Alpha 0 and 255 are exact; between them within one step of rounding.
    const TColor32 dests[] = {0xFF000000, 0xFFFFFFFF, 0xFF3A7FC4, 0x00102030};
    const TColor32 colours[] = {0x000000, 0xFFFFFF, 0xC4207F, 0x01FE80};
    TBitmap32 src;
    src.SetSize(1, 1);
    src.DrawMode = dmBlend;
    TBitmap32 dst;
    dst.SetSize(1, 1);
    for (TColor32 d : dests)
        for (TColor32 rgb : colours)
            for (uint32_t a = 0; a <= 255; ++a) {
                const TColor32 s = a << 24 | rgb;
                src.SetPixel(0, 0, s);
                dst.SetPixel(0, 0, d);
                dst.Draw(0, 0, src);
                const TColor32 got = dst.Pixel(0, 0);
                if (a == 0) {
                    ASSERT_EQ(got, d) << "alpha 0 must leave the destination";
                } else if (a == 255) {
                    ASSERT_EQ(got, s) << "alpha 255 must replace the destination";
                } else {
                    const TColor32 want = ReferenceBlend(s, d, 255);
                    for (int sh : {0, 8, 16})
                        ASSERT_LE(std::abs(static_cast<int>(Channel(got, sh)) - static_cast<int>(Channel(want, sh))), 1)
                            << std::hex << "s " << s << " d " << d << " got " << got;
                }
            }
}

TEST(Bitmap32Draw, HalfTransparentMixesAndMasterAlphaScales) {
    TBitmap32 src;
    src.SetSize(1, 1, 0x80FFFFFF);
    src.DrawMode = dmBlend;
    TBitmap32 dst;
    dst.SetSize(1, 1, 0xFF000000);
    dst.Draw(0, 0, src);
    EXPECT_EQ(dst.Pixel(0, 0), 0xFF808080u);

    // Now the source pixel is fully opaque and its MasterAlpha alone does the fading: 0 leaves the
    // destination as it was, and 128 gives 255 * 128 / 255 = 128, the same 0x80 as the
    // half-transparent pixel above.
    src.SetPixel(0, 0, 0xFFFFFFFF);
    src.MasterAlpha = 0;
    dst.Clear(0xFF102030);
    dst.Draw(0, 0, src);
    EXPECT_EQ(dst.Pixel(0, 0), 0xFF102030u);
    src.MasterAlpha = 128;
    dst.Clear(0xFF000000);
    dst.Draw(0, 0, src);
    EXPECT_EQ(dst.Pixel(0, 0), 0xFF808080u);
}

TEST(Bitmap32Draw, OpaqueModeCopiesEveryByteAndIgnoresMasterAlpha) {
    TBitmap32 src = Patterned(3, 3, 7);
    src.MasterAlpha = 10;
    TBitmap32 dst;
    dst.SetSize(3, 3, 0xFFFFFFFF);
    dst.Draw(0, 0, src);
    EXPECT_EQ(PixelsOf(dst), PixelsOf(src));
}

// One placement of a 6 by 5 source on a 9 by 7 destination; x and y are where the source
// rectangle's top left corner lands.
struct ClipCase {
    const char* name;
    int32_t x, y;
    TRect srcRect;
    TRect clip;  // destination's ClipRect
};

// GoogleTest finds this by argument type and prints the name in failures instead of the struct's
// raw bytes.
void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

class Bitmap32Clip : public testing::TestWithParam<ClipCase> {};

TEST_P(Bitmap32Clip, MatchesThePixelByPixelRule) {
    const ClipCase& c = GetParam();
    for (TDrawMode mode : {dmOpaque, dmBlend}) {
        SCOPED_TRACE(mode == dmOpaque ? "opaque" : "blend");
        TBitmap32 src = Patterned(6, 5, 8);
        Checker(src);
        src.DrawMode = mode;
        TBitmap32 dst = Patterned(9, 7, 9);
        dst.ClipRect = c.clip;
        // Taken before any drawing, because the reference paints onto this copy what Draw has to
        // produce from the same start.
        std::vector<TColor32> want = PixelsOf(dst);
        ReferenceDraw(want, 9, 7, c.clip, c.x, c.y, c.srcRect, src);

        TBitmap32 byPoint = dst;
        byPoint.Draw(c.x, c.y, c.srcRect, src);
        EXPECT_EQ(PixelsOf(byPoint), want);

        // The rectangle form with equal sizes draws the same.
        const int64_t right = int64_t{c.x} + c.srcRect.Right - c.srcRect.Left;
        const int64_t bottom = int64_t{c.y} + c.srcRect.Bottom - c.srcRect.Top;
        // The far positive case has no int32 right edge, since INT32_MAX + 6 does not fit, so it
        // runs through the point form only. At INT32_MIN the edge fits and both forms run.
        if (right <= INT32_MAX && bottom <= INT32_MAX) {
            TBitmap32 byRect = dst;
            byRect.Draw(TRect{c.x, c.y, static_cast<int32_t>(right), static_cast<int32_t>(bottom)}, c.srcRect, src);
            EXPECT_EQ(PixelsOf(byRect), want);
        }
    }
}

const TRect kAll{0, 0, 9, 7};
// The rows named wholly miss by the least possible: at x = -6 a source 6 wide ends just before
// column 0, and x = 9 is the first column past the destination.
INSTANTIATE_TEST_SUITE_P(
    Cases, Bitmap32Clip,
    testing::Values(
        ClipCase{"inside", 1, 1, {0, 0, 6, 5}, kAll}, ClipCase{"part of the source", 2, 3, {1, 2, 4, 4}, kAll},
        ClipCase{"left and top cut", -3, -2, {0, 0, 6, 5}, kAll},
        ClipCase{"right and bottom cut", 6, 5, {0, 0, 6, 5}, kAll}, ClipCase{"wholly left", -6, 0, {0, 0, 6, 5}, kAll},
        ClipCase{"wholly right", 9, 0, {0, 0, 6, 5}, kAll}, ClipCase{"wholly above", 0, -5, {0, 0, 6, 5}, kAll},
        ClipCase{"wholly below", 0, 7, {0, 0, 6, 5}, kAll},
        ClipCase{"source rectangle past the source", 0, 0, {-2, -1, 10, 9}, kAll},
        ClipCase{"source rectangle outside the source", 0, 0, {6, 0, 9, 5}, kAll},
        ClipCase{"empty source rectangle", 0, 0, {3, 0, 3, 5}, kAll},
        ClipCase{"inverted source rectangle", 0, 0, {4, 4, 1, 1}, kAll},
        ClipCase{"narrowed clip", 0, 0, {0, 0, 6, 5}, {2, 1, 5, 3}},
        ClipCase{"clip beyond the bitmap", -1, -1, {0, 0, 6, 5}, {-5, -5, 50, 50}},
        ClipCase{"empty clip", 0, 0, {0, 0, 6, 5}, {3, 3, 3, 3}},
        ClipCase{"far negative", INT32_MIN, INT32_MIN, {0, 0, 6, 5}, kAll},
        ClipCase{"far positive", INT32_MAX, INT32_MAX, {0, 0, 6, 5}, kAll},
        ClipCase{"far source rectangle", 0, 0, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, kAll}),
    [](const testing::TestParamInfo<ClipCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, and they must be
        // unique.
        std::string n = info.param.name;
        std::replace(n.begin(), n.end(), ' ', '_');
        return n;
    });

TEST(Bitmap32Draw, UnequalRectanglesDrawTheSmallerExtentUnscaled) {
    TBitmap32 src = Patterned(6, 5, 10);
    Checker(src);
    src.DrawMode = dmBlend;
    for (auto [dst, srcRect] :
         {std::pair{TRect{1, 1, 3, 9}, TRect{0, 0, 6, 2}}, {TRect{0, 0, 9, 7}, TRect{2, 2, 4, 3}}}) {
        TBitmap32 d = Patterned(9, 7, 11);
        std::vector<TColor32> want = PixelsOf(d);
        // The drawn part has the smaller width and the smaller height, counted from the top left
        // corners. The first pair is 2 by 8 against 6 by 2, so 2 by 2 pixels are drawn; the second
        // is 9 by 7 against 2 by 1, so 2 by 1.
        TRect common{srcRect.Left, srcRect.Top, srcRect.Left + std::min(dst.Width(), srcRect.Width()),
                     srcRect.Top + std::min(dst.Height(), srcRect.Height())};
        ReferenceDraw(want, 9, 7, d.ClipRect, dst.Left, dst.Top, common, src);
        d.Draw(dst, srcRect, src);
        EXPECT_EQ(PixelsOf(d), want);
    }
}

TEST(Bitmap32Draw, OntoItselfReadsEachPixelBeforeOverwritingIt) {
    for (TDrawMode mode : {dmOpaque, dmBlend}) {
        for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {2, 2}, {-2, -1}}) {
            SCOPED_TRACE(std::to_string(mode) + ": " + std::to_string(dx) + "," + std::to_string(dy));
            TBitmap32 b = Patterned(6, 5, 12);
            // With all pixels opaque, blending replaces exactly, and both modes can be held to the
            // same expected result.
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 6; ++x) b.SetPixel(x, y, b.Pixel(x, y) | 0xFF000000u);
            b.DrawMode = mode;
            // The reference reads from a separate copy and so cannot see its own writes. Draw gets
            // b as both source and target: moving by (1, 0) in place from left to right would put
            // pixel 0 into column 1 and then carry it on to column 2 and beyond.
            TBitmap32 copy = b;
            std::vector<TColor32> want = PixelsOf(b);
            ReferenceDraw(want, 6, 5, b.ClipRect, dx, dy, TRect{0, 0, 6, 5}, copy);
            b.Draw(dx, dy, b);
            EXPECT_EQ(PixelsOf(b), want);
        }
    }
}

}  // namespace
