#include "align/thumbnail_agreement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "align/image_fill_support.h"

namespace {

using align_test::TestImage;

constexpr int32_t kW = 48, kH = 32;

// A smooth texture that stays clear of both clip levels.
uint8_t Texture(double x, double y) {
    return static_cast<uint8_t>(std::lround(128 + 60 * std::sin(0.7 * x) * std::cos(0.5 * y)));
}

ProjectiveTransform Translation(double tx, double ty) {
    ProjectiveTransform t;
    SetIdentityProjective(t.matrix, t.translation, t.perspective);
    t.translation[0] = tx;
    t.translation[1] = ty;
    return t;
}

// The exposure shows the reference's content half a pixel to the left and a quarter lower:
// the transform that lays it onto the reference moves by (-0.5, 0.25), and it is told from no
// motion and from the opposite move.
TEST(ThumbnailAgreement, TheTrueSubPixelMotionFitsBest) {
    TestImage reference(kW, kH, PIXEL_FORMAT_GRAY8), exposure(kW, kH, PIXEL_FORMAT_GRAY8);
    reference.Fill(0, kW, kH, [](int32_t x, int32_t y) { return Texture(x, y); });
    exposure.Fill(0, kW, kH, [](int32_t x, int32_t y) { return Texture(x + 0.5, y - 0.25); });
    const ProjectiveTransform candidates[3] = {Translation(0, 0), Translation(-0.5, 0.25),
                                               Translation(0.5, -0.25)};
    double error[3];
    ASSERT_GT(MeasureThumbnailDisagreement(reference.get(), exposure.get(), exposure.get(),
                                           candidates, 3, error),
              0);
    EXPECT_LT(error[1], 0.5 * error[0]);
    EXPECT_LT(error[0], error[2]);
}

// Where the exposure is blown (its level mapped to anything) or the reference is clipped, the
// thumbnails are not compared: an exposure that differs only there agrees exactly.
TEST(ThumbnailAgreement, ClippedSamplesOfEitherPhotoAreLeftOut) {
    TestImage reference(kW, kH, PIXEL_FORMAT_GRAY8), own(kW, kH, PIXEL_FORMAT_GRAY8),
        mapped(kW, kH, PIXEL_FORMAT_GRAY8);
    const auto inBlown = [](int32_t x, int32_t y) { return x >= 20 && x < 30 && y >= 8 && y < 14; };
    const auto inWhite = [](int32_t x, int32_t y) { return x >= 5 && x < 9 && y >= 20 && y < 23; };
    reference.Fill(0, kW, kH, [&](int32_t x, int32_t y) {
        return inWhite(x, y) ? uint8_t{kClippedHigh} : Texture(x, y);
    });
    own.Fill(0, kW, kH, [&](int32_t x, int32_t y) {
        return inBlown(x, y) ? uint8_t{255} : inWhite(x, y) ? uint8_t{90} : Texture(x, y);
    });
    mapped.Fill(0, kW, kH, [&](int32_t x, int32_t y) {
        return inBlown(x, y) ? uint8_t{40} : inWhite(x, y) ? uint8_t{90} : Texture(x, y);
    });
    const ProjectiveTransform candidates[2] = {Translation(0, 0), Translation(0.25, 0)};
    double error[2];
    // Interior pixels less the white patch and every pixel whose 3 x 3 neighbourhood reaches
    // the blown block (both candidates' nearest source pixel is p itself, and their bilinear
    // neighbours lie inside that neighbourhood).
    const auto besideBlown = [&](int32_t x, int32_t y) {
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx)
                if (inBlown(x + dx, y + dy)) return true;
        return false;
    };
    int64_t expected = 0;
    for (int32_t y = 1; y < kH - 1; ++y)
        for (int32_t x = 1; x < kW - 1; ++x) expected += !inWhite(x, y) && !besideBlown(x, y);
    EXPECT_EQ(MeasureThumbnailDisagreement(reference.get(), mapped.get(), own.get(), candidates,
                                           2, error),
              expected);
    EXPECT_EQ(error[0], 0.0);
    EXPECT_GT(error[1], 0.0);
    // Without a candidate nothing is measured.
    EXPECT_EQ(MeasureThumbnailDisagreement(reference.get(), mapped.get(), own.get(), candidates,
                                           0, error),
              0);
}

// Read through the noise twin of a half-pixel shift, no motion averages a noisy flat field as
// much as the shift's bilinear read does: neither gains from smoothing alone.
TEST(ThumbnailAgreement, NoMotionIsReadWithTheShiftsNoiseAveraging) {
    TestImage reference(kW, kH, PIXEL_FORMAT_GRAY8), exposure(kW, kH, PIXEL_FORMAT_GRAY8);
    reference.Fill(0, kW, kH, [](int32_t, int32_t) { return uint8_t{128}; });
    exposure.Fill(0, kW, kH, [](int32_t x, int32_t y) {
        return static_cast<uint8_t>(128 + ((x * 7 + y * 13) % 5 == 0 ? 20 : -5));
    });
    const ProjectiveTransform candidates[2] = {Translation(0, 0), Translation(0.5, 0.5)};
    double plain[2], twin[2];
    ASSERT_GT(MeasureThumbnailDisagreement(reference.get(), exposure.get(), exposure.get(),
                                           candidates, 2, plain),
              0);
    ASSERT_GT(MeasureThumbnailDisagreement(reference.get(), exposure.get(), exposure.get(),
                                           candidates, 2, twin, 1),
              0);
    EXPECT_LT(plain[1], 0.8 * plain[0]);  // a plain read favours the shift
    EXPECT_EQ(twin[1], plain[1]);
    EXPECT_LT(twin[0], 0.8 * plain[0]);
    EXPECT_NEAR(twin[0], twin[1], 0.25 * twin[1]);
}

// A faint still texture with a dark block that moved between the photos: measured plainly, the
// block's difference outweighs the texture and no motion reads hardly better than a one-pixel
// move; with each pixel's difference capped, no motion reads clearly best, as the frame around
// the block holds still.
TEST(ThumbnailAgreement, ACapKeepsAMovedObjectFromOutweighingTheFrame) {
    TestImage reference(kW, kH, PIXEL_FORMAT_GRAY8), exposure(kW, kH, PIXEL_FORMAT_GRAY8);
    const auto faint = [](int32_t x, int32_t y) {
        return static_cast<uint8_t>(std::lround(128 + 6 * std::sin(0.9 * x) * std::cos(0.7 * y)));
    };
    reference.Fill(0, kW, kH, [&](int32_t x, int32_t y) {
        return x >= 8 && x < 16 && y >= 8 && y < 16 ? uint8_t{20} : faint(x, y);
    });
    exposure.Fill(0, kW, kH, [&](int32_t x, int32_t y) {
        return x >= 30 && x < 38 && y >= 14 && y < 22 ? uint8_t{20} : faint(x, y);
    });
    const ProjectiveTransform candidates[3] = {Translation(0, 0), Translation(1, 0), Translation(0, 1)};
    double plain[3], capped[3];
    ASSERT_GT(MeasureThumbnailDisagreement(reference.get(), exposure.get(), exposure.get(),
                                           candidates, 3, plain),
              0);
    ASSERT_GT(MeasureThumbnailDisagreement(reference.get(), exposure.get(), exposure.get(),
                                           candidates, 3, capped, -1, 24.0),
              0);
    EXPECT_GT(plain[0], 0.75 * std::min(plain[1], plain[2]));
    EXPECT_LT(capped[0], 0.75 * std::min(capped[1], capped[2]));
}

// Blocks that moved farther than any candidate reaches can outweigh a faint still texture even
// capped. Left out where no candidate explains them, with the pixels beside them, what remains
// is the frame, and no motion reads clearly best; the pixels left out are not counted.
TEST(ThumbnailAgreement, WhatNoCandidateExplainsIsLeftOut) {
    TestImage reference(kW, kH, PIXEL_FORMAT_GRAY8), exposure(kW, kH, PIXEL_FORMAT_GRAY8);
    const auto faint = [](int32_t x, int32_t y) {
        return static_cast<uint8_t>(std::lround(128 + 3 * std::sin(0.9 * x) * std::cos(0.7 * y)));
    };
    const auto block = [](int32_t x, int32_t y, int32_t x0, int32_t y0) {
        return x >= x0 && x < x0 + 14 && y >= y0 && y < y0 + 12;
    };
    reference.Fill(0, kW, kH, [&](int32_t x, int32_t y) {
        return block(x, y, 3, 3) ? uint8_t{20} : faint(x, y);
    });
    exposure.Fill(0, kW, kH, [&](int32_t x, int32_t y) {
        return block(x, y, 28, 17) ? uint8_t{20} : faint(x, y);
    });
    const ProjectiveTransform candidates[5] = {Translation(0, 0), Translation(1, 0), Translation(-1, 0),
                                               Translation(0, 1), Translation(0, -1)};
    double capped[5], explained[5];
    const int64_t all = MeasureThumbnailDisagreement(reference.get(), exposure.get(), exposure.get(),
                                                     candidates, 5, capped, -1, 24.0);
    const int64_t kept = MeasureThumbnailDisagreement(reference.get(), exposure.get(), exposure.get(),
                                                      candidates, 5, explained, -1, 0.0, 24.0);
    ASSERT_GT(kept, 0);
    EXPECT_LE(kept, all - 2 * 14 * 12);  // both blocks are left out, with their rims
    EXPECT_GT(capped[0], 0.75 * *std::min_element(capped + 1, capped + 5));
    EXPECT_LT(explained[0], 0.75 * *std::min_element(explained + 1, explained + 5));
}

}  // namespace
