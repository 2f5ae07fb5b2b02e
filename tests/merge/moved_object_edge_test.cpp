// An object that moves across the frame's edge between the shots is drawn once: planted in a
// real bracket with one of its places on the window's edge (half of it in the frame) and the
// other inside, moved in the darkest or the brightest exposure, out of the frame or into it.
// Skipped when the brackets are absent.
#include <gtest/gtest.h>

#include <sstream>

#include "merge/moved_object_support.h"

namespace {

namespace fs = std::filesystem;
using namespace moved_object_support;

// As in the position table: the object must stand this far off its ground at both places (its
// visible part), the merge away from it stay this close to the still merge, and the lesser
// presence of the two places stay at or below kTwice.
constexpr double kMinContrast = 20;
constexpr double kMaxRest = 6;
constexpr double kTwice = 0.2;
constexpr int32_t kWidth = 400;

struct EdgeRow {
    const char *bracket;
    Kind kind;
};

class MovedAcrossTheEdge : public testing::TestWithParam<EdgeRow> {};

TEST_P(MovedAcrossTheEdge, DrawnOnce) {
    const EdgeRow row = GetParam();
    Exposures e;
    if (!LoadExposures(fs::path(TONEFOLD_BRACKETS_DIR) / row.bracket, &e))
        GTEST_SKIP() << "no " << row.bracket << " in " << TONEFOLD_BRACKETS_DIR;
    const SceneMaps maps(e);
    TwiceTally tally{kMinContrast, kMaxRest, kTwice};
    for (int32_t r : {16, 24}) {
        const Point source = PickSource(maps, e[1], row.kind, r);
        ASSERT_GE(source.x, 0) << "no source of radius " << r;
        const int32_t step = static_cast<int32_t>(std::lround(2.2 * r)) & ~1;
        for (const bool out : {true, false}) {
            // Out: the moved place lies on the edge; in: the home place does.
            const Point move{out ? step : -step, 0};
            const Point anchor = PickAnchor(maps, e[1], row.kind, r, move);
            ASSERT_GE(anchor.x, 0) << "no ground for radius " << r;
            const Point edge = out ? Point{anchor.x + move.x, anchor.y} : anchor;
            const int32_t w = std::min(kWidth, e[1].width) & ~3;
            const int32_t h = std::min(static_cast<int32_t>(std::lround(kWidth * 2.0 / 3)) | 1, e[1].height);
            // The edge place just beyond the window's right edge (less than half of the object
            // in the frame), or its left where the frame ends.
            const int32_t x0 = edge.x - w - 2 >= 0 ? edge.x - w - 2 : edge.x + 2;
            if (x0 + w > e[1].width) continue;
            const int32_t y0 = std::clamp(anchor.y - h / 2, 0, e[1].height - h);
            std::array<Frame, 3> window;
            for (int k = 0; k < 3; ++k) window[k] = Crop(e[k], x0, y0, w, h);
            const Point home{anchor.x - x0, anchor.y - y0}, moved{home.x + move.x, home.y + move.y};
            auto merged = [&](int movedExposure) {
                return MergeWithDisc(e, window, source, home, moved, r, movedExposure);
            };
            const std::vector<uint8_t> still = merged(-1), stillMoved = merged(3);
            for (int movedExposure : {0, 2}) {
                const std::vector<uint8_t> merge = merged(movedExposure);
                ASSERT_FALSE(merge.empty());
                std::ostringstream what;
                what << "r " << r << (out ? " out of" : " into") << " the frame, moved in the "
                     << (movedExposure == 0 ? "darkest" : "brightest");
                tally.Add(MeasurePresence(merge, still, stillMoved, w, h, home, moved, r), what.str());
            }
        }
    }
    EXPECT_GE(2 * tally.counted, tally.planted);
    EXPECT_TRUE(tally.twice.empty()) << tally.Report();
}

// A dark disc over the flowers' mid-tone leaves: where the disc left the frame in the darkest,
// its place inside made a blob with no partner, and it was drawn at both places (.24 and .58).
INSTANTIATE_TEST_SUITE_P(Brackets, MovedAcrossTheEdge,
                         testing::Values(EdgeRow{"SeaRock", Kind::kDarkBeforeBlownSky},
                                         EdgeRow{"Flowers", Kind::kDarkBeforeBlownSky},
                                         EdgeRow{"SeaRock", Kind::kLitOverDarkRock},
                                         EdgeRow{"Rovinia", Kind::kLitOverDarkRock},
                                         EdgeRow{"Flowers", Kind::kDarkOverMidTexture}),
                         [](const testing::TestParamInfo<EdgeRow> &info) {
                             return std::string(info.param.bracket) + "_" + KindName(info.param.kind);
                         });

}  // namespace
