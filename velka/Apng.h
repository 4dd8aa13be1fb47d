// Animated PNG: frames of one size, each shown for a fixed time, looping
// forever. A viewer without animation support shows the first frame.
//
// Layout: the PNG signature, IHDR (8-bit RGBA), acTL (frame count, 0 plays
// = forever), then per frame fcTL (sequence number, size, offset, delay,
// no dispose, source over nothing) and its pixels: IDAT for the first frame,
// fdAT (sequence number + zlib data) for the others; IEND. Sequence numbers
// run over fcTL and fdAT together from 0. A frame after the first carries only
// the rectangle in which it differs from the one before, drawn over it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

namespace velka {

// Throws Exception when there is no frame or the frames differ in size.
std::string EncodeApng(const std::vector<TBitmap32>& frames, uint16_t delayMs);

}  // namespace velka
