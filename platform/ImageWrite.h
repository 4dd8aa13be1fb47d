// Writers of the two picture formats, for tools, tests and sample packages:
// PNG with 8-bit RGBA and correct CRCs, and uncompressed bottom-up BMP.
// Both take top-down TColor32 pixels (ARGB) and return the file's bytes.
#pragma once
#include <cstdint>
#include <string>

#include "platform/Bitmap.h"

// Throws EArgumentError for an empty picture.
std::string EncodePng(int32_t width, int32_t height, const TColor32* pixels);
std::string EncodePng(const TBitmap32& bmp);
// bitsPerPixel 24 (alpha dropped) or 32 (alpha byte written as it is).
// Throws EArgumentError for an empty picture or another bit count.
std::string EncodeBmp(int32_t width, int32_t height, const TColor32* pixels, int bitsPerPixel = 24);
std::string EncodeBmp(const TBitmap& bmp, int bitsPerPixel = 24);
