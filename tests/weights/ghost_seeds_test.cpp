// What seeds a ghost region on a still bracket and what does not: differences beside a clipped
// sky that only the clipping explains, and crumbs the opening of the sample masks leaves, make
// none; the same differences away from the sky, or a blob of them, still do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "planning_session_support.h"
#include "weights/block_grid.h"
#include "weights/ghost_ground.h"

namespace {

using planning::PlanningSession;

constexpr int kDark = 0, kBright = 2;
// Levels a darker ground lies under the mid-grey texture (see Ground).
constexpr int kDarkGround = -70;

// A blown sky over the top of the thumbnail (its edge ragged), a mid-grey texture below.
bool Sky(int32_t x, int32_t y) { return y < 20 + static_cast<int32_t>(4 * std::sin(x / 6.0)); }

// Whether a pixel below the sky lies within two pixels of it.
bool BesideSky(int32_t x, int32_t y) {
    if (Sky(x, y)) return false;
    for (int32_t dy = -2; dy <= 2; ++dy)
        for (int32_t dx = -2; dx <= 2; ++dx)
            if (Sky(x + dx, y + dy)) return true;
    return false;
}

uint8_t Base(int32_t x, int32_t y) {
    return Sky(x, y) ? 255 : static_cast<uint8_t>(100 + 30 * std::sin(x / 5.0) * std::cos(y / 7.0));
}

// Exposure e reads `delta` levels off the reference where `where` holds.
template <typename Where>
planning::Thumbnail Off(int exposure, int delta, Where where) {
    return [=](int e, int32_t x, int32_t y) {
        const int v = Base(x, y);
        return static_cast<uint8_t>(e == exposure && where(x, y) ? v + delta : v);
    };
}

int64_t GhostCells(const HdrSession &s, int64_t cells) {
    int64_t set = 0;
    for (const uint8_t *mask : s.ghostMasks)
        for (int64_t i = 0; i < cells; ++i) set += mask[i] != 0;
    return set;
}

// The square of `side` samples from (x0, y0).
auto Square(int32_t x0, int32_t y0, int32_t side) {
    return [=](int32_t x, int32_t y) { return x >= x0 && x < x0 + side && y >= y0 && y < y0 + side; };
}

// Five samples in a plus centred on (61, 61): three of one 2 x 2 quad, one of two others.
bool Crumb(int32_t x, int32_t y) { return std::abs(x - 61) + std::abs(y - 61) <= 1; }

// A disc of radius 1.6 samples (13 pixels at full resolution) around (cx, cy).
bool Disc(int32_t x, int32_t y, int32_t cx, int32_t cy) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= 2;
}

// Ground `ground` levels off the texture (a darker ground, where the brightest exposure holds
// the still weights an object it moved draws with; over mid-grey the reference holds them all).
int Ground(int32_t x, int32_t y, int ground) {
    const int v = Base(x, y);
    return Sky(x, y) ? v : std::max(v + ground, 0);
}

// A small object of level `object` at (cx, cy) in every exposure but `moved`, which shows it
// at (cx + dx, cy + dy) instead; where the brightest exposure shows it clipped, its ring reads
// `ring` levels brighter (the thumbnail mixes the clipped object into the ground around it).
planning::Thumbnail Moved(int moved, uint8_t object, int32_t cx, int32_t cy, int32_t dx,
                          int32_t dy, int ring = 0, int ground = 0) {
    return [=](int e, int32_t x, int32_t y) {
        const int32_t ox = e == moved ? cx + dx : cx, oy = e == moved ? cy + dy : cy;
        if (Disc(x, y, ox, oy)) return object;
        const int v = Ground(x, y, ground);
        const bool beside = std::abs(x - ox) <= 2 && std::abs(y - oy) <= 2;
        return static_cast<uint8_t>(e == kBright && object == 255 && beside ? v + ring : v);
    };
}

// A lit object one sample high and two wide (a disc of radius 8 pixels, what the resampling
// leaves of it) at (cx, cy) in every exposure but `moved`, which shows it `dx` samples to the
// right instead; where `alsoDark` holds, the darkest exposure reads `delta` levels off there too.
planning::Thumbnail Tiny(int moved, int32_t cx, int32_t cy, int32_t dx, uint8_t object = 255,
                         int delta = 0, int ground = 0) {
    return [=](int e, int32_t x, int32_t y) {
        const int32_t ox = e == moved ? cx + dx : cx;
        if (y == cy && (x == ox || x == ox + 1)) return object;
        const int v = Ground(x, y, ground);
        const bool there = y == cy && (x == cx || x == cx + 1 || x == cx + dx || x == cx + dx + 1);
        return static_cast<uint8_t>(e == kDark && there ? v + delta : v);
    };
}

// Weak crumbs of both signs side by side, as the level mapping leaves them in foliage.
planning::Thumbnail CrumbPair() {
    return [](int e, int32_t x, int32_t y) {
        const int v = Base(x, y);
        if (e != kDark) return static_cast<uint8_t>(v);
        if (std::abs(x - 61) + std::abs(y - 61) <= 1) return static_cast<uint8_t>(v + 36);
        if (std::abs(x - 65) + std::abs(y - 61) <= 1) return static_cast<uint8_t>(v - 36);
        return static_cast<uint8_t>(v);
    };
}

TEST(GhostSeeds, OnlyDifferencesThatMotionExplainsSeedGhostRegions) {
    const struct {
        const char *name;
        planning::Thumbnail thumbnails;
        bool ghost;
    } cases[] = {
        // On a still photo beside a blown sky the brightest exposure reads brighter and the
        // darkest darker than the reference: the thumbnails mix the clipped sky into the edge.
        {"brightest brighter beside the sky", Off(kBright, 40, BesideSky), false},
        {"darkest darker beside the sky", Off(kDark, -30, BesideSky), false},
        // A subject darker than the blown sky in front of it is motion even there.
        {"brightest darker beside the sky", Off(kBright, -60, BesideSky), true},
        {"brightest brighter in a square", Off(kBright, 40, Square(56, 56, 10)), true},
        {"darkest darker in a square", Off(kDark, -30, Square(56, 56, 10)), true},
        {"a crumb in the darkest", Off(kDark, 40, Crumb), false},
        {"a 5 x 5 blob in the darkest", Off(kDark, 40, Square(59, 59, 5)), true},
        {"weak crumbs of both signs in the darkest", CrumbPair(), false},
        // A small object that moved in one exposure: too small for a whole quad of samples to
        // survive the opening, but a strong compact blob where it left and one of the other
        // sign where it arrived. A lit object over darker ground clips in the brightest
        // exposure where the reference is dark, which no clipped sky explains.
        {"a small dark object moved in the darkest in front of the sky", Moved(kDark, 40, 61, 9, 4, 1), true},
        {"a small lit object moved in the brightest over the ground", Moved(kBright, 255, 61, 61, 4, 1, 80), true},
        {"a small lit object, unmoved", Moved(-1, 255, 61, 61, 4, 1, 80), false},
        // Where the brightest exposure clips, its reading brighter counts as 16 levels at most
        // in the sample masks; the seeds see the whole difference where the reference is dark
        // around it, so a lit object that leaves no brighter ring still pairs up. A clipped
        // glint over dark water with nothing to pair with still seeds nothing.
        {"a small lit object moved in the brightest, no ring", Moved(kBright, 255, 61, 61, 4, 1, 0, kDarkGround), true},
        {"a clipped glint in the brightest alone", Off(kBright, 155, Square(60, 60, 3)), false},
        // Smaller still, the object leaves blobs one sample high: they pair when they peak at
        // four times the threshold and the other exposure differs weakly there; a pair as
        // strong in both exposures, or one too weak, seeds nothing.
        {"a tiny lit object moved in the brightest", Tiny(kBright, 60, 61, 3, 255, 0, kDarkGround), true},
        {"a tiny lit object, unmoved", Tiny(-1, 60, 61, 3), false},
        {"a tiny pair differing in both exposures", Tiny(kBright, 60, 61, 3, 255, -90), false},
        {"a tiny pair of moderate strength", Tiny(kBright, 60, 61, 3, 175), false},
    };
    for (const auto &c : cases) {
        PlanningSession ps(1024, 768, c.thumbnails);
        ASSERT_TRUE(ps.ok());
        HdrSession *s = ps.session();
        s->ghostLevel = 6;
        ASSERT_EQ(ps.RunThroughPreview(nullptr), RESULT_OK) << c.name;
        EXPECT_EQ(GhostCells(*s, ps.cells()) > 0, c.ghost) << c.name;
        EXPECT_EQ(s->pendingStatus, 0u) << c.name;
    }
}

// Dark rock, the same in every exposure, and a lit object on it that exposure `moved` shows
// (cx + dx, cy) instead of (cx, cy).
planning::Thumbnail LitOverDarkRock(int moved, int32_t cx, int32_t cy, int32_t dx) {
    return [=](int e, int32_t x, int32_t y) {
        const int32_t ox = e == moved ? cx + dx : cx;
        if (Disc(x, y, ox, cy)) return static_cast<uint8_t>(240);
        return static_cast<uint8_t>(24 + 6 * std::sin(x / 3.0) * std::cos(y / 4.0));
    };
}

// The still merge draws an object moved in an exposure that holds no weight around it (the
// darkest over dark rock) once: seeded, its region drew the ground around it from one exposure,
// a ring off the still merge. Moved in the exposure that holds the rock's weight, it seeds.
TEST(GhostSeeds, AnObjectMovedWhereItsExposureHoldsNoWeightSeedsNothing) {
    const struct {
        const char *name;
        int moved;
        bool ghost;
    } cases[] = {{"moved in the darkest", kDark, false}, {"moved in the brightest", kBright, true}};
    for (const auto &c : cases) {
        PlanningSession ps(1024, 768, LitOverDarkRock(c.moved, 61, 45, 4));
        ASSERT_TRUE(ps.ok());
        HdrSession *s = ps.session();
        s->ghostLevel = 6;
        ASSERT_EQ(ps.RunThroughPreview(nullptr), RESULT_OK) << c.name;
        EXPECT_EQ(GhostCells(*s, ps.cells()) > 0, c.ghost) << c.name;
    }
}

// A pale object (4 samples square, level 240, the darkest reading it a little lower) at
// (x0, y0) in every exposure but the brightest, which shows it 6 samples to the right, over
// ground 40 levels under the mid-grey texture (the reference holds most of its weight, the
// brightest some) beside a pale wall (185, from sample 64 on: the darkest holds some weight).
planning::Thumbnail PaleMovedInTheBrightest(int32_t x0, int32_t y0) {
    return [=](int e, int32_t x, int32_t y) {
        const int32_t ox = e == kBright ? x0 + 6 : x0;
        if (x >= ox && x < ox + 4 && y >= y0 && y < y0 + 4) return static_cast<uint8_t>(e == kDark ? 220 : 240);
        return static_cast<uint8_t>(x >= 64 ? 185 : Ground(x, y, -40));
    };
}

int64_t MaskCells(const HdrSession &s, int mask, int64_t cells) {
    int64_t set = 0;
    for (int64_t i = 0; i < cells; ++i) set += s.ghostMasks[mask][i] != 0;
    return set;
}

// A moved object's region is drawn by the exposure that holds the most weight around it (here
// the reference), at every place of the object on the grid: where the object itself was the
// one cell the reference holds bright, the darkest drew it, and the ground around it far off
// the still merge.
TEST(GhostSeeds, AMovedObjectsRegionGoesToTheExposureThatHoldsItsGround) {
    for (int32_t phase = 0; phase < 4; ++phase) {
        PlanningSession ps(1024, 768, PaleMovedInTheBrightest(50 + phase, 50 + phase));
        ASSERT_TRUE(ps.ok());
        HdrSession *s = ps.session();
        s->ghostLevel = 6;
        ASSERT_EQ(ps.RunThroughPreview(nullptr), RESULT_OK) << phase;
        EXPECT_GT(MaskCells(*s, kGhostReference, ps.cells()), 0) << phase;
        EXPECT_EQ(MaskCells(*s, kGhostDark, ps.cells()), 0) << phase;
        EXPECT_EQ(MaskCells(*s, kGhostBright, ps.cells()), 0) << phase;
    }
}

// The region of a moved object is grown around the cells that hold the object at its places;
// the cells it holds only by that growth are marked, and no cell the object covers is.
TEST(GhostSeeds, AMovedObjectsRegionMarksTheCellsItGrewOverAndTheExposureThatMovedIt) {
    PlanningSession ps(1024, 768, PaleMovedInTheBrightest(52, 52));
    ASSERT_TRUE(ps.ok());
    HdrSession *s = ps.session();
    s->ghostLevel = 6;
    ASSERT_EQ(ps.RunThroughPreview(nullptr), RESULT_OK);
    ASSERT_NE(s->ghostGrowthCells, nullptr);
    int64_t growth = 0;
    for (int64_t i = 0; i < ps.cells(); ++i) {
        if (s->ghostGrowthCells[i] == 0) continue;
        ++growth;
        EXPECT_NE(s->ghostMasks[kGhostReference][i], 0) << i;
        // The brightest moved the object, and only the brightest.
        EXPECT_EQ(s->ghostGrowthCells[i] & (kGrowthDarkMoved | kGrowthBrightMoved), kGrowthBrightMoved) << i;
    }
    EXPECT_GT(growth, 0);
    // The object covers samples 52..61 across (cells 14..16) and 52..55 down (cell 14).
    for (int32_t r = 14; r <= 14; ++r)
        for (int32_t c = 14; c <= 16; ++c)
            EXPECT_EQ(s->ghostGrowthCells[static_cast<size_t>(r) * s->paddedBlocksAcross + c], 0) << r << "," << c;
}

}  // namespace
