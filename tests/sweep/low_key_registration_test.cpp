// Registration of dark (low-key) brackets, whose thumbnails span few levels and whose darkest
// exposure is crushed to black over a third of the frame: either exposure moved by 4 to 24
// pixels either way is registered by its move, never marked misaligned (which drops it and
// darkened the merge by 30 levels), and a still bracket stays unmoved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/bracket_support.h"
#include "core/moved_scenes.h"
#include "core/session.h"
#include "run/run_driver.h"
#include "run/session_lifecycle.h"

namespace {

constexpr int kW = 1024, kH = 768;

struct Registered {
    bool pending, misaligned[2];
    int off[2];  // the largest distance of an interior node from the expected motion, per slot
};

// Registers the bracket; slot 0 (the darkest's grid) is expected to hold (-dx, -dy) when
// `moved` is 0, slot 1 (the brightest's) when it is 2, the other slot no motion: a node holds
// how far back the exposure's pixel lies from where it belongs.
Registered Register(std::vector<bracket_support::PackedImage> &photos, int moved, int dx, int dy) {
    std::vector<__tag_QELV_OFFSCREEN> records;
    for (bracket_support::PackedImage &p : photos) records.push_back(p.Descriptor());
    HdrSession *s = nullptr;
    EXPECT_EQ(CreateHdrSession(nullptr, 0, &s), RESULT_OK);
    s->preparedByRun = 1;
    EXPECT_EQ(PrepareExposures(nullptr, s, records.data(), 3, nullptr, nullptr), RESULT_OK);
    Registered r{s->pendingStatus == RESULT_ALIGNMENT_FAILED,
                 {s->misaligned[s->darkIndex] != 0, s->misaligned[s->brightIndex] != 0},
                 {0, 0}};
    const int cols = (kW + 255) / 256 + 2, rows = (kH + 255) / 256 + 2;
    for (int k = 0; k < 2; ++k) {
        const bool shifted = (k == 0 && moved == 0) || (k == 1 && moved == 2);
        const int ex = shifted ? -dx : 0, ey = shifted ? -dy : 0;
        for (int y = 1; y < rows - 1 && s->offsetGridX[k]; ++y)
            for (int x = 1; x < cols - 1; ++x) {
                const int i = y * cols + x;
                r.off[k] = std::max({r.off[k], std::abs(s->offsetGridX[k][i] - ex),
                                     std::abs(s->offsetGridY[k][i] - ey)});
            }
    }
    ReleasePipelineBuffers(nullptr, s);
    DestroyHdrSession(nullptr, s);
    return r;
}

TEST(LowKeyRegistration, EitherExposureMovedIsRegisteredAndAStillOneStaysUnmoved) {
    struct Move {
        int exposure, dx, dy;
    };
    const Move moves[] = {{0, 4, -4},  {0, -20, 0}, {0, 0, 16},  {0, -12, 20}, {0, 24, 8},
                          {2, 0, -16}, {2, 4, 4},   {2, -24, 0}, {2, 16, -12}, {2, -4, 20}};
    for (const uint32_t seed : {1u, 3u, 5u, 11u, 32u, 57u}) {
        const bracket_support::Scene scene = moved_scenes::LowKeyScene(kW, kH, seed);
        std::vector<bracket_support::PackedImage> still = moved_scenes::Shoot(scene, kW, kH, -1, 0, 0);
        const Registered r = Register(still, -1, 0, 0);
        EXPECT_FALSE(r.pending || r.misaligned[0] || r.misaligned[1]) << "seed " << seed << ", still";
        EXPECT_EQ(std::max(r.off[0], r.off[1]), 0) << "seed " << seed << ", still";
        for (const Move &m : moves) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << ", exposure " << m.exposure
                                              << " moved (" << m.dx << ", " << m.dy << ")");
            std::vector<bracket_support::PackedImage> photos =
                moved_scenes::Shoot(scene, kW, kH, m.exposure, m.dx, m.dy);
            const Registered moved = Register(photos, m.exposure, m.dx, m.dy);
            EXPECT_FALSE(moved.pending);
            EXPECT_FALSE(moved.misaligned[0]);
            EXPECT_FALSE(moved.misaligned[1]);
            // The tracks move in sixteenths of a thumbnail pixel, half a pixel here: a move
            // between two whole thumbnail pixels may round a pixel off.
            EXPECT_LE(moved.off[0], 1);
            EXPECT_LE(moved.off[1], 1);
        }
    }
}

}  // namespace
