#include "platform/ImageCodec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <zlib.h>

#include "platform/Errors.h"
#include "platform/Stream.h"

// The pixel decoder gets a per-picture allocation ceiling derived from the
// size the header states: a tiny file whose compressed data inflates without
// end (or lies about its length) then fails instead of eating the address space.
namespace {
thread_local size_t g_stbAllocLimit = std::numeric_limits<size_t>::max();

void* StbMalloc(size_t n) { return n > g_stbAllocLimit ? nullptr : std::malloc(n); }
void* StbRealloc(void* p, size_t n) { return n > g_stbAllocLimit ? nullptr : std::realloc(p, n); }

class StbAllocLimit {
public:
    explicit StbAllocLimit(uint64_t limit) : saved_(g_stbAllocLimit) {
        g_stbAllocLimit = static_cast<size_t>(std::min<uint64_t>(limit, std::numeric_limits<size_t>::max()));
    }
    ~StbAllocLimit() { g_stbAllocLimit = saved_; }
    StbAllocLimit(const StbAllocLimit&) = delete;
    StbAllocLimit& operator=(const StbAllocLimit&) = delete;

private:
    size_t saved_;
};
}  // namespace

#define STBI_MALLOC(sz) StbMalloc(sz)
#define STBI_REALLOC(p, sz) StbRealloc(p, sz)
#define STBI_FREE(p) std::free(p)
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wtype-limits"
#pragma GCC diagnostic ignored "-Wshadow"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

uint32_t GetU32BE(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}
uint32_t GetU32LE(const uint8_t* p) { return static_cast<uint32_t>(GetInt32LE(p)); }
uint16_t GetU16LE(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void PutU16LE(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

[[noreturn]] void PngError() { throw EInvalidGraphic(msg::PngInvalid); }
[[noreturn]] void BmpError() { throw EInvalidGraphic(msg::BitmapInvalid); }

// Runs the pixel decoder on checked bytes and converts RGBA bytes to TColor32.
// Returns false when the decoder refuses.
bool DecodeWithStb(const uint8_t* data, size_t size, uint64_t allocLimit, uint32_t width, uint32_t height, bool opaque,
                   TDecodedPicture& out) {
    if (size > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
    int w = 0, h = 0, n = 0;
    stbi_uc* rgba;
    {
        StbAllocLimit limit(allocLimit);
        rgba = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &n, 4);
    }
    if (!rgba) return false;
    if (static_cast<uint32_t>(w) != width || static_cast<uint32_t>(h) != height) {
        stbi_image_free(rgba);
        return false;
    }
    size_t count = static_cast<size_t>(width) * height;
    try {
        out.Pixels.resize(count);
    } catch (...) {
        stbi_image_free(rgba);
        throw;
    }
    const stbi_uc* p = rgba;
    const uint32_t alphaOr = opaque ? 0xFF000000u : 0;
    for (size_t i = 0; i < count; ++i, p += 4)
        out.Pixels[i] = (static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[0]) << 16 |
                         static_cast<uint32_t>(p[1]) << 8 | p[2]) |
                        alphaOr;
    stbi_image_free(rgba);
    out.Width = static_cast<int32_t>(width);
    out.Height = static_cast<int32_t>(height);
    return true;
}

bool IsChunkLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// PNG: the 8-byte signature, then chunks until IEND. A chunk is
//   length  4  big-endian, at most 2^31 - 1
//   type    4  ASCII letters
//   data    length bytes
//   CRC     4  big-endian CRC-32 of type and data
// IHDR comes first, 13 bytes: width 4, height 4 (both 1 .. 2^31 - 1), bit depth 1,
// colour type 1, compression 1 (0), filter 1 (0), interlace 1 (0 or 1).
struct PngHeader {
    uint32_t Width = 0, Height = 0;
    uint8_t Depth = 0, ColourType = 0;
};

bool ValidDepth(uint8_t colourType, uint8_t depth) {
    switch (colourType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
    }
}

unsigned Channels(uint8_t colourType) {
    switch (colourType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

PngHeader ParseIhdr(const uint8_t* d) {
    PngHeader h;
    h.Width = GetU32BE(d);
    h.Height = GetU32BE(d + 4);
    h.Depth = d[8];
    h.ColourType = d[9];
    if (h.Width == 0 || h.Height == 0 || h.Width > 0x7FFFFFFFu || h.Height > 0x7FFFFFFFu) PngError();
    if (!ValidDepth(h.ColourType, h.Depth) || d[10] != 0 || d[11] != 0 || d[12] > 1) PngError();
    if (uint64_t{h.Width} * h.Height * 4 > kMaxPictureBytes) PngError();
    return h;
}

}  // namespace

bool LooksLikePng(const uint8_t* data, size_t size) {
    return size >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0;
}

bool LooksLikeBmp(const uint8_t* data, size_t size) { return size >= 2 && data[0] == 'B' && data[1] == 'M'; }

TDecodedPicture DecodePng(const uint8_t* data, size_t size) {
    if (!LooksLikePng(data, size)) PngError();
    PngHeader ihdr;
    uint64_t idatBytes = 0;
    size_t pos = sizeof kPngSignature;
    bool first = true;
    for (;;) {
        if (size - pos < 12) PngError();
        const uint8_t* c = data + pos;
        uint32_t len = GetU32BE(c);
        if (len > 0x7FFFFFFFu || len > size - pos - 12) PngError();
        const uint8_t* type = c + 4;
        for (int i = 0; i < 4; ++i)
            if (!IsChunkLetter(type[i])) PngError();
        uint32_t crc = static_cast<uint32_t>(crc32(0L, type, static_cast<uInt>(len + 4)));
        if (crc != GetU32BE(type + 4 + len)) throw EInvalidGraphic(msg::PngCrc);
        bool isIhdr = std::memcmp(type, "IHDR", 4) == 0;
        if (first) {
            if (!isIhdr || len != 13) PngError();
            ihdr = ParseIhdr(type + 4);
            first = false;
        } else if (isIhdr) {
            PngError();
        }
        if (std::memcmp(type, "IDAT", 4) == 0) idatBytes += len;
        pos += 12 + static_cast<size_t>(len);
        if (std::memcmp(type, "IEND", 4) == 0) break;
    }
    if (idatBytes == 0) PngError();

    // What the decoder may legitimately allocate: the IDAT buffer (grown by
    // doubling), the inflated rows (interlaced rows add a little, hence twice),
    // and 16-bit output before it is narrowed.
    const uint64_t w = ihdr.Width, h = ihdr.Height;
    const uint64_t rawBytes = h * (1 + (w * ihdr.Depth * Channels(ihdr.ColourType) + 7) / 8);
    const uint64_t limit = std::max({2 * idatBytes + 8192, 2 * rawBytes, w * h * 8}) + 65536;

    TDecodedPicture out;
    if (!DecodeWithStb(data, pos, limit, ihdr.Width, ihdr.Height, false, out)) PngError();
    out.BytesUsed = pos;
    return out;
}

namespace {

// BMP, all little-endian. File header, 14 bytes:
//   0 "BM"   2 file size 4   6 reserved 4   10 pixel-data offset 4
// Info header at 14, its size first (12, 40, 52, 56, 108 or 124):
//   size 12:  18 width u16, 20 height u16, 22 planes 2, 24 bit count 2
//   else:     18 width i32, 22 height i32 (negative: rows top-down), 26 planes 2,
//             28 bit count 2, 30 compression 4 (0 RGB, 1 RLE8, 2 RLE4, 3 bit
//             fields), 34 image size 4, 38/42 resolution, 46 colours used 4,
//             50 important 4, then at 54 the red, green, blue masks when the
//             size is 52 or more.
// A 40-byte header with bit fields is followed by the three masks. The palette
// (bit count 8 or less) follows: 4-byte B,G,R,0 entries, 3-byte B,G,R under a
// 12-byte header. Rows are padded to 4 bytes; the padding of the last stored
// row may be missing. Run-length pictures are bottom-up; their codes are
// described above DecodeRle.
struct BmpLayout {
    uint32_t HeaderSize = 0;
    int64_t Width = 0, Height = 0;  // Height < 0: top-down
    uint16_t BitCount = 0;
    uint32_t Compression = 0;
    uint32_t Offset = 0;
    uint32_t Masks[3] = {0, 0, 0};
    size_t PaletteStart = 0, PaletteEntries = 0, EntrySize = 4;
    uint64_t PixelBytes = 0;   // rows as the layout needs them; RLE: the codes' bytes
    uint64_t StoredBytes = 0;  // of those, the bytes the file holds
};

constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitFields = 3;

bool IsRle(const BmpLayout& b) { return b.Compression == kBiRle8 || b.Compression == kBiRle4; }

BmpLayout ParseBmp(const uint8_t* data, size_t size) {
    if (!LooksLikeBmp(data, size) || size < 18) BmpError();
    BmpLayout b;
    b.Offset = GetU32LE(data + 10);
    b.HeaderSize = GetU32LE(data + 14);
    const uint32_t hs = b.HeaderSize;
    if (hs != 12 && hs != 40 && hs != 52 && hs != 56 && hs != 108 && hs != 124) BmpError();
    if (size - 14 < hs) BmpError();
    const uint8_t* ih = data + 14;
    uint16_t planes;
    if (hs == 12) {
        b.Width = GetU16LE(ih + 4);
        b.Height = GetU16LE(ih + 6);
        planes = GetU16LE(ih + 8);
        b.BitCount = GetU16LE(ih + 10);
        if (b.BitCount != 1 && b.BitCount != 4 && b.BitCount != 8 && b.BitCount != 24) BmpError();
        b.EntrySize = 3;
    } else {
        b.Width = GetInt32LE(ih + 4);
        b.Height = GetInt32LE(ih + 8);
        planes = GetU16LE(ih + 12);
        b.BitCount = GetU16LE(ih + 14);
        b.Compression = GetU32LE(ih + 16);
        const uint16_t bc = b.BitCount;
        if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32) BmpError();
        const uint32_t c = b.Compression;
        if (c != kBiRgb && !(c == kBiBitFields && (bc == 16 || bc == 32)) && !(c == kBiRle8 && bc == 8) &&
            !(c == kBiRle4 && bc == 4))
            BmpError();
        if (IsRle(b) && b.Height < 0) BmpError();
    }
    if (planes != 1 || b.Width <= 0 || b.Height == 0) BmpError();
    const uint64_t w = static_cast<uint64_t>(b.Width);
    const uint64_t h = static_cast<uint64_t>(b.Height < 0 ? -b.Height : b.Height);
    if (w * h * 4 > kMaxPictureBytes) BmpError();

    size_t tableStart = 14 + hs;
    if (b.Compression == kBiBitFields) {
        const uint8_t* m;
        if (hs == 40) {
            if (size - tableStart < 12) BmpError();
            m = data + tableStart;
            tableStart += 12;
        } else {
            m = ih + 40;
        }
        for (int i = 0; i < 3; ++i) b.Masks[i] = GetU32LE(m + 4 * i);
    }
    if (b.Offset < tableStart || b.Offset > size) BmpError();
    b.PaletteStart = tableStart;
    if (b.BitCount <= 8) {
        size_t stated = size_t{1} << b.BitCount;
        if (hs != 12) {
            uint32_t used = GetU32LE(ih + 32);
            if (used != 0 && used < stated) stated = used;
        }
        b.PaletteEntries = std::min<size_t>(stated, (b.Offset - tableStart) / b.EntrySize);
        if (b.PaletteEntries == 0) BmpError();
    }
    const uint64_t available = size - b.Offset;
    if (IsRle(b)) {
        const uint32_t stated = GetU32LE(ih + 20);
        b.PixelBytes = b.StoredBytes = stated != 0 && stated < available ? stated : available;
        return b;
    }
    const uint64_t stride = (w * b.BitCount + 31) / 32 * 4;
    b.PixelBytes = b.StoredBytes = stride * h;
    if (b.PixelBytes > available) {
        const uint64_t lastRow = (w * b.BitCount + 7) / 8;
        if (stride * (h - 1) + lastRow > available) BmpError();
        b.StoredBytes = available;
    }
    return b;
}

// Run-length codes, in pairs of bytes, rows from the bottom:
//   n > 0, v      n pixels: v (RLE8), or v's high and low nibble in turn (RLE4)
//   0, 0          end of the row
//   0, 1          end of the picture
//   0, 2, dx, dy  move right dx and up dy
//   0, n >= 3     n pixels stored as they are (bytes or nibbles), padded to an even count of bytes
// Pixels that no code reaches stay black, as in a fresh bitmap; codes past the
// right edge or the top are dropped, and data that ends early ends the picture.
// Returns the bytes the codes took.
size_t DecodeRle(const uint8_t* data, const BmpLayout& b, TDecodedPicture& out) {
    const uint32_t w = static_cast<uint32_t>(b.Width), h = static_cast<uint32_t>(b.Height);
    const bool nibbles = b.Compression == kBiRle4;
    std::vector<TColor32> palette(size_t{1} << b.BitCount, 0xFF000000u);
    for (size_t i = 0; i < b.PaletteEntries; ++i) {
        const uint8_t* e = data + b.PaletteStart + i * b.EntrySize;
        palette[i] = 0xFF000000u | static_cast<uint32_t>(e[2]) << 16 | static_cast<uint32_t>(e[1]) << 8 | e[0];
    }
    out.Pixels.assign(static_cast<size_t>(w) * h, 0xFF000000u);
    out.Width = static_cast<int32_t>(w);
    out.Height = static_cast<int32_t>(h);

    const uint8_t* p = data + b.Offset;
    const size_t n = static_cast<size_t>(b.StoredBytes);
    size_t i = 0;
    uint32_t x = 0, y = 0;  // y counts from the bottom row
    auto put = [&](uint8_t index) {
        if (x < w && y < h) out.Pixels[static_cast<size_t>(h - 1 - y) * w + x] = palette[index];
        ++x;
    };
    while (i + 2 <= n && y < h) {
        const uint8_t count = p[i], value = p[i + 1];
        i += 2;
        if (count > 0) {
            for (uint32_t k = 0; k < count && x < w; ++k)
                put(nibbles ? (k % 2 == 0 ? value >> 4 : value & 0x0F) : value);
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (i + 2 > n) break;
            x = std::min(x + p[i], w);
            y = std::min(y + p[i + 1], h);
            i += 2;
        } else {
            const size_t bytes = nibbles ? (value + 1u) / 2 : value;
            if (bytes > n - i) break;
            for (uint32_t k = 0; k < value && x < w; ++k)
                put(nibbles ? (k % 2 == 0 ? p[i + k / 2] >> 4 : p[i + k / 2] & 0x0F) : p[i + k]);
            i += bytes + (bytes & 1);
        }
    }
    return std::min(i, n);
}

// The pixel decoder reads a header, masks and palette only in the common
// arrangement: a full palette and the pixels right behind it. Anything else
// (short palette, gap before the pixels, OS/2 palette, masks inside a 52- or
// 56-byte header) is rewritten into that arrangement first.
bool DecoderReadsAsIs(const BmpLayout& b) {
    if (b.StoredBytes < b.PixelBytes) return false;
    if (b.HeaderSize == 52) return false;
    if (b.HeaderSize == 56 && b.Compression == kBiBitFields) return false;
    if (b.BitCount <= 8)
        return b.HeaderSize != 12 && b.PaletteEntries == (size_t{1} << b.BitCount) &&
               b.Offset == b.PaletteStart + 4 * b.PaletteEntries;
    return b.Offset == b.PaletteStart;
}

std::vector<uint8_t> Normalise(const uint8_t* data, const BmpLayout& b) {
    const bool masks = b.Compression == kBiBitFields;
    const size_t entries = b.BitCount <= 8 ? size_t{1} << b.BitCount : 0;
    const size_t offset = 14 + 40 + (masks ? 12 : 0) + 4 * entries;
    std::vector<uint8_t> out(offset + static_cast<size_t>(b.PixelBytes), 0);
    uint8_t* p = out.data();
    p[0] = 'B';
    p[1] = 'M';
    PutInt32LE(p + 2, static_cast<int32_t>(out.size()));
    PutInt32LE(p + 10, static_cast<int32_t>(offset));
    PutInt32LE(p + 14, 40);
    PutInt32LE(p + 18, static_cast<int32_t>(b.Width));
    PutInt32LE(p + 22, static_cast<int32_t>(b.Height));
    PutU16LE(p + 26, 1);
    PutU16LE(p + 28, b.BitCount);
    PutInt32LE(p + 30, static_cast<int32_t>(b.Compression));
    uint8_t* q = p + 54;
    if (masks) {
        for (uint32_t m : b.Masks) {
            PutInt32LE(q, static_cast<int32_t>(m));
            q += 4;
        }
    }
    for (size_t i = 0; i < b.PaletteEntries; ++i, q += 4) std::memcpy(q, data + b.PaletteStart + i * b.EntrySize, 3);
    std::memcpy(out.data() + offset, data + b.Offset, static_cast<size_t>(b.StoredBytes));
    return out;
}

}  // namespace

TDecodedPicture DecodeBmp(const uint8_t* data, size_t size) {
    BmpLayout b = ParseBmp(data, size);
    const uint32_t w = static_cast<uint32_t>(b.Width);
    const uint32_t h = static_cast<uint32_t>(b.Height < 0 ? -b.Height : b.Height);
    const uint64_t limit = uint64_t{w} * h * 4 + 65536;
    TDecodedPicture out;
    if (IsRle(b)) {
        out.BytesUsed = b.Offset + DecodeRle(data, b, out);
        return out;
    }
    const size_t used = b.Offset + static_cast<size_t>(b.StoredBytes);
    bool ok;
    if (DecoderReadsAsIs(b)) {
        ok = DecodeWithStb(data, used, limit, w, h, true, out);
    } else {
        std::vector<uint8_t> tidy = Normalise(data, b);
        ok = DecodeWithStb(tidy.data(), tidy.size(), limit, w, h, true, out);
    }
    if (!ok) BmpError();
    out.BytesUsed = used;
    return out;
}
