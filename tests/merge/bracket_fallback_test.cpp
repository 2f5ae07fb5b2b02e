// The real brackets kept beside the project (skipped when the folder is absent), shrunk to a
// handful of widths from 362 to 1080 pixels: every one is a still tripod bracket, or a handheld
// one the registration aligns, and none may fall back to a single exposure at any size. The
// ghost regions grow by a fixed number of cells while the motion limits are shares of the grid,
// so measured on the grown regions the smaller photos fell back (a white sky instead of a blue
// one), and which sizes did flipped with a few pixels of width.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/session.h"
#include "merge/bracket_shrink_support.h"
#include "merge/photo_support.h"
#include "photo_io.h"
#include "run/session_lifecycle.h"

namespace {

namespace fs = std::filesystem;

const char *const kSets[] = {"Flowers", "OldHouse", "Rovinia", "SeaRock", "SecretBeach", "phone-12mp"};

// Widths; the heights keep each photo's proportions, so few sides are multiples of 8.
const int32_t kWidths[] = {362, 440, 540, 662, 760, 960, 1080};


TEST(BracketFallback, NoBundledBracketFallsBackAtAnySize) {
    constexpr int32_t kTone = 45;  // the single-image fallback lengthens it by 20
    int sets = 0;
    for (const char *name : kSets) {
        std::string failed;
        const std::vector<tonefold::YuyvImage> photos =
            photo_support::ReadPhotoFolder(fs::path(TONEFOLD_BRACKETS_DIR) / name, &failed);
        if (photos.size() != 3) continue;
        ++sets;
        for (int32_t w : kWidths) {
            bracket_shrink::ShrunkBracket small = bracket_shrink::ShrinkBracket(photos, w);
            const int32_t h = small.height;
            std::vector<ImageDesc> &images = small.images;
            SCOPED_TRACE(::testing::Message() << name << " " << w << " x " << h);
            HdrSession *s = nullptr;
            ASSERT_EQ(CreateHdrSession(nullptr, 0, &s), RESULT_OK);
            SetGhostSuppressionLevel(0, s, 6);
            const MergeParams params{kTone, 10, 40};
            EXPECT_EQ(RunHdrMerge(nullptr, s, images.data(), 3, images.data(), 2, &params, 0,
                                  nullptr, nullptr),
                      RESULT_OK);
            EXPECT_EQ(s->toneLength, kTone);
            DestroyHdrSession(nullptr, s);
        }
    }
    if (sets == 0) GTEST_SKIP() << "no brackets in " << TONEFOLD_BRACKETS_DIR;
}

}  // namespace
