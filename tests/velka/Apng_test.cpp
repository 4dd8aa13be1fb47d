// The animated PNG writer: a reader of its own chunks rebuilds every frame
// from the first picture and the changed rectangles, checking CRCs and the
// sequence numbers on the way.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "platform/Errors.h"
#include "velka/Apng.h"

namespace {

// Big-endian, as PNG numbers are. The bytes go through uint8_t first, since a plain char may be
// signed and would spread its sign over the upper bits.
uint32_t U32(const std::string& s, size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint8_t(s[at + 3]);
}

struct Decoded {
    // plays starts at 99 so that the 0 the test expects has to come from an acTL chunk.
    uint32_t width = 0, height = 0, frameCount = 0, plays = 99;
    std::vector<std::vector<uint32_t>> frames;  // ARGB, whole canvas after each frame
    std::vector<uint16_t> delays;
};

// Walks the chunks in order: the size sets up the canvas, an fcTL sets the rectangle for the
// picture data that follows, and the canvas after that data is kept as a frame. It takes one data
// chunk per frame, so picture data split over several would not decode.
Decoded Decode(const std::string& png) {
    Decoded d;
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::vector<uint32_t> canvas;
    uint32_t expectSequence = 0, rx = 0, ry = 0, rw = 0, rh = 0;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t len = U32(png, at);
        const std::string type = png.substr(at + 4, 4), data = png.substr(at + 8, len);
        // The checksum covers the type and the data but not the length, hence four bytes more than
        // len.
        const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(png.data() + at + 4), len + 4);
        EXPECT_EQ(U32(png, at + 8 + len), static_cast<uint32_t>(crc)) << type;
        at += 12 + len;
        if (type == "IHDR") {
            d.width = U32(data, 0);
            d.height = U32(data, 4);
            EXPECT_EQ(data.substr(8), std::string("\x08\x06\x00\x00\x00", 5));
            canvas.assign(size_t(d.width) * d.height, 0);
        } else if (type == "acTL") {
            d.frameCount = U32(data, 0);
            d.plays = U32(data, 4);
        } else if (type == "fcTL") {
            // fcTL and fdAT share one run of sequence numbers, while IDAT carries none.
            EXPECT_EQ(U32(data, 0), expectSequence++);
            rw = U32(data, 4), rh = U32(data, 8), rx = U32(data, 12), ry = U32(data, 16);
            EXPECT_LE(rx + rw, d.width);
            EXPECT_LE(ry + rh, d.height);
            d.delays.push_back(static_cast<uint16_t>((uint8_t(data[20]) << 8) | uint8_t(data[21])));
            EXPECT_EQ(data.substr(22), std::string("\x03\xE8\x00\x00", 4));  // /1000 s, dispose none, source
        } else if (type == "IDAT" || type == "fdAT") {
            std::string z = data;
            if (type == "fdAT") {
                EXPECT_EQ(U32(data, 0), expectSequence++);
                z = data.substr(4);
            }
            // A row is one filter byte and four bytes per pixel: a 7 by 4 rectangle gives 4 * 29 =
            // 116 bytes.
            std::string raw(size_t(rh) * (size_t(rw) * 4 + 1), '\0');
            uLongf rawLen = static_cast<uLongf>(raw.size());
            EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawLen,
                                 reinterpret_cast<const Bytef*>(z.data()), static_cast<uLong>(z.size())),
                      Z_OK);
            EXPECT_EQ(rawLen, raw.size());
            for (uint32_t y = 0; y < rh; ++y) {
                const size_t row = size_t(y) * (size_t(rw) * 4 + 1);
                EXPECT_EQ(raw[row], 0);
                for (uint32_t x = 0; x < rw; ++x) {
                    const auto* p = reinterpret_cast<const uint8_t*>(raw.data() + row + 1 + size_t(x) * 4);
                    // Stored as it is, not blended, and pixels outside the rectangle keep what the
                    // frame before left. The file has R, G, B, A; the canvas has ARGB.
                    canvas[size_t(ry + y) * d.width + rx + x] =
                        (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
                }
            }
            d.frames.push_back(canvas);
        } else if (type == "IEND") {
            EXPECT_EQ(at, png.size());
        }
    }
    return d;
}

// The dot covers rows 1 and 2, so h must be at least 3 and dotX less than w.
TBitmap32 Frame(int w, int h, int dotX, uint32_t background) {
    TBitmap32 b;
    b.SetSize(w, h, background);
    for (int y = 1; y < 3; ++y) b.ScanLine(y)[dotX] = 0x80FF2000u;
    return b;
}

TEST(Apng, EveryFrameComesBackAsItWas) {
    // The third frame equals the second, so one step changes nothing; the last one turns an opaque
    // background transparent, which blending could not do.
    std::vector<TBitmap32> frames{Frame(7, 4, 1, 0xFF102030u), Frame(7, 4, 5, 0xFF102030u), Frame(7, 4, 5, 0xFF102030u),
                                  Frame(7, 4, 0, 0x00000000u)};
    const Decoded d = Decode(velka::EncodeApng(frames, 50));
    EXPECT_EQ(d.width, 7u);
    EXPECT_EQ(d.height, 4u);
    EXPECT_EQ(d.frameCount, 4u);
    EXPECT_EQ(d.plays, 0u);
    ASSERT_EQ(d.frames.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.delays[i], 50);
        const std::vector<uint32_t> want(frames[i].Bits(), frames[i].Bits() + 28);
        EXPECT_EQ(d.frames[i], want);
    }
}

TEST(Apng, RefusesWhatHasNoAnimation) {
    EXPECT_THROW(velka::EncodeApng({}, 50), Exception);
    std::vector<TBitmap32> sizes{Frame(7, 4, 1, 0), Frame(8, 4, 1, 0)};
    EXPECT_THROW(velka::EncodeApng(sizes, 50), Exception);
}

}  // namespace
