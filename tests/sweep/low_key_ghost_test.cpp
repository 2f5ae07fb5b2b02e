// The ghost stage on dark (low-key) brackets, whose shadows are crushed to black: over a third of
// the darkest exposure's thumbnail and in places the reference's. Black hides the light in both
// directions, so where one photo is black the other's reading is no sign of motion: a still
// bracket holds no ghost region and keeps every exposure, and one with either exposure moved by
// 4 to 24 pixels keeps the still merge's tone and adds no ghost region of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/bracket_support.h"
#include "core/moved_scenes.h"
#include "core/session.h"

namespace {

constexpr int kW = 1024, kH = 768;
constexpr int32_t kTone = 45;

struct Planned {
    int64_t ghostCells = 0;  // the most cells of the four ghost masks seen set at once
    int32_t droppedExposure = 0, movingRegionMode = 0;
    int32_t crop[4] = {};  // top, left, bottom, right
};

// The ghost masks live only while the run plans and fuses; the progress reports see them.
int64_t CountGhostCells(int64_t, int64_t, void *user) {
    auto *watch = static_cast<std::pair<const HdrSession *, int64_t> *>(user);
    const HdrSession *s = watch->first;
    const int64_t cells = int64_t{s->paddedBlocksAcross} * s->paddedBlocksDown;
    int64_t set = 0;
    for (const uint8_t *mask : s->ghostMasks)
        for (int64_t i = 0; mask && i < cells; ++i) set += mask[i] != 0;
    watch->second = std::max(watch->second, set);
    return 0;
}

// A merge at the application's ghost level into the last photo.
Planned Merge(std::vector<bracket_support::PackedImage> &photos) {
    std::vector<ImageDesc> records;
    for (bracket_support::PackedImage &p : photos) records.push_back(p.Descriptor());
    HdrSession *s = nullptr;
    EXPECT_EQ(CreateHdrSession(nullptr, 0, &s), RESULT_OK);
    EXPECT_EQ(SetGhostSuppressionLevel(0, s, 6), RESULT_OK);
    const MergeParams params{kTone, 10, 40};
    std::pair<const HdrSession *, int64_t> watch{s, 0};
    EXPECT_EQ(RunHdrMerge(nullptr, s, records.data(), 3, records.data(), 2, &params, 0,
                          CountGhostCells, &watch),
              RESULT_OK);
    EXPECT_EQ(s->toneLength, kTone);  // no fallback to one exposure
    Planned p;
    p.ghostCells = watch.second;
    p.droppedExposure = s->droppedExposure;
    p.movingRegionMode = s->movingRegionMode;
    for (int k = 0; k < 4; ++k) p.crop[k] = s->cropRect[k];
    DestroyHdrSession(nullptr, s);
    return p;
}

// Seeds whose still bracket made ghost regions: where the darkest read a level above a black
// reference (53), where the brightest's levels under the reference's black were mapped above it
// (2, 42) and where the darkest's black was mapped below a reference of 32 (63); with a dark
// region and a low clip point the darkest was dropped (33, 164).
TEST(LowKeyGhosts, AStillBracketHoldsNoGhostRegion) {
    for (const uint32_t seed : {2u, 33u, 42u, 53u, 63u, 164u}) {
        std::vector<bracket_support::PackedImage> photos =
            moved_scenes::Shoot(moved_scenes::LowKeyScene(kW, kH, seed), kW, kH, -1, 0, 0);
        const Planned p = Merge(photos);
        EXPECT_EQ(p.ghostCells, 0) << "seed " << seed;
        EXPECT_EQ(p.droppedExposure, 0) << "seed " << seed;
        EXPECT_EQ(p.movingRegionMode, 0) << "seed " << seed;
    }
}

// Either exposure moved by 4 to 24 pixels each way: the picture is the still merge's, cut to the
// moved merge's crop, within 4.5 levels on average, with no dropped exposure and no ghost
// region. Once the darkest was dropped (seed 33: 8 to 9 levels darker; 51 and 57: 8 to 9
// lighter) for differences its crushed black made.
TEST(LowKeyGhosts, AMovedExposureKeepsTheStillMergeAndMakesNoGhost) {
    struct Move {
        int exposure, dx, dy;
    };
    const Move moves[] = {{0, 4, -4}, {0, -24, -8}, {0, 0, -16}, {0, 20, 12},
                          {2, -4, 20}, {2, 24, 0},  {2, 0, -16}, {2, -12, -8}};
    for (const uint32_t seed : {33u, 51u, 57u}) {
        const bracket_support::Scene scene = moved_scenes::LowKeyScene(kW, kH, seed);
        std::vector<bracket_support::PackedImage> still =
            moved_scenes::Shoot(scene, kW, kH, -1, 0, 0);
        const Planned stillPlan = Merge(still);
        for (const Move &m : moves) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << ", exposure " << m.exposure
                                              << " moved (" << m.dx << ", " << m.dy << ")");
            std::vector<bracket_support::PackedImage> photos =
                moved_scenes::Shoot(scene, kW, kH, m.exposure, m.dx, m.dy);
            const Planned p = Merge(photos);
            EXPECT_EQ(p.droppedExposure, stillPlan.droppedExposure);
            EXPECT_LE(p.ghostCells, stillPlan.ghostCells);
            const int32_t *c = p.crop;
            EXPECT_NEAR(photos[2].MeanLuma(0, 0, kH, kW),
                        still[2].MeanLuma(c[0], c[1], c[2], c[3]), 4.5);
        }
    }
}

}  // namespace
