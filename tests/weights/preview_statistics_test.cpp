// Which thumbnail samples the preview's statistics count: its clip points (which set the
// stretch of the preview onto the reference's range, and so the picture's tone) and the dark
// share. They are taken where every exposure holds the scene, less that area's outer ring.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "planning_session_support.h"

namespace {

using planning::PlanningSession;

constexpr int32_t kThumbWidth = 128, kThumbHeight = 96;  // of the 1024 x 768 frame

// Samples in the middle half of the thumbnail, where the statistics are compared.
constexpr int64_t kMiddleSamples = int64_t{kThumbWidth / 2} * (kThumbHeight / 2);

enum class Line { kNone, kWhite, kBlack };

// A mid-grey texture in 70..130, the same in every exposure, with one column or row of other
// samples: near-white in the reference and light grey in the other two exposures (so that the
// fused preview there is well below the reference's level, and counting the line moves the two
// high clip points apart), or near-black in all three. The line is `width` samples wide, from
// the given one towards the middle.
planning::Thumbnail TextureWithLine(Line line, int32_t column, int32_t row, int32_t width) {
    const auto within = [width](int32_t v, int32_t first, int32_t side) {
        const int32_t step = first < side / 2 ? 1 : -1;
        return first >= 0 && (v - first) * step >= 0 && (v - first) * step < width;
    };
    return [=](int e, int32_t x, int32_t y) {
        if (line != Line::kNone && (within(x, column, kThumbWidth) || within(y, row, kThumbHeight))) {
            if (line == Line::kBlack) return uint8_t{12};
            return static_cast<uint8_t>(e == 1 ? 250 : 200);
        }
        return static_cast<uint8_t>(100 + 30 * std::sin(x / 5.0) * std::cos(y / 7.0));
    };
}

struct Statistics {
    int64_t middleSum;  // the stretched preview's luma over the thumbnail's middle half
    int32_t darkShare;
};

Statistics Preview(Line line, int32_t column, int32_t row, int32_t width = 1) {
    PlanningSession ps(1024, 768, TextureWithLine(line, column, row, width));
    EXPECT_TRUE(ps.ok());
    if (!ps.ok()) return {};
    HdrSession *s = ps.session();
    s->ghostLevel = 6;
    EXPECT_EQ(ps.RunThroughPreview(nullptr), RESULT_OK);
    const ImageDesc *p = s->previewImage;
    int64_t sum = 0;
    for (int32_t y = kThumbHeight / 4; y < 3 * kThumbHeight / 4; ++y)
        for (int32_t x = kThumbWidth / 4; x < 3 * kThumbWidth / 4; ++x)
            sum += p->ppu8Plane[0][static_cast<size_t>(y) * p->pi32Pitch[0] + x];
    return {sum, s->darkShareQ10};
}

// With every exposure covering the thumbnail, the window is columns 1 .. w - 2 and rows
// 1 .. h - 2. A column or row of near-white samples on the window's edge is the only one of its
// kind, so it sets the high clip points and stretches the whole preview (by more than a level
// in the middle); a near-black band of three samples from there inwards makes the dark share
// (a single dark line is no shadow: only samples whose neighbourhood is dark count). The same
// line one sample further out, in the ring, counts for neither: the preview is the one without
// the line.
TEST(PreviewStatistics, TheWindowsEdgeSamplesCountAndTheRingDoesNot) {
    const Statistics plain = Preview(Line::kNone, -1, -1);
    ASSERT_EQ(plain.darkShare, 0);
    const struct {
        const char *where;
        int32_t column, row;
        bool counted;
    } lines[] = {{"first column", 1, -1, true},
                 {"last column", kThumbWidth - 2, -1, true},
                 {"first row", -1, 1, true},
                 {"last row", -1, kThumbHeight - 2, true},
                 {"left ring", 0, -1, false},
                 {"right ring", kThumbWidth - 1, -1, false},
                 {"top ring", -1, 0, false},
                 {"bottom ring", -1, kThumbHeight - 1, false}};
    for (const auto &l : lines) {
        const Statistics white = Preview(Line::kWhite, l.column, l.row);
        const Statistics black = Preview(Line::kBlack, l.column, l.row, l.counted ? 3 : 1);
        if (l.counted) {
            EXPECT_GT(std::abs(white.middleSum - plain.middleSum), kMiddleSamples) << l.where;
            EXPECT_GT(black.darkShare, 0) << l.where;
        } else {
            EXPECT_EQ(white.middleSum, plain.middleSum) << l.where;
            EXPECT_EQ(black.darkShare, 0) << l.where;
        }
    }
}

// The texture with a square of 8 x 8 samples at `level`, at home in every exposure but `moved`,
// which holds it 16 samples to the right (-1: still).
planning::Thumbnail TextureWithSquare(uint8_t level, int moved) {
    return [level, moved](int e, int32_t x, int32_t y) {
        const int32_t x0 = 56 + (e == moved ? 16 : 0), y0 = 44;
        if (x >= x0 && x < x0 + 8 && y >= y0 && y < y0 + 8) return level;
        return static_cast<uint8_t>(100 + 30 * std::sin(x / 5.0) * std::cos(y / 7.0));
    };
}

// The stretched preview's luma over the top quarter of the thumbnail, away from the square,
// and the dark share; *regions := whether the plan found any ghost region.
Statistics PreviewOf(const planning::Thumbnail &luma, bool *regions) {
    PlanningSession ps(1024, 768, luma);
    EXPECT_TRUE(ps.ok());
    if (!ps.ok()) return {};
    HdrSession *s = ps.session();
    s->ghostLevel = 6;
    EXPECT_EQ(ps.RunThroughPreview(nullptr), RESULT_OK);
    *regions = false;
    for (const uint8_t *mask : s->ghostMasks)
        for (int64_t i = 0; mask && i < ps.cells(); ++i) *regions = *regions || mask[i] != 0;
    const ImageDesc *p = s->previewImage;
    int64_t sum = 0;
    for (int32_t y = 0; y < kThumbHeight / 4; ++y)
        for (int32_t x = 0; x < kThumbWidth; ++x)
            sum += p->ppu8Plane[0][static_cast<size_t>(y) * p->pi32Pitch[0] + x];
    return {sum, s->darkShareQ10};
}

// A light square is the brightest thing in the frame and sets the top clip points; a dark one
// the bottom ones. Moved in one exposure, the per-sample fusion blends it with the texture at
// both of its places; read so, it would move the stretch of the whole preview (by 5 levels for
// the light square moved in the brightest). The statistics read the scene two exposures share
// there: the preview away from the square keeps the still bracket's tone.
TEST(PreviewStatistics, AnObjectMovedInOneExposureKeepsTheStillStretch) {
    const struct {
        uint8_t level;
        int moved;
    } cases[] = {{230, 2}, {20, 2}, {20, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "square at " << int(c.level) << " moved in exposure " << c.moved);
        bool stillRegions = true, movedRegions = false;
        const Statistics still = PreviewOf(TextureWithSquare(c.level, -1), &stillRegions);
        const Statistics moved = PreviewOf(TextureWithSquare(c.level, c.moved), &movedRegions);
        ASSERT_FALSE(stillRegions);
        ASSERT_TRUE(movedRegions) << "the moved square must make a ghost region";
        // The top quarter holds as many samples as the middle half: under a quarter of a level.
        EXPECT_LE(std::abs(moved.middleSum - still.middleSum), kMiddleSamples / 4);
        EXPECT_EQ(moved.darkShare, still.darkShare);
    }
}

}  // namespace
