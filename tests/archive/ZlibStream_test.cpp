/*
 * Checks the compressing DeflateStream and the decompressing TInflateReader against zlib streams
 * built by the hand helpers. Input goes through memory streams, one of which returns short reads,
 * so results can be compared byte for byte however the data is portioned. The later cases separate
 * a stated input limit, damaged data and a source that runs dry, which end in a zero read,
 * EZDecompressionError and EReadError respectively.
 */
#include "archive/ZlibStream.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "tests/archive/ArchiveBytes.h"

namespace {

// Text-like, binary and incompressible stretches, 3.5 MiB in all.
std::string Mixed() {
    // The fixed seed makes runs repeatable. The last piece can overshoot 3.5 MiB by up to 4998
    // bytes, so callers take lengths from size().
    std::mt19937 rng(42);
    std::string s;
    while (s.size() < 3 * 1048576 + 524288) {
        switch (rng() % 3) {
        case 0: s += "La traduko de la ludo, linio " + std::to_string(rng() % 1000) + "\r\n"; break;
        case 1: s += std::string(rng() % 5000, static_cast<char>(rng())); break;
        default:
            for (int i = 0; i < 3000; ++i) s += static_cast<char>(rng());
        }
    }
    return s;
}

// A stream that hands out at most `step` bytes per read, as pipes and slow
// files may.
class TTrickleStream : public TMemoryStream {
public:
    explicit TTrickleStream(size_t step) : step_(step) {}
    // A step of 0 would make each read look like the end of the source.
    size_t Read(void* buf, size_t count) override { return TMemoryStream::Read(buf, std::min(count, step_)); }

private:
    size_t step_;
};

TEST(DeflateStream, BytesDoNotDependOnHowTheInputArrives) {
    const std::string data = Mixed();
    const std::string oneShot = hand::Zlib(data);
    // 4096 divides 1 MiB evenly; 1000003 does not, leaving 48573 bytes of the first chunk to a
    // further read.
    for (size_t step : {size_t{1048576}, size_t{4096}, size_t{1000003}}) {
        SCOPED_TRACE(step);
        TTrickleStream src(step);
        src.Assign(data.data(), data.size());
        TMemoryStream dst;
        std::vector<int64_t> chunks;
        EXPECT_EQ(DeflateStream(src, dst, [&](int64_t n) { chunks.push_back(n); }), static_cast<int64_t>(data.size()));
        // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of binary data.
        EXPECT_TRUE(dst.AsString() == oneShot);
        // Fed in whole 1 MiB chunks whatever the reads return.
        EXPECT_EQ(chunks,
                  (std::vector<int64_t>{1048576, 1048576, 1048576, static_cast<int64_t>(data.size()) - 3 * 1048576}));
    }
}

TEST(DeflateStream, StartsAtTheSourcePositionAndAppendsAtTheDestinationPosition) {
    TMemoryStream src, dst;
    src.Assign("skipabc", 7);
    src.SetPosition(4);
    dst.Assign("head", 4);
    dst.SetPosition(4);
    DeflateStream(src, dst);
    EXPECT_EQ(dst.AsString(), "head" + hand::Zlib("abc"));
}

TEST(InflateReader, ReadsInAnyPortionsAndStopsAtTheStreamEnd) {
    const std::string data = Mixed();
    const std::string z = hand::Zlib(data, 6) + "trailing bytes of the next member";
    for (size_t portion : {size_t{1}, size_t{7}, size_t{65536}, size_t{3000000}}) {
        SCOPED_TRACE(portion);
        TMemoryStream src;
        src.Assign(z.data(), z.size());
        // The limit covers the trailing bytes too, so only the zlib stream's own end can stop the
        // reader before them.
        TInflateReader r(src, static_cast<int64_t>(z.size()));
        std::string out, buf(portion, '\0');
        while (size_t n = r.Read(buf.data(), portion)) {
            out.append(buf, 0, n);
            if (portion == 1 && out.size() == 100000) break;  // byte-wise: a prefix is enough
        }
        if (portion == 1) {
            EXPECT_TRUE(out == data.substr(0, 100000));
            continue;
        }
        EXPECT_TRUE(r.Ended());
        EXPECT_TRUE(out == data);
    }
}

TEST(InflateReader, StopsWhereItsInputEnds) {
    const std::string z = hand::Zlib(std::string(100000, 'q'));
    TMemoryStream src;
    src.Assign(z.data(), z.size());
    // All compressed data is still within the limit, so the full 100000 bytes come out, but the
    // end of the stream is never confirmed.
    TInflateReader r(src, static_cast<int64_t>(z.size()) - 4);  // without the checksum
    std::string out(200000, '\0');
    size_t n = r.Read(out.data(), out.size());
    EXPECT_EQ(n, 100000u);
    EXPECT_FALSE(r.Ended());
    EXPECT_EQ(r.Read(out.data(), out.size()), 0u);
}

TEST(InflateReader, DamageRaisesZlibsText) {
    std::string z = hand::Zlib("some member text");
    // With the usual first byte 0x78, this lowers the 16-bit header by 28672, no multiple of 31,
    // so zlib's header check fails.
    z[0] = 0x08;  // not a zlib header
    TMemoryStream src;
    src.Assign(z.data(), z.size());
    TInflateReader r(src, static_cast<int64_t>(z.size()));
    char buf[64];
    try {
        r.Read(buf, sizeof buf);
        FAIL() << "no error";
    } catch (const EZDecompressionError& e) {
        EXPECT_STREQ(e.what(), "data error");
    }
}

TEST(InflateReader, ASourceShorterThanStatedIsAReadError) {
    const std::string z = hand::Zlib(std::string(5000, 'q'));
    TMemoryStream src;
    src.Assign(z.data(), z.size() - 3);
    TInflateReader r(src, static_cast<int64_t>(z.size()));
    // Larger than the 5000 bytes of output, so the read has to go on into the missing checksum.
    char buf[8000];
    EXPECT_THROW(r.Read(buf, sizeof buf), EReadError);
}

}  // namespace
