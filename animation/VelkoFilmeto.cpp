#include "animation/VelkoFilmeto.h"

#include <utility>

#include "platform/Errors.h"

namespace {
// A count of 0 would give frames of no width and a position that never wraps.
void CheckFrameCount(int32_t count) {
    if (count < 1) throw EArgumentError("Invalid frame count " + std::to_string(count));
}
}  // namespace

void TVelkoFilmeto::LoadFrameSet(const std::string& FileName, int32_t FrameCount) {
    CheckFrameCount(FrameCount);
    TBitmap32 strip;
    strip.LoadFromFile(FileName);
    Loaded(std::move(strip), FrameCount);
}

void TVelkoFilmeto::LoadFrameSet(TMemoryStream& SrcStream, int32_t FrameCount) {
    CheckFrameCount(FrameCount);
    TBitmap32 strip;
    strip.LoadFromStream(SrcStream);
    Loaded(std::move(strip), FrameCount);
}

// Decoding went into a fresh bitmap, so a failed load never reaches here and
// the previous strip stays whole.
void TVelkoFilmeto::Loaded(TBitmap32&& strip, int32_t FrameCount) {
    FrameSet.FrameSetBMP = std::move(strip);
    FrameSet.FrameSetBMP.DrawMode = dmBlend;
    FrameSet.FrameWidth = FrameSet.FrameSetBMP.Width() / FrameCount;
    FrameSet.FrameHeight = FrameSet.FrameSetBMP.Height();
    FrameSet.FrameCount = FrameCount;
    FrameSet.Position = 0;
    Ready = true;
}

void TVelkoFilmeto::GetFrame(TBitmap32& Dst) {
    if (!Ready) return;
    const TRect src{FrameSet.FrameWidth * FrameSet.Position, 0, FrameSet.FrameWidth * (FrameSet.Position + 1),
                    FrameSet.FrameHeight};
    Dst.Draw(Left, Top, src, FrameSet.FrameSetBMP);
    if (++FrameSet.Position == FrameSet.FrameCount) FrameSet.Position = 0;
}
