#include "align/thumbnail_move.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "align/image_fill_support.h"

namespace {

using align_test::TestImage;

constexpr int32_t kW = 80, kH = 52;

// A sky from 150 at the top to 200 at the bottom over a strip of texture in the lowest `strip`
// rows; `offset` shifts the sky's levels, (dx, dy) moves the whole content.
uint8_t SkyOverStrip(int32_t x, int32_t y, int32_t strip, int32_t offset, int32_t dx, int32_t dy) {
    const double u = x - dx, v = y - dy;
    if (v < kH - strip) return static_cast<uint8_t>(std::lround(150 + 50 * v / kH + offset));
    return static_cast<uint8_t>(std::lround(110 + 70 * std::sin(1.3 * u) * std::cos(0.9 * v)));
}

bool Moved(const TestImage &reference, const TestImage &exposure) {
    bool moved = true;
    EXPECT_EQ(FindThumbnailMove(nullptr, reference.get(), exposure.get(), exposure.get(), &moved),
              RESULT_OK);
    return moved;
}

// A strip of texture moved by whole or half pixels shows the move; the same frame unmoved, with
// its sky's levels off by 6 (a level mapping a little off, which a shift along the gradient
// would seem to mend), shows none.
TEST(ThumbnailMove, DetailShowsAMoveAndASkyDoesNot) {
    TestImage reference(kW, kH, PIXEL_FORMAT_GRAY8);
    reference.Fill(0, kW, kH, [](int32_t x, int32_t y) { return SkyOverStrip(x, y, 16, 0, 0, 0); });
    const struct {
        int32_t offset, dx, dy;
        bool moved;
    } cases[] = {{6, 0, 0, false}, {-6, 0, 0, false}, {0, 3, 0, true}, {0, 0, -2, true},
                 {0, -2, 1, true}};
    for (const auto &c : cases) {
        TestImage exposure(kW, kH, PIXEL_FORMAT_GRAY8);
        exposure.Fill(0, kW, kH, [&c](int32_t x, int32_t y) {
            return SkyOverStrip(x, y, 16, c.offset, c.dx, c.dy);
        });
        EXPECT_EQ(Moved(reference, exposure), c.moved)
            << "offset " << c.offset << ", moved (" << c.dx << ", " << c.dy << ")";
    }
}

// A strongly textured patch on the left of the strip, moved by a pixel over a faint strip that
// stays: the shift lays the whole frame's detail far closer, but the right half farther, so
// the move is the patch's, not the frame's. The patch and the faint strip moved together are
// the frame's move.
TEST(ThumbnailMove, AMoveOneHalfOfTheFrameRefusesIsNotTheFrames) {
    const auto strip = [](int32_t x, int32_t y, int32_t patchDx, int32_t stripDx) -> uint8_t {
        if (y < kH - 16) return static_cast<uint8_t>(150 + 50 * y / kH);
        if (x < kW / 2 - 6) return SkyOverStrip(x, y, 16, 0, patchDx, 0);
        const double u = x - stripDx;
        return static_cast<uint8_t>(std::lround(120 + 12 * std::sin(1.3 * u) * std::cos(0.9 * y)));
    };
    TestImage reference(kW, kH, PIXEL_FORMAT_GRAY8);
    reference.Fill(0, kW, kH, [&](int32_t x, int32_t y) { return strip(x, y, 0, 0); });
    for (const int32_t stripDx : {0, 1}) {
        TestImage exposure(kW, kH, PIXEL_FORMAT_GRAY8);
        exposure.Fill(0, kW, kH, [&](int32_t x, int32_t y) { return strip(x, y, 1, stripDx); });
        EXPECT_EQ(Moved(reference, exposure), stripDx == 1) << "faint strip moved by " << stripDx;
    }
}

// With the exposure clipped but for a corner of the strip (60 samples to compare), nothing can
// be told: no move.
TEST(ThumbnailMove, TooFewUnclippedSamplesShowNoMove) {
    TestImage reference(kW, kH, PIXEL_FORMAT_GRAY8), exposure(kW, kH, PIXEL_FORMAT_GRAY8);
    reference.Fill(0, kW, kH, [](int32_t x, int32_t y) { return SkyOverStrip(x, y, 16, 0, 0, 0); });
    exposure.Fill(0, kW, kH, [](int32_t x, int32_t y) {
        return x < 9 && y >= kH - 16 ? SkyOverStrip(x, y, 16, 0, 3, 0) : uint8_t{255};
    });
    EXPECT_FALSE(Moved(reference, exposure));
}

// A textured frame whose detail agrees where nothing moved: unmoved with its levels off, with a
// small dark blob moved across the sky (what an object does), or plain. Moved or turned as a
// whole, beyond the reach of a shift or not, its detail is unlike itself; clipped but for a
// corner it tells nothing.
TEST(ThumbnailMove, DetailAgreesUnmovedUnlessTheFrameMovedOrTurned) {
    TestImage reference(kW, kH, PIXEL_FORMAT_GRAY8);
    auto blob = [](int32_t x, int32_t y, int32_t cx) {
        return std::hypot(x - cx, y - 14) <= 4 ? uint8_t(40 + 30 * ((x + y) & 1)) : uint8_t{0};
    };
    auto scene = [&](int32_t x, int32_t y, int32_t blobX) {
        const uint8_t b = blob(x, y, blobX);
        return b ? b : SkyOverStrip(x, y, 24, 0, 0, 0);
    };
    reference.Fill(0, kW, kH, [&](int32_t x, int32_t y) { return scene(x, y, 30); });
    auto turned = [](int32_t x, int32_t y) {
        const double a = 5 * 3.14159265358979 / 180, cx = kW / 2.0, cy = kH / 2.0;
        const double u = cx + (x - cx) * std::cos(a) - (y - cy) * std::sin(a);
        const double v = cy + (x - cx) * std::sin(a) + (y - cy) * std::cos(a);
        return SkyOverStrip(static_cast<int32_t>(std::lround(u)), static_cast<int32_t>(std::lround(v)), 24, 0, 0, 0);
    };
    const struct {
        const char *what;
        std::function<uint8_t(int32_t, int32_t)> exposure;
        bool agrees;
    } cases[] = {
        {"unmoved, levels off by 6", [&](int32_t x, int32_t y) { return uint8_t(scene(x, y, 30) + 6); }, true},
        {"the blob moved 4 px", [&](int32_t x, int32_t y) { return scene(x, y, 34); }, true},
        {"clipped but for a corner",
         [](int32_t x, int32_t y) { return x < 9 && y >= kH - 16 ? SkyOverStrip(x, y, 24, 0, 3, 0) : uint8_t{255}; },
         false},
        {"moved 2 px", [](int32_t x, int32_t y) { return SkyOverStrip(x, y, 24, 0, 2, 0); }, false},
        {"moved 7 px", [](int32_t x, int32_t y) { return SkyOverStrip(x, y, 24, 0, 7, 1); }, false},
        {"turned 5 degrees", turned, false},
    };
    for (const auto &c : cases) {
        TestImage exposure(kW, kH, PIXEL_FORMAT_GRAY8);
        exposure.Fill(0, kW, kH, c.exposure);
        bool agrees = !c.agrees;
        EXPECT_EQ(ThumbnailDetailAgrees(nullptr, reference.get(), exposure.get(), exposure.get(), &agrees),
                  RESULT_OK);
        EXPECT_EQ(agrees, c.agrees) << c.what;
    }
    TestImage sky(kW, kH, PIXEL_FORMAT_GRAY8), lighter(kW, kH, PIXEL_FORMAT_GRAY8);
    sky.Fill(0, kW, kH, [](int32_t x, int32_t y) { return SkyOverStrip(x, y, 0, 0, 0, 0); });
    lighter.Fill(0, kW, kH, [](int32_t x, int32_t y) { return SkyOverStrip(x, y, 0, 6, 0, 0); });
    bool agrees = false;
    EXPECT_EQ(ThumbnailDetailAgrees(nullptr, sky.get(), lighter.get(), lighter.get(), &agrees), RESULT_OK);
    EXPECT_TRUE(agrees) << "a plain sky";
}

}  // namespace
