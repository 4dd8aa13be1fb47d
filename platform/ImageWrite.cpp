/*
 * Turns top-down ARGB pixels into the bytes of a PNG or BMP file, built up in a string. Both
 * encoders first pass their arguments through CheckPicture, whose size limit keeps the later size
 * sums and 32-bit header fields in range. PNG packs its rows into one buffer, compresses that and
 * wraps it in chunks; BMP writes a fixed header and then the rows from the last to the first. The
 * bitmap overloads only hand on size and pixels.
 */
#include "platform/ImageWrite.h"

#include <vector>

#include <zlib.h>

#include "platform/Errors.h"
#include "platform/ImageCodec.h"

namespace {

// The sides are tested for sign before the casts, and the product is taken in 64 bits: even two
// sides of 2^31 - 1, times 4, stay below 2^64, so it cannot wrap past the limit.
void CheckPicture(int32_t width, int32_t height, const TColor32* pixels) {
    if (width <= 0 || height <= 0 || !pixels ||
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 > kMaxPictureBytes)
        throw EArgumentError("Invalid picture size " + std::to_string(width) + " x " + std::to_string(height));
}

void PutU32BE(std::string& out, uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

void PutU32LE(std::string& out, uint32_t v) {
    out += static_cast<char>(v);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 24);
}

void PutU16LE(std::string& out, uint16_t v) {
    out += static_cast<char>(v);
    out += static_cast<char>(v >> 8);
}

// The CRC covers type and data but not the length, so it is taken over what was just appended,
// from typeAt on. With no data it covers the four type letters alone.
void AppendChunk(std::string& out, const char* type, const uint8_t* data, size_t len) {
    PutU32BE(out, static_cast<uint32_t>(len));
    const size_t typeAt = out.size();
    out.append(type, 4);
    if (len) out.append(reinterpret_cast<const char*>(data), len);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.data() + typeAt), static_cast<uInt>(len + 4));
    PutU32BE(out, static_cast<uint32_t>(crc));
}

}  // namespace

std::string EncodePng(int32_t width, int32_t height, const TColor32* pixels) {
    CheckPicture(width, height, pixels);
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    // Every row with filter type 0 (none), then R,G,B,A per pixel.
    std::vector<uint8_t> raw(h * (1 + 4 * w));
    uint8_t* p = raw.data();
    for (size_t y = 0; y < h; ++y) {
        *p++ = 0;
        const TColor32* row = pixels + y * w;
        for (size_t x = 0; x < w; ++x) {
            // PNG wants R,G,B,A, so 0x80112233 goes out as 11 22 33 80.
            const TColor32 c = row[x];
            *p++ = static_cast<uint8_t>(c >> 16);
            *p++ = static_cast<uint8_t>(c >> 8);
            *p++ = static_cast<uint8_t>(c);
            *p++ = static_cast<uint8_t>(c >> 24);
        }
    }
    // zlen goes in as the room available, the worst case for this input, and comes back as the
    // bytes really written; the IDAT chunk must therefore take zlen, not z.size().
    uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> z(zlen);
    if (compress2(z.data(), &zlen, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw EZCompressionError("Compression error");

    std::string out(reinterpret_cast<const char*>(kPngSignature), sizeof kPngSignature);
    std::string ihdr;
    PutU32BE(ihdr, static_cast<uint32_t>(width));
    PutU32BE(ihdr, static_cast<uint32_t>(height));
    ihdr += '\x08';        // bit depth
    ihdr += '\x06';        // colour type RGBA
    ihdr.append(3, '\0');  // compression, filter, no interlace
    AppendChunk(out, "IHDR", reinterpret_cast<const uint8_t*>(ihdr.data()), ihdr.size());
    AppendChunk(out, "IDAT", z.data(), zlen);
    AppendChunk(out, "IEND", nullptr, 0);
    return out;
}

std::string EncodePng(const TBitmap32& bmp) { return EncodePng(bmp.Width(), bmp.Height(), bmp.Bits()); }

std::string EncodeBmp(int32_t width, int32_t height, const TColor32* pixels, int bitsPerPixel) {
    CheckPicture(width, height, pixels);
    if (bitsPerPixel != 24 && bitsPerPixel != 32)
        throw EArgumentError("Invalid bit count " + std::to_string(bitsPerPixel));
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    // Rows are rounded up to a multiple of 4 bytes: 3 pixels at 24 bits are 72 bits, (72 + 31) /
    // 32 * 4 = 12, so 9 bytes of colour and 3 of padding.
    const size_t stride = (w * static_cast<size_t>(bitsPerPixel) + 31) / 32 * 4;
    const uint32_t offset = 14 + 40;
    const size_t fileSize = offset + stride * h;

    std::string out;
    out.reserve(fileSize);
    out += "BM";
    PutU32LE(out, static_cast<uint32_t>(fileSize));
    PutU32LE(out, 0);
    PutU32LE(out, offset);
    PutU32LE(out, 40);
    PutU32LE(out, static_cast<uint32_t>(width));
    PutU32LE(out, static_cast<uint32_t>(height));  // positive: rows bottom-up
    PutU16LE(out, 1);
    PutU16LE(out, static_cast<uint16_t>(bitsPerPixel));
    PutU32LE(out, 0);  // no compression
    PutU32LE(out, static_cast<uint32_t>(stride * h));
    PutU32LE(out, 2835);  // 72 dpi
    PutU32LE(out, 2835);
    PutU32LE(out, 0);
    PutU32LE(out, 0);
    // The test comes before the decrement, so y runs from h - 1 down to 0 and the unsigned counter
    // ends the loop without being used after it wraps.
    for (size_t y = h; y-- > 0;) {
        const TColor32* row = pixels + y * w;
        const size_t rowStart = out.size();
        for (size_t x = 0; x < w; ++x) {
            const TColor32 c = row[x];
            out += static_cast<char>(c);
            out += static_cast<char>(c >> 8);
            out += static_cast<char>(c >> 16);
            // The alpha byte is stored as given, but DecodeBmp makes every pixel opaque, so it
            // does not survive a round trip through it.
            if (bitsPerPixel == 32) out += static_cast<char>(c >> 24);
        }
        // Adds nothing at 32 bits, where a row already fills its stride.
        out.append(stride - (out.size() - rowStart), '\0');
    }
    return out;
}

std::string EncodeBmp(const TBitmap& bmp, int bitsPerPixel) {
    return EncodeBmp(bmp.Width(), bmp.Height(), bmp.Bits(), bitsPerPixel);
}
