// A small object moved in the darkest or the brightest exposure is drawn once wherever it falls
// on the thumbnail's grid: the same disc, planted in a real bracket at 16 positions 8 pixels
// apart on each axis, radii 8 to 24 pixels, in windows 400 to 1080 pixels wide. The thumbnail
// keeps a few taps of each 8 x 8 block and the ghost cells are 32 pixels, so a rule decided on
// them can hold at one position of the object and fail at the next. Skipped when the brackets
// are absent.
#include <gtest/gtest.h>

#include <sstream>

#include "merge/moved_object_support.h"

namespace {

namespace fs = std::filesystem;
using namespace moved_object_support;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The object must stand this far off its ground at both places for its presence to count, and
// the merge away from it stay this close to the still merge (or the whole tone moved).
constexpr double kMinContrast = 20;
constexpr double kMaxRest = 6;
// Drawn at two places: the lesser presence above this.
constexpr double kTwice = 0.2;

struct TableRow {
    const char *bracket;
    Kind kind;
    int32_t width;
};

std::string Name(const TableRow &row) {
    std::ostringstream s;
    s << row.bracket << "_" << KindName(row.kind) << "_" << row.width;
    return s.str();
}

class MovedObjectPositions : public testing::TestWithParam<TableRow> {};

// Window of `width` (height two thirds, off a multiple of 8) around the places and positions.
void PlaceWindow(const Frame &f, int32_t width, Point home, Point moved, int32_t *x0, int32_t *y0,
                 int32_t *w, int32_t *h) {
    *w = std::min(width, f.width) & ~3;
    int32_t height = static_cast<int32_t>(std::lround(width * 2.0 / 3));
    if (height % 8 == 0) ++height;
    *h = std::min(height, f.height);
    const int32_t cx = (home.x + moved.x) / 2 + kPhaseSpan / 2, cy = (home.y + moved.y) / 2 + kPhaseSpan / 2;
    *x0 = std::clamp(cx - *w / 2, 0, f.width - *w) & ~1;
    *y0 = std::clamp(cy - *h / 2, 0, f.height - *h);
}

TEST_P(MovedObjectPositions, DrawnOnceAtEveryPosition) {
    const TableRow row = GetParam();
    if (kSanitized && row.width != 400) GTEST_SKIP() << "the sanitizer builds run the narrowest windows";
    Exposures e;
    if (!LoadExposures(fs::path(TONEFOLD_BRACKETS_DIR) / row.bracket, &e))
        GTEST_SKIP() << "no " << row.bracket << " in " << TONEFOLD_BRACKETS_DIR;
    const SceneMaps maps(e);
    TwiceTally tally{kMinContrast, kMaxRest, kTwice};
    for (int32_t r : {8, 12, 16, 24}) {
        const Point source = PickSource(maps, e[1], row.kind, r);
        const Point move{static_cast<int32_t>(std::lround(1.3 * r)) * 2,
                         static_cast<int32_t>(std::lround(0.4 * r))};
        const Point anchor = PickAnchor(maps, e[1], row.kind, r, move);
        ASSERT_GE(source.x, 0) << "no source of radius " << r;
        ASSERT_GE(anchor.x, 0) << "no ground for radius " << r;
        int32_t x0, y0, w, h;
        PlaceWindow(e[1], row.width, anchor, {anchor.x + move.x, anchor.y + move.y}, &x0, &y0, &w, &h);
        std::array<Frame, 3> window;
        for (int k = 0; k < 3; ++k) window[k] = Crop(e[k], x0, y0, w, h);
        for (int32_t py = 0; py <= kPhaseSpan; py += 8)
            for (int32_t px = 0; px <= kPhaseSpan; px += 8) {
                const Point home{anchor.x + px - x0, anchor.y + py - y0};
                const Point moved{home.x + move.x, home.y + move.y};
                auto merged = [&](int movedExposure) {
                    return MergeWithDisc(e, window, source, home, moved, r, movedExposure);
                };
                const std::vector<uint8_t> still = merged(-1), stillMoved = merged(3);
                for (int movedExposure : {0, 2}) {
                    const std::vector<uint8_t> merge = merged(movedExposure);
                    ASSERT_FALSE(merge.empty());
                    std::ostringstream what;
                    what << "r " << r << " at +" << px << "+" << py << ", moved in the "
                         << (movedExposure == 0 ? "darkest" : "brightest");
                    tally.Add(MeasurePresence(merge, still, stillMoved, w, h, home, moved, r), what.str());
                }
            }
    }
    // Most cases must count, or the table would pass on objects too faint to judge.
    EXPECT_GE(2 * tally.counted, tally.planted);
    EXPECT_TRUE(tally.twice.empty()) << tally.Report();
}

// A dark disc before a blown sky; a lit disc, and a disc of sky, over dark rock (a lit disc
// moved in the brightest over Rovinia's rock was drawn faintly where it arrived at one position,
// .21, before an exposure showing textured ground took the ground's tone).
std::vector<TableRow> Rows() {
    std::vector<TableRow> rows;
    for (const char *bracket : {"SeaRock", "Flowers", "Rovinia"})
        for (int32_t width : {400, 640, 1080}) rows.push_back({bracket, Kind::kDarkBeforeBlownSky, width});
    for (const char *bracket : {"SeaRock", "Flowers", "Rovinia"})
        for (int32_t width : {400, 640, 1080}) rows.push_back({bracket, Kind::kLitOverDarkRock, width});
    for (const char *bracket : {"SeaRock", "Flowers", "Rovinia"})
        for (int32_t width : {400, 640, 1080}) rows.push_back({bracket, Kind::kSkyOverDarkRock, width});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Brackets, MovedObjectPositions, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<TableRow> &info) { return Name(info.param); });

}  // namespace
