#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "animation/VelkoFilmeto.h"
#include "platform/Errors.h"
#include "platform/ImageWrite.h"
#include "tests/common/TempDir.h"

namespace {

// An opaque strip whose every pixel tells where it came from: red = frame
// number + 1 (0 for the columns that belong to no frame), green = column
// within the frame, blue = row.
TBitmap32 StripBitmap(int32_t width, int32_t height, int32_t frames, uint8_t alpha = 255) {
    TBitmap32 b;
    b.SetSize(width, height);
    const int32_t fw = width / frames;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const int32_t frame = fw > 0 && x / fw < frames ? x / fw + 1 : 0;
            const int32_t col = fw > 0 ? x % fw : 0;
            b.SetPixel(x, y,
                       TColor32{alpha} << 24 | static_cast<TColor32>(frame) << 16 | static_cast<TColor32>(col) << 8 |
                           static_cast<TColor32>(y));
        }
    return b;
}

TMemoryStream StreamOf(const std::string& bytes) {
    TMemoryStream m;
    m.Assign(bytes.data(), bytes.size());
    return m;
}

// Goes through a real PNG rather than setting the bitmap directly, so decoding and the split into
// frames are exercised together.
void Load(TVelkoFilmeto& f, const TBitmap32& strip, int32_t frames) {
    TMemoryStream m = StreamOf(EncodePng(strip));
    f.LoadFrameSet(m, frames);
}

// Read as an origin this would be frame 9, column 11, row 12, so a pixel is first compared with
// the whole colour to tell whether it was drawn at all.
constexpr TColor32 kBackground = 0xFF0A0B0C;

TBitmap32 Canvas(int32_t w, int32_t h) {
    TBitmap32 b;
    b.SetSize(w, h, kBackground);
    return b;
}

// Undoes the + 1 of StripBitmap, so a column that belongs to no frame reads as -1. The three
// readers give true origins only where an opaque strip pixel was drawn.
int FrameAt(const TBitmap32& dst, int32_t x, int32_t y) { return static_cast<int>((dst.Pixel(x, y) >> 16) & 0xFF) - 1; }
int ColumnAt(const TBitmap32& dst, int32_t x, int32_t y) { return static_cast<int>((dst.Pixel(x, y) >> 8) & 0xFF); }
int RowAt(const TBitmap32& dst, int32_t x, int32_t y) { return static_cast<int>(dst.Pixel(x, y) & 0xFF); }

bool Untouched(const TBitmap32& dst) {
    for (int32_t y = 0; y < dst.Height(); ++y)
        for (int32_t x = 0; x < dst.Width(); ++x)
            if (dst.Pixel(x, y) != kBackground) return false;
    return true;
}

TEST(VelkoFilmeto, CreatedEmptyDrawsNothingAndStaysAtFrameZero) {
    TVelkoFilmeto f;
    EXPECT_EQ(f.Top, 0);
    EXPECT_EQ(f.Left, 0);
    EXPECT_FALSE(f.Ready);
    const TVFFrameSet& s = f.FrameSetInfo();
    EXPECT_TRUE(s.FrameSetBMP.Empty());
    EXPECT_EQ(s.FrameWidth, 0);
    EXPECT_EQ(s.FrameHeight, 0);
    EXPECT_EQ(s.FrameCount, 0);
    EXPECT_EQ(s.Position, 0);
    TBitmap32 dst = Canvas(20, 20);
    for (int i = 0; i < 3; ++i) f.GetFrame(dst);
    EXPECT_TRUE(Untouched(dst));
    EXPECT_EQ(f.FrameSetInfo().Position, 0);
}

TEST(VelkoFilmeto, LoadSetsGeometryAndBlendMode) {
    struct Case {
        // 365 / 36 leaves 5 columns over, 360 / 36 leaves none, and 20 / 36 gives width 0, which
        // still counts as a successful load with Ready set.
        int32_t width, height, frames, frameWidth;
    } cases[] = {{365, 4, 36, 10}, {360, 2, 36, 10}, {3600, 1, 36, 100}, {7, 3, 1, 7}, {20, 2, 36, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " px, " + std::to_string(c.frames) + " frames");
        TVelkoFilmeto f;
        // Set before the load, so the checks at the end show that loading leaves the place alone.
        f.Left = -88;
        f.Top = 56;
        Load(f, StripBitmap(c.width, c.height, c.frames), c.frames);
        const TVFFrameSet& s = f.FrameSetInfo();
        EXPECT_TRUE(f.Ready);
        EXPECT_EQ(s.FrameWidth, c.frameWidth);
        EXPECT_EQ(s.FrameHeight, c.height);
        EXPECT_EQ(s.FrameCount, c.frames);
        EXPECT_EQ(s.Position, 0);
        EXPECT_EQ(s.FrameSetBMP.DrawMode, dmBlend);
        EXPECT_EQ(s.FrameSetBMP.MasterAlpha, 255);
        EXPECT_EQ(s.FrameSetBMP.Width(), c.width);
        EXPECT_EQ(f.Left, -88);
        EXPECT_EQ(f.Top, 56);
    }
}

// 365 px and 36 frames: frames are 10 px wide, frame k is drawn whole and in
// order, the 37th call is frame 0 again, and the last 5 columns never show.
TEST(VelkoFilmeto, DrawsEachFrameInTurnAndWrapsAfterTheLast) {
    TVelkoFilmeto f;
    Load(f, StripBitmap(365, 3, 36), 36);
    f.Left = 2;
    f.Top = 1;
    // 73 calls are two full rounds of 36 and one more, so the wrap is seen twice: calls 37 and 73
    // must both draw frame 0.
    for (int call = 1; call <= 73; ++call) {
        SCOPED_TRACE("call " + std::to_string(call));
        const int expected = (call - 1) % 36;
        // A new canvas for each call, since pixels left from the previous frame could otherwise
        // hide a missing draw. It is wider than the whole strip, so drawing more than one frame
        // would show.
        TBitmap32 dst = Canvas(400, 6);
        f.GetFrame(dst);
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 400; ++x) {
                const bool inFrame = x >= 2 && x < 12 && y >= 1 && y < 4;
                if (!inFrame) {
                    ASSERT_EQ(dst.Pixel(x, y), kBackground) << x << "," << y;
                    continue;
                }
                ASSERT_EQ(FrameAt(dst, x, y), expected) << x << "," << y;
                ASSERT_EQ(ColumnAt(dst, x, y), x - 2);
                ASSERT_EQ(RowAt(dst, x, y), y - 1);
            }
        // Position has already moved on to the next frame: after call 1 it is 1, after call 36 it
        // is back at 0.
        EXPECT_EQ(f.FrameSetInfo().Position, call % 36);
    }
}

TEST(VelkoFilmeto, NegativeLeftShowsOnlyTheFramesRightColumns) {
    TVelkoFilmeto f;
    Load(f, StripBitmap(3600, 5, 36), 36);
    // Frames are 3600 / 36 = 100 px wide, so 88 columns fall off the left edge and columns 88 to
    // 99 land on x 0 to 11.
    f.Left = -88;
    f.Top = 0;
    TBitmap32 dst = Canvas(50, 5);
    f.GetFrame(dst);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 50; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            if (x < 12) {
                EXPECT_EQ(FrameAt(dst, x, y), 0);
                EXPECT_EQ(ColumnAt(dst, x, y), 88 + x);
                EXPECT_EQ(RowAt(dst, x, y), y);
            } else {
                EXPECT_EQ(dst.Pixel(x, y), kBackground);
            }
        }
}

TEST(VelkoFilmeto, FrameWhollyOutsideDrawsNothingButAdvances) {
    struct Case {
        const char* name;
        int32_t left, top;
    } cases[] = {{"right", 30, 0},
                 {"left", -10, 0},
                 {"above", 0, -4},
                 {"below", 0, 20},
                 {"far right", INT32_MAX, 0},
                 {"far left", INT32_MIN, INT32_MIN},
                 {"far below", 5, INT32_MAX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVelkoFilmeto f;
        Load(f, StripBitmap(40, 4, 4), 4);
        f.Left = c.left;
        f.Top = c.top;
        TBitmap32 dst = Canvas(30, 20);
        f.GetFrame(dst);
        EXPECT_TRUE(Untouched(dst));
        EXPECT_EQ(f.FrameSetInfo().Position, 1);
        TBitmap32 empty;
        f.GetFrame(empty);  // an empty destination
        EXPECT_EQ(f.FrameSetInfo().Position, 2);
    }
}

TEST(VelkoFilmeto, FrameIsCutAtTheRightAndBottomEdgesAndAtTheClip) {
    TVelkoFilmeto f;
    Load(f, StripBitmap(80, 6, 8), 8);  // frames 10 x 6
    // The frame would reach x 35 and y 18 on a 30 x 15 canvas, so only its first 5 columns and 3
    // rows remain.
    f.Left = 25;
    f.Top = 12;
    TBitmap32 dst = Canvas(30, 15);
    f.GetFrame(dst);
    for (int32_t y = 0; y < 15; ++y)
        for (int32_t x = 0; x < 30; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            if (x >= 25 && y >= 12) {
                EXPECT_EQ(ColumnAt(dst, x, y), x - 25);
                EXPECT_EQ(RowAt(dst, x, y), y - 12);
            } else {
                EXPECT_EQ(dst.Pixel(x, y), kBackground);
            }
        }

    // A narrowed clip rectangle keeps the frame inside it.
    TBitmap32 clipped = Canvas(30, 15);
    // Right and bottom are exclusive: columns 3 to 5 and rows 2 to 3 may change. This second call
    // draws frame 1, whose red of 2 differs from the background's, so comparing with the
    // background is enough.
    clipped.ClipRect = TRect{3, 2, 6, 4};
    f.Left = 0;
    f.Top = 0;
    f.GetFrame(clipped);
    for (int32_t y = 0; y < 15; ++y)
        for (int32_t x = 0; x < 30; ++x) {
            const bool inside = x >= 3 && x < 6 && y >= 2 && y < 4;
            EXPECT_EQ(clipped.Pixel(x, y) != kBackground, inside) << x << "," << y;
        }
}

TEST(VelkoFilmeto, AlphaDecidesHowMuchOfTheDestinationShows) {
    // Alpha 0x80 is 128 / 255, about 0.502. White over black gives about 128 (0x80) in each
    // channel; red over blue gives red 128 and blue 127 (0x7F). The tolerance of 1 leaves room for
    // rounding, while fully transparent and opaque pixels must be exact.
    struct Case {
        const char* name;
        TColor32 strip;
        TColor32 dst;
        TColor32 expectedRgb;
        int tolerance;
    } cases[] = {
        {"transparent", 0x00FFFFFF, 0xFF204060, 0x204060, 0},
        {"opaque", 0xFF123456, 0xFF204060, 0x123456, 0},
        {"half", 0x80FFFFFF, 0xFF000000, 0x808080, 1},
        {"half over colour", 0x80FF0000, 0xFF0000FF, 0x80007F, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap32 strip;
        strip.SetSize(4, 2, c.strip);
        TVelkoFilmeto f;
        Load(f, strip, 2);
        TBitmap32 dst;
        // Two frames from 4 px are 2 px wide, so the third column lies beside the frame and must
        // keep its colour exactly.
        dst.SetSize(3, 2, c.dst);
        f.GetFrame(dst);
        for (int32_t x = 0; x < 3; ++x) {
            const TColor32 want = x < 2 ? c.expectedRgb : (c.dst & 0xFFFFFF);
            const TColor32 got = dst.Pixel(x, 1) & 0xFFFFFF;
            // Channels are compared one by one, because a difference of 1 in red would be 65536 in
            // the packed value. The alpha of the result is masked off and not checked.
            for (int sh : {0, 8, 16})
                EXPECT_LE(std::abs(static_cast<int>((got >> sh) & 0xFF) - static_cast<int>((want >> sh) & 0xFF)),
                          x < 2 ? c.tolerance : 0)
                    << std::hex << got << " at x " << x;
        }
    }
}

TEST(VelkoFilmeto, FramesOfWidthZeroDrawNothingButCycle) {
    TVelkoFilmeto f;
    Load(f, StripBitmap(20, 3, 36), 36);
    ASSERT_EQ(f.FrameSetInfo().FrameWidth, 0);
    // One canvas serves all 37 calls, so a single check at the end catches a pixel drawn by any of
    // them.
    TBitmap32 dst = Canvas(30, 5);
    for (int call = 1; call <= 37; ++call) {
        f.GetFrame(dst);
        EXPECT_EQ(f.FrameSetInfo().Position, call % 36);
    }
    EXPECT_TRUE(Untouched(dst));
}

TEST(VelkoFilmeto, PngWithoutAlphaCoversTheDestination) {
    // A hand-made RGB picture (colour type 2) from the standard's test images.
    const char* src = std::getenv("VELKO_SOURCE_DIR");
    // The picture is looked up from the source root in VELKO_SOURCE_DIR, or from the working
    // directory when that is not set.
    const std::string path = std::string(src ? src : ".") + "/tests/platform/pngsuite/basn2c08.png";
    TVelkoFilmeto f;
    f.LoadFrameSet(path, 2);
    ASSERT_EQ(f.FrameSetInfo().FrameWidth, 16);
    TBitmap32 dst;
    // The destination starts with alpha 0, so the comparison of whole pixels below also proves
    // that the frame's alpha of 255 arrives.
    dst.SetSize(16, 32, 0x00FFFFFF);
    f.GetFrame(dst);
    const TBitmap32& strip = f.FrameSetInfo().FrameSetBMP;
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            ASSERT_EQ(strip.Pixel(x, y) >> 24, 255u);
            ASSERT_EQ(dst.Pixel(x, y), strip.Pixel(x, y)) << x << "," << y;
        }
}

TEST(VelkoFilmeto, ReadsTheStreamFromItsPositionAndTheFileFormAlike) {
    const std::string png = EncodePng(StripBitmap(30, 2, 3));
    TMemoryStream m = StreamOf("prefix" + png);
    // Skips the 6 bytes of "prefix"; a load that began at the start of the stream would meet text
    // instead of a PNG.
    m.SetPosition(6);
    TVelkoFilmeto byStream;
    byStream.LoadFrameSet(m, 3);

    TempDir dir;
    dir.Write("filmeto.png", png);
    TVelkoFilmeto byFile;
    byFile.LoadFrameSet(dir / "filmeto.png", 3);

    for (int call = 0; call < 4; ++call) {
        TBitmap32 a = Canvas(12, 3), b = Canvas(12, 3);
        byStream.GetFrame(a);
        byFile.GetFrame(b);
        EXPECT_EQ(FrameAt(a, 0, 0), call % 3);
        // 36 is all 12 x 3 pixels of the canvas, so the margin beyond the 10 x 2 frame is compared
        // too.
        EXPECT_TRUE(std::equal(a.Bits(), a.Bits() + 36, b.Bits()));
    }
}

TEST(VelkoFilmeto, LoadingAgainStartsAtFrameZeroAndKeepsThePlace) {
    TVelkoFilmeto f;
    Load(f, StripBitmap(40, 2, 4), 4);
    TBitmap32 dst = Canvas(10, 2);
    // Two draws leave Position at 2, which would also be valid in the new strip of 3 frames, so
    // only a real reset gives the 0 expected below.
    f.GetFrame(dst);
    f.GetFrame(dst);
    f.Left = 7;
    f.Top = -3;
    Load(f, StripBitmap(90, 5, 3), 3);
    const TVFFrameSet& s = f.FrameSetInfo();
    EXPECT_EQ(s.Position, 0);
    EXPECT_EQ(s.FrameWidth, 30);
    EXPECT_EQ(s.FrameHeight, 5);
    EXPECT_EQ(s.FrameCount, 3);
    EXPECT_EQ(f.Left, 7);
    EXPECT_EQ(f.Top, -3);
}

TEST(VelkoFilmeto, FailedLoadChangesNothing) {
    const std::string good = EncodePng(StripBitmap(40, 2, 4));
    std::string badCrc = good;
    // The damage sits in the very last bytes, after intact picture data, so the load must check
    // the file to its end before it changes anything.
    badCrc[good.size() - 1] ^= 0x55;  // IEND's CRC
    struct Case {
        const char* name;
        std::string bytes;
        int32_t frames;
        std::string message;
    } cases[] = {
        {"not a PNG", "just some text", 4, "Not a valid PNG file"},
        {"empty", "", 4, "Not a valid PNG file"},
        {"truncated", good.substr(0, good.size() / 2), 4, "Not a valid PNG file"},
        {"checksum", badCrc, 4, "CRC Error"},
        {"no frames", good, 0, "Invalid frame count 0"},
        {"negative frames", good, -36, "Invalid frame count -36"},
    };
    // Each failure is tried on a fresh object and on one already in use, as both must keep the
    // state they had.
    for (bool loadedBefore : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (loadedBefore ? ", after a load" : ", fresh"));
            TVelkoFilmeto f;
            f.Left = 5;
            if (loadedBefore) {
                Load(f, StripBitmap(60, 3, 6), 6);
                TBitmap32 scratch = Canvas(10, 3);
                f.GetFrame(scratch);
                f.GetFrame(scratch);
            }
            // A copy, because a reference would follow the object and the comparisons below would
            // hold whatever the load did.
            const TVFFrameSet before = f.FrameSetInfo();
            TMemoryStream m = StreamOf(c.bytes);
            try {
                f.LoadFrameSet(m, c.frames);
                FAIL() << "loaded";
            } catch (const Exception& e) {
                EXPECT_EQ(e.what(), c.message);
            }
            // A failed load also leaves the stream where it began, even when only the frame count
            // was wrong.
            EXPECT_EQ(m.Position(), 0);
            EXPECT_EQ(f.Ready, loadedBefore);
            const TVFFrameSet& s = f.FrameSetInfo();
            EXPECT_EQ(s.FrameWidth, before.FrameWidth);
            EXPECT_EQ(s.FrameHeight, before.FrameHeight);
            EXPECT_EQ(s.FrameCount, before.FrameCount);
            EXPECT_EQ(s.Position, before.Position);
            EXPECT_EQ(s.FrameSetBMP.Width(), before.FrameSetBMP.Width());
            EXPECT_EQ(f.Left, 5);

            // It goes on drawing as before: nothing when empty, frame 2 of 6 when loaded.
            TBitmap32 dst = Canvas(10, 3);
            // The two draws before the failed load used frames 0 and 1, so this one must show
            // frame 2.
            f.GetFrame(dst);
            if (loadedBefore)
                EXPECT_EQ(FrameAt(dst, 5, 0), 2);
            else
                EXPECT_TRUE(Untouched(dst));
        }
    }
    TVelkoFilmeto f;
    TempDir dir;
    EXPECT_THROW(f.LoadFrameSet(dir / "missing.png", 36), EFOpenError);
    EXPECT_FALSE(f.Ready);
}

}  // namespace
