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
#include "core/moved_scenes.h"
#include "core/session.h"

namespace {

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

// The darkest moved by half a thumbnail pixel over a textured and over a dark scene, and the
// brightest by two thumbnail pixels: each order gives the first order's bytes. The darkest's
// motion grid was read at its place in the list, not where registration keeps it, so these
// brackets listed (middle, dark, bright) read the brightest's grid, dropped the darkest exposure
// for a few cells its resampling made differ, and merged 12 levels lighter on average.
TEST(InputOrder, EveryOrderOfAMovedBracketGivesOnePicture) {
    const int w = 1024, h = 768;
    for (const moved_scenes::MovedBracket &b : moved_scenes::OrderSensitiveBrackets(w, h)) {
        const std::vector<bracket_support::PackedImage> photos =
            moved_scenes::Shoot(b.scene, w, h, b.moved, b.dx, b.dy);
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
