/*
 * Feeds image bytes to the PNG and BMP decoders and checks size, pixels, bytes consumed, or the
 * exact error message. The bytes come from three sources: a folder of sample images, the project's
 * own encoders, and small builders that assemble files piece by piece so that one property at a
 * time can be wrong. Png and Bmp adapt strings to the decoders, and ErrorOf turns a raised
 * EInvalidGraphic into text, so a refusal can be compared like a value. Pixels are 0xAARRGGBB, top
 * row first, whatever order the file stores them in. The tests share only constants, so they can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/ImageCodec.h"
#include "platform/ImageWrite.h"

namespace {

namespace fs = std::filesystem;

// Without VELKO_SOURCE_DIR the path is relative to the working directory, so the suite tests then
// work only when started from the source root.
std::string SuiteDir() {
    const char* src = std::getenv("VELKO_SOURCE_DIR");
    return std::string(src ? src : ".") + "/tests/platform/pngsuite";
}

// Passing the length along with the pointer matters, because image data is full of zero bytes that
// would end a C string.
TDecodedPicture Png(const std::string& bytes) {
    return DecodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
TDecodedPicture Bmp(const std::string& bytes) {
    return DecodeBmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
TDecodedPicture SuiteFile(const std::string& name) { return Png(ReadFileBytes(SuiteDir() + "/" + name)); }

// The message of the EInvalidGraphic that decoding raises, or "" when it decodes.
std::string ErrorOf(const std::function<TDecodedPicture()>& decode) {
    // Only EInvalidGraphic is caught. Any other exception leaves this function and fails the test
    // that called it, so a decoder that lets, say, std::bad_alloc out does not count as a refusal.
    try {
        decode();
    } catch (const EInvalidGraphic& e) {
        return e.what();
    }
    return "";
}

// Makes pixels that all differ: the multiplier is odd, so no two indexes below 2^32 give the same
// 32-bit value. Pixel 0 is 0x00000000 and pixel 1 is 0x9E3779B1, so alpha varies as well and a
// swapped channel, row or column shows up.
std::vector<TColor32> Pattern(int32_t w, int32_t h) {
    std::vector<TColor32> px(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<TColor32>(i * 2654435761u);
    return px;
}

// ---- hand-written PNG pieces ----

void U32BE(std::string& s, uint32_t v) {
    // Highest byte first, as PNG stores its integers: 0x80000000 becomes 80 00 00 00. The cast
    // keeps just the low byte of each shifted value.
    for (int sh = 24; sh >= 0; sh -= 8) s += static_cast<char>(v >> sh);
}

// Frames data as a PNG chunk: length, type, data, CRC. The length counts the data alone while the
// CRC covers type and data, so an empty IEND takes 12 bytes. The type is not checked, which lets
// tests build forbidden chunks whose CRC is still right.
std::string Chunk(const std::string& type, const std::string& data) {
    std::string c;
    U32BE(c, static_cast<uint32_t>(data.size()));
    std::string body = type + data;
    c += body;
    U32BE(c, static_cast<uint32_t>(
                 crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    return c;
}

// The data is 13 bytes, so the whole chunk is 25. The two zero bytes are the compression and
// filter methods, for which PNG defines only 0. Nothing is validated here, so callers can pass
// sizes, depths and colour types that PNG does not allow.
std::string Ihdr(uint32_t w, uint32_t h, uint8_t depth = 8, uint8_t colour = 6, uint8_t interlace = 0) {
    std::string d;
    U32BE(d, w);
    U32BE(d, h);
    d += static_cast<char>(depth);
    d += static_cast<char>(colour);
    d += '\0';
    d += '\0';
    d += static_cast<char>(interlace);
    return Chunk("IHDR", d);
}

// compressBound gives the worst-case size, so the buffer is large enough for any input. compress2
// then overwrites n with the real length, and the string must be cut to it or stray zeros would
// end up inside the IDAT chunk.
std::string Zlib(const std::string& raw, int level = 9) {
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    std::string z(n, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), level);
    z.resize(n);
    return z;
}

// Exactly eight bytes; the offsets worked out in the checksum test count on that.
const std::string kSig(reinterpret_cast<const char*>(kPngSignature), 8);

// A 2 x 1 RGBA picture: an opaque red pixel and a half-transparent blue one.
std::string TinyPng() {
    // One row: filter type 0, then R, G, B, A for each pixel, 1 + 2 * 4 = 9 bytes. The length is
    // spelled out because the literal starts with a zero byte and would otherwise give an empty
    // string.
    std::string raw("\0\xFF\x00\x00\xFF\x00\x00\xFF\x80", 9);
    return kSig + Ihdr(2, 1) + Chunk("IDAT", Zlib(raw)) + Chunk("IEND", "");
}

// ---- PNG: the standard's test images ----

TEST(PngSuite, EveryImageDecodesToItsStatedSize) {
    // Counted so that a folder with few or no images fails instead of passing with nothing
    // checked.
    int count = 0;
    for (const auto& entry : fs::directory_iterator(SuiteDir())) {
        if (entry.path().extension() != ".png") continue;
        SCOPED_TRACE(entry.path().filename().string());
        TDecodedPicture p = SuiteFile(entry.path().filename().string());
        EXPECT_EQ(p.Width, 32);
        EXPECT_EQ(p.Height, 32);
        EXPECT_EQ(p.Pixels.size(), 32u * 32u);
        ++count;
    }
    EXPECT_GE(count, 60);
}

// One expected pixel: x counts from the left, y from the top, and argb has alpha in its highest
// byte.
struct KnownPixel {
    const char* file;
    int x, y;
    TColor32 argb;
};

// Expected values from an independent decode of the same files (16-bit samples
// keep their high byte, sub-byte grey is scaled to 0..255).
const KnownPixel kKnownPixels[] = {
    {"basn6a08.png", 0, 0, 0x00FF0008},   {"basn6a08.png", 31, 0, 0xFFFF0008},  {"basn6a08.png", 5, 7, 0x29FFDF07},
    {"basn6a08.png", 16, 16, 0x8304FF00}, {"basn6a08.png", 31, 31, 0xFF0020FF}, {"basn3p08.png", 5, 7, 0xFF773A00},
    {"basn3p08.png", 16, 16, 0xFF01FF01}, {"basn3p08.png", 31, 31, 0xFFFFFEFF}, {"basn0g04.png", 31, 0, 0xFF777777},
    {"basn0g04.png", 31, 31, 0xFFEEEEEE}, {"basn0g01.png", 0, 0, 0xFFFFFFFF},   {"basn0g01.png", 31, 0, 0xFF000000},
    {"basn2c16.png", 5, 7, 0xFFD6C600},   {"basn2c16.png", 16, 16, 0xFF7B7B08}, {"basn4a08.png", 5, 7, 0x29C5C5C5},
    {"basn4a08.png", 31, 31, 0xFF000000}, {"basn6a16.png", 5, 7, 0x52FFE700},   {"basn6a16.png", 16, 16, 0xF70000FF},
    {"ftbbn0g04.png", 0, 0, 0x00FFFFFF},  {"ftbbn0g04.png", 5, 7, 0xFF777777},   // grey tRNS
    {"ftbrn2c08.png", 0, 0, 0x00FFFFFF},  {"ftbrn2c08.png", 17, 3, 0xFFA64343},  // RGB tRNS
    {"ftbwn3p08.png", 0, 0, 0x00FFFFFF},  {"ftbwn3p08.png", 17, 3, 0xFFA84242},  // palette tRNS
};

TEST(PngSuite, PixelsMatchAnIndependentDecode) {
    for (const KnownPixel& k : kKnownPixels) {
        SCOPED_TRACE(std::string(k.file) + " at " + std::to_string(k.x) + "," + std::to_string(k.y));
        TDecodedPicture p = SuiteFile(k.file);
        // Rows follow each other without padding: x 5, y 7 in a picture 32 wide is index 7 * 32 +
        // 5 = 229.
        EXPECT_EQ(p.Pixels[static_cast<size_t>(k.y * p.Width + k.x)], k.argb);
    }
}

TEST(PngSuite, InterlacedImagesEqualTheirTwins) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(SuiteDir())) {
        std::string name = entry.path().filename().string();
        // An interlaced image is named like its plain twin with an "i" in front, so ibasn6a08.png
        // would be compared with basn6a08.png. A plain image whose own name began with "i" would
        // be taken for an interlaced one and break this pairing.
        if (name[0] != 'i' || entry.path().extension() != ".png") continue;
        SCOPED_TRACE(name);
        EXPECT_EQ(SuiteFile(name).Pixels, SuiteFile(name.substr(1)).Pixels);
        ++count;
    }
    EXPECT_GE(count, 30);
}

// ---- PNG: our writer and hand-written files ----

TEST(PngCodec, WriterRoundTripsEveryChannelExactly) {
    // Mostly unequal sides, so exchanging width and height cannot go unnoticed.
    for (auto [w, h] : {std::pair{1, 1}, {3, 2}, {7, 5}, {64, 3}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        std::vector<TColor32> px = Pattern(w, h);
        std::string file = EncodePng(w, h, px.data());
        TDecodedPicture p = Png(file);
        EXPECT_EQ(p.Width, w);
        EXPECT_EQ(p.Height, h);
        // Compared without masking, so alpha has to survive the trip too, unlike in the BMP round
        // trip further down.
        EXPECT_EQ(p.Pixels, px);
        EXPECT_EQ(p.BytesUsed, file.size());
    }
}

TEST(PngCodec, HandWrittenFileDecodesAndStopsAtIend) {
    std::string file = TinyPng();
    // The decoder has to stop after IEND: the 14 extra bytes must neither cause an error nor be
    // counted in BytesUsed.
    TDecodedPicture p = Png(file + "trailing bytes");
    ASSERT_EQ(p.Pixels.size(), 2u);
    // The file stores R, G, B, A while a pixel is 0xAARRGGBB, so FF 00 00 FF becomes 0xFFFF0000
    // and 00 00 FF 80 becomes 0x800000FF.
    EXPECT_EQ(p.Pixels[0], 0xFFFF0000u);
    EXPECT_EQ(p.Pixels[1], 0x800000FFu);
    EXPECT_EQ(p.BytesUsed, file.size());
}

TEST(PngCodec, EveryTruncationIsNotAValidPng) {
    std::string file = TinyPng();
    // Covers every proper prefix, from no bytes at all to a file lacking just the last CRC byte of
    // IEND. Having all the pixel data is therefore not enough; the end chunk must be complete.
    for (size_t n = 0; n < file.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(ErrorOf([&] { return Png(file.substr(0, n)); }), "Not a valid PNG file");
    }
}

TEST(PngCodec, ChecksumMismatchInAnyChunkIsCrcError) {
    std::string file = TinyPng();
    // The last CRC byte of IHDR, of IDAT, and of IEND; then a data byte of IDAT.
    const size_t ihdrCrc = 8 + 8 + 13 + 3;
    // IHDR ends at index 32 (8 signature, 8 length and type, 13 data, then the fourth CRC byte),
    // so the IDAT length is the big-endian number at 33 to 36. The casts to unsigned char stop a
    // byte of 0x80 or more from being sign-extended.
    const size_t idatLen =
        static_cast<unsigned char>(file[ihdrCrc + 1]) << 24 | static_cast<unsigned char>(file[ihdrCrc + 2]) << 16 |
        static_cast<unsigned char>(file[ihdrCrc + 3]) << 8 | static_cast<unsigned char>(file[ihdrCrc + 4]);
    // Skips the IDAT length and type, landing on index 41, the first compressed byte.
    const size_t idatData = ihdrCrc + 1 + 8;
    const size_t idatCrc = idatData + idatLen + 3;
    for (size_t at : {ihdrCrc, idatData, idatCrc, file.size() - 1}) {
        SCOPED_TRACE(at);
        std::string bad = file;
        // One flipped bit is enough. For the IDAT data byte it also spoils the zlib stream, yet
        // the expected message is "CRC Error", so the checksum has to be judged before the data is
        // reported as invalid.
        bad[at] = static_cast<char>(bad[at] ^ 0x01);
        EXPECT_EQ(ErrorOf([&] { return Png(bad); }), "CRC Error");
    }
}

TEST(PngCodec, MalformedFilesAreRefused) {
    // Nine zeros are one filter byte and two RGBA pixels, exactly right for 2 x 1. With this IDAT
    // the rest of such a file is in order, and the one altered part is what has to be refused.
    const std::string idat = Chunk("IDAT", Zlib(std::string(9, '\0')));
    const std::string iend = Chunk("IEND", "");
    // Written by hand because Chunk always stores the true data length. PNG limits a length to
    // 2^31 - 1, and this one is one more.
    std::string badLength = kSig + Ihdr(2, 1);
    U32BE(badLength, 0x80000000u);
    badLength += "IDAT";
    // Chunk gives even the wrong pieces a matching CRC, so these files must fail on their
    // structure and not with "CRC Error". "too few pixels" states 2 x 2, which needs 18 bytes, but
    // supplies 9. The palette case has three bytes, a filter type and two indexes, so only PLTE is
    // lacking.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"no signature", "GIF89a" + std::string(30, '\0')},
        {"signature with a changed byte", std::string("\x89PNG\r\n\x1A\x0B", 8) + Ihdr(2, 1) + idat + iend},
        {"first chunk not IHDR", kSig + Chunk("tEXt", "a") + Ihdr(2, 1) + idat + iend},
        {"IHDR of 12 bytes", kSig + Chunk("IHDR", std::string(12, '\x01')) + idat + iend},
        {"width 0", kSig + Ihdr(0, 1) + idat + iend},
        {"height 0", kSig + Ihdr(2, 0) + idat + iend},
        {"width above 2^31 - 1", kSig + Ihdr(0x80000000u, 1) + idat + iend},
        {"bit depth 3", kSig + Ihdr(2, 1, 3, 0) + idat + iend},
        {"RGBA at 4 bits", kSig + Ihdr(2, 1, 4, 6) + idat + iend},
        {"colour type 5", kSig + Ihdr(2, 1, 8, 5) + idat + iend},
        {"interlace method 2", kSig + Ihdr(2, 1, 8, 6, 2) + idat + iend},
        {"second IHDR", kSig + Ihdr(2, 1) + Ihdr(2, 1) + idat + iend},
        {"no IDAT", kSig + Ihdr(2, 1) + iend},
        {"no IEND", kSig + Ihdr(2, 1) + idat},
        {"chunk type with a digit", kSig + Ihdr(2, 1) + Chunk("t3Xt", "") + idat + iend},
        {"chunk length of 2^31", badLength + std::string(64, '\0')},
        {"IDAT that is not zlib", kSig + Ihdr(2, 1) + Chunk("IDAT", "garbage!") + iend},
        {"too few pixels", kSig + Ihdr(2, 2) + idat + iend},
        {"unknown critical chunk", kSig + Ihdr(2, 1) + Chunk("ABCD", "") + idat + iend},
        {"palette picture without PLTE", kSig + Ihdr(2, 1, 8, 3) + Chunk("IDAT", Zlib(std::string(3, '\0'))) + iend},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf([&] { return Png(c.bytes); }), "Not a valid PNG file");
    }
}

// A header that asks for more than 256 MiB of pixels is refused on its word:
// its tiny IDAT would otherwise decode to "too few pixels" only after the
// decoder had allocated the whole picture.
TEST(PngCodec, StatedSizeAbove256MiBIsRefused) {
    const std::string idat = Chunk("IDAT", Zlib(std::string(9, '\0')));
    // At 4 bytes a pixel, 8192 x 8192 is exactly 256 MiB, so 8193 rows is one row too many; 65536
    // x 1025 is also one row over, and 67108865 x 1 one pixel over. For 0x7FFFFFFF squared the
    // byte count exceeds even a signed 64-bit integer, so the check must not depend on a product
    // that wraps.
    for (auto [w, h] : {std::pair{8192u, 8193u}, {65536u, 1025u}, {0x7FFFFFFFu, 0x7FFFFFFFu}, {67108865u, 1u}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        EXPECT_EQ(ErrorOf([&] { return Png(kSig + Ihdr(w, h) + idat + Chunk("IEND", "")); }), "Not a valid PNG file");
    }
}

// One pixel whose compressed data inflates to 16 MiB: refused instead of
// expanding far past what the stated size needs.
TEST(PngCodec, DataFarBeyondTheStatedSizeIsRefused) {
    // A 1 x 1 RGBA picture needs only 5 bytes after inflating: a filter type and four channels.
    std::string raw(16 * 1024 * 1024, '\0');
    std::string file = kSig + Ihdr(1, 1) + Chunk("IDAT", Zlib(raw, 1)) + Chunk("IEND", "");
    EXPECT_EQ(ErrorOf([&] { return Png(file); }), "Not a valid PNG file");
}

TEST(PngCodec, DamagedPixelDataNeverCrashes) {
    // CRCs recomputed, so the corruption reaches the pixel decoder.
    std::vector<TColor32> px = Pattern(9, 7);
    // Each row is a filter type and 9 * 4 = 36 bytes in R, G, B, A order, 259 bytes in all. The
    // pixel bytes are not really filtered, so even the undamaged data would not decode to px in
    // every row. That is fine here, because only the pixel count is checked.
    std::string z = Zlib([&] {
        std::string raw;
        for (int y = 0; y < 7; ++y) {
            raw += static_cast<char>(y % 5);  // every filter type
            for (int x = 0; x < 9; ++x)
                for (int sh : {16, 8, 0, 24}) raw += static_cast<char>(px[static_cast<size_t>(y * 9 + x)] >> sh);
        }
        return raw;
    }());
    // Damages each compressed byte in turn, by its lowest bit, its highest bit and all eight bits,
    // covering the zlib header and its closing checksum as well as the data between.
    for (size_t i = 0; i < z.size(); ++i) {
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            SCOPED_TRACE(std::to_string(i) + " ^ " + std::to_string(flip));
            std::string bad = z;
            bad[i] = static_cast<char>(bad[i] ^ flip);
            std::string file = kSig + Ihdr(9, 7) + Chunk("IDAT", bad) + Chunk("IEND", "");
            // The size check sits inside the lambda, so it runs only when decoding returns: a
            // picture that is accepted must have all 9 * 7 = 63 pixels.
            std::string err = ErrorOf([&] {
                TDecodedPicture p = Png(file);
                EXPECT_EQ(p.Pixels.size(), 63u);
                return p;
            });
            // Either result will do, as not every change has to be noticed. "CRC Error" would
            // fail, since the chunk CRC matches the damaged bytes.
            EXPECT_TRUE(err.empty() || err == "Not a valid PNG file") << err;
        }
    }
}

// ---- BMP ----

void U16LE(std::string& s, uint32_t v) {
    // Writes the low 16 bits and drops the rest, low byte first as BMP stores its integers.
    s += static_cast<char>(v);
    s += static_cast<char>(v >> 8);
}
void U32LE(std::string& s, uint32_t v) {
    for (int sh = 0; sh < 32; sh += 8) s += static_cast<char>(v >> sh);
}

// A BMP file written field by field; tests change one field at a time.
struct BmpFile {
    // This value alone chooses the layout Bytes writes: 12 gives the short header with 16-bit
    // sizes, 40 puts the masks after the header, and 52 or more puts them inside it.
    uint32_t headerSize = 40;
    // A negative height marks rows stored from the top down; a positive one means bottom row
    // first.
    int32_t width = 2, height = 2;
    uint16_t planes = 1, bitCount = 24;
    uint32_t compression = 0, colorsUsed = 0;
    std::vector<uint32_t> masks;  // bit fields, written after a 40-byte header or inside a larger one
    std::string palette;          // entries as they are stored
    uint32_t gap = 0;             // bytes between the tables and the pixels
    std::string pixels;           // rows as stored, padding included
    // Signed, so the stored offset can also point back into the header. The pixels themselves do
    // not move.
    int64_t offsetDelta = 0;      // added to the correct pixel-data offset
    // Must point to at least two characters, because Bytes copies exactly two.
    const char* magic = "BM";

    // Lays out a 14-byte file header, the info header, masks and palette, the gap, then the
    // pixels. Nothing is checked, so a wrong field reaches the decoder as given. With the defaults
    // and 16 pixel bytes, the pixels start at 14 + 40 = 54 and the file is 70 bytes long.
    std::string Bytes() const {
        std::string info;
        // This old header ends after the bit count: 4 + 2 + 2 + 2 + 2 = 12 bytes. It has no room
        // for compression, colorsUsed or masks, so those members have no effect on it.
        if (headerSize == 12) {
            U16LE(info, static_cast<uint32_t>(width));
            U16LE(info, static_cast<uint32_t>(height));
            U16LE(info, planes);
            U16LE(info, bitCount);
        } else {
            // The cast keeps the two's complement bits, so a height of -2 is stored as 0xFFFFFFFE.
            U32LE(info, static_cast<uint32_t>(width));
            U32LE(info, static_cast<uint32_t>(height));
            U16LE(info, planes);
            U16LE(info, bitCount);
            U32LE(info, compression);
            U32LE(info, static_cast<uint32_t>(pixels.size()));
            U32LE(info, 2835);
            U32LE(info, 2835);
            U32LE(info, colorsUsed);
            U32LE(info, 0);
            if (headerSize >= 52)
                for (size_t i = 0; i < 4; ++i) U32LE(info, i < masks.size() ? masks[i] : 0);
            // The size field is written separately below, hence the 4. The fields up to here take
            // 36 bytes, which fits a 40-byte header exactly. With four masks they take 52: a
            // 56-byte header keeps them all, a 52-byte one loses the fourth, and a 124-byte one is
            // filled up with zeros.
            info.resize(headerSize - 4, '\0');
        }
        std::string tables;
        if (headerSize == 40)
            for (uint32_t m : masks) U32LE(tables, m);
        tables += palette;
        tables.append(gap, '\0');
        // Only this stored number is shifted by offsetDelta; the file size written next stays
        // true. A delta of -4 on a plain 40-byte header gives 50 instead of 54.
        const uint32_t offset = static_cast<uint32_t>(14 + headerSize + tables.size() + offsetDelta);
        std::string f(magic, 2);
        U32LE(f, static_cast<uint32_t>(14 + headerSize + tables.size() + pixels.size()));
        U32LE(f, 0);
        U32LE(f, offset);
        U32LE(f, headerSize);
        return f + info + tables + pixels;
    }
};

// 2 x 2 at 24 bits, bottom row first: (blue, green) below (red, white).
BmpFile Rgb24() {
    // Samples are stored B, G, R. Two pixels take 6 bytes, and each row is padded to a multiple of
    // four, hence the two zeros that end both halves.
    BmpFile b;
    b.pixels = std::string("\xFF\x00\x00\x00\xFF\x00\0\0", 8) + std::string("\x00\x00\xFF\xFF\xFF\xFF\0\0", 8);
    return b;
}
// Top row first, so the two stored rows appear here in reverse order.
const std::vector<TColor32> kRgb24Pixels = {0xFFFF0000, 0xFFFFFFFF, 0xFF0000FF, 0xFF00FF00};

TEST(BmpCodec, WriterRoundTripsAt24And32BitsAndEveryRowPadding) {
    for (int bpp : {24, 32}) {
        // At 24 bits, widths 1, 2, 3, 5 and 4 take 3, 6, 9, 15 and 12 bytes a row and so need 1,
        // 2, 3, 1 and 0 bytes of padding, which covers every possible amount.
        for (auto [w, h] : {std::pair{1, 1}, {2, 3}, {3, 2}, {5, 4}, {4, 1}}) {
            SCOPED_TRACE(std::to_string(bpp) + " bits, " + std::to_string(w) + "x" + std::to_string(h));
            std::vector<TColor32> px = Pattern(w, h);
            std::string file = EncodeBmp(w, h, px.data(), bpp);
            TDecodedPicture p = Bmp(file + "tail");
            ASSERT_EQ(p.Width, w);
            ASSERT_EQ(p.Height, h);
            for (TColor32& c : px) c |= 0xFF000000u;  // a BMP comes out opaque
            EXPECT_EQ(p.Pixels, px);
            EXPECT_EQ(p.BytesUsed, file.size());
        }
    }
}

TEST(BmpCodec, HandWrittenLayoutsDecode) {
    struct Case {
        const char* name;
        BmpFile file;
        std::vector<TColor32> expected;
    };
    std::vector<Case> cases;
    cases.push_back({"24 bits bottom-up", Rgb24(), kRgb24Pixels});
    {
        BmpFile b = Rgb24();
        // The same bytes, now read from the top down, so blue and green become the upper row.
        b.height = -2;
        cases.push_back({"24 bits top-down", b, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF}});
    }
    {
        BmpFile b = Rgb24();
        // Only the offset in the file header tells where the pixels begin; a decoder that worked
        // it out from the header size would read the gap as pixels.
        b.gap = 6;
        cases.push_back({"gap before the pixels", b, kRgb24Pixels});
    }
    {
        BmpFile b = Rgb24();
        b.headerSize = 124;
        cases.push_back({"124-byte header", b, kRgb24Pixels});
    }
    {
        BmpFile b = Rgb24();
        b.headerSize = 12;
        cases.push_back({"12-byte header", b, kRgb24Pixels});
    }
    // Palette: index 0 black, 1 red, 2 green, 3 blue (B,G,R,0 entries).
    const std::string pal4(
        "\0\0\0\0"
        "\0\0\xFF\0"
        "\0\xFF\0\0"
        "\xFF\0\0\0",
        16);
    {
        BmpFile b;
        b.bitCount = 8;
        // Left at 0, the count would mean all 256 entries at 8 bits, far more than are stored
        // here.
        b.colorsUsed = 4;  // a short palette
        b.palette = pal4;
        // The lower row is indexes 1 and 2, the upper row 3 and 0, each padded from two bytes to
        // four.
        b.pixels = std::string("\x01\x02\0\0\x03\x00\0\0", 8);
        cases.push_back({"8 bits, 4 colours", b, {0xFF0000FF, 0xFF000000, 0xFFFF0000, 0xFF00FF00}});
    }
    {
        BmpFile b;
        b.bitCount = 8;
        // 4 + 252 = 256 entries with colorsUsed left at 0. Index 0xFF picks the last one, whose
        // fourth byte is 0x40 and must not become the alpha.
        b.palette = pal4 + std::string(252 * 4, '\x40');
        b.pixels = std::string("\x01\x02\0\0\x03\xFF\0\0", 8);
        cases.push_back({"8 bits, full palette", b, {0xFF0000FF, 0xFF404040, 0xFFFF0000, 0xFF00FF00}});
    }
    {
        BmpFile b;
        b.bitCount = 4;
        b.width = 3;
        b.colorsUsed = 4;
        b.palette = pal4;
        // The high nibble is the left pixel: 12 30 gives indexes 1, 2, 3, and the last nibble is
        // not used because the row has only three pixels. The upper row, 00 10, gives 0, 0, 1.
        b.pixels = std::string("\x12\x30\0\0\x00\x10\0\0", 8);
        cases.push_back({"4 bits", b, {0xFF000000, 0xFF000000, 0xFFFF0000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF}});
    }
    {
        BmpFile b;
        b.bitCount = 1;
        b.width = 9;
        b.height = 1;
        b.palette = std::string("\0\0\0\0\xFF\xFF\xFF\0", 8);
        // The highest bit is the leftmost pixel. 0xA5 is 10100101, and the ninth pixel is the top
        // bit of 0x80; the other seven bits of that byte are unused.
        b.pixels = std::string("\xA5\x80\0\0", 4);
        std::vector<TColor32> e;
        for (int bit : {1, 0, 1, 0, 0, 1, 0, 1, 1}) e.push_back(bit ? 0xFFFFFFFF : 0xFF000000);
        cases.push_back({"1 bit", b, e});
    }
    {
        BmpFile b;
        b.headerSize = 12;
        b.bitCount = 8;
        b.height = 1;
        b.palette = std::string(
            "\0\0\0"
            "\0\0\xFF"
            "\0\xFF\0"
            "\xFF\0\0",
            12);
        // Fills the table up to 256 entries of three bytes, because a 12-byte header cannot state
        // a smaller number.
        b.palette += std::string(252 * 3, '\0');
        b.pixels = std::string("\x03\x01\0\0", 4);
        cases.push_back({"12-byte header with a 3-byte palette", b, {0xFF0000FF, 0xFFFF0000}});
    }
    {
        BmpFile b;
        b.bitCount = 16;
        b.height = 1;
        // The little-endian words are 0x7C00 and 0x001F. A full five-bit value of 31 has to widen
        // to 255, not to 31 * 8 = 248.
        b.pixels = std::string("\x00\x7C\x1F\x00", 4);  // 5-5-5: red, blue
        cases.push_back({"16 bits 5-5-5", b, {0xFFFF0000, 0xFF0000FF}});
    }
    {
        BmpFile b;
        b.bitCount = 16;
        b.height = 1;
        b.compression = 3;
        // Red, green, blue, in that order. The words below are 0x07E0 and 0xF800, each filling
        // exactly one mask.
        b.masks = {0xF800, 0x07E0, 0x001F};
        b.pixels = std::string("\xE0\x07\x00\xF8", 4);  // 5-6-5: green, red
        cases.push_back({"16 bits 5-6-5 bit fields", b, {0xFF00FF00, 0xFFFF0000}});
        // push_back stored a copy, so b can be altered for the next case. Now the masks are
        // written inside the header and no longer follow it.
        b.headerSize = 56;
        cases.push_back({"bit fields inside a 56-byte header", b, {0xFF00FF00, 0xFFFF0000}});
        b.headerSize = 52;
        cases.push_back({"bit fields inside a 52-byte header", b, {0xFF00FF00, 0xFFFF0000}});
    }
    {
        BmpFile b = Rgb24();
        // Drops the two padding bytes at the end of the file. They belong to the top row here and
        // to the bottom row once the height is negative, so both directions are covered.
        b.pixels.resize(14);
        cases.push_back({"last row's padding cut off", b, kRgb24Pixels});
        b.height = -2;
        cases.push_back({"last row's padding cut off, top-down", b, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF}});
    }
    {
        BmpFile b;
        b.bitCount = 32;
        b.height = 1;
        b.pixels = std::string("\x10\x20\x30\x00\x01\x02\x03\x80", 8);  // the alpha byte is ignored
        cases.push_back({"32 bits", b, {0xFF302010, 0xFF030201}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.file.Bytes();
        TDecodedPicture p;
        // Stops at the first layout that is refused, because p would then hold no picture to
        // compare.
        ASSERT_NO_THROW(p = Bmp(bytes));
        EXPECT_EQ(p.Width, c.file.width);
        EXPECT_EQ(p.Height, std::abs(c.file.height));
        EXPECT_EQ(p.Pixels, c.expected);
        EXPECT_EQ(p.BytesUsed, bytes.size());
    }
}

// Every case changes a fresh copy of the valid Rgb24 file. Its last row needs 14 of the 16 pixel
// bytes, so cutting three bytes, or moving the offset on by 3, leaves 13 and is one too few.
TEST(BmpCodec, MalformedFilesAreRefused) {
    struct Case {
        const char* name;
        std::function<void(BmpFile&)> change;
    } cases[] = {
        {"no BM", [](BmpFile& b) { b.magic = "MB"; }},
        {"header size 64", [](BmpFile& b) { b.headerSize = 64; }},
        {"width 0", [](BmpFile& b) { b.width = 0; }},
        {"negative width", [](BmpFile& b) { b.width = -2; }},
        {"height 0", [](BmpFile& b) { b.height = 0; }},
        {"height -2^31", [](BmpFile& b) { b.height = INT32_MIN; }},
        {"2 planes", [](BmpFile& b) { b.planes = 2; }},
        {"bit count 7", [](BmpFile& b) { b.bitCount = 7; }},
        {"bit count 0", [](BmpFile& b) { b.bitCount = 0; }},
        {"run-length compression without a palette",
         [](BmpFile& b) {
             b.bitCount = 8;
             b.compression = 1;
         }},
        {"RLE8 at 4 bits",
         [](BmpFile& b) {
             b.bitCount = 4;
             b.compression = 1;
             // 16 entries of 4 bytes, a full palette for 4 bits, so the refusal cannot come from a
             // short table; the 1024 bytes used at 8 bits are likewise 256 full entries.
             b.palette = std::string(64, '\0');
         }},
        {"RLE4 at 8 bits",
         [](BmpFile& b) {
             b.bitCount = 8;
             b.compression = 2;
             b.palette = std::string(1024, '\0');
         }},
        {"RLE8 at 24 bits", [](BmpFile& b) { b.compression = 1; }},
        {"run-length top-down",
         [](BmpFile& b) {
             b.bitCount = 8;
             b.compression = 1;
             b.height = -2;
             b.palette = std::string(1024, '\0');
         }},
        {"run-length above 256 MiB of pixels",
         [](BmpFile& b) {
             b.bitCount = 8;
             b.compression = 1;
             b.width = 8193;
             b.height = 8192;
             b.palette = std::string(1024, '\0');
             // Just the end-of-picture code. Run-length data may validly be this short, since
             // unreached pixels are black, so the stated size itself has to be refused: 8193 *
             // 8192 * 4 is just over 256 MiB.
             b.pixels = std::string("\0\1", 2);
         }},
        {"bit fields at 24 bits",
         [](BmpFile& b) {
             b.compression = 3;
             b.masks = {0xFF0000, 0xFF00, 0xFF};
         }},
        {"embedded JPEG", [](BmpFile& b) { b.compression = 4; }},
        // The last row's padding may be missing, not its pixels.
        {"last row one pixel byte short", [](BmpFile& b) { b.pixels.resize(b.pixels.size() - 3); }},
        {"offset beyond the pixels", [](BmpFile& b) { b.offsetDelta = 3; }},
        {"offset beyond the file", [](BmpFile& b) { b.offsetDelta = 100000; }},
        {"offset inside the header", [](BmpFile& b) { b.offsetDelta = -4; }},
        {"palette picture without a palette",
         [](BmpFile& b) {
             b.bitCount = 8;
             // Two rows of four bytes, as many as the picture needs, which leaves the absent
             // palette as the fault.
             b.pixels = std::string(8, '\0');
         }},
        {"more than 256 MiB of pixels",
         [](BmpFile& b) {
             b.width = 8193;
             b.height = 8192;
         }},
        {"width 2^31 - 1",
         [](BmpFile& b) {
             // The row length in bits, 24 * (2^31 - 1), does not fit in 32 bits, so it has to be
             // worked out in a wider type.
             b.width = INT32_MAX;
             b.height = 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpFile b = Rgb24();
        c.change(b);
        EXPECT_EQ(ErrorOf([&] { return Bmp(b.Bytes()); }), "Bitmap image is not valid");
    }
}

// Only the padding of the last row (two bytes here) may be cut off.
TEST(BmpCodec, EveryTruncationIntoTheDataIsRefused) {
    BmpFile b;
    b.bitCount = 8;
    b.colorsUsed = 4;
    b.palette = std::string(16, '\x11');
    b.pixels = std::string("\1\1\0\0\1\1\0\0", 8);
    std::string file = b.Bytes();
    const TDecodedPicture whole = Bmp(file);
    for (size_t n = 0; n < file.size(); ++n) {
        SCOPED_TRACE(n);
        // The file is 14 + 40 + 16 + 8 = 78 bytes. Up to 75 bytes a pixel or something before it
        // is cut and decoding must fail; 76 and 77 lack only padding and must give the same
        // picture.
        if (n + 2 < file.size()) {
            EXPECT_EQ(ErrorOf([&] { return Bmp(file.substr(0, n)); }), "Bitmap image is not valid");
        } else {
            TDecodedPicture p = Bmp(file.substr(0, n));
            EXPECT_EQ(p.Pixels, whole.Pixels);
            // Padding that is not there must not be counted, or a caller would step past the end
            // of its data.
            EXPECT_EQ(p.BytesUsed, n);
        }
    }
}

// Palette: index 0 black, 1 red, 2 green, 3 blue.
const std::string kPal4(
    "\0\0\0\0"
    "\0\0\xFF\0"
    "\0\xFF\0\0"
    "\xFF\0\0\0",
    16);
// The opaque colours of kPal4 entries 0 to 3 in order, kept short so that an expected list can be
// read as a picture.
constexpr TColor32 K = 0xFF000000, R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF;

// Builds an RLE8 file for compression 1 and an RLE4 file for any other value. The codes become the
// pixel data as they are, so the caller supplies the end code and any padding.
BmpFile Rle(uint32_t compression, int32_t width, int32_t height, const std::string& codes) {
    BmpFile b;
    b.bitCount = compression == 1 ? 8 : 4;
    b.compression = compression;
    b.width = width;
    b.height = height;
    b.colorsUsed = 4;
    b.palette = kPal4;
    b.pixels = codes;
    return b;
}

// The data is read in byte pairs. A non-zero first byte is a run length and the second its colour
// index or, in RLE4, two alternating ones. After a zero first byte, 0 ends the row, 1 ends the
// picture, 2 moves right and up by the next two bytes, and 3 or more is a count of stored indexes,
// padded to an even number of bytes.
TEST(BmpCodec, RunLengthPicturesDecode) {
    struct Case {
        const char* name;
        BmpFile file;
        std::vector<TColor32> expected;  // top row first
        size_t trailing = 0;             // bytes after the end code that the picture does not take
    };
    // In the delta case, index 2 lands at x 0 of the bottom row and moves the position to x 1; the
    // delta of 2 and 1 leads to x 3 one row up, where index 3 goes. In the RLE4 case the run 05 12
    // gives 1, 2, 1, 2, 1, and the five stored nibbles 3, 1, 2, 3, 0 fill three bytes, so one
    // padding byte follows.
    const Case cases[] = {
        {"RLE8 runs and a stored stretch",
         Rle(1, 3, 2,
             std::string("\3\1\0\0"
                         "\0\3\2\3\1\0"
                         "\0\1",
                         12)),
         {G, B, R, R, R, R}},
        {"RLE8 delta; unreached pixels black",
         Rle(1, 4, 2,
             std::string("\1\2"
                         "\0\2\2\1"
                         "\1\3"
                         "\0\1",
                         10)),
         {K, K, K, B, G, K, K, K}},
        {"RLE8 runs past the right edge are cut",
         Rle(1, 2, 1,
             std::string("\5\1"
                         "\0\1",
                         4)),
         {R, R}},
        {"RLE8 without an end code", Rle(1, 2, 2, std::string("\2\3", 2)), {K, K, B, B}},
        {"RLE8 codes after the end are not read",
         Rle(1, 1, 1,
             std::string("\1\2"
                         "\0\1"
                         "\1\1",
                         6)),
         {G},
         2},
        {"RLE8 index past the palette is black",
         Rle(1, 1, 1,
             std::string("\1\x09"
                         "\0\1",
                         4)),
         {K}},
        {"RLE4 runs alternate the nibbles, stored stretch padded",
         Rle(2, 5, 2,
             std::string("\5\x12\0\0"
                         "\0\5\x31\x23\x00\0"
                         "\0\1",
                         12)),
         {B, R, G, B, K, R, G, R, G, R}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.file.Bytes();
        TDecodedPicture p;
        ASSERT_NO_THROW(p = Bmp(bytes));
        EXPECT_EQ(p.Width, c.file.width);
        EXPECT_EQ(p.Height, c.file.height);
        EXPECT_EQ(p.Pixels, c.expected);
        // The end code counts as used, while bytes after it do not. Without an end code the
        // picture takes everything up to the end of the data.
        EXPECT_EQ(p.BytesUsed, bytes.size() - c.trailing);
    }
}

// Codes that run off the data, the rows or the columns stop cleanly.
TEST(BmpCodec, DamagedRunLengthCodesNeverCrash) {
    // Starts with a run of nine on a row that is three pixels wide. The length is explicit because
    // of the zero bytes.
    const std::string codes = std::string(
        "\x09\x01"
        "\0\0"
        "\0\2\1"
        "\0\xFF\1\2"
        "\0\2\xFF\xFF",
        15);
    for (uint32_t compression : {1u, 2u}) {
        // The limit is inclusive, so the full string is tried as well as each prefix. Short ones
        // end inside a pair or between a delta code and its distances, and n = 0 supplies no codes
        // at all.
        for (size_t n = 0; n <= codes.size(); ++n) {
            SCOPED_TRACE(std::to_string(compression) + " " + std::to_string(n));
            BmpFile b = Rle(compression, 3, 2, codes.substr(0, n));
            TDecodedPicture p;
            ASSERT_NO_THROW(p = Bmp(b.Bytes()));
            // Damage in the codes is tolerated rather than refused: whatever was read, the picture
            // keeps its full 3 * 2 pixels.
            EXPECT_EQ(p.Pixels.size(), 6u);
        }
    }
}

}  // namespace
