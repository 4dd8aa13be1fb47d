// Fuzz harness of the picture decoders: the input is a picture file. It goes
// to both decoders, into TBitmap32 and TBitmap from a stream, and into a frame
// strip that is then drawn. A decoded picture must be as large as it says and
// within the size limit, round-trip through our PNG writer, and be drawable; a
// refused one must leave the bitmap, the stream position and the strip as
// they were.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "animation/VelkoFilmeto.h"
#include "fuzz/harness/Common.h"
#include "platform/Bitmap.h"
#include "platform/Errors.h"
#include "platform/ImageCodec.h"
#include "platform/ImageWrite.h"

namespace velkofuzz {

namespace picturefuzz {

inline constexpr TColor32 kMark = 0x12345678u;

inline void CheckDecoded(const TDecodedPicture& p, size_t size) {
    Check(p.Width > 0 && p.Height > 0, "a decoded picture has no area");
    Check(static_cast<uint64_t>(p.Width) * static_cast<uint64_t>(p.Height) * 4 <= kMaxPictureBytes,
          "a decoded picture is above the size limit");
    Check(p.Pixels.size() == static_cast<size_t>(p.Width) * static_cast<size_t>(p.Height),
          "a decoded picture's pixels do not fill it");
    Check(p.BytesUsed > 0 && p.BytesUsed <= size, "a decoded picture used bytes it was not given");
}

inline std::optional<TDecodedPicture> Decode(TDecodedPicture (*decode)(const uint8_t*, size_t), const uint8_t* data,
                                             size_t size) {
    try {
        TDecodedPicture p = decode(data, size);
        CheckDecoded(p, size);
        return p;
    } catch (const EInvalidGraphic&) {
        return std::nullopt;
    }
}

template <class Bmp>
void Load(Bmp& b, const uint8_t* data, size_t size, const std::optional<TDecodedPicture>& expected) {
    b.SetSize(1, 1, kMark);
    TMemoryStream s;
    s.Assign(data, size);
    try {
        b.LoadFromStream(s);
    } catch (const Exception&) {
        Check(!expected, "a picture the decoder took was refused by the bitmap");
        Check(b.Width() == 1 && b.Height() == 1 && (b.Pixel(0, 0) | 0xFF000000u) == (kMark | 0xFF000000u),
              "a refused picture changed the bitmap");
        Check(s.Position() == 0, "a refused picture moved the stream");
        return;
    }
    Check(expected.has_value(), "the bitmap took a picture the decoder refused");
    Check(b.Width() == expected->Width && b.Height() == expected->Height, "the bitmap's size is not the picture's");
    Check(s.Position() == static_cast<int64_t>(expected->BytesUsed), "the stream does not stand behind the picture");
}

}  // namespace picturefuzz

inline void Picture(const uint8_t* data, size_t size) {
    using namespace picturefuzz;
    const auto png = Decode(DecodePng, data, size);
    const auto bmp = Decode(DecodeBmp, data, size);
    Check(!png || LooksLikePng(data, size), "a PNG decoded without its signature");
    Check(!bmp || LooksLikeBmp(data, size), "a BMP decoded without its signature");
    if (bmp)
        for (TColor32 c : bmp->Pixels) Check((c >> 24) == 0xFF, "a BMP pixel is not opaque");
    if (png) {
        const std::string again = EncodePng(png->Width, png->Height, png->Pixels.data());
        const TDecodedPicture round = DecodePng(reinterpret_cast<const uint8_t*>(again.data()), again.size());
        Check(round.Pixels == png->Pixels, "our PNG writer and reader disagree on a decoded picture");
    }

    TBitmap32 b32;
    Load(b32, data, size, png ? png : bmp);
    if (png || bmp) {
        const TDecodedPicture& p = png ? *png : *bmp;
        for (int32_t y = 0; y < p.Height; ++y)
            for (int32_t x = 0; x < p.Width; ++x)
                if (b32.Pixel(x, y) !=
                    p.Pixels[static_cast<size_t>(y) * static_cast<size_t>(p.Width) + static_cast<size_t>(x)])
                    Check(false, "TBitmap32 holds other pixels than the decoder gave");
        TBitmap32 dst;
        dst.SetSize(9, 7, 0xFF000000u);
        b32.DrawMode = dmBlend;
        for (int32_t at : {-100000, -3, 0, 4, 8}) dst.Draw(at, at / 2, b32);
    }
    TBitmap bmp24;
    Load(bmp24, data, size, bmp);

    // A strip of 36 frames drawn round once and a bit, sliding as the finish page slides it.
    TVelkoFilmeto strip;
    TMemoryStream s;
    s.Assign(data, size);
    try {
        strip.LoadFrameSet(s, 36);
        Check(png || bmp, "a strip loaded from what is no picture");
    } catch (const Exception&) {
        Check(!png && !bmp, "a strip refused a picture the decoders took");
        Check(!strip.Ready, "a refused strip is ready");
        return;
    }
    Check(strip.Ready && strip.FrameSetInfo().FrameWidth == (png ? png : bmp)->Width / 36,
          "the strip's frames are not width / 36");
    TBitmap32 cover;
    cover.SetSize(20, 12, 0xFF808080u);
    strip.Left = -88;
    strip.Top = 5;
    for (int i = 0; i < 40; ++i, strip.Left += 15) strip.GetFrame(cover);
    Check(strip.FrameSetInfo().Position == 4, "the strip did not cycle its frames");
}

}  // namespace velkofuzz
