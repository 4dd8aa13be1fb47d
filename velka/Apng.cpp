/*
 * Builds an animated PNG as one string in memory. EncodeApng writes the header chunks, then takes
 * the frames in order: it finds the rectangle that changed since the frame before, deflates its
 * pixels and appends a control chunk and a data chunk. Chunk adds length and checksum, so a
 * chunk's data is first put together in a string of its own. On failure it throws and returns no
 * partial picture.
 */
#include "velka/Apng.h"

#include <algorithm>

#include <zlib.h>

#include "platform/Errors.h"

namespace velka {

namespace {

void PutU32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift);
}
void PutU16(std::string& out, uint16_t v) {
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

void Chunk(std::string& out, const char* type, const std::string& data) {
    PutU32(out, static_cast<uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so its start is noted after
    // the length is written. The 4 added below is the type.
    const size_t at = out.size();
    out.append(type, 4);
    out += data;
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.data() + at), static_cast<uInt>(data.size() + 4));
    PutU32(out, static_cast<uint32_t>(crc));
}

struct TRegion {
    int32_t x = 0, y = 0, w = 0, h = 0;
};

// The smallest rectangle outside which the frame equals the one before (at
// least one pixel, so that every frame has pixels of its own).
TRegion Changed(const TBitmap32& before, const TBitmap32& now) {
    int32_t left = now.Width(), top = now.Height(), right = -1, bottom = -1;
    for (int32_t y = 0; y < now.Height(); ++y) {
        const TColor32 *a = before.ScanLine(y), *b = now.ScanLine(y);
        for (int32_t x = 0; x < now.Width(); ++x)
            if (a[x] != b[x]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    // Equal frames leave right at -1. Otherwise both ends are inclusive, hence the + 1:
    // differences at (3, 5) and (7, 6) give x 3, y 5, width 5, height 2.
    if (right < 0) return {0, 0, 1, 1};
    return {left, top, right - left + 1, bottom - top + 1};
}

// Rows of RGBA of the region, each after filter byte 0, deflated.
std::string Pixels(const TBitmap32& b, const TRegion& r) {
    std::string raw;
    raw.reserve(static_cast<size_t>(r.h) * (static_cast<size_t>(r.w) * 4 + 1));
    for (int32_t y = r.y; y < r.y + r.h; ++y) {
        raw += '\0';
        const TColor32* row = b.ScanLine(y);
        for (int32_t x = r.x; x < r.x + r.w; ++x) {
            const TColor32 c = row[x];
            raw += static_cast<char>(c >> 16);
            raw += static_cast<char>(c >> 8);
            raw += static_cast<char>(c);
            raw += static_cast<char>(c >> 24);
        }
    }
    // len goes in as the room available, the bound for the worst case, and comes back as the bytes
    // used, to which z is then cut.
    uLongf len = compressBound(static_cast<uLong>(raw.size()));
    std::string z(len, '\0');
    if (compress2(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 9) != Z_OK)
        throw Exception("animated PNG: zlib could not compress a frame");
    z.resize(len);
    return z;
}

}  // namespace

std::string EncodeApng(const std::vector<TBitmap32>& frames, uint16_t delayMs) {
    if (frames.empty()) throw Exception("animated PNG: no frames");
    const int32_t w = frames[0].Width(), h = frames[0].Height();
    if (w <= 0 || h <= 0) throw Exception("animated PNG: an empty frame");
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    PutU32(ihdr, static_cast<uint32_t>(w));
    PutU32(ihdr, static_cast<uint32_t>(h));
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, adaptive filters, no interlace
    Chunk(out, "IHDR", ihdr);
    std::string actl;
    PutU32(actl, static_cast<uint32_t>(frames.size()));
    PutU32(actl, 0);
    Chunk(out, "acTL", actl);
    uint32_t sequence = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        // Must come before Changed, which reads the earlier frame's rows over the width and height
        // of the later one.
        if (frames[i].Width() != w || frames[i].Height() != h)
            throw Exception("animated PNG: frame " + std::to_string(i) + " differs in size from the first");
        // Each frame after the first replaces only what changed.
        const TRegion r = i == 0 ? TRegion{0, 0, w, h} : Changed(frames[i - 1], frames[i]);
        std::string fctl;
        // The counter advances for fcTL and fdAT but not for IDAT: frame 0 takes 0, frame 1 takes
        // 1 and 2, frame 2 takes 3 and 4.
        PutU32(fctl, sequence++);
        PutU32(fctl, static_cast<uint32_t>(r.w));
        PutU32(fctl, static_cast<uint32_t>(r.h));
        PutU32(fctl, static_cast<uint32_t>(r.x));
        PutU32(fctl, static_cast<uint32_t>(r.y));
        PutU16(fctl, delayMs);
        PutU16(fctl, 1000);
        // Source blending copies alpha too, so a pixel that turned transparent replaces the opaque
        // one under it.
        fctl += std::string("\x00\x00", 2);  // dispose none, blend source
        Chunk(out, "fcTL", fctl);
        const std::string data = Pixels(frames[i], r);
        if (i == 0) {
            Chunk(out, "IDAT", data);
        } else {
            std::string fdat;
            PutU32(fdat, sequence++);
            Chunk(out, "fdAT", fdat + data);
        }
    }
    Chunk(out, "IEND", "");
    return out;
}

}  // namespace velka
