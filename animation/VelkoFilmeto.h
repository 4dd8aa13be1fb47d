// A frame-strip animation: one picture holding equal frames side by side,
// drawn one frame per GetFrame call at (Left, Top), blended through the
// frames' alpha, cycling back to the first frame after the last. The strip
// never moves by itself; its owner moves Left and Top between calls.
#pragma once
#include <cstdint>
#include <string>

#include "platform/Bitmap.h"
#include "platform/Stream.h"

struct TVFFrameSet {
    TBitmap32 FrameSetBMP;    // the whole strip; draw mode blend once loaded
    int32_t FrameWidth = 0;   // strip width / FrameCount, rounded toward zero
    int32_t FrameHeight = 0;  // strip height
    int32_t FrameCount = 0;
    int32_t Position = 0;  // frame the next GetFrame draws
};

class TVelkoFilmeto {
public:
    int32_t Top = 0;
    int32_t Left = 0;
    bool Ready = false;

    TVelkoFilmeto() = default;

    // Decode the strip (PNG) and start at frame 0; Left and Top are kept.
    // On any error (EFOpenError, EInvalidGraphic, or EArgumentError for a frame
    // count below 1, refused before anything is read) nothing changes.
    void LoadFrameSet(const std::string& FileName, int32_t FrameCount);
    // Reads the stream from its current position.
    void LoadFrameSet(TMemoryStream& SrcStream, int32_t FrameCount);
    // Draws the current frame onto Dst (clipped to Dst.ClipRect) and moves on;
    // does nothing before a strip is loaded. Allocates nothing, raises nothing.
    void GetFrame(TBitmap32& Dst);

    // Read-only view of the strip and its geometry.
    const TVFFrameSet& FrameSetInfo() const { return FrameSet; }

private:
    void Loaded(TBitmap32&& strip, int32_t FrameCount);

    TVFFrameSet FrameSet;
};
