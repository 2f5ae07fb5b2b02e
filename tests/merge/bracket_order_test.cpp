// The real brackets kept beside the project (skipped when the folder is absent), merged at full
// size through the engine's entry with their photos listed in each of the six orders: one
// picture, byte for byte. The application lists the photos as the user picked them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "core/session.h"
#include "merge/photo_support.h"
#include "photo_io.h"

namespace {

namespace fs = std::filesystem;

// The merged picture's rows (the width of the records, as many bytes as a row of photos holds)
// of the photos listed in `order`, written over a copy of the last one listed.
std::vector<uint8_t> Merged(const std::vector<tonefold::YuyvImage> &photos,
                            const std::array<int, 3> &order) {
    std::vector<std::vector<uint8_t>> copies;
    std::vector<__tag_QELV_OFFSCREEN> records;
    for (int k : order) {
        const tonefold::YuyvImage &photo = photos[k];
        const size_t bytes = size_t(photo.Pitch()) * photo.height;
        copies.emplace_back(photo.pixels.get(), photo.pixels.get() + bytes);
    }
    for (size_t k = 0; k < copies.size(); ++k) {
        const tonefold::YuyvImage &photo = photos[order[k]];
        __tag_QELV_OFFSCREEN d{};
        d.u32PixelArrayFormat = PIXEL_FORMAT_YUYV;
        d.i32Width = photo.paddedWidth;
        d.i32Height = photo.height;
        d.ppu8Plane[0] = copies[k].data();
        d.pi32Pitch[0] = photo.Pitch();
        records.push_back(d);
    }
    HdrSession *s = nullptr;
    EXPECT_EQ(CreateHdrSession(nullptr, 0, &s), RESULT_OK);
    SetGhostSuppressionLevel(0, s, 6);
    const MergeParams params{45, 10, 40};
    EXPECT_EQ(RunHdrMerge(nullptr, s, records.data(), 3, records.data(), 2, &params, 0, nullptr,
                          nullptr),
              RESULT_OK);
    DestroyHdrSession(nullptr, s);
    return copies[2];
}

TEST(BracketOrder, EveryOrderOfARealBracketGivesOnePicture) {
    int sets = 0;
    for (const char *name :
         {"Flowers", "OldHouse", "Rovinia", "SeaRock", "SecretBeach", "phone-12mp"}) {
        std::string failed;
        const std::vector<tonefold::YuyvImage> photos =
            photo_support::ReadPhotoFolder(fs::path(TONEFOLD_BRACKETS_DIR) / name, &failed);
        if (photos.size() != 3) continue;
        ++sets;
        std::array<int, 3> order = {0, 1, 2};
        const std::vector<uint8_t> first = Merged(photos, order);
        while (std::next_permutation(order.begin(), order.end()))
            EXPECT_TRUE(Merged(photos, order) == first)
                << name << ", photos listed " << order[0] << order[1] << order[2];
    }
    if (sets == 0) GTEST_SKIP() << "no brackets in " << TONEFOLD_BRACKETS_DIR;
}

}  // namespace
