// Rectangles, points and colours shared by settings, pictures and windows.
#pragma once
#include <cstdint>

struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};

struct TPoint {
    int32_t X = 0, Y = 0;
    bool operator==(const TPoint&) const = default;
};

// Platform colour: red in bits 0-7, green 8-15, blue 16-23.
using TColor = uint32_t;
// ARGB: alpha in bits 24-31, red 16-23, green 8-15, blue 0-7.
using TColor32 = uint32_t;
