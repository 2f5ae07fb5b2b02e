#include "align/full_resolution_agreement.h"

#include <gtest/gtest.h>

#include <cmath>

#include "align/image_fill_support.h"

namespace {

using align_test::TestImage;

constexpr int32_t kW = 320, kH = 200;

// A fine texture, clear of both clip levels.
uint8_t Texture(int32_t x, int32_t y) {
    return static_cast<uint8_t>(
        std::lround(128 + 50 * std::sin(0.9 * x + 0.3 * y) * std::cos(0.7 * y - 0.2 * x)));
}

struct Identity {
    uint8_t levels[256];
    Identity() {
        for (int k = 0; k < 256; ++k) levels[k] = static_cast<uint8_t>(k);
    }
};

// The exposure shows the reference's content one pixel to the right and two up: that shift
// lays it exactly, every block finds it closer than no motion, and its neighbours are not.
TEST(FullResolutionAgreement, TheTrueWholePixelShiftFitsExactly) {
    TestImage reference(kW, kH, PIXEL_FORMAT_I420), exposure(kW, kH, PIXEL_FORMAT_I420);
    reference.Fill(0, kW, kH, [](int32_t x, int32_t y) { return Texture(x, y); });
    exposure.Fill(0, kW, kH, [](int32_t x, int32_t y) { return Texture(x - 1, y + 2); });
    const PixelShift shifts[4] = {{0, 0}, {1, -2}, {0, -2}, {1, -1}};
    double error[4];
    int32_t closer[4];
    const Identity table;
    const int32_t blocks = MeasureFullResolutionDisagreement(
        reference.get(), exposure.get(), table.levels, shifts, 4, error, closer);
    ASSERT_GT(blocks, 0);
    EXPECT_LE(blocks, 64);
    EXPECT_EQ(error[1], 0.0);
    EXPECT_GT(error[0], 10.0);
    EXPECT_GT(error[2], 1.0);
    EXPECT_GT(error[3], 1.0);
    EXPECT_EQ(closer[0], 0);
    EXPECT_EQ(closer[1], blocks);
}

// Blown areas of the exposure are not compared: an exposure that differs from the reference
// only where it is blown (or beside it, where the shifts would read it) agrees exactly, and one
// blown everywhere leaves nothing to measure.
TEST(FullResolutionAgreement, ClippedSamplesAreLeftOut) {
    TestImage reference(kW, kH, PIXEL_FORMAT_I420), exposure(kW, kH, PIXEL_FORMAT_I420);
    const auto blown = [](int32_t x, int32_t y) { return x >= 100 && x < 180 && y >= 40; };
    reference.Fill(0, kW, kH, [](int32_t x, int32_t y) { return Texture(x, y); });
    exposure.Fill(0, kW, kH,
                  [&](int32_t x, int32_t y) { return blown(x, y) ? uint8_t{255} : Texture(x, y); });
    const PixelShift shifts[2] = {{0, 0}, {1, 1}};
    double error[2];
    const Identity table;
    ASSERT_GT(MeasureFullResolutionDisagreement(reference.get(), exposure.get(), table.levels,
                                                shifts, 2, error),
              0);
    EXPECT_EQ(error[0], 0.0);
    EXPECT_GT(error[1], 10.0);
    exposure.Fill(0, kW, kH, [](int32_t, int32_t) { return uint8_t{252}; });
    EXPECT_EQ(MeasureFullResolutionDisagreement(reference.get(), exposure.get(), table.levels,
                                                shifts, 2, error),
              0);
    EXPECT_EQ(error[0], 0.0);
}

// Shifts beyond the reach, too many shifts, a frame too small for one block, or photos of
// different sizes measure nothing.
TEST(FullResolutionAgreement, RefusesWhatItCannotMeasure) {
    TestImage reference(kW, kH, PIXEL_FORMAT_I420), exposure(kW, kH, PIXEL_FORMAT_I420),
        other(kW - 2, kH, PIXEL_FORMAT_I420), tiny(40, 40, PIXEL_FORMAT_I420);
    for (const TestImage *image : {&reference, &exposure, &other, &tiny})
        image->Fill(0, (*image)->i32Width, (*image)->i32Height,
                    [](int32_t x, int32_t y) { return Texture(x, y); });
    const Identity table;
    double error[25];
    const PixelShift far[2] = {{0, 0}, {kAgreementReach + 1, 0}};
    EXPECT_EQ(MeasureFullResolutionDisagreement(reference.get(), exposure.get(), table.levels,
                                                far, 2, error),
              0);
    PixelShift many[25] = {};
    EXPECT_EQ(MeasureFullResolutionDisagreement(reference.get(), exposure.get(), table.levels,
                                                many, 25, error),
              0);
    const PixelShift one[1] = {{0, 0}};
    EXPECT_EQ(MeasureFullResolutionDisagreement(reference.get(), other.get(), table.levels, one,
                                                1, error),
              0);
    EXPECT_EQ(
        MeasureFullResolutionDisagreement(tiny.get(), tiny.get(), table.levels, one, 1, error),
        0);
}

}  // namespace
