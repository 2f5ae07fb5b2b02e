#include "align/thumbnail_move.h"

#include <gtest/gtest.h>

#include <cmath>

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

}  // namespace
