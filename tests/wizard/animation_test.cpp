// The finish page's animation: 45 ticks, the strip's place and frame at each,
// the screen one picture behind, and the last picture, every pixel compared
// with a computation of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/wizard/WizardFixture.h"

namespace wiz {
namespace {

int Channel(TColor32 c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// The picture of tick t (from 0): the cover with frame t mod 36 at
// (-88 + 15 t, 56) laid over it. Half-covering pixels may round either way.
struct Expected {
    std::vector<TColor32> px;
    std::vector<bool> rounded;
};

Expected Composite(int width, int height, int tick) {
    Expected e;
    e.px.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    e.rounded.assign(e.px.size(), false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) e.px[static_cast<size_t>(y * width + x)] = CoverPixel(x, y);
    const int left = -88 + 15 * tick, top = 56, frame = tick % kFrames;
    for (int fy = 0; fy < kFrameH; ++fy)
        for (int fx = 0; fx < kFrameW; ++fx) {
            const int x = left + fx, y = top + fy;
            if (x < 0 || y < 0 || x >= width || y >= height) continue;
            const size_t i = static_cast<size_t>(y * width + x);
            const TColor32 s = FramePixel(frame, fx, fy);
            const int a = Channel(s, 24);
            if (a == 0) continue;
            if (a == 255) {
                e.px[i] = s;
                continue;
            }
            TColor32 mixed = 0xFF000000u;
            for (int shift : {16, 8, 0}) {
                double v = (Channel(s, shift) * a + Channel(e.px[i], shift) * (255 - a)) / 255.0;
                mixed |= static_cast<TColor32>(std::lround(v)) << shift;
            }
            e.px[i] = mixed;
            e.rounded[i] = true;
        }
    return e;
}

// Empty when equal, else the first difference.
std::string Compare(const TBitmap& got, int width, int height, const Expected& want) {
    if (got.Width() != width || got.Height() != height)
        return "size " + std::to_string(got.Width()) + "x" + std::to_string(got.Height());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y * width + x);
            const TColor32 g = got.Pixel(x, y), w = want.px[i];
            const int tolerance = want.rounded[i] ? 1 : 0;
            for (int shift : {16, 8, 0})
                if (std::abs(Channel(g, shift) - Channel(w, shift)) > tolerance) {
                    char buf[96];
                    std::snprintf(buf, sizeof buf, "pixel %d,%d is %08X, want %08X", x, y, static_cast<unsigned>(g),
                                  static_cast<unsigned>(w));
                    return buf;
                }
        }
    return {};
}

class AnimationTest : public WizardTest {
protected:
    // Through the pages and the install: the finish page with the timer started.
    void InstallToTheEnd(const Archive& package) {
        Start(package);
        Browse(gameDir);
        GoToPageBeforeRun();
        ASSERT_EQ(ui->FireTimer(F().FilmetoTimer), 0) << "the timer ran before the finish page";
        GoTo(kFinishPage);
        ASSERT_TRUE(F().FilmetoTimer.Enabled());
        ASSERT_EQ(V().VelkoFilmeto.Left, -88);
        ASSERT_EQ(V().VelkoFilmeto.Top, 56);
        ui->coverRepaints.clear();
    }

    // Ticks one at a time until the timer stops; the strip's Left before each.
    std::vector<int> RunAnimation() {
        std::vector<int> lefts;
        while (F().FilmetoTimer.Enabled() && lefts.size() < 100) {
            lefts.push_back(V().VelkoFilmeto.Left);
            EXPECT_EQ(ui->FireTimer(F().FilmetoTimer), 1);
        }
        return lefts;
    }
};

TEST_F(AnimationTest, FortyFiveTicksFromLeftMinus88To572) {
    InstallToTheEnd(Package());
    std::vector<int> lefts = RunAnimation();
    std::vector<int> want;
    for (int left = -88; left <= 572; left += 15) want.push_back(left);
    ASSERT_EQ(want.size(), 45u);
    EXPECT_EQ(lefts, want);
    EXPECT_EQ(V().VelkoFilmeto.Left, 587);
    EXPECT_FALSE(F().FilmetoTimer.Enabled());
    // Stopped for good.
    EXPECT_EQ(ui->RunTimersUntilIdle(), 0);
    EXPECT_EQ(ui->CountLog("Timer FilmetoTimer"), 45);
    EXPECT_EQ(ui->CountLog("Repaint CoverImage3"), 45);
    // 45 frames from 0: the next one drawn would be frame 45 mod 36.
    EXPECT_EQ(V().VelkoFilmeto.FrameSetInfo().Position, 9);
    EXPECT_TRUE(ui->ErrorBoxes.empty());
}

// Each tick repaints before it copies, so the screen shows the tick before:
// first the plain cover, then the pictures of ticks 0 to 43; tick 44's stays
// in the picture.
TEST_F(AnimationTest, EveryPictureInOrderAndTheScreenOneBehind) {
    InstallToTheEnd(Package());
    ASSERT_EQ(RunAnimation().size(), 45u);
    ASSERT_EQ(ui->coverRepaints.size(), 45u);

    ASSERT_TRUE(ui->coverRepaints[0].hasPicture);
    Expected cover = Composite(kCoverW, kCoverH, -1000);  // frame far away: the cover alone
    EXPECT_EQ(Compare(ui->coverRepaints[0].picture, kCoverW, kCoverH, cover), "");
    for (int tick = 0; tick < 44; ++tick) {
        SCOPED_TRACE("tick " + std::to_string(tick));
        EXPECT_EQ(Compare(ui->coverRepaints[static_cast<size_t>(tick + 1)].picture, kCoverW, kCoverH,
                          Composite(kCoverW, kCoverH, tick)),
                  "");
    }
    EXPECT_EQ(Compare(F().CoverImage3.Picture(), kCoverW, kCoverH, Composite(kCoverW, kCoverH, 44)), "");
    // The last five ticks lie right of a 500-pixel cover: their pictures are the cover.
    EXPECT_EQ(Compare(F().CoverImage3.Picture(), kCoverW, kCoverH, cover), "");
    // The other pages' covers are not drawn on.
    EXPECT_EQ(Compare(F().CoverImage.Picture(), kCoverW, kCoverH, cover), "");
    EXPECT_EQ(Compare(F().CoverImage2.Picture(), kCoverW, kCoverH, cover), "");
}

// The first tick's frame shows only where it reaches past x 0, and a frame in
// the middle is drawn at its place; a check of the formula itself.
TEST_F(AnimationTest, FramesAtTheirPlaces) {
    InstallToTheEnd(Package());
    ASSERT_EQ(ui->FireTimer(F().FilmetoTimer), 1);
    const TBitmap& first = F().CoverImage3.Picture();
    // Frame 0, column 88 lands on x 0; (88 + 57) % 4 != 0 and 88 % 10 != 5: opaque.
    EXPECT_EQ(first.Pixel(0, 57), FramePixel(0, 88, 1) | 0xFF000000u);
    EXPECT_EQ(first.Pixel(12, 57), CoverPixel(12, 57));
    EXPECT_EQ(ui->FireTimer(F().FilmetoTimer, 19), 19);
    // Tick 19: frame 19 at x 197.
    EXPECT_EQ(F().CoverImage3.Picture().Pixel(197 + 2, 56 + 1), FramePixel(19, 2, 1) | 0xFF000000u);
    EXPECT_EQ(F().CoverImage3.Picture().Pixel(196, 57), CoverPixel(196, 57));
}

// Without "cover = true" the finish page holds no picture until the first
// tick asks for one: a blank one of the control's size, into which the
// composed cover is copied all the same.
TEST_F(AnimationTest, WithoutCoverTheAnimationShowsOnABlankPicture) {
    Settings s = FullSettings();
    std::erase_if(s, [](const auto& kv) { return kv.first == "cover"; });
    InstallToTheEnd(Package(s));
    EXPECT_FALSE(F().CoverImage3.HasPicture());
    ASSERT_EQ(RunAnimation().size(), 45u);
    ASSERT_EQ(ui->coverRepaints.size(), 45u);
    EXPECT_FALSE(ui->coverRepaints[0].hasPicture);
    ASSERT_TRUE(ui->coverRepaints[1].hasPicture);
    EXPECT_EQ(Compare(ui->coverRepaints[1].picture, kCoverW, kCoverH, Composite(kCoverW, kCoverH, 0)), "");
    EXPECT_EQ(Compare(F().CoverImage3.Picture(), kCoverW, kCoverH, Composite(kCoverW, kCoverH, 44)), "");
    EXPECT_FALSE(F().CoverImage.HasPicture());
}

// A larger cover is composed whole; the control shows its top-left part.
TEST_F(AnimationTest, LargerCoverIsComposedAtItsFullSize) {
    constexpr int w = 640, h = 200;
    Archive p = Package();
    p.Set("Velko\\kovrilo.bmp", CoverBmp(w, h));
    InstallToTheEnd(p);
    ASSERT_EQ(RunAnimation().size(), 45u);
    EXPECT_EQ(Compare(ui->coverRepaints[30].picture, w, h, Composite(w, h, 29)), "");
    // Here the frame of tick 44 (x 572) lies on the cover.
    Expected last = Composite(w, h, 44);
    EXPECT_NE(last.px, Composite(w, h, -1000).px);
    EXPECT_EQ(Compare(F().CoverImage3.Picture(), w, h, last), "");
    EXPECT_EQ(F().CoverImage3.Width(), 500);
}

}  // namespace
}  // namespace wiz
