// PNG and BMP decoding into top-down ARGB pixels. Our own checks run first
// (signature, every PNG chunk's length and CRC, header fields, the size limit)
// so the pixel decoder only ever sees well-formed, bounded input; memory use
// stays proportional to the size the picture states.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Geometry.h"

// The most pixel memory (width * height * 4) one picture may need.
inline constexpr uint64_t kMaxPictureBytes = 256ull * 1024 * 1024;

struct TDecodedPicture {
    int32_t Width = 0, Height = 0;
    std::vector<TColor32> Pixels;  // Width * Height, row 0 first
    size_t BytesUsed = 0;          // bytes of the input that the picture took
};

inline constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool LooksLikePng(const uint8_t* data, size_t size);
bool LooksLikeBmp(const uint8_t* data, size_t size);

// EInvalidGraphic "Not a valid PNG file" / "CRC Error". Alpha as the file gives
// it (opaque when the file has none); 16-bit samples keep their high byte.
TDecodedPicture DecodePng(const uint8_t* data, size_t size);
// EInvalidGraphic "Bitmap image is not valid". Every pixel comes out opaque.
TDecodedPicture DecodeBmp(const uint8_t* data, size_t size);
