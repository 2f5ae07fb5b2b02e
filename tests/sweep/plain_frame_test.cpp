// A frame too plain for the tracker: a sky over a strip of texture, whose reference holds fewer
// corners than registration needs. Still, it merges unmoved; with an exposure moved by 20
// pixels, the strip shows the move, and the exposure is registered by it or the run falls back
// to one photo: merged unmoved, the strip would show twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/bracket_support.h"
#include "core/session.h"
#include "run/run_driver.h"
#include "run/session_lifecycle.h"

namespace {

using bracket_support::Scene;

constexpr int kW = 640, kH = 426, kStrip = 80;
constexpr double kGains[3] = {0.25, 1, 4};

// A smooth sky, blown in the brightest exposure only, over a strip of discs and stripes.
Scene SkyOverStrip() {
    const Scene strip = bracket_support::TexturedScene(kW + 128, kH + 128, 3);
    return [strip](int x, int y) {
        return y < kH - kStrip ? 3.0 * (1 + 0.3 * (1 - double(y) / kH)) : strip(x + 64, y + 64);
    };
}

// A smooth sky, blown in the middle and the brightest exposure, with one textured disc of radius
// 40 pixels in it; the disc alone moves by (dx, dy) in exposure `moved`.
Scene SkyWithDisc(int moved, int exposure, int dx, int dy) {
    const Scene texture = bracket_support::TexturedScene(kW + 128, kH + 128, 5);
    const int cx = kW / 2 + (moved == exposure ? dx : 0), cy = kH / 2 + (moved == exposure ? dy : 0);
    return [=](int x, int y) {
        if (std::hypot(x - cx, y - cy) < 40) return 0.5 * texture(x + 64 - cx + kW / 2, y + 64 - cy + kH / 2);
        return 5.0 * (1 + 0.3 * (1 - double(y) / kH));
    };
}

bracket_support::Bracket Shoot(const Scene &scene, int moved, int dx, int dy) {
    bracket_support::Bracket b;
    for (int e = 0; e < 3; ++e) {
        const int mx = e == moved ? dx : 0, my = e == moved ? dy : 0;
        b.images.push_back(bracket_support::Expose(
            [&scene, mx, my](int x, int y) { return scene(x - mx, y - my); }, kW, kH, kGains[e]));
    }
    b.Describe();
    return b;
}

// What registration made of the bracket: whether it is to fall back to one photo, whether the
// moved exposure was found misaligned, and the largest distance, in pixels, between the moved
// exposure's motion grid and (dx, dy).
struct Registered {
    int32_t features;
    bool fallsBack, misaligned;
    int worst;
};

Registered Register(bracket_support::Bracket &b, int moved, int dx, int dy) {
    HdrSession *s = nullptr;
    EXPECT_EQ(CreateHdrSession(nullptr, 0, &s), RESULT_OK);
    s->preparedByRun = 1;
    EXPECT_EQ(PrepareExposures(nullptr, s, b.descriptors.data(), 3, nullptr, nullptr), RESULT_OK);
    // The grids are kept by role: the darkest's first, the brightest's second.
    const int slot = moved == 0 ? 0 : 1;
    const int nodes = ((kW + 255) / 256 + 2) * ((kH + 255) / 256 + 2);
    Registered r{s->featureCount, s->pendingStatus == RESULT_ALIGNMENT_FAILED,
                 moved >= 0 && s->misaligned[moved] != 0, 0};
    for (int i = 0; i < nodes && s->offsetGridX[slot]; ++i)
        r.worst = std::max({r.worst, std::abs(s->offsetGridX[slot][i] + dx),
                            std::abs(s->offsetGridY[slot][i] + dy)});
    ReleasePipelineBuffers(nullptr, s);
    DestroyHdrSession(nullptr, s);
    return r;
}

TEST(PlainFrame, AStillSkyMergesUnmovedAndAMovedOneIsRegisteredOrFallsBack) {
    const Scene scene = SkyOverStrip();
    bracket_support::Bracket still = Shoot(scene, -1, 0, 0);
    const Registered r = Register(still, -1, 0, 0);
    ASSERT_LT(r.features, 3) << "the frame must be too plain to track";
    EXPECT_FALSE(r.fallsBack);
    EXPECT_EQ(r.worst, 0);
    const struct {
        int exposure, dx, dy;
    } moves[] = {{0, 20, 0}, {0, -20, 0}, {0, 0, 20}, {0, 14, 14}, {2, 20, 0}, {2, -20, 0}, {2, 0, -20}};
    for (const auto &m : moves) {
        SCOPED_TRACE(::testing::Message() << "exposure " << m.exposure << " moved (" << m.dx << ", "
                                          << m.dy << ")");
        bracket_support::Bracket b = Shoot(scene, m.exposure, m.dx, m.dy);
        const Registered moved = Register(b, m.exposure, m.dx, m.dy);
        EXPECT_TRUE(moved.fallsBack || (!moved.misaligned && moved.worst <= 2))
            << "merged unmoved: grid " << moved.worst << " px off the move";
    }
}

// The reference's corners all lie on the disc, and a fit of them fails where the disc moved in
// one exposure; the frame shows no move of its own, so it merges unmoved and the ghost stages
// draw the disc once, where falling back would show the middle photo's blown sky.
TEST(PlainFrame, ALoneObjectMovedInAPlainSkyLeavesTheFrameUnmoved) {
    const struct {
        int exposure, dx, dy;
    } moves[] = {{0, 31, 0}, {0, -31, 0}, {2, -31, 0}, {2, 0, 31}, {2, 22, -22}, {2, -16, 0}};
    for (const auto &m : moves) {
        SCOPED_TRACE(::testing::Message() << "exposure " << m.exposure << ": disc moved (" << m.dx
                                          << ", " << m.dy << ")");
        bracket_support::Bracket b;
        for (int e = 0; e < 3; ++e)
            b.images.push_back(
                bracket_support::Expose(SkyWithDisc(m.exposure, e, m.dx, m.dy), kW, kH, kGains[e]));
        b.Describe();
        const Registered r = Register(b, m.exposure, 0, 0);
        EXPECT_GE(r.features, 3) << "the disc must hold the reference's corners";
        EXPECT_FALSE(r.fallsBack);
        EXPECT_FALSE(r.misaligned);
    }
}

}  // namespace
