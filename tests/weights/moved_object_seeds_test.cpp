// The moved-object seeds on drawn difference planes: a disc moved by a few samples leaves two
// compact blobs of opposite sign; moved by less than its size it leaves two slivers, one of each
// sign, that touch. Both pair. A lone sliver, two slivers apart and a weak pair do not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

#include "core/memory.h"
#include "weights/moved_object_seeds.h"

namespace {

constexpr int32_t kW = 48, kH = 40;
constexpr int32_t kGridW = kW / 4 + 2, kGridH = kH / 4 + 2;

struct Planes {
    std::vector<uint8_t> sign = std::vector<uint8_t>(kW * kH, SAMPLE_SAME);
    std::vector<uint8_t> strength = std::vector<uint8_t>(kW * kH, 0);
    std::vector<uint8_t> other = std::vector<uint8_t>(kW * kH, 0);
    std::vector<uint8_t> otherSign = std::vector<uint8_t>(kW * kH, SAMPLE_SAME);
};

bool InDisc(double x, double y, double cx, double cy, double r) {
    return std::hypot(x - cx, y - cy) <= r;
}

// The differences of a disc of radius r moved from (cx, cy) by (dx, dy): darker where it is
// only at its new place, brighter where it is only at its old one.
void MoveDisc(Planes *p, double cx, double cy, double r, double dx, double dy, uint8_t strength) {
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const bool before = InDisc(x, y, cx, cy, r), after = InDisc(x, y, cx + dx, cy + dy, r);
            if (before == after) continue;
            const size_t i = static_cast<size_t>(y) * kW + x;
            p->sign[i] = after ? SAMPLE_DARKER : SAMPLE_BRIGHTER;
            p->strength[i] = strength;
        }
}

// Keeps only the samples of one sign (the other sign's sliver left out).
void KeepSign(Planes *p, uint8_t sign) {
    for (size_t i = 0; i < p->sign.size(); ++i)
        if (p->sign[i] != sign) p->sign[i] = SAMPLE_SAME, p->strength[i] = 0;
}

int32_t Seeds(const Planes &p) {
    std::vector<uint8_t> cells(kGridW * kGridH, 0);
    EXPECT_EQ(MarkMovedObjectSeeds(nullptr, p.sign.data(), p.strength.data(), p.other.data(), kW, kH,
                                   cells.data(), kGridW, kGridH),
              RESULT_OK);
    int32_t n = 0;
    for (uint8_t c : cells) n += c != 0;
    return n;
}

// Seed cells of the given value, and seed cells of any other value.
struct SeedCount {
    int32_t kind = 0, other = 0;
};

SeedCount CountSeeds(const Planes &p, uint8_t kind, const uint8_t *hidden = nullptr,
                     bool strongPairsOnly = false) {
    std::vector<uint8_t> cells(kGridW * kGridH, 0);
    EXPECT_EQ(MarkMovedObjectSeeds(nullptr, p.sign.data(), p.strength.data(), p.other.data(), kW, kH,
                                   cells.data(), kGridW, kGridH, hidden, strongPairsOnly,
                                   p.otherSign.data()),
              RESULT_OK);
    SeedCount n;
    for (uint8_t cell : cells) {
        n.kind += cell == kind;
        n.other += cell != 0 && cell != kind;
    }
    return n;
}

TEST(MovedObjectSeeds, ADiscMovedByItsSizeSeeds) {
    Planes p;
    MoveDisc(&p, 16, 20, 3, 8, 0, 96);
    EXPECT_GT(Seeds(p), 0);
}

struct SliverCase {
    const char *name;
    double r, dx, dy;
};

void PrintTo(const SliverCase &c, std::ostream *os) { *os << c.name; }

class Slivers : public testing::TestWithParam<SliverCase> {};

// A disc three samples in radius moved diagonally by about one sample: two slivers a sample or
// so thick that wrap around its corners and touch. A disc of four and a half or five samples
// (36 to 40 px) moved by a sample and a half leaves thinner slivers, filling a quarter to a
// third of their boxes.
TEST_P(Slivers, TouchingSliversOfOneSmallMoveSeed) {
    const SliverCase c = GetParam();
    Planes p;
    MoveDisc(&p, 20, 20, c.r, c.dx, c.dy, 96);
    EXPECT_GT(Seeds(p), 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Moves, Slivers,
                         testing::Values(SliverCase{"downRight", 3.2, 1.2, 1.2},
                                         SliverCase{"upLeft", 3.2, -1.2, -1.2},
                                         SliverCase{"wider", 3.6, 1.0, 1.0},
                                         SliverCase{"thinner", 4.5, 1.4, 0.8},
                                         SliverCase{"larger", 5.0, 1.5, 0.5}),
                         [](const testing::TestParamInfo<SliverCase> &info) { return info.param.name; });

TEST(MovedObjectSeeds, SliversThatDoNotPairSeedNothing) {
    Planes lone;  // one sliver without its partner
    MoveDisc(&lone, 20, 20, 3.2, 1.2, 0, 96);
    KeepSign(&lone, SAMPLE_DARKER);
    EXPECT_EQ(Seeds(lone), 0);

    Planes apart;  // a darker sliver of one disc and a brighter of another, four samples apart
    MoveDisc(&apart, 12, 20, 3.2, 1.2, 0, 96);
    KeepSign(&apart, SAMPLE_DARKER);
    Planes second;
    MoveDisc(&second, 30, 20, 3.2, 1.2, 0, 96);
    for (size_t i = 0; i < second.sign.size(); ++i)
        if (second.sign[i] == SAMPLE_BRIGHTER) apart.sign[i] = SAMPLE_BRIGHTER, apart.strength[i] = 96;
    EXPECT_EQ(Seeds(apart), 0);

    Planes glint;  // one sliver beside a single strong sample of the other sign
    MoveDisc(&glint, 20, 20, 3.2, 1.2, 1.2, 96);
    KeepSign(&glint, SAMPLE_BRIGHTER);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            if (glint.sign[static_cast<size_t>(y) * kW + x] == SAMPLE_BRIGHTER && x + 1 < kW &&
                glint.sign[static_cast<size_t>(y) * kW + x + 1] == SAMPLE_SAME) {
                glint.sign[static_cast<size_t>(y) * kW + x + 1] = SAMPLE_DARKER;
                glint.strength[static_cast<size_t>(y) * kW + x + 1] = 160;
                y = kH;
                break;
            }
    EXPECT_EQ(Seeds(glint), 0);

    Planes wide;  // one sliver and a strong blob beside it, together far wider than a disc
    MoveDisc(&wide, 20, 20, 3.2, 1.2, 1.2, 96);
    KeepSign(&wide, SAMPLE_DARKER);
    int32_t right = 0;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            if (wide.sign[static_cast<size_t>(y) * kW + x] == SAMPLE_DARKER) right = std::max(right, x);
    for (int32_t y = 19; y < 23; ++y)
        for (int32_t x = right + 1; x < right + 9; ++x)
            wide.sign[static_cast<size_t>(y) * kW + x] = SAMPLE_BRIGHTER, wide.strength[static_cast<size_t>(y) * kW + x] = 96;
    EXPECT_EQ(Seeds(wide), 0);

    Planes weak;  // the slivers of a small move, at twice the pixel threshold only
    MoveDisc(&weak, 20, 20, 3.2, 1.2, 0, 32);
    EXPECT_EQ(Seeds(weak), 0);
}

// Paints a w x h box of samples of one sign at (x, y), every sample at strength.
void PaintBox(Planes *p, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t sign, uint8_t strength) {
    for (int32_t v = y; v < y + h; ++v)
        for (int32_t u = x; u < x + w; ++u) {
            const size_t i = static_cast<size_t>(v) * kW + u;
            p->sign[i] = sign;
            p->strength[i] = strength;
        }
}

// A disc of radius 8 px moved 20 px in the brightest over dark rock: clear of its old place,
// which reads darker as a whole blob of 3 x 2 samples at 4.9 T, its arrival beside it clipped
// (hidden). The blob seeds as a lone blob's where two hidden samples lie against it or a sample
// off; not with one, nor further off, nor where the exposure is clipped on the ground around it
// (a dark disc before a band the brightest clips), nor where the arrival merely reads brighter (glints), nor where the other exposure
// differs on it, nor when the blob is larger than a small object's.
TEST(MovedObjectSeeds, AWholeSmallBlobBesideItsHiddenArrivalSeeds) {
    const struct {
        const char *name;
        int32_t hiddenRows;  // hidden samples in one column
        int32_t off;         // samples between that column and the blob
        bool brighterInstead;
        uint8_t other;
        int32_t blobW;
        bool groundClipped;  // the exposure clipped on the ground around the blob (a bright band)
        bool seeds;
    } cases[] = {
        {"two hidden", 2, 0, false, 0, 3, false, true},
        {"two hidden a sample off", 2, 1, false, 0, 3, false, true},
        {"two hidden two samples off", 2, 2, false, 0, 3, false, false},
        {"one hidden", 1, 0, false, 0, 3, false, false},
        {"read brighter, not hidden", 3, 0, true, 0, 3, false, false},
        {"the other exposure differs", 3, 0, false, 96, 3, false, false},
        {"a blob five samples wide", 3, 0, false, 0, 5, false, false},
        {"the ground clipped", 2, 0, false, 0, 3, true, false},
    };
    for (const auto &c : cases) {
        Planes p;
        PaintBox(&p, 20, 18, c.blobW, 2, SAMPLE_DARKER, 78);
        PaintBox(&p, 21, 18, 1, 1, SAMPLE_DARKER, 126);
        for (size_t i = 0; i < p.sign.size(); ++i)
            if (p.sign[i] != SAMPLE_SAME) p.other[i] = c.other;
        std::vector<uint8_t> hidden(kW * kH, 0);
        for (size_t i = 0; i < hidden.size(); ++i)
            if (c.groundClipped && p.sign[i] == SAMPLE_SAME) hidden[i] = SAMPLE_CLIPPED;
        for (int32_t y = 17; y < 17 + c.hiddenRows; ++y) {
            const size_t i = static_cast<size_t>(y) * kW + 19 - c.off;
            if (c.brighterInstead)
                p.sign[i] = SAMPLE_BRIGHTER, p.strength[i] = 96;
            else
                hidden[i] |= SAMPLE_HIDDEN;
        }
        const SeedCount n = CountSeeds(p, LONE_OBJECT_SEED, hidden.data());
        EXPECT_EQ(n.kind > 0, c.seeds) << c.name;
        EXPECT_EQ(n.other, 0) << c.name;
    }
}

struct SeenOnceCase {
    const char *name;
    int32_t strongW, strongH;
    uint8_t strong, weakPeak;
    int32_t gap;
    uint8_t other;        // the other exposure's difference on both blobs
    bool otherClipped;    // the other exposure clipped everywhere (a blown sky)
    bool seeds;
};

void PrintTo(const SeenOnceCase &c, std::ostream *os) { *os << c.name; }

class SeenOnce : public testing::TestWithParam<SeenOnceCase> {};

// A disc of radius 8 px moved by 20 in the darkest alone, before a sky the brightest clips: the
// place it left a strong blob, the place it arrived a weak one of 2 x 3 samples (a mean of 37
// sixteenths, peak 62) that the thumbnail's taps caught in part. With the other exposure
// agreeing they pair;
// with it differing too (texture both level mappings miss), with a partner under 4 T, a weak
// peak under 3.5 T, a partner a sample high (a glint), blobs far apart, a blob larger than such
// a disc leaves, or with the other exposure unclipped around them (its weights draw the object
// once) they do not.
TEST_P(SeenOnce, ASmallObjectMovedInOneExposureAloneSeeds) {
    const SeenOnceCase c = GetParam();
    Planes p;
    PaintBox(&p, 20, 18, 2, 3, SAMPLE_DARKER, 32);
    PaintBox(&p, 20, 19, 1, 1, SAMPLE_DARKER, c.weakPeak);
    PaintBox(&p, 22 + c.gap, 18, c.strongW, c.strongH, SAMPLE_BRIGHTER, c.strong);
    for (size_t i = 0; i < p.sign.size(); ++i)
        if (p.sign[i] != SAMPLE_SAME) p.other[i] = c.other;
    const std::vector<uint8_t> clipped(kW * kH, c.otherClipped ? SAMPLE_CLIPPED : 0);
    std::vector<uint8_t> cells(kGridW * kGridH, 0);
    ASSERT_EQ(MarkMovedObjectSeeds(nullptr, p.sign.data(), p.strength.data(), p.other.data(), kW, kH,
                                   cells.data(), kGridW, kGridH, nullptr, false, nullptr,
                                   clipped.data()),
              RESULT_OK);
    EXPECT_EQ(std::count(cells.begin(), cells.end(), MOVED_OBJECT_SEED) > 0, c.seeds) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Blobs, SeenOnce,
    testing::Values(SeenOnceCase{"besideTheSkyItLeft", 3, 2, 91, 62, 0, 0, true, true},
                    SeenOnceCase{"aSampleApart", 2, 2, 75, 100, 1, 8, true, true},
                    SeenOnceCase{"theOtherNotClipped", 3, 2, 91, 62, 0, 0, false, false},
                    SeenOnceCase{"theOtherDiffersToo", 3, 2, 91, 62, 0, 80, true, false},
                    SeenOnceCase{"partnerUnder4T", 3, 2, 60, 62, 0, 0, true, false},
                    SeenOnceCase{"weakPeakUnder3point5T", 3, 2, 91, 50, 0, 0, true, false},
                    SeenOnceCase{"aGlintASampleHigh", 2, 1, 120, 62, 0, 0, true, false},
                    SeenOnceCase{"farApart", 3, 2, 91, 62, 6, 0, true, false},
                    SeenOnceCase{"aLargerDiscsBlob", 3, 3, 91, 62, 0, 0, true, false}),
    [](const testing::TestParamInfo<SeenOnceCase> &info) { return info.param.name; });

// A disc of radius 3 samples (two of 48 x 40 at full resolution: 24 px) that moved out of the
// frame's edge in one exposure leaves one blob, where it stands in the reference. Near the edge,
// with the other exposure agreeing there, that blob alone seeds, marked as a lone blob's seed
// (the reference draws it); far from every edge, with the other exposure differing on it, with
// a strong sliver of the other sign against it (the texture a subject uncovers), or with a strong
// sample of the other sign a few samples off (its partner, in the frame), it does not.
TEST(MovedObjectSeeds, ALoneBlobSeedsWhereItsPartnerMayLieBeyondTheEdge) {
    const struct {
        const char *name;
        double cx, cy;
        uint8_t other;  // the other exposure's strength on the blob
        bool sliver;    // a strong sliver of the other sign against the blob
        bool partner;   // one strong sample of the other sign, three samples off
        int32_t seeds;
    } cases[] = {
        {"beside the left edge", 8, 20, 0, false, false, 1},
        {"beside the bottom edge", 24, 32, 0, false, false, 1},
        {"in the middle", 24, 20, 0, false, false, 0},
        {"the other exposure differs", 8, 20, 64, false, false, 0},
        {"a sliver against it", 8, 20, 0, true, false, 0},
        {"its partner in the frame", 8, 20, 0, false, true, 0},
    };
    for (const auto &c : cases) {
        Planes p;
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                const size_t i = static_cast<size_t>(y) * kW + x;
                if (InDisc(x, y, c.cx, c.cy, 3)) {
                    p.sign[i] = SAMPLE_BRIGHTER;
                    p.strength[i] = 96;
                    p.other[i] = c.other;
                } else if ((c.sliver && x == static_cast<int32_t>(c.cx) + 4 && y >= c.cy - 2 && y <= c.cy + 2) ||
                           (c.partner && x == static_cast<int32_t>(c.cx) + 7 && y == c.cy)) {
                    p.sign[i] = SAMPLE_DARKER;
                    p.strength[i] = c.partner ? 255 : 96;
                }
            }
        const SeedCount n = CountSeeds(p, LONE_OBJECT_SEED);
        EXPECT_EQ(n.kind > 0, c.seeds > 0) << c.name;
        EXPECT_EQ(n.other, 0) << c.name;
    }
}

// A pole (a line one sample wide and 24 tall) moved sideways in one exposure leaves two upright
// lines of opposite sign, its new place and the ground it uncovered: they seed, marked as a
// pole's. One line may be weaker than the other, and faint (2.5 T) beside a strong one (6 T),
// where the taps caught a thin pole in part; both may read under 3 T where one peaks at 5 T.
// Lines lying down (a horizon moved by registration's error), too far apart, of unlike length,
// too faint, faint beside a line under 5 T, both under 3 T without a peak of 5 T, alone, or
// where the other exposure differs too along most of them, as the pole's lines do, do not.
// Where it differs with the other sign (its level mapping missed the pole it still shows
// there), they seed.
TEST(MovedObjectSeeds, APoleMovedSidewaysSeeds) {
    const struct {
        const char *name;
        bool lying;
        int32_t gap, secondHeight;
        uint8_t weaker;  // the second line's strength (0: no second line)
        uint8_t other;   // the other exposure's strength on both lines
        bool seeds;
        bool otherSignOpposite = false;  // it differs with the other sign than each line
        uint8_t first = 96;              // the first line's strength
        uint8_t peak = 0;                // every sixth sample of both lines (0: as the line)
    } cases[] = {
        {"moved by four samples", false, 3, 24, 96, 0, true},
        {"one line weaker", false, 3, 24, 60, 0, true},
        {"the other exposure differs here and there", false, 3, 24, 96, 255, true},
        {"lying down", true, 3, 24, 96, 0, false},
        {"too far apart", false, 8, 24, 96, 0, false},
        {"of unlike length", false, 3, 12, 96, 0, false},
        {"the weaker line faint beside a strong one", false, 3, 24, 40, 0, true},
        {"the weaker line too faint", false, 3, 24, 28, 0, false},
        {"a faint line beside one under 5 T", false, 3, 24, 40, 0, false, false, 64},
        {"two lines under 3 T that peak at 5 T", false, 3, 24, 36, 0, true, false, 36, 84},
        {"two lines under 3 T that peak at 4 T", false, 3, 24, 36, 0, false, false, 36, 64},
        {"one line alone", false, 3, 24, 0, 0, false},
        {"the other exposure differs along them", false, 3, 24, 96, 64, false},
        {"the other exposure differs along them the other way", false, 3, 24, 96, 64, true, true},
    };
    for (const auto &c : cases) {
        Planes p;
        // Along each line, sample k (0 .. length - 1) at (x, y) upright, transposed lying.
        auto put = [&](int32_t across, int32_t along, uint8_t sign, uint8_t strength) {
            const int32_t x = c.lying ? 8 + along : across, y = c.lying ? across : 8 + along;
            const size_t i = static_cast<size_t>(y) * kW + x;
            p.sign[i] = sign;
            p.strength[i] = c.peak != 0 && along % 6 == 0 ? c.peak : strength;
            // "here and there": the other exposure differs on every fifth sample only
            p.other[i] = c.other == 255 ? (along % 5 == 0 ? 96 : 0) : c.other;
            const uint8_t opposite = sign == SAMPLE_DARKER ? SAMPLE_BRIGHTER : SAMPLE_DARKER;
            if (p.other[i] != 0) p.otherSign[i] = c.otherSignOpposite ? opposite : sign;
        };
        for (int32_t k = 0; k < 24; ++k) put(c.lying ? 12 : 20, k, SAMPLE_DARKER, c.first);
        for (int32_t k = 0; c.weaker && k < c.secondHeight; ++k)
            put((c.lying ? 12 : 20) + c.gap + 1, k, SAMPLE_BRIGHTER, c.weaker);
        const SeedCount n = CountSeeds(p, POLE_OBJECT_SEED);
        EXPECT_EQ(n.kind > 0, c.seeds) << c.name;
        EXPECT_EQ(n.other, 0) << c.name;
    }
}

// A lit disc (radius 3.2 samples) moved in the brightest by a sample each way: the sliver it
// left reads darker, the sliver where it arrived was taken for the brightest's own clipping
// (hidden). The left sliver seeds as a lone blob's when the hidden arrival lies against it and
// it differs by 3.5 T or more, not without it, nor where the other exposure differs on it too.
TEST(MovedObjectSeeds, ASliverBesideAnArrivalTheClippingHidSeeds) {
    const struct {
        const char *name;
        bool hideArrival;
        uint8_t other;
        uint8_t strength;  // of the sliver, but for one sample of 6 T
        bool seeds;
    } cases[] = {
        {"the arrival hidden", true, 0, 96, true},
        {"the arrival hidden, the sliver at 3.5 T", true, 0, 56, true},
        {"the arrival hidden, the sliver at 3 T", true, 0, 48, false},
        {"nothing hidden", false, 0, 96, false},
        {"the other exposure differs", true, 96, 96, false},
    };
    for (const auto &c : cases) {
        Planes p;
        MoveDisc(&p, 20, 20, 3.2, 1.2, 1.2, c.strength);
        for (uint8_t &v : p.strength)
            if (v != 0) {
                v = 96;
                break;
            }
        std::vector<uint8_t> hidden(kW * kH, 0);
        for (size_t i = 0; i < p.sign.size(); ++i) {
            if (p.sign[i] == SAMPLE_DARKER) {  // the arrival: clipped, its reading taken away
                hidden[i] = c.hideArrival;
                p.sign[i] = SAMPLE_SAME;
                p.strength[i] = 0;
            } else if (p.sign[i] == SAMPLE_BRIGHTER) {  // in the brightest's plane: the sliver it left
                p.sign[i] = SAMPLE_DARKER;
                p.other[i] = c.other;
            }
        }
        const SeedCount n = CountSeeds(p, LONE_OBJECT_SEED, hidden.data());
        EXPECT_EQ(n.kind > 0, c.seeds) << c.name;
        EXPECT_EQ(n.other, 0) << c.name;
    }
}

// The reading of smoothed thumbnails (strong pairs only): a pair of strong blobs seeds there as
// anywhere; a strong blob beside a weak one apart (2.5 T beside 7 T) or beside one under half
// its area, which pair in the samples' readings, a pole and a lone blob at the frame's edge
// do not.
// A pair whose blobs the smoothing widened by a fringe of weak samples marks their cores' cells
// only.
TEST(MovedObjectSeeds, TheSmoothedReadingPairsStrongBlobsAndMarksTheirCores) {
    Planes strong;
    MoveDisc(&strong, 16, 20, 3, 8, 0, 96);
    const SeedCount core = CountSeeds(strong, MOVED_OBJECT_SEED, nullptr, true);
    EXPECT_GT(core.kind, 0);
    EXPECT_EQ(core.kind, CountSeeds(strong, MOVED_OBJECT_SEED).kind);

    Planes weak = strong;
    for (size_t i = 0; i < weak.sign.size(); ++i)
        if (weak.sign[i] == SAMPLE_DARKER) weak.strength[i] = 40;
    for (uint8_t &v : weak.strength) v = v == 96 ? 112 : v;
    EXPECT_GT(CountSeeds(weak, MOVED_OBJECT_SEED).kind, 0);
    EXPECT_EQ(CountSeeds(weak, MOVED_OBJECT_SEED, nullptr, true).kind, 0);

    Planes uneven = strong;  // the arrival's blob under half the other's: texture, not an outline
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 24; x < kW; ++x)
            if (uneven.sign[static_cast<size_t>(y) * kW + x] == SAMPLE_DARKER)
                uneven.sign[static_cast<size_t>(y) * kW + x] = SAMPLE_SAME, uneven.strength[static_cast<size_t>(y) * kW + x] = 0;
    EXPECT_GT(CountSeeds(uneven, MOVED_OBJECT_SEED).kind, 0);
    EXPECT_EQ(CountSeeds(uneven, MOVED_OBJECT_SEED, nullptr, true).kind, 0);

    Planes pole;  // a line of each sign, a sample wide and 24 tall, side by side
    for (int32_t y = 8; y < 32; ++y)
        for (int32_t x : {20, 22}) {
            pole.sign[static_cast<size_t>(y) * kW + x] = x == 20 ? SAMPLE_DARKER : SAMPLE_BRIGHTER;
            pole.strength[static_cast<size_t>(y) * kW + x] = 96;
        }
    EXPECT_GT(CountSeeds(pole, POLE_OBJECT_SEED).kind, 0);
    const SeedCount noPole = CountSeeds(pole, POLE_OBJECT_SEED, nullptr, true);
    EXPECT_EQ(noPole.kind + noPole.other, 0);

    Planes lone;  // a disc moved out of the frame: its one blob, near the left edge
    MoveDisc(&lone, 4, 20, 3, 8, 0, 96);
    KeepSign(&lone, SAMPLE_DARKER);
    EXPECT_GT(CountSeeds(lone, LONE_OBJECT_SEED).kind, 0);
    const SeedCount none = CountSeeds(lone, LONE_OBJECT_SEED, nullptr, true);
    EXPECT_EQ(none.kind + none.other, 0);

    Planes fringed = strong;  // each blob one sample wider across, at 2.5 T
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const size_t i = static_cast<size_t>(y) * kW + x;
            if (strong.sign[i] != SAMPLE_SAME) continue;
            for (int32_t dx : {-1, 1}) {
                const int32_t n = x + dx;
                if (n < 0 || n >= kW || strong.sign[static_cast<size_t>(y) * kW + n] == SAMPLE_SAME) continue;
                fringed.sign[i] = strong.sign[static_cast<size_t>(y) * kW + n];
                fringed.strength[i] = 40;
            }
        }
    EXPECT_GT(CountSeeds(fringed, MOVED_OBJECT_SEED).kind, core.kind);
    EXPECT_EQ(CountSeeds(fringed, MOVED_OBJECT_SEED, nullptr, true).kind, core.kind);
}

// A disc of radius 8 px moved 20 px in the brightest: its old place a whole blob of 3 x 2
// samples, its arrival a single strong sample beside it (the rest clipped). The other exposure,
// which shows the disc where the reference does, reads one sample of the old place's rim 4 T off
// in the same direction as well: the pair still seeds. Off on most of that blob, or the other
// way round on the single sample, it is texture both exposures miss, and seeds nothing.
TEST(MovedObjectSeeds, ASmallPairSeedsWhereTheOtherExposureMissesOneSampleOfItsPartner) {
    const struct {
        const char *name;
        int32_t partnerSamplesOff;
        bool singleOff;
        bool seeds;
    } cases[] = {
        {"agrees", 0, false, true},
        {"one rim sample off", 1, false, true},
        {"most of the partner off", 4, false, false},
        {"the single sample off", 0, true, false},
    };
    for (const auto &c : cases) {
        Planes p;
        PaintBox(&p, 20, 18, 3, 2, SAMPLE_DARKER, 78);
        PaintBox(&p, 21, 18, 1, 1, SAMPLE_DARKER, 124);
        PaintBox(&p, 18, 18, 1, 1, SAMPLE_BRIGHTER, 120);
        for (int32_t k = 0; k < c.partnerSamplesOff; ++k) {
            const size_t i = static_cast<size_t>(18 + k / 3) * kW + 20 + k % 3;
            p.other[i] = 65;
            p.otherSign[i] = SAMPLE_DARKER;
        }
        if (c.singleOff) p.other[static_cast<size_t>(18) * kW + 18] = 96;
        EXPECT_EQ(CountSeeds(p, MOVED_OBJECT_SEED).kind > 0, c.seeds) << c.name;
    }
}

// Where the exposure holds almost no weight in the still scene's plan on every cell of a pair,
// the still merge draws the object once and the pair seeds nothing; one cell that holds weight
// keeps the whole pair.
TEST(MovedObjectSeeds, APairAllOfWhoseCellsAreSilentSeedsNothing) {
    Planes p;
    MoveDisc(&p, 16, 20, 3, 8, 0, 96);
    for (const bool oneHeard : {false, true}) {
        std::vector<uint8_t> silent(kGridW * kGridH, 1);
        if (oneHeard) silent[static_cast<size_t>(20 / 4 + 1) * kGridW + 24 / 4 + 1] = 0;
        std::vector<uint8_t> cells(kGridW * kGridH, 0);
        ASSERT_EQ(MarkMovedObjectSeeds(nullptr, p.sign.data(), p.strength.data(), p.other.data(), kW, kH,
                                       cells.data(), kGridW, kGridH, nullptr, false, p.otherSign.data(),
                                       nullptr, silent.data()),
                  RESULT_OK);
        EXPECT_EQ(std::count(cells.begin(), cells.end(), MOVED_OBJECT_SEED) > 0, oneHeard) << oneHeard;
    }
}

// Two readings of one exposure's differences, each of which holds one place of a small object
// whole and only a weak crumb of the other (the allowances differ): neither pairs alone, the two
// pair across. Blobs that pair across must touch or lie a sample apart.
TEST(MovedObjectSeeds, APairSplitOverTwoReadingsSeedsAcrossThem) {
    const struct {
        const char *name;
        int32_t arrivalX;
        bool seeds;
    } cases[] = {{"a sample apart", 23, true}, {"touching", 22, true}, {"five samples apart", 27, false}};
    for (const auto &c : cases) {
        Planes a, b;
        PaintBox(&a, 20, 18, 2, 2, SAMPLE_BRIGHTER, 80);      // the place it left, whole
        PaintBox(&a, c.arrivalX, 18, 1, 1, SAMPLE_DARKER, 40);  // its arrival, a weak crumb
        PaintBox(&b, 20, 18, 1, 1, SAMPLE_BRIGHTER, 40);
        PaintBox(&b, c.arrivalX, 18, 2, 3, SAMPLE_DARKER, 90);
        EXPECT_EQ(CountSeeds(a, MOVED_OBJECT_SEED).kind, 0) << c.name;
        EXPECT_EQ(CountSeeds(b, MOVED_OBJECT_SEED).kind, 0) << c.name;
        const MovedObjectReading readings[2] = {{a.sign.data(), a.strength.data(), a.other.data(), a.otherSign.data()},
                                                {b.sign.data(), b.strength.data(), b.other.data(), b.otherSign.data()}};
        std::vector<uint8_t> cells(kGridW * kGridH, 0);
        ASSERT_EQ(MarkMovedObjectSeedsAcross(nullptr, readings, kW, kH, cells.data(), kGridW, kGridH), RESULT_OK);
        EXPECT_EQ(std::count(cells.begin(), cells.end(), MOVED_OBJECT_SEED) > 0, c.seeds) << c.name;
    }
}

}  // namespace
