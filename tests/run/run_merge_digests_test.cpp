// Pins the merged pictures of RunHdrMerge: small synthetic brackets (still, one exposure moved
// by whole thumbnail pixels, one zoomed, a moving object) in every format the run takes, each
// compared with its stored digest. The plain-kernels run of this program must give the same
// digests.
#include <gtest/gtest.h>

#include "core/picture_digest_support.h"

namespace {

using picture_digest::StoredDigest;

constexpr int32_t kW = 512, kH = 384;

// Digests of the merged pictures, one line per case ("run/<scene>/<format>"). A change of any
// picture fails its case until its line is updated on purpose: with TONEFOLD_PRINT_DIGESTS=1
// each case prints its line in this form, so
//   TONEFOLD_PRINT_DIGESTS=1 build/tests/tonefold_run_tests --gtest_filter='RunMergeDigests.*' |
//       grep '^    {'
// gives the whole table to paste here; say in the commit why the pictures changed.
const StoredDigest kDigests[] = {
    {"run/still/yuyv", "40063c252f8d3ac1"},
    {"run/still/i420", "f37969a7648dbb0d"},
    {"run/still/nv12", "8609b3b893878429"},
    {"run/still/nv21", "fe8cd028dff467c1"},
    {"run/still/nv16", "a8eb89a4a81731a5"},
    {"run/dark-moved-16/yuyv", "2e91546187e4e78d"},
    {"run/dark-moved-16/i420", "73e0dcab07edb128"},
    {"run/dark-moved-16/nv12", "b85902e607db4b19"},
    {"run/dark-moved-16/nv21", "b5fa6c2c1b7ba04d"},
    {"run/dark-moved-16/nv16", "3ef1a6facff4e8fe"},
    {"run/dark-zoomed/yuyv", "4cb77d0d0eaab9de"},
    {"run/dark-zoomed/i420", "1b08048b97825068"},
    {"run/dark-zoomed/nv12", "2c2e016a63a6c8af"},
    {"run/dark-zoomed/nv21", "bbfbade80c123567"},
    {"run/dark-zoomed/nv16", "6e4116b2a56e12f0"},
    {"run/moving-object/yuyv", "eeaf9c4702565ce0"},
    {"run/moving-object/i420", "91d28908b6cd31b7"},
    {"run/moving-object/nv12", "330551e4551b8b1e"},
    {"run/moving-object/nv21", "55daa2a976fc92cc"},
    {"run/moving-object/nv16", "6652f1246ddb09d3"},
    // The still scene at 202 x 101 (RunMergeDigests.AWidthOfTwoModFourIsFusedToItsRightEdge).
    {"run/still-202x101/yuyv", "d387c34a90059a55"},
    {"run/still-202x101/i420", "0f6a51f3cce37c4e"},
    {"run/still-202x101/nv12", "c094489b9ddedbbf"},
    {"run/still-202x101/nv21", "79ef284626f05a31"},
    {"run/still-202x101/nv16", "37dd6634781a4aee"},
};

TEST(RunMergeDigests, EveryPictureMatchesItsStoredDigest) {
    for (const picture_digest::RenderedCase &c : picture_digest::RenderSceneCases(kW, kH))
        for (uint32_t format : picture_digest::kRunFormats) {
            const std::string name = "run/" + c.name + "/" + picture_digest::FormatName(format);
            picture_digest::Bracket b = picture_digest::MakeBracket(format, c);
            ASSERT_EQ(picture_digest::MergeWithRun(b), RESULT_OK) << name;
            EXPECT_TRUE(picture_digest::MatchesStoredDigest(
                kDigests, name, picture_digest::DigestOfPicture(b.inputs[2])));
        }
}

// A width of 2 mod 4 leaves two columns past the bands' last four-pixel group: their luma
// moves with the last fused pixel of the row and their chroma copies the last fused pair; the
// odd height's last row is fused too. The still scene with chroma textured across the frame
// gives every row and every pair its own change, so the picture pins both.
TEST(RunMergeDigests, AWidthOfTwoModFourIsFusedToItsRightEdge) {
    for (const picture_digest::RenderedCase &c : picture_digest::RenderSceneCases(202, 101)) {
        if (c.name != "still") continue;
        for (uint32_t format : picture_digest::kRunFormats) {
            const std::string name = "run/still-202x101/" + picture_digest::FormatName(format);
            picture_digest::Bracket b;
            for (int i = 0; i < 3; ++i) {
                const picture_digest::PixelFn shot = c.shots[size_t(i)].Pixels();
                b.pictures[i] = picture_digest::MakePicture(
                    format, 202, 101, 8, [&shot](int32_t x, int32_t y, uint8_t yuv[3]) {
                        shot(x, y, yuv);
                        yuv[1] = uint8_t(yuv[1] - 24 + (7 * x + 3 * y) % 48);
                        yuv[2] = uint8_t(yuv[2] - 24 + (5 * x + 11 * y) % 48);
                    });
                b.inputs[i] = b.pictures[i].desc;
            }
            ASSERT_EQ(picture_digest::MergeWithRun(b), RESULT_OK) << name;
            EXPECT_TRUE(picture_digest::MatchesStoredDigest(
                kDigests, name, picture_digest::DigestOfPicture(b.inputs[2])));
        }
    }
}

}  // namespace
