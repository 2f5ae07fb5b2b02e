// What the ghost stages make of whole brackets, at the sizes a user merges: a still bracket
// never falls back to one exposure, a bracket of two scenes still does, and a small bracket with
// a moving subject shows it once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/bracket_support.h"
#include "core/moved_scenes.h"
#include "core/session.h"

namespace {

using bracket_support::Bracket;
using bracket_support::Scene;

constexpr double kGains[3] = {0.25, 1, 4};
constexpr int32_t kTone = 45;  // the single-image fallback lengthens it by 20

using moved_scenes::Hash;

// Smooth value noise on a lattice of `cell` pixels, from lo to hi radiance (even steps in stops).
Scene Texture(int cell, double lo, double hi, uint32_t seed) {
    return [=](int x, int y) {
        auto lattice = [seed](int i, int j) { return (Hash(i, j, seed) & 0xffff) / 65535.0; };
        const int i = static_cast<int>(std::floor(double(x) / cell));
        const int j = static_cast<int>(std::floor(double(y) / cell));
        const double fx = double(x - i * cell) / cell, fy = double(y - j * cell) / cell;
        const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
        const double top = lattice(i, j) + (lattice(i + 1, j) - lattice(i, j)) * sx;
        const double bottom = lattice(i, j + 1) + (lattice(i + 1, j + 1) - lattice(i, j + 1)) * sx;
        return lo * std::pow(hi / lo, top + (bottom - top) * sy);
    };
}

// A smooth sky over texture: the sky from `level` radiance at the horizon to half as much again
// at the top (clipped in the middle and the bright exposure), the horizon at `horizon` of the
// height.
Scene SkyScene(int h, double level, double horizon, uint32_t seed = 7) {
    const Scene texture = Texture(16, 0.05, 2.0, seed);
    return [=](int x, int y) {
        const double line = horizon * h;
        return y < line ? level * (1 + 0.5 * (1 - y / line)) : texture(x + 64, y + 64);
    };
}

// A dark low-key scene (11 is these tests' own seed).
Scene LowKeyScene(int w, int h, uint32_t seed = 11) { return moved_scenes::LowKeyScene(w, h, seed); }

// A bright disc on a dark texture.
Scene DiscScene(int w, int h, uint32_t seed = 5) {
    const Scene texture = Texture(32, 0.02, 0.6, seed);
    return [=](int x, int y) {
        return std::hypot(x - 0.55 * w, y - 0.45 * h) < 0.16 * h ? 6.0 : texture(x + 64, y + 64);
    };
}

// The scene shot at the three gains with sensor noise (sigma 1.5 levels), exposure `moved`
// seeing it shifted by (dx, dy).
Bracket Shoot(const Scene &scene, int w, int h, int moved = -1, int dx = 0, int dy = 0) {
    Bracket b;
    b.images = moved_scenes::Shoot(scene, w, h, moved, dx, dy);
    b.Describe();
    return b;
}

// What the planning decided.
struct Plan {
    int32_t droppedExposure;
    bool fellBack;
    int32_t movingRegionMode;
};

// A merge at the application's ghost level into the last image, with the crop it made (top,
// left, bottom, right).
Plan Merge(Bracket &b, int32_t crop[4] = nullptr) {
    HdrSession *s = nullptr;
    EXPECT_EQ(CreateHdrSession(nullptr, 0, &s), RESULT_OK);
    EXPECT_EQ(SetGhostSuppressionLevel(0, s, 6), RESULT_OK);
    const MergeParams params{kTone, 10, 40};
    EXPECT_EQ(RunHdrMerge(nullptr, s, b.descriptors.data(), 3, b.descriptors.data(), 2, &params, 0,
                          nullptr, nullptr),
              RESULT_OK);
    const Plan plan{s->droppedExposure, s->toneLength != kTone, s->movingRegionMode};
    for (int k = 0; crop && k < 4; ++k) crop[k] = s->cropRect[k];
    DestroyHdrSession(nullptr, s);
    return plan;
}

// Still brackets, sides in proportion and mostly not multiples of 8. The ghost regions grow by
// a fixed number of cells while the motion limits are shares of the grid: measured on the grown
// regions, each of these skies fell back to one exposure (a large sky leaves the tracker too
// few corners to register at all; those brackets are left out).
TEST(GhostPlan, AStillBracketNeverFallsBack) {
    const struct {
        const char *name;
        double level, horizon;  // a low-key scene when level is 0
        int w;
    } brackets[] = {{"sky", 8, 0.3, 342}, {"sky", 8, 0.3, 402}, {"sky", 8, 0.5, 542},
                    {"sky", 8, 0.5, 662}, {"sky", 8, 0.5, 782}, {"sky", 5, 0.5, 782},
                    {"low-key", 0, 0, 1024}};
    for (const auto &b : brackets) {
        const int h = (b.w * 2 / 3) & ~1;
        Bracket shot = Shoot(b.level > 0 ? SkyScene(h, b.level, b.horizon) : LowKeyScene(b.w, h), b.w, h);
        EXPECT_FALSE(Merge(shot).fellBack) << b.name << " " << b.level << ", horizon at " << b.horizon << ", " << b.w << " x " << h;
    }
}

// A bracket whose exposures show different scenes, wholly or over half the middle photo, is
// beyond the ghost handling at any size: it falls back to one exposure.
TEST(GhostPlan, ABracketOfTwoScenesStillFallsBack) {
    for (int w : {344, 662, 1024}) {
        const int h = (w * 2 / 3) & ~1;
        const Scene one = Texture(16, 0.05, 4.0, 21), other = Texture(16, 0.05, 4.0, 22);
        for (bool half : {false, true}) {
            const Scene middle = [&, half, w](int x, int y) {
                return !half || x < w / 2 ? other(x, y) : one(x, y);
            };
            Bracket b;
            for (int e = 0; e < 3; ++e)
                b.images.push_back(bracket_support::Expose(e == 1 ? middle : one, w, h, kGains[e]));
            b.Describe();
            EXPECT_TRUE(Merge(b).fellBack) << w << " x " << h << (half ? ", half swapped" : "");
        }
    }
}

// Mean luma difference a - b over the pixels where `inside` holds, once b is carried through
// the tone curve that takes b to a over the pixels where `reference` holds (the mean of a at
// each level of b, levels with too few pixels read between their neighbours). A moving subject
// may change the whole picture's tone, not by one shift: dropping an exposure lifts the
// mid-tones more than the highlights.
template <typename Inside, typename Reference>
double ToneMatchedOffset(const bracket_support::PackedImage &a, const bracket_support::PackedImage &b,
                         Inside inside, Reference reference) {
    double sums[256] = {}, curve[256];
    int counts[256] = {};
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (reference(x, y)) {
                sums[b.Luma(x, y)] += a.Luma(x, y);
                ++counts[b.Luma(x, y)];
            }
    int last = -1;
    for (int v = 0; v < 256; ++v) {
        if (counts[v] < 4) continue;
        curve[v] = sums[v] / counts[v];
        for (int u = last + 1; u < v; ++u)
            curve[u] = last < 0 ? curve[v] : curve[last] + (curve[v] - curve[last]) * (u - last) / (v - last);
        last = v;
    }
    for (int u = last + 1; u < 256; ++u) curve[u] = last < 0 ? u : curve[last];
    double sum = 0;
    int64_t count = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (inside(x, y)) {
                sum += a.Luma(x, y) - curve[b.Luma(x, y)];
                ++count;
            }
    return count ? sum / count : 0;
}

// A small bracket (360 to 480 pixels wide) in which a pale head with dark eyes stands at one
// place in the middle exposure and a tenth of the width to the right in the other two. On so
// coarse a block grid the ghost regions may not cover all that moved: the merge must then fall
// back to one exposure rather than show a second head. Merged, the picture shows the head whole
// where the middle exposure has it and the background where only the others do, within 8
// levels on average of what the picture's tone curve far from both makes of the unmoved
// bracket's merge there (a second head stands some 100 levels off the background). At 482
// pixels the head lies in the middle exposure's clipped highlights, so the darkest exposure is
// dropped and the whole picture lifts by some 20 levels, the mid-tones more than the head: one
// shift for the whole picture put the head, shown once and whole, 10 levels off.
TEST(GhostPlan, ASmallBracketShowsAMovingHeadOnceOrFallsBack) {
    for (int w : {362, 402, 482}) {
        const int h = (w * 2 / 3) & ~1;
        const Scene background = Texture(16, 0.05, 2.0, 31);
        const double r = 0.09 * w, cy = 0.5 * h, left = 0.4 * w, shift = 0.1 * w;
        auto head = [=](int x, int y, double cx) {
            const double dx = x - cx, dy = y - cy;
            if (dx * dx + dy * dy >= r * r) return -1.0;
            const bool eye = std::hypot(std::abs(dx) - 0.35 * r, dy + 0.25 * r) < 0.14 * r;
            return eye ? 0.03 : 1.6;
        };
        // The head at `at[e]` in exposure e (a negative position: no head).
        auto shoot = [&](const double at[3]) {
            Bracket b;
            for (int e = 0; e < 3; ++e) {
                const double cx = at[e];
                const Scene shot = [&background, &head, cx](int x, int y) {
                    const double v = cx < 0 ? -1 : head(x, y, cx);
                    return v >= 0 ? v : background(x + 64, y + 64);
                };
                b.images.push_back(bracket_support::Expose(shot, w, h, kGains[e]));
            }
            b.Describe();
            return b;
        };
        const double none[3] = {-1, -1, -1}, still[3] = {left, left, left};
        const double moving[3] = {left + shift, left, left + shift};
        Bracket empty = shoot(none), kept = shoot(still), moved = shoot(moving);
        Merge(empty);
        Merge(kept);
        const Plan plan = Merge(moved);
        if (plan.fellBack) continue;
        // Well inside the head, well inside where only the other exposures had it, and far
        // from both (the moved subject may shift the whole picture's tone a little; a second
        // head is what differs from that shift).
        auto inHead = [&](int x, int y) { return std::hypot(x - left, y - cy) < 0.8 * r; };
        auto inCopy = [&](int x, int y) {
            return std::hypot(x - left - shift, y - cy) < 0.8 * r && std::hypot(x - left, y - cy) >= 1.2 * r;
        };
        auto far = [&](int x, int y) { return std::hypot(x - left - shift / 2, y - cy) > 3 * r; };
        const Bracket &m = moved;
        EXPECT_LT(std::abs(ToneMatchedOffset(m.images[2], kept.images[2], inHead, far)), 8.0) << w << " x " << h;
        EXPECT_LT(std::abs(ToneMatchedOffset(m.images[2], empty.images[2], inCopy, far)), 8.0) << w << " x " << h;
    }
}

// A dark disc in front of a blown sky (clipped in the middle and the bright exposure), at one
// place in every exposure but the darkest, which has it 2.6 radii to the right. The plan finds
// both places and hands them to the darkest exposure, but its map was the preview less the
// darkest, and the preview, fused per pixel, held the disc at both places: the merge showed the
// middle exposure's disc at 0.2 to 0.5 of its contrast where it was and the darkest's at 0.5 to
// 0.8 where it went. Drawn once, one of the two is gone (under 0.06).
TEST(GhostPlan, ADarkDiscMovedInTheDarkestExposureIsDrawnOnce) {
    const struct {
        int w;
        double r;
    } cases[] = {{640, 8}, {640, 16}, {1024, 12}};
    for (const auto &c : cases) {
        const int w = c.w, h = (c.w * 2 / 3) & ~1;
        const Scene sky = SkyScene(h, 8, 0.5);
        const double px = 0.35 * w, py = 0.22 * h, qx = px + 2.6 * c.r, qy = py + 0.4 * c.r;
        auto within = [](double x, double y, double cx, double cy, double r) { return std::hypot(x - cx, y - cy) < r; };
        // The disc at (px, py) in exposure e, or at (qx, qy) in the darkest when `moved`.
        auto shoot = [&](bool disc, bool moved) {
            Bracket b;
            for (int e = 0; e < 3; ++e) {
                const bool there = moved && e == 0;
                const double cx = there ? qx : px, cy = there ? qy : py, r = c.r;
                const Scene shot = [&sky, disc, cx, cy, r, &within](int x, int y) {
                    return disc && within(x + 0.5, y + 0.5, cx, cy, r) ? 0.04 : sky(x, y);
                };
                b.images.push_back(bracket_support::Expose(shot, w, h, kGains[e]));
            }
            b.Describe();
            return b;
        };
        Bracket none = shoot(false, false), still = shoot(true, false), moved = shoot(true, true);
        ASSERT_FALSE(Merge(none).fellBack);
        ASSERT_FALSE(Merge(still).fellBack);
        ASSERT_FALSE(Merge(moved).fellBack);
        // Luma change from the merge without a disc, inside 0.8 radii of a place, less the
        // change of the sky around both places (a moved exposure may shift the whole picture's
        // tone: here the sky by some 30 levels, with or without the ghost handling).
        auto change = [&](const Bracket &b, double cx, double cy) {
            const double mx = (px + qx) / 2, my = (py + qy) / 2;
            double in = 0, around = 0;
            int nIn = 0, nAround = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const double d = b.images[2].Luma(x, y) - none.images[2].Luma(x, y);
                    if (within(x + 0.5, y + 0.5, cx, cy, 0.8 * c.r)) {
                        in += d;
                        ++nIn;
                    } else if (within(x + 0.5, y + 0.5, mx, my, 4 * c.r) &&
                               !within(x + 0.5, y + 0.5, px, py, 2 * c.r) &&
                               !within(x + 0.5, y + 0.5, qx, qy, 2 * c.r)) {
                        around += d;
                        ++nAround;
                    }
                }
            return std::abs(in / nIn - around / nAround);
        };
        const double contrast = change(still, px, py);
        const double ghost = change(moved, qx, qy) / contrast, kept = change(moved, px, py) / contrast;
        EXPECT_LT(std::min(ghost, kept), 0.2) << w << " x " << h << ", radius " << c.r << ": the disc drawn "
                                              << ghost << " at its new place and " << kept << " at its old";
    }
}

// The scene read from a table of its radiance over the frame and a margin of `margin` pixels
// (once per scene, not once per exposure and move), from the scene itself beyond.
Scene Tabled(const Scene &scene, int w, int h, int margin) {
    const int tw = w + 2 * margin, th = h + 2 * margin;
    auto table = std::make_shared<std::vector<double>>(size_t(tw) * th);
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x) (*table)[size_t(y) * tw + x] = scene(x - margin, y - margin);
    return [=](int x, int y) {
        const int u = x + margin, v = y + margin;
        return u >= 0 && u < tw && v >= 0 && v < th ? (*table)[size_t(v) * tw + u] : scene(x, y);
    };
}

// Texture with a bright blob in about one of four 160-pixel cells.
Scene BlobScene(uint32_t textureSeed, uint32_t blobSeed) {
    const Scene texture = Texture(16, 0.05, 2.0, textureSeed);
    return [texture, blobSeed](int x, int y) {
        const int bx = (x + 4096) / 160, by = (y + 4096) / 160;
        const double cx = bx * 160 - 4096 + 80, cy = by * 160 - 4096 + 80;
        const bool blob = (Hash(bx, by, blobSeed) & 3) == 0 && std::hypot(x - cx, y - cy) < 40;
        return blob ? 5.0 : texture(x + 64, y + 64);
    };
}

// Bright discs clipped in the brightest exposure over texture, 768 x 576. Around each disc the
// brightest exposure reads in the knee below its clipping, where its level mapping put it up to
// 96 levels above the reference: a still bracket found strong bright ghost regions (92 cells
// that went to the reference), and a move of one exposure changed how many (0 to 117). A still
// bracket has no moving region, and neither has one of its exposures moved by whole thumbnail
// pixels.
TEST(GhostPlan, StillClippedDiscsMakeNoMovingRegion) {
    const int w = 768, h = 576;
    for (uint32_t seed = 3; seed <= 6; ++seed) {
        const Scene scene = Tabled(BlobScene(seed, 3 * seed + 6), w, h, 24);
        for (const int moved : {-1, 0, 2}) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << ", exposure " << moved << " moved");
            Bracket b = Shoot(scene, w, h, moved, moved == 0 ? -16 : 0, moved == 2 ? -16 : 0);
            EXPECT_EQ(Merge(b).movingRegionMode, 0);
        }
    }
}

// The dark and then the bright exposure moved by 4 to 24 pixels: the picture is the still
// merge's crop within 4.5 levels on average, and the move neither falls back nor drops an
// exposure that the still bracket keeps. The moved exposure makes ghost regions of its own (on
// the disc's edge, in the sky) whose patches must not set the tone: with the dark share taken
// from the patched preview, the sky moved (-24, 12) came out 5.9 levels darker. The blobs'
// few shadows are single samples of a fine texture, whose count moved with a resampled
// exposure (bright moved (4, 4): 15 levels lighter); the low-key scene's thumbnails span so few
// levels that the tracker lost every corner and the still bracket fell back. Each kind is shot
// from more than one seed, and a sky blown in the middle exposure too: there the bright
// exposure's clipped sky, level-mapped to mid-grey, pulled the tracks of a move of 4 or 16
// pixels off by four thumbnail pixels, the fit failed and the bracket fell back.
TEST(GhostPlan, AMovedExposureKeepsTheToneOfTheStillMerge) {
    const int w = 1024, h = 768;
    struct Move {
        int exposure, dx, dy;
    };
    const std::vector<Move> many = {{0, 20, -14}, {0, -4, 8},    {0, 24, 24}, {2, 0, -16},
                                    {2, 16, 0},   {2, -24, 12}, {2, 4, 4}};
    const std::vector<Move> few = {{0, 20, -14}, {0, -16, 0}, {2, 0, 4}, {2, -16, 0}};
    // Moves of the darkest by a fraction of a thumbnail pixel, which once dropped it.
    const std::vector<Move> darkest = {{0, 4, -4}, {0, 20, -14}};
    const struct {
        const char *name;
        Scene scene;
        const std::vector<Move> &moves;
    } scenes[] = {{"blobs", BlobScene(3, 9), many},
                  {"disc", DiscScene(w, h), many},
                  {"sky", SkyScene(h, 3, 0.45), many},
                  {"low-key", LowKeyScene(w, h), many},
                  {"blobs, seeds 1 and 9", BlobScene(1, 9), few},
                  {"blobs, seeds 4 and 18", BlobScene(4, 18), few},
                  {"disc, seed 1", DiscScene(w, h, 1), few},
                  {"disc, seed 3", DiscScene(w, h, 3), few},
                  {"blown sky, seed 1", SkyScene(h, 8, 0.5, 1), few},
                  {"blown sky, seed 4", SkyScene(h, 8, 0.5, 4), few},
                  {"low-key, seed 1", LowKeyScene(w, h, 1), few},
                  {"low-key, seed 3", LowKeyScene(w, h, 3), few},
                  {"blobs, seeds 2 and 12", BlobScene(2, 12), darkest},
                  {"low-key, seed 5", LowKeyScene(w, h, 5), darkest}};
    for (const auto &sc : scenes) {
        const Scene scene = Tabled(sc.scene, w, h, 24);
        Bracket still = Shoot(scene, w, h);
        const Plan stillPlan = Merge(still);
        for (const Move &m : sc.moves) {
            SCOPED_TRACE(::testing::Message() << sc.name << ", exposure " << m.exposure << " moved ("
                                              << m.dx << ", " << m.dy << ")");
            Bracket b = Shoot(scene, w, h, m.exposure, m.dx, m.dy);
            int32_t crop[4];
            const Plan plan = Merge(b, crop);
            EXPECT_EQ(plan.fellBack, stillPlan.fellBack);
            if (plan.droppedExposure != 0) {
                EXPECT_EQ(plan.droppedExposure, stillPlan.droppedExposure);
            }
            const double moved = b.images[2].MeanLuma(0, 0, h, w);
            const double cropped = still.images[2].MeanLuma(crop[0], crop[1], crop[2], crop[3]);
            EXPECT_NEAR(moved, cropped, 4.5);
        }
    }
}

}  // namespace
