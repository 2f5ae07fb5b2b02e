// Windows of the real brackets kept beside the project (skipped when the folder is absent) in
// which a sky fills most of the frame. Their reference holds too few corners to track, and the
// middle photo's sky is blown: falling back to that photo alone made the sky white where the
// darkest photo holds it blue. A still bracket with nothing to register merges unmoved.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/session.h"
#include "merge/photo_support.h"
#include "photo_io.h"

namespace {

namespace fs = std::filesystem;

// A window of packed 4:2:2 rows cut from a photo (x and width even).
struct Window {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
    uint8_t Luma(int32_t x, int32_t y) const { return bytes[size_t(y) * 2 * width + 2 * x]; }
    // Blue-difference less red-difference chroma of the pair holding x.
    int BlueOverRed(int32_t x, int32_t y) const {
        const size_t pair = size_t(y) * 2 * width + 4 * size_t(x / 2);
        return bytes[pair + 1] - bytes[pair + 3];
    }
    __tag_QELV_OFFSCREEN Record() {
        __tag_QELV_OFFSCREEN d{};
        d.u32PixelArrayFormat = PIXEL_FORMAT_YUYV;
        d.i32Width = width;
        d.i32Height = height;
        d.ppu8Plane[0] = bytes.data();
        d.pi32Pitch[0] = 2 * width;
        return d;
    }
};

Window Cut(const tonefold::YuyvImage &photo, int32_t x, int32_t y, int32_t w, int32_t h) {
    Window window{w, h, std::vector<uint8_t>(size_t(2) * w * h)};
    for (int32_t r = 0; r < h; ++r)
        std::copy_n(photo.pixels.get() + size_t(y + r) * photo.Pitch() + 2 * x, 2 * w,
                    window.bytes.begin() + size_t(r) * 2 * w);
    return window;
}

double MeanLuma(const Window &w) {
    double sum = 0;
    for (int32_t y = 0; y < w.height; ++y)
        for (int32_t x = 0; x < w.width; ++x) sum += w.Luma(x, y);
    return sum / (double(w.width) * w.height);
}

TEST(PlainWindows, ASkyWindowMergesUnmovedAndKeepsTheDarkestPhotosBlue) {
    const struct {
        const char *set;
        int32_t x, y, w, h;
    } windows[] = {{"SeaRock", 520, 0, 560, 373},  {"SeaRock", 430, 0, 560, 373},
                   {"SeaRock", 500, 0, 480, 320},  {"SeaRock", 566, 0, 400, 200},
                   {"Flowers", 452, 0, 400, 266},  {"Flowers", 400, 0, 480, 240},
                   {"Flowers", 430, 0, 560, 280}};
    int tried = 0;
    for (const auto &c : windows) {
        std::string failed;
        const std::vector<tonefold::YuyvImage> photos =
            photo_support::ReadPhotoFolder(fs::path(TONEFOLD_BRACKETS_DIR) / c.set, &failed);
        if (photos.size() != 3) continue;
        ++tried;
        SCOPED_TRACE(::testing::Message() << c.set << " " << c.w << " x " << c.h << " at (" << c.x
                                          << ", " << c.y << ")");
        std::vector<Window> cut;
        for (const tonefold::YuyvImage &photo : photos) cut.push_back(Cut(photo, c.x, c.y, c.w, c.h));
        // The darkest and the middle photo by their mean level.
        std::vector<int> order = {0, 1, 2};
        std::sort(order.begin(), order.end(),
                  [&](int a, int b) { return MeanLuma(cut[a]) < MeanLuma(cut[b]); });
        const Window darkest = cut[order[0]], middle = cut[order[1]];
        std::vector<__tag_QELV_OFFSCREEN> records;
        for (Window &w : cut) records.push_back(w.Record());
        HdrSession *s = nullptr;
        ASSERT_EQ(CreateHdrSession(nullptr, 0, &s), RESULT_OK);
        SetGhostSuppressionLevel(0, s, 6);
        const MergeParams params{45, 10, 40};
        EXPECT_EQ(RunHdrMerge(nullptr, s, records.data(), 3, records.data(), 2, &params, 0, nullptr,
                              nullptr),
                  RESULT_OK);
        EXPECT_EQ(s->toneLength, 45) << "fell back to one photo";
        EXPECT_EQ(s->droppedExposure, 0);
        DestroyHdrSession(nullptr, s);
        // Where the middle photo's sky is blown, the merge's chroma leans to blue at least half
        // as far as the darkest photo's (a white sky: not at all).
        double dark = 0, merged = 0;
        int64_t blown = 0;
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x) {
                if (middle.Luma(x, y) < 250) continue;
                dark += darkest.BlueOverRed(x, y);
                merged += cut[2].BlueOverRed(x, y);
                ++blown;
            }
        ASSERT_GT(blown, int64_t{c.w} * c.h / 2);
        EXPECT_GT(dark / blown, 20.0);
        EXPECT_GT(merged / blown, 0.5 * dark / blown);
    }
    if (tried == 0) GTEST_SKIP() << "no brackets in " << TONEFOLD_BRACKETS_DIR;
}

}  // namespace
