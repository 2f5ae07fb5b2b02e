// The engine is handed the photos in whatever order the user picked them: every one of the six
// orders of one bracket must give the same picture, byte for byte. Brackets in which one exposure
// moved are the ones whose registration results are kept per exposure, and the darkest moved by
// half a thumbnail pixel is the one its resampling rules look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bracket_support.h"
#include "core/session.h"

namespace {

using bracket_support::Scene;

constexpr double kGains[3] = {0.25, 1, 4};

uint32_t Hash(int32_t i, int32_t j, uint32_t seed) {
    uint32_t v = static_cast<uint32_t>(i) * 73856093u ^ static_cast<uint32_t>(j) * 19349663u ^
                 seed * 83492791u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return v;
}

// The bracket with exposure `moved` seeing the scene shifted by (dx, dy), with sensor noise of
// 1.5 levels.
std::vector<bracket_support::PackedImage> Shoot(const Scene &scene, int w, int h, int moved, int dx,
                                                int dy) {
    std::vector<bracket_support::PackedImage> images;
    for (int e = 0; e < 3; ++e) {
        const int mx = e == moved ? dx : 0, my = e == moved ? dy : 0;
        images.push_back(bracket_support::Expose(
            [&scene, mx, my](int x, int y) { return scene(x - mx, y - my); }, w, h, kGains[e]));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t &v = images.back().bytes[size_t(y) * images.back().pitch + 2 * x];
                const uint32_t r = Hash(x, y, 101 + e);
                double noise = 0;
                for (int k = 0; k < 4; ++k) noise += ((r >> (8 * k)) & 0xff) / 255.0 * 3 - 1.5;
                v = static_cast<uint8_t>(std::clamp(v + static_cast<int>(std::lround(noise)), 0, 255));
            }
    }
    return images;
}

// The merged picture of the photos listed in `order` (indices into `photos`), written over a
// copy of the last photo listed, as the merge program writes it.
std::vector<uint8_t> Merged(const std::vector<bracket_support::PackedImage> &photos,
                            const std::array<int, 3> &order) {
    std::vector<bracket_support::PackedImage> copies;
    for (int k : order) copies.push_back(photos[k]);
    std::vector<__tag_QELV_OFFSCREEN> records;
    for (bracket_support::PackedImage &copy : copies) records.push_back(copy.Descriptor());
    HdrSession *s = nullptr;
    EXPECT_EQ(CreateHdrSession(nullptr, 0, &s), RESULT_OK);
    EXPECT_EQ(SetGhostSuppressionLevel(0, s, 6), RESULT_OK);
    const MergeParams params{45, 10, 40};
    EXPECT_EQ(RunHdrMerge(nullptr, s, records.data(), 3, records.data(), 2, &params, 0, nullptr,
                          nullptr),
              RESULT_OK);
    DestroyHdrSession(nullptr, s);
    return copies[2].bytes;
}

// Mean and largest luma difference of two merged pictures of one size.
void Compare(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, double *mean, int *most) {
    int64_t sum = 0;
    *most = 0;
    for (size_t i = 0; i < a.size(); i += 2) {
        const int d = std::abs(a[i] - b[i]);
        sum += d;
        *most = std::max(*most, d);
    }
    *mean = double(sum) / double(a.size() / 2);
}

// Smooth value noise on a lattice of 16 pixels, from 0.05 to 2 radiance, with a bright blob in
// about one of four 160-pixel cells.
Scene BlobScene(uint32_t textureSeed, uint32_t blobSeed) {
    return [=](int x, int y) {
        auto lattice = [textureSeed](int i, int j) { return (Hash(i, j, textureSeed) & 0xffff) / 65535.0; };
        const int bx = (x + 4096) / 160, by = (y + 4096) / 160;
        if ((Hash(bx, by, blobSeed) & 3) == 0 &&
            std::hypot(x - (bx * 160 - 4096 + 80), y - (by * 160 - 4096 + 80)) < 40)
            return 5.0;
        const int u = x + 64, v = y + 64, i = u >> 4, j = v >> 4;
        const double fx = (u - i * 16) / 16.0, fy = (v - j * 16) / 16.0;
        const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
        const double top = lattice(i, j) + (lattice(i + 1, j) - lattice(i, j)) * sx;
        const double bottom = lattice(i, j + 1) + (lattice(i + 1, j + 1) - lattice(i, j + 1)) * sx;
        return 0.05 * std::pow(40.0, top + (bottom - top) * sy);
    };
}

// The darkest moved by half a thumbnail pixel over a textured and over a dark scene, and the
// brightest by two thumbnail pixels: each order gives the first order's bytes. The darkest's
// motion grid was read at its place in the list, not where registration keeps it, so these
// brackets listed (middle, dark, bright) read the brightest's grid, dropped the darkest exposure
// for a few cells its resampling made differ, and merged 12 levels lighter on average.
TEST(InputOrder, EveryOrderOfAMovedBracketGivesOnePicture) {
    const int w = 1024, h = 768;
    const Scene blobs = BlobScene(2, 12);
    const Scene textured = bracket_support::TexturedScene(w + 128, h + 128, 5);
    const Scene lowKey = [&textured](int x, int y) { return 0.12 * textured(x + 64, y + 64); };
    const struct {
        const char *name;
        const Scene &scene;
        int moved, dx, dy;
    } brackets[] = {{"blobs, darkest moved (4, 4)", blobs, 0, 4, 4},
                    {"low-key, darkest moved (4, -4)", lowKey, 0, 4, -4},
                    {"blobs, brightest moved (0, -16)", blobs, 2, 0, -16}};
    for (const auto &b : brackets) {
        const std::vector<bracket_support::PackedImage> photos =
            Shoot(b.scene, w, h, b.moved, b.dx, b.dy);
        std::array<int, 3> order = {0, 1, 2};
        const std::vector<uint8_t> first = Merged(photos, order);
        while (std::next_permutation(order.begin(), order.end())) {
            const std::vector<uint8_t> picture = Merged(photos, order);
            double mean = 0;
            int most = 0;
            Compare(first, picture, &mean, &most);
            EXPECT_TRUE(picture == first) << b.name << ", photos listed " << order[0] << order[1]
                                          << order[2] << ": luma " << mean << " levels apart on "
                                          << "average, " << most << " at most";
        }
    }
}

}  // namespace
