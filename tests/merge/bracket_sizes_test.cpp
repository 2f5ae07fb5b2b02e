// The real brackets kept beside the project (skipped when the folder is absent), shrunk to a
// sweep of sizes from 300 to 1000 pixels wide: on small frames the feature tracker's window
// spans much of the thumbnail, and a still bracket must still register as still. No merge may
// be cropped and scaled back to the frame, and the tripod sets' motion grids stay within the
// tracker's precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/session.h"
#include "merge/bracket_shrink_support.h"
#include "merge/photo_support.h"
#include "photo_io.h"
#include "run/run_driver.h"
#include "run/session_lifecycle.h"

namespace {

namespace fs = std::filesystem;
using bracket_shrink::Describe;

struct Set {
    const char *name;
    bool tripod;
};

const Set kSets[] = {{"Flowers", true},     {"OldHouse", true},    {"Rovinia", true},
                     {"SeaRock", true},     {"SecretBeach", true}, {"phone-12mp", false}};

// Output widths; the heights keep each photo's proportions, so few sides are multiples of 8.
const int32_t kWidths[] = {300, 354, 418, 494, 582, 688, 812, 958};

std::vector<tonefold::YuyvImage> LoadPhotos(const std::string &name) {
    std::string failed;
    std::vector<tonefold::YuyvImage> photos =
        photo_support::ReadPhotoFolder(fs::path(TONEFOLD_BRACKETS_DIR) / name, &failed);
    EXPECT_EQ(failed, "");
    return photos;
}


// The largest motion of either exposure's grid after the preparation's registration.
int LargestGridMotion(std::vector<ImageDesc> images) {
    HdrSession *s = nullptr;
    EXPECT_EQ(CreateHdrSession(nullptr, 0, &s), RESULT_OK);
    s->preparedByRun = 1;
    int worst = -1;
    if (PrepareExposures(nullptr, s, images.data(), 3, nullptr, nullptr) == RESULT_OK) {
        // One node per 256-pixel block and a border node on every side.
        const int32_t nodes =
            ((images[0].i32Width + 255) / 256 + 2) * ((images[0].i32Height + 255) / 256 + 2);
        worst = 0;
        for (int k = 0; k < 2; ++k)
            for (int32_t i = 0; i < nodes && s->offsetGridX[k]; ++i)
                worst = std::max({worst, std::abs(s->offsetGridX[k][i]),
                                  std::abs(s->offsetGridY[k][i])});
    }
    ReleasePipelineBuffers(nullptr, s);
    DestroyHdrSession(nullptr, s);
    return worst;
}

TEST(BracketSizes, NoBracketIsCroppedOrRescaledAtAnySize) {
    int sets = 0;
    for (const Set &set : kSets) {
        const std::vector<tonefold::YuyvImage> photos = LoadPhotos(set.name);
        if (photos.size() != 3) continue;
        ++sets;
        for (int32_t w : kWidths) {
            bracket_shrink::ShrunkBracket small = bracket_shrink::ShrinkBracket(photos, w);
            const int32_t h = small.height;
            std::vector<ImageDesc> &images = small.images;
            SCOPED_TRACE(::testing::Message() << set.name << " " << w << " x " << h);
            const int motion = LargestGridMotion(images);
            // Whole pixels: a sixteenth of a thumbnail pixel is half a pixel, so a still
            // exposure may round to 2 at most.
            if (set.tripod) {
                EXPECT_LE(motion, 2);
            }
            EXPECT_GE(motion, 0);

            HdrSession *s = nullptr;
            ASSERT_EQ(CreateHdrSession(nullptr, 0, &s), RESULT_OK);
            SetGhostSuppressionLevel(0, s, 6);
            const MergeParams params{45, 10, 40};
            EXPECT_EQ(RunHdrMerge(nullptr, s, images.data(), 3, images.data(), 2, &params, 0,
                                  nullptr, nullptr),
                      RESULT_OK);
            // The run scales its crop back to the frame unless every exposure covers the frame
            // up to the crop's 16-pixel alignment.
            const RegionRect &o = s->overlapRect;
            const int32_t frameW = images[0].i32Width;
            EXPECT_LT(o.x, 16u);
            EXPECT_LT(o.y, 16);
            EXPECT_LT(frameW - int64_t{o.x} - o.width, 16);
            EXPECT_LT(h - int64_t{o.y} - o.height, 16);
            DestroyHdrSession(nullptr, s);
        }
    }
    if (sets == 0) GTEST_SKIP() << "no brackets in " << TONEFOLD_BRACKETS_DIR;
}

// A tripod bracket is still at every size: registration takes no motion for either exposure,
// so both motion grids stay zero (a sub-pixel shift would round to a whole pixel). The widths
// are those where a still bracket used to take a false shift of a tracker step or two.
// SecretBeach's brightest photo sits about (0.8, 1.0) pixels off the middle one as shot: at
// half size that is half a pixel, which no motion and a one-pixel shift miss alike, so either
// may be taken there, but never more.
TEST(BracketSizes, TripodBracketsRegisterAsStill) {
    const int32_t widths[] = {302, 307, 310, 330, 359, 362, 380, 422, 542};
    int sets = 0;
    for (const Set &set : kSets) {
        if (!set.tripod) continue;
        const std::vector<tonefold::YuyvImage> photos = LoadPhotos(set.name);
        if (photos.size() != 3) continue;
        ++sets;
        for (int32_t w : widths) {
            bracket_shrink::ShrunkBracket small = bracket_shrink::ShrinkBracket(photos, w);
            const int32_t h = small.height;
            std::vector<ImageDesc> &images = small.images;
            SCOPED_TRACE(::testing::Message() << set.name << " " << w << " x " << h);
            const bool offsetAsShot = std::string(set.name) == "SecretBeach" && w >= 540;
            EXPECT_LE(LargestGridMotion(images), offsetAsShot ? 1 : 0);
        }
    }
    if (sets == 0) GTEST_SKIP() << "no brackets in " << TONEFOLD_BRACKETS_DIR;
}

// The handheld bracket's camera shake is about five pixels at full size: its registration
// still moves the exposures (the block refinement alone moves a node by 3 pixels at most).
TEST(BracketSizes, HandheldBracketStillRegisters) {
    std::vector<tonefold::YuyvImage> photos = LoadPhotos("phone-12mp");
    if (photos.size() != 3) GTEST_SKIP() << "no phone-12mp bracket in " << TONEFOLD_BRACKETS_DIR;
    std::vector<ImageDesc> images;
    for (tonefold::YuyvImage &photo : photos) images.push_back(Describe(photo));
    const int motion = LargestGridMotion(images);
    EXPECT_GE(motion, 4);
}

// A handheld phone bracket reduced to 722 x 963 (kept beside the brackets, skipped when absent):
// its brightest exposure's tracks scatter, and a projective fit bent to them zoomed the merge
// by 5 %; like every other width of it, it takes a plain shift, and the merge is not cropped.
TEST(BracketSizes, ScatteredHandheldTracksDoNotZoomTheMerge) {
    std::string failed;
    std::vector<tonefold::YuyvImage> photos = photo_support::ReadPhotoFolder(
        fs::path(TONEFOLD_BRACKETS_DIR) / ".." / "cases" / "handheld-722x963", &failed);
    if (photos.size() != 3) GTEST_SKIP() << "no handheld-722x963 case beside the brackets";
    std::vector<ImageDesc> images;
    for (tonefold::YuyvImage &photo : photos) images.push_back(Describe(photo));
    HdrSession *s = nullptr;
    ASSERT_EQ(CreateHdrSession(nullptr, 0, &s), RESULT_OK);
    SetGhostSuppressionLevel(0, s, 6);
    const MergeParams params{45, 10, 40};
    EXPECT_EQ(RunHdrMerge(nullptr, s, images.data(), 3, images.data(), 2, &params, 0, nullptr,
                          nullptr),
              RESULT_OK);
    const RegionRect &o = s->overlapRect;
    EXPECT_LT(o.x, 16u);
    EXPECT_LT(o.y, 16);
    EXPECT_LT(images[0].i32Width - int64_t{o.x} - o.width, 16);
    EXPECT_LT(images[0].i32Height - int64_t{o.y} - o.height, 16);
    DestroyHdrSession(nullptr, s);
}

}  // namespace

namespace {

// The photo turned by `degrees` about its centre (luma read bilinearly, each pair's chroma from
// the nearest pair; outside the frame the nearest edge sample).
tonefold::YuyvImage Turned(const tonefold::YuyvImage &in, double degrees) {
    tonefold::YuyvImage out;
    out.width = in.width;
    out.height = in.height;
    out.paddedWidth = in.paddedWidth;
    out.pixels = tonefold::AllocatePixels(size_t(out.Pitch()) * out.height);
    const double a = degrees * 3.14159265358979323846 / 180, c = std::cos(a), s = std::sin(a);
    const double cx = (in.width - 1) / 2.0, cy = (in.height - 1) / 2.0;
    const auto at = [&](int32_t x, int32_t y, int32_t byte) {
        x = std::clamp(x, 0, in.width - 1);
        y = std::clamp(y, 0, in.height - 1);
        return in.pixels[size_t(in.Pitch()) * y + (byte == 0 ? 2 * x : 4 * (x / 2) + byte)];
    };
    for (int32_t y = 0; y < out.height; ++y) {
        uint8_t *row = out.pixels.get() + size_t(out.Pitch()) * y;
        for (int32_t x = 0; x < out.paddedWidth; ++x) {
            const double sx = cx + c * (x - cx) - s * (y - cy);
            const double sy = cy + s * (x - cx) + c * (y - cy);
            const int32_t x0 = static_cast<int32_t>(std::floor(sx));
            const int32_t y0 = static_cast<int32_t>(std::floor(sy));
            const double fx = sx - x0, fy = sy - y0;
            const double luma = (1 - fy) * ((1 - fx) * at(x0, y0, 0) + fx * at(x0 + 1, y0, 0)) +
                                fy * ((1 - fx) * at(x0, y0 + 1, 0) + fx * at(x0 + 1, y0 + 1, 0));
            row[2 * x] = static_cast<uint8_t>(luma + 0.5);
            if (x % 2 == 0) {
                const int32_t nx = static_cast<int32_t>(std::lround(sx)), ny =
                    static_cast<int32_t>(std::lround(sy));
                row[2 * x + 1] = at(nx, ny, 1);
                row[2 * x + 3] = at(nx, ny, 3);
            }
        }
    }
    return out;
}

}  // namespace

// OldHouse at 602 pixels with its darkest photo turned by a degree either way (a tripod knocked
// between shots): the thumbnail's corners move by less than a pixel, so most tracks lie within
// half a thumbnail pixel of no motion, and the turn one way was taken for none. Both turns are
// registered: across the frame the darkest's grid turns by about a degree (nodes 512 pixels
// apart along a row move apart by about 9 pixels down or up).
TEST(BracketSizes, ADegreeTurnOfASmallTripodBracketIsRegistered) {
    const std::vector<tonefold::YuyvImage> photos = LoadPhotos("OldHouse");
    if (photos.size() != 3) GTEST_SKIP() << "no OldHouse bracket in " << TONEFOLD_BRACKETS_DIR;
    int turned[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        const double degrees = k == 0 ? 1.0 : -1.0;
        SCOPED_TRACE(::testing::Message() << degrees << " degree");
        bracket_shrink::ShrunkBracket small = bracket_shrink::ShrinkBracket(photos, 602);
        small.photos[0] = Turned(small.photos[0], degrees);
        small.images[0] = Describe(small.photos[0]);
        HdrSession *s = nullptr;
        ASSERT_EQ(CreateHdrSession(nullptr, 0, &s), RESULT_OK);
        s->preparedByRun = 1;
        ASSERT_EQ(PrepareExposures(nullptr, s, small.images.data(), 3, nullptr, nullptr),
                  RESULT_OK);
        // One node per 256-pixel block and a border node on every side: nodes (1, 1) and
        // (3, 1) sit 512 pixels apart along the first row of blocks.
        const int32_t cols = (602 + 255) / 256 + 2;
        const int32_t *gy = s->offsetGridY[0];
        ASSERT_NE(gy, nullptr);
        turned[k] = gy[cols + 3] - gy[cols + 1];
        ReleasePipelineBuffers(nullptr, s);
        DestroyHdrSession(nullptr, s);
        EXPECT_GE(std::abs(turned[k]), 6);
        EXPECT_LE(std::abs(turned[k]), 12);
    }
    EXPECT_LT(turned[0] * turned[1], 0);
}
