// The preview of a moved object's region the darkest exposure takes is drawn from the darkest's
// own levels where the exposure that moved the object shows it, and nowhere else: ground that
// the brightest renders otherwise than the reference, beside the object, keeps the still fusion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "planning_session_support.h"
#include "weights/block_grid.h"
#include "weights/exposure_weights.h"
#include "weights/ghost_ground.h"
#include "weights/lowres_weight_maps.h"
#include "weights/preview_fusion.h"

namespace {

using planning::PlanningSession;

constexpr int kDark = 0, kBright = 2;
constexpr int32_t kDiscX = 60, kDiscY = 48;  // a dark disc, radius 3 samples, in the darkest only
constexpr int32_t kBandTop = 36, kBandBottom = 42;  // rows the brightest renders 60 levels lighter

uint8_t Ground(int32_t x, int32_t y) {
    return static_cast<uint8_t>(100 + 20 * std::sin(x / 5.0) * std::cos(y / 7.0));
}

bool InDisc(int32_t x, int32_t y) {
    return (x - kDiscX) * (x - kDiscX) + (y - kDiscY) * (y - kDiscY) <= 9;
}

bool InBand(int32_t y) { return y >= kBandTop && y <= kBandBottom; }

uint8_t Scene(int e, int32_t x, int32_t y) {
    if (e == kDark && InDisc(x, y)) return 20;
    if (e == kBright && InBand(y)) return static_cast<uint8_t>(Ground(x, y) + 60);
    return Ground(x, y);
}

// Runs the planning through the preview with the cells around the disc given to the darkest as
// a moved object's region (kMovedObjectCell) when `moved`, or to no exposure; returns the
// preview's luma and the outline.
bool PreviewWith(bool moved, std::vector<uint8_t> *luma, std::vector<uint8_t> *outline, int32_t *w) {
    PlanningSession ps(1024, 768, Scene);
    if (!ps.ok()) return false;
    HdrSession *s = ps.session();
    s->ghostLevel = 6;
    if (BuildLowResWeightMaps(nullptr, s, s->smallImages) != RESULT_OK ||
        BuildExposureWeightMaps(nullptr, s, 0) != RESULT_OK || !s->ghostSampleMask)
        return false;
    const int32_t gw = s->paddedBlocksAcross;
    for (int64_t i = 0; i < ps.cells(); ++i)
        for (uint8_t *mask : s->ghostMasks) mask[i] = 0;
    if (!s->ghostGrowthCells) s->ghostGrowthCells = AllocateZeroed<uint8_t>(nullptr, static_cast<uint64_t>(ps.cells()));
    if (!s->ghostGrowthCells) return false;
    FillBytes(s->ghostGrowthCells, 0, static_cast<size_t>(ps.cells()));
    // Cell (c, r) holds samples 4(c - 1) .. 4c - 1: the disc lies in cells 15..16 x 12..13; the
    // region covers 15..17 x 12..14 and a row grown above it (over part of the band), the
    // darkest marked as the exposure that moved its object.
    for (int32_t r = 11; r <= 14; ++r)
        for (int32_t c = 15; c <= 17; ++c) s->ghostMasks[kGhostDark][r * gw + c] = moved ? kMovedObjectCell : 0;
    for (int32_t c = 15; c <= 17; ++c) s->ghostGrowthCells[11 * gw + c] = kGrowthDarkMoved;
    s->movingRegionMode = 0;
    if (FuseLowResPreview(nullptr, s, s->smallImages) != RESULT_OK) return false;
    *w = ps.thumbWidth();
    const int32_t h = ps.thumbHeight();
    luma->assign(static_cast<size_t>(*w) * h, 0);
    outline->assign(s->ghostSampleMask, s->ghostSampleMask + static_cast<size_t>(*w) * h);
    const ImageDesc *preview = s->previewImage;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < *w; ++x)
            (*luma)[static_cast<size_t>(y) * *w + x] = preview->ppu8Plane[0][y * preview->pi32Pitch[0] + x];
    return true;
}

TEST(MovedObjectPatch, TheDarkestsLevelsAreDrawnOnTheObjectNotOnGroundTheBrightestRendersOtherwise) {
    std::vector<uint8_t> patched, still, outline, unused;
    int32_t w = 0;
    ASSERT_TRUE(PreviewWith(true, &patched, &outline, &w));
    ASSERT_TRUE(PreviewWith(false, &still, &unused, &w));
    const auto at = [w](int32_t x, int32_t y) { return static_cast<size_t>(y) * w + x; };
    // The band is part of the outline beside the disc (the exposures differ there), within the
    // patch's reach, and the darkest agrees with the reference there.
    int32_t bandInOutline = 0, bandChanged = 0;
    for (int32_t y = kBandTop; y <= kBandBottom; ++y)
        for (int32_t x = kDiscX - 6; x <= kDiscX + 6; ++x) {
            bandInOutline += outline[at(x, y)] != 0;
            bandChanged += std::abs(patched[at(x, y)] - still[at(x, y)]) > 1;
        }
    EXPECT_GT(bandInOutline, 40);
    EXPECT_EQ(bandChanged, 0);
    // The disc itself is drawn from the darkest's levels, darker than the still fusion held it.
    EXPECT_LT(patched[at(kDiscX, kDiscY)] + 10, still[at(kDiscX, kDiscY)]);
}

}  // namespace
