/*
 * Tests for turning JPEG and PNG bytes into a YUYV picture: each picture is upright, padded to a
 * multiple of four columns, and close to the synthetic scene it was encoded from. The tests also
 * cover the two encoders, the chroma smoothing steps and the refusal of truncated, damaged,
 * oversized or special inputs, each with its exact reason. Inputs are built by encoding scene
 * planes or libjpeg/libpng pictures, then patching headers, splicing EXIF blocks, cutting,
 * inserting or scrambling bytes. Results are checked against the scene, against a second decoding
 * path or against a clean decode.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include <jpeglib.h>

#include "chroma_smoothing.h"
#include "exif_orientation.h"
#include "jpeg_whole_scan.h"
#include "merge/photo_support.h"
#include "photo_io.h"
#include "yuv_planes.h"

using namespace photo_support;
using tonefold::DecodePhoto;
using tonefold::YuyvImage;

namespace {

// Per-channel error summary: the mean and the largest absolute difference. For chroma both U and V
// feed one summary, so its mean is per chroma sample, not per pixel.
struct Difference {
    double mean = 0;
    int max = 0;
};

// Compares a decoded picture with the scene: luma per pixel, chroma per pair against the
// scene's chroma at the pair's first pixel.
void CompareWithScene(const YuyvImage &image, Difference *luma, Difference *chroma) {
    double lumaSum = 0, chromaSum = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const int dy = std::abs(LumaAt(image, x, y) - SceneLuma(x, y));
            // Masking off bit 0 maps both pixels of a YUYV pair to the pair's even column: x = 5
            // gives 4, so pixels 4 and 5 are both compared with the scene's chroma at column 4.
            const int du = std::abs(UAt(image, x, y) - SceneU(x & ~1, y));
            const int dv = std::abs(VAt(image, x, y) - SceneV(x & ~1, y));
            lumaSum += dy;
            chromaSum += du + dv;
            luma->max = std::max(luma->max, dy);
            // The chroma maximum takes the worse of U and V, so one summary bounds both planes.
            chroma->max = std::max({chroma->max, du, dv});
        }
    }
    // The product is done in double so a large picture's pixel count cannot overflow int before
    // the division.
    const double pixels = static_cast<double>(image.width) * image.height;
    luma->mean = lumaSum / pixels;
    // Each pixel added two differences (U and V) to chromaSum, so the divisor is twice the pixel
    // count. This keeps the chroma mean on the same per-sample scale as the luma mean.
    chroma->mean = chromaSum / (2 * pixels);
}

// The padding columns repeat the last column's luma and the last pair's chroma.
void ExpectPaddingRepeatsLastColumn(const YuyvImage &image) {
    // paddedWidth must be width rounded up to a multiple of four: 101 gives 104, 77 gives 80, and
    // 64 stays 64. When no padding exists the loop below runs no columns.
    ASSERT_EQ(image.paddedWidth, (image.width + 3) / 4 * 4);
    const int last = image.width - 1;
    for (int y = 0; y < image.height; ++y) {
        for (int x = image.width; x < image.paddedWidth; ++x) {
            // An ASSERT here only leaves this helper at the first wrong byte, and the streamed x,y
            // names the padding pixel that differs.
            ASSERT_EQ(LumaAt(image, x, y), LumaAt(image, last, y)) << x << "," << y;
            ASSERT_EQ(UAt(image, x, y), UAt(image, last, y)) << x << "," << y;
            ASSERT_EQ(VAt(image, x, y), VAt(image, last, y)) << x << "," << y;
        }
    }
}

// One round trip: a trace label, a TurboJPEG subsampling constant and the stored picture size.
struct RoundTripCase {
    const char *name;
    int subsampling;
    int width, height;
};

// Encodes the scene's planes at each subsampling and size, decodes them, and checks the size, the
// padding and the per-channel error against JPEG-loss limits.
TEST(JpegDecode, EverySubsamplingAndOddSizesGiveTheSceneWithinJpegTolerance) {
    // The sizes that are not multiples of the block size exercise partial blocks at the right and
    // bottom edges. A 3-wide picture needs one padding column, and 1x1 is a single pixel in a
    // single block.
    const RoundTripCase cases[] = {
        {"4:4:4", TJSAMP_444, 64, 48},      {"4:2:2 odd", TJSAMP_422, 101, 67},
        {"4:2:0 odd", TJSAMP_420, 101, 67}, {"4:2:0 tall", TJSAMP_420, 3, 97},
        {"4:4:0", TJSAMP_440, 50, 33},      {"4:1:1", TJSAMP_411, 37, 21},
        {"grey", TJSAMP_GRAY, 45, 31},      {"4:2:0 one pixel", TJSAMP_420, 1, 1},
    };
    for (const RoundTripCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> jpeg =
            EncodePlanesAsJpeg(MakeScenePlanes(c.width, c.height, c.subsampling));
        ASSERT_FALSE(jpeg.empty());
        YuyvImage image;
        std::string reason;
        ASSERT_TRUE(DecodePhoto(jpeg.data(), jpeg.size(), &image, &reason)) << reason;
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        ExpectPaddingRepeatsLastColumn(image);
        Difference luma, chroma;
        CompareWithScene(image, &luma, &chroma);
        // The limits allow JPEG's quantisation loss: the mean stays under 2 levels, while a single
        // sample may be off by 24 for luma or 12 for chroma near sharp scene edges.
        EXPECT_LT(luma.mean, 2.0);
        EXPECT_LE(luma.max, 24);
        // A grey JPEG carries no chroma, so the decoder must fill U and V with the neutral 128.
        // Both the first and the last pixel are checked to cover the whole fill.
        if (c.subsampling == TJSAMP_GRAY) {
            EXPECT_EQ(UAt(image, 0, 0), 128);
            EXPECT_EQ(VAt(image, c.width - 1, c.height - 1), 128);
        } else {
            EXPECT_LT(chroma.mean, 2.0);
            EXPECT_LE(chroma.max, 12);
        }
    }
}

// Where the upright photo's top-left and top-right corners lie in the stored picture, for
// each EXIF orientation, from the tag's definition (which stored side is row 0 and which is
// column 0). Corners: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left.
struct OrientationCase {
    // EXIF orientation value, 1 to 8.
    int orientation;
    // Stored-corner index (0 to 3, as in the comment above) that shows up as the upright top-left.
    int topLeftStoredAt;
    int topRightStoredAt;
};

// For example, orientation 6 stores the upright top-left at the stored bottom-left (3) and the
// upright top-right at the stored top-left (0). The stored picture is therefore turned a quarter
// clockwise to stand upright.
const OrientationCase kOrientations[] = {
    {1, 0, 1}, {2, 1, 0}, {3, 2, 3}, {4, 3, 2}, {5, 0, 3}, {6, 3, 0}, {7, 2, 1}, {8, 1, 2},
};

// Side in pixels of the square markers placed at picture corners.
constexpr int kMarker = 16;

// Corners 1 and 2 sit at the right side and corners 2 and 3 at the bottom. In a 64x48 picture,
// corner 2 covers x 48..63 and y 32..47.
bool InCorner(int corner, int x, int y, int width, int height) {
    const int x0 = corner == 1 || corner == 2 ? width - kMarker : 0;
    const int y0 = corner >= 2 ? height - kMarker : 0;
    return x >= x0 && x < x0 + kMarker && y >= y0 && y < y0 + kMarker;
}

// Mean of one channel over the middle of a marker-sized block at a corner of the picture.
double CornerMean(const YuyvImage &image, int corner, uint8_t (*at)(const YuyvImage &, int, int)) {
    // Only the inner 8x8 of the 16x16 block is sampled. The outer 4 pixels, where the marker meets
    // the grey and compression blurs the edge, are left out.
    const int x0 = corner == 1 || corner == 2 ? image.width - kMarker : 0;
    const int y0 = corner >= 2 ? image.height - kMarker : 0;
    double sum = 0;
    for (int y = y0 + 4; y < y0 + kMarker - 4; ++y) {
        // x steps by 2, so each YUYV pair is read once; for chroma that is one sample per pair.
        for (int x = x0 + 4; x < x0 + kMarker - 4; x += 2) sum += at(image, x, y);
    }
    // Divisor: 8 rows times 4 even columns = (16 - 8) * (16 - 8) / 2 = 32 samples.
    return sum / ((kMarker - 8) * (kMarker - 8) / 2);
}

// A grey picture with a bright red-ish marker at one corner and a dark blue-ish one at another.
Planes MarkedPlanes(int width, int height, int subsampling, int brightAt, int darkAt) {
    // Outside both markers every channel is 128, a neutral grey. Any difference at a corner
    // therefore comes only from a marker.
    auto value = [=](int x, int y, uint8_t bright, uint8_t dark) -> uint8_t {
        if (InCorner(brightAt, x, y, width, height)) return bright;
        if (InCorner(darkAt, x, y, width, height)) return dark;
        return 128;
    };
    // The three functions give Y, U and V. The bright marker has Y 230 with V 220 (U neutral); the
    // dark marker has Y 30 with U 220 (V neutral). That is why the test reads V at the bright
    // corner and U at the dark one.
    return MakePlanes(
        width, height, subsampling, [&](int x, int y) { return value(x, y, 230, 30); },
        [&](int x, int y) { return value(x, y, 128, 220); },
        [&](int x, int y) { return value(x, y, 220, 128); });
}

// For each orientation, the stored picture puts the bright marker where the upright top-left will
// come from and the dark one where the upright top-right will. After decoding, they must sit at
// the upright top-left and top-right.
TEST(JpegDecode, EachExifOrientationPutsTheMarkersWhereTheUprightPhotoHasThem) {
    const int uprightWidth = 64, uprightHeight = 48;
    for (const int subsampling : {TJSAMP_420, TJSAMP_422, TJSAMP_444, TJSAMP_GRAY}) {
        for (const OrientationCase &c : kOrientations) {
            // The EXIF block is written in both TIFF byte orders, labelled MM for big-endian and
            // II for little-endian.
            for (const bool bigEndian : {false, true}) {
                SCOPED_TRACE("orientation " + std::to_string(c.orientation) + " subsampling " +
                             std::to_string(subsampling) + (bigEndian ? " MM" : " II"));
                // Orientations 5 to 8 swap the axes, so their stored picture is 48x64 for an
                // upright 64x48.
                const bool swap = c.orientation >= 5;
                const int width = swap ? uprightHeight : uprightWidth;
                const int height = swap ? uprightWidth : uprightHeight;
                const std::vector<uint8_t> jpeg = WithOrientation(
                    EncodePlanesAsJpeg(MarkedPlanes(width, height, subsampling, c.topLeftStoredAt,
                                                    c.topRightStoredAt)),
                    c.orientation, bigEndian);
                YuyvImage image;
                std::string reason;
                ASSERT_TRUE(DecodePhoto(jpeg.data(), jpeg.size(), &image, &reason)) << reason;
                ASSERT_EQ(image.width, uprightWidth);
                ASSERT_EQ(image.height, uprightHeight);
                EXPECT_NEAR(CornerMean(image, 0, LumaAt), 230, 6);
                EXPECT_NEAR(CornerMean(image, 1, LumaAt), 30, 6);
                // The bottom corners hold no marker in any case and must come out grey.
                EXPECT_NEAR(CornerMean(image, 2, LumaAt), 128, 6);
                EXPECT_NEAR(CornerMean(image, 3, LumaAt), 128, 6);
                // A grey JPEG has only neutral chroma, so there is no marker colour to check.
                if (subsampling == TJSAMP_GRAY) continue;
                EXPECT_NEAR(CornerMean(image, 0, VAt), 220, 8);
                EXPECT_NEAR(CornerMean(image, 0, UAt), 128, 8);
                EXPECT_NEAR(CornerMean(image, 1, UAt), 220, 8);
                EXPECT_NEAR(CornerMean(image, 1, VAt), 128, 8);
            }
        }
    }
}

// A larger 4:2:0 picture with orientation 6: the markers are placed at the stored corners 3 and 0
// from that row of kOrientations. The upright width of 300 is a multiple of four, so paddedWidth
// gets no padding.
TEST(JpegDecode, OrientationSixTurnsA400By300PhotoInto300By400) {
    const std::vector<uint8_t> jpeg =
        WithOrientation(EncodePlanesAsJpeg(MarkedPlanes(400, 300, TJSAMP_420, 3, 0)), 6);
    YuyvImage image;
    std::string reason;
    ASSERT_TRUE(DecodePhoto(jpeg.data(), jpeg.size(), &image, &reason)) << reason;
    EXPECT_EQ(image.width, 300);
    EXPECT_EQ(image.height, 400);
    EXPECT_EQ(image.paddedWidth, 300);
    EXPECT_NEAR(CornerMean(image, 0, LumaAt), 230, 6);
    EXPECT_NEAR(CornerMean(image, 1, LumaAt), 30, 6);
}

// The whole-picture way: the stored planes turned upright, then packed.
YuyvImage TurnedThenPacked(const std::vector<uint8_t> &jpeg) {
    tonefold::YuvPlanes planes;
    YuyvImage image;
    int orientation = 1;
    std::string reason;
    double packMs = 0;
    // The last argument is false here, while the strips test uses the default. This path then
    // turns and packs the whole planes itself.
    if (!tonefold::DecodeJpeg(jpeg.data(), jpeg.size(), &planes, &image, &orientation, &reason,
                              &packMs, false)) {
        return image;
    }
    tonefold::YuvPlanes upright;
    tonefold::OrientPlanes(planes, orientation, &upright);
    tonefold::PackYuyv(upright, &image);
    return image;
}

// For each subsampling, size and orientation, the decoder's result must equal, byte for byte, the
// reference made by turning the whole planes and packing them. The strip output must be present
// exactly where stripsFor says.
TEST(JpegDecode, StripsTurnedWhileDecodingGiveTheBytesOfTheWholePictureTurned) {
    struct Sampling {
        int subsampling;
        // Index 0 is unused, because orientations run from 1 to 8.
        bool stripsFor[9];  // by orientation: packs without resampling once upright
    };
    // 4:2:0 strips every orientation. 4:2:2 strips only 1 to 4, which keep its horizontal halving
    // horizontal. 4:4:0 strips only 5 to 8, whose quarter turn makes its vertical halving
    // horizontal. 4:4:4 and grey never strip, since empty braces leave every entry false.
    const Sampling samplings[] = {
        {TJSAMP_420, {false, true, true, true, true, true, true, true, true}},
        {TJSAMP_422, {false, true, true, true, true, false, false, false, false}},
        {TJSAMP_440, {false, false, false, false, false, true, true, true, true}},
        {TJSAMP_444, {}},
        {TJSAMP_GRAY, {}},
    };
    // Odd and even sides, one strip or several, a last strip of one row.
    const int sizes[][2] = {{64, 48}, {67, 45}, {37, 129}, {98, 33}, {100, 146}, {131, 200}};
    for (const Sampling &sampling : samplings) {
        for (const auto &size : sizes) {
            // Every sample unlike its neighbours, so a sample in a wrong place shows.
            const std::vector<uint8_t> plain = EncodePlanesAsJpeg(
                MakePlanes(
                    size[0], size[1], sampling.subsampling,
                    [](int x, int y) { return static_cast<uint8_t>(x * 37 + y * 91 + x * y); },
                    [](int x, int y) { return static_cast<uint8_t>(x * 53 + y * 17 + 40); },
                    [](int x, int y) { return static_cast<uint8_t>(x * 11 + y * 71 + x * y); }),
                95);
            for (int orientation = 1; orientation <= 8; ++orientation) {
                SCOPED_TRACE("subsampling " + std::to_string(sampling.subsampling) + " size " +
                             std::to_string(size[0]) + "x" + std::to_string(size[1]) +
                             " orientation " + std::to_string(orientation));
                // The same encoded bytes serve all eight orientations; only the spliced EXIF tag
                // differs.
                const std::vector<uint8_t> jpeg = WithOrientation(plain, orientation);
                tonefold::YuvPlanes planes;
                YuyvImage strips;
                // Receives the orientation that DecodeJpeg read from the file.
                int stored = 0;
                std::string reason;
                double packMs = 0;
                ASSERT_TRUE(tonefold::DecodeJpeg(jpeg.data(), jpeg.size(), &planes, &strips,
                                                 &stored, &reason, &packMs))
                    << reason;
                // DecodeJpeg fills strips.pixels only for the combinations marked in stripsFor,
                // and leaves them empty otherwise.
                EXPECT_EQ(strips.pixels != nullptr, sampling.stripsFor[orientation]);
                YuyvImage decoded;
                ASSERT_TRUE(DecodePhoto(jpeg.data(), jpeg.size(), &decoded, &reason)) << reason;
                const YuyvImage reference = TurnedThenPacked(jpeg);
                ASSERT_NE(reference.pixels, nullptr);
                ASSERT_EQ(decoded.width, reference.width);
                ASSERT_EQ(decoded.height, reference.height);
                ASSERT_EQ(decoded.paddedWidth, reference.paddedWidth);
                // Pitch times height covers the padding columns too, so the padding must match as
                // well as the picture.
                const size_t bytes = static_cast<size_t>(reference.Pitch()) * reference.height;
                EXPECT_EQ(std::memcmp(decoded.pixels.get(), reference.pixels.get(), bytes), 0);
            }
        }
    }
}

// The smoothing's steps in words against their plain form, at widths around the word size
// and a photo's, with every byte value.
TEST(ChromaSmoothing, WordStepsGiveThePlainStepsBytes) {
    // A fixed seed makes every run compare the same random bytes.
    std::mt19937 random(11);
    // Widths around 16 and 32 and near a photo's width, including 1 and odd widths, which leave a
    // half-filled last pair or a partly used word.
    for (const int32_t width : {1, 2, 3, 16, 17, 18, 31, 32, 33, 34, 35, 47, 64, 65, 101, 4033}) {
        SCOPED_TRACE(width);
        // One chroma sample per YUYV pair, rounding up: width 1 gives 1, and width 17 gives 9.
        const int32_t chromaWidth = (width + 1) / 2;
        // Rows 0 and 1 are blended into sums[0], and rows 2 and 3 into sums[1].
        std::vector<uint8_t> luma(width), chroma[4];
        for (uint8_t &y : luma) y = static_cast<uint8_t>(random());
        for (auto &row : chroma) {
            row.resize(chromaWidth);
            for (uint8_t &c : row) c = static_cast<uint8_t>(random());
        }
        // Row 3 is all 255, so sums[1] reaches the largest values the 16-bit sums must hold
        // without wrapping.
        chroma[3].assign(chromaWidth, 255);  // the largest sums
        // Both settings of the across flag go through every step below.
        for (const bool across : {true, false}) {
            std::vector<uint16_t> sums[2], plainSums[2];
            for (int r = 0; r < 2; ++r) {
                sums[r].resize(2 * chromaWidth);
                plainSums[r].resize(2 * chromaWidth);
                // Each step runs twice, the second time with a trailing true that selects its
                // plain form; the two outputs must be equal.
                tonefold::BlendChromaAcross(chroma[2 * r].data(), chroma[2 * r + 1].data(),
                                            chromaWidth, across, sums[r].data());
                tonefold::BlendChromaAcross(chroma[2 * r].data(), chroma[2 * r + 1].data(),
                                            chromaWidth, across, plainSums[r].data(), true);
                EXPECT_EQ(sums[r], plainSums[r]);
            }
            // Each row of sums serves as the near row and the far row, and row 1 also serves as
            // both at once.
            for (const auto &[near, far] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{1, 1}}) {
                // Two bytes per pixel plus two more, so an odd width still has room for its last
                // whole pair: width 3 needs two pairs, that is 8 bytes.
                std::vector<uint8_t> packed(2 * width + 2), plainPacked(2 * width + 2);
                tonefold::PackBlendedRow(luma.data(), sums[near].data(), sums[far].data(), width,
                                         packed.data());
                tonefold::PackBlendedRow(luma.data(), plainSums[near].data(),
                                         plainSums[far].data(), width, plainPacked.data(), true);
                EXPECT_EQ(packed, plainPacked);
                // From packed rows and in place: the same sums, and the same bytes again.
                std::vector<uint16_t> fromPacked(2 * chromaWidth), plainFromPacked(2 * chromaWidth);
                tonefold::BlendPackedChromaAcross(packed.data(), chromaWidth, across,
                                                  fromPacked.data());
                tonefold::BlendPackedChromaAcross(packed.data(), chromaWidth, across,
                                                  plainFromPacked.data(), true);
                EXPECT_EQ(fromPacked, plainFromPacked);
                // Both copies start from the already blended packed row, so blending it again in
                // place tests that the step reproduces its own output.
                std::vector<uint8_t> inPlace = packed, plainInPlace = packed;
                tonefold::BlendPackedRow(inPlace.data(), sums[near].data(), sums[far].data(),
                                         chromaWidth);
                tonefold::BlendPackedRow(plainInPlace.data(), sums[near].data(), sums[far].data(),
                                         chromaWidth, true);
                EXPECT_EQ(inPlace, plainInPlace);
                EXPECT_EQ(inPlace, packed);  // its chroma was already so blended
            }
        }
    }
}

// Two EXIF blocks with different orientations: the block that comes first in the file decides the
// upright size. For example, 6 first gives 48x64, while 1 first keeps 64x48.
TEST(JpegDecode, OfTwoExifBlocksTheFirstOnesOrientationCounts) {
    const std::vector<uint8_t> plain = EncodePlanesAsJpeg(MakeScenePlanes(64, 48, TJSAMP_420));
    struct Case {
        int first, second;  // orientations in file order
        int width, height;  // upright
    };
    for (const Case &c : {Case{6, 1, 48, 64}, Case{1, 6, 64, 48}, Case{8, 3, 48, 64}}) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        // Each splice goes right after the start-of-image marker, ahead of the one before.
        const std::vector<uint8_t> jpeg =
            WithOrientation(WithOrientation(plain, c.second), c.first, true);
        YuyvImage image;
        std::string reason;
        ASSERT_TRUE(DecodePhoto(jpeg.data(), jpeg.size(), &image, &reason)) << reason;
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
    }
}

// Encodes a 77-wide YUYV scene (padded to 80). The header must report 77x35 at 4:2:2, the sampling
// YUYV's pairs already have, and decoding it again must stay within the JPEG limits.
TEST(JpegEncode, KeepsSizeAndTheFourTwoTwoPlanesAndDropsThePadding) {
    const YuyvImage source = MakeSceneYuyv(77, 35);  // padded to 80
    std::vector<uint8_t> jpeg;
    std::string reason;
    ASSERT_TRUE(tonefold::EncodeJpeg(ViewOf(source), 95, &jpeg, &reason)) << reason;
    // This handle is used only to read the header, and is released right after.
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = -1, colorspace = -1;
    ASSERT_EQ(tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling,
                                  &colorspace),
              0);
    tjDestroy(handle);
    EXPECT_EQ(width, 77);
    EXPECT_EQ(height, 35);
    EXPECT_EQ(subsampling, TJSAMP_422);

    YuyvImage decoded;
    ASSERT_TRUE(DecodePhoto(jpeg.data(), jpeg.size(), &decoded, &reason)) << reason;
    Difference luma, chroma;
    CompareWithScene(decoded, &luma, &chroma);
    EXPECT_LT(luma.mean, 2.0);
    EXPECT_LE(luma.max, 24);
    EXPECT_LT(chroma.mean, 2.0);
    EXPECT_LE(chroma.max, 12);
}

TEST(PngCodec, RoundTripThroughRgbKeepsThePicture) {
    // Width 75 needs one padding column, width 76 none, and width 1 needs three.
    for (const int width : {75, 76, 1}) {
        SCOPED_TRACE(width);
        const YuyvImage source = MakeSceneYuyv(width, 41);
        std::vector<uint8_t> png;
        std::string reason;
        ASSERT_TRUE(tonefold::EncodePng(ViewOf(source), &png, &reason)) << reason;
        YuyvImage decoded;
        ASSERT_TRUE(DecodePhoto(png.data(), png.size(), &decoded, &reason)) << reason;
        ASSERT_EQ(decoded.width, width);
        ASSERT_EQ(decoded.height, 41);
        ExpectPaddingRepeatsLastColumn(decoded);
        Difference luma, chroma;
        CompareWithScene(decoded, &luma, &chroma);
        // PNG is lossless, so only YUV-to-RGB-and-back rounding remains, hence limits of 2 and 3
        // rather than JPEG's.
        EXPECT_LE(luma.max, 2);
        EXPECT_LE(chroma.max, 3);
    }
}

// Every PNG colour type is fed the same grey levels: the luma must equal the level within 1 and
// the chroma must stay neutral. For example, pixel (22, 8) has level (242 + 232) mod 256 = 218.
TEST(PngDecode, EveryColourTypeGivesItsGreyLevelsAsLuma) {
    const int width = 23, height = 9;
    auto level = [](int x, int y) { return static_cast<uint8_t>((x * 11 + y * 29) % 256); };
    std::vector<uint8_t> colormap(256 * 3);
    // Identity grey palette: entry i is (i, i, i), so an index decodes to the level it stands for.
    for (int i = 0; i < 256; ++i) colormap[3 * i] = colormap[3 * i + 1] = colormap[3 * i + 2] = i;
    struct Case {
        const char *name;
        uint32_t format;
        int channels;
        bool indexed;
    };
    const Case cases[] = {
        {"grey", PNG_FORMAT_GRAY, 1, false},
        {"grey+alpha", PNG_FORMAT_GA, 2, false},
        {"rgb", PNG_FORMAT_RGB, 3, false},
        {"rgba", PNG_FORMAT_RGBA, 4, false},
        {"palette", PNG_FORMAT_RGB_COLORMAP, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * c.channels);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int k = 0; k < c.channels; ++k) {
                    // Alpha (the last of 2 or 4 channels) varies and must be ignored.
                    const bool alpha = (c.channels == 2 || c.channels == 4) && k == c.channels - 1;
                    // Alpha is x * 10, at most 220 for x = 22, so it varies across the row while
                    // the decoder must not let it change luma.
                    pixels[(static_cast<size_t>(y) * width + x) * c.channels + k] =
                        alpha ? static_cast<uint8_t>(x * 10) : level(x, y);
                }
            }
        }
        // The palette is passed only for the indexed case, which has one index byte per pixel.
        const std::vector<uint8_t> png =
            EncodePng(pixels, width, height, c.format, c.indexed ? colormap.data() : nullptr,
                      c.indexed ? 256 : 0);
        ASSERT_FALSE(png.empty());
        YuyvImage image;
        std::string reason;
        ASSERT_TRUE(DecodePhoto(png.data(), png.size(), &image, &reason)) << reason;
        ASSERT_EQ(image.width, width);
        ASSERT_EQ(image.height, height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                ASSERT_NEAR(LumaAt(image, x, y), level(x, y), 1) << x << "," << y;
                ASSERT_NEAR(UAt(image, x, y), 128, 1) << x << "," << y;
                ASSERT_NEAR(VAt(image, x, y), 128, 1) << x << "," << y;
            }
        }
    }
}

TEST(PngDecode, ExifChunkOrientationTurnsThePhoto) {
    // Stored 40x30; orientation 6 keeps the upright top-left corner at the stored bottom-left.
    const int width = 40, height = 30;
    // Grey background 128. The 16x16 block of 230 below is at the stored bottom-left.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, 128);
    for (int y = height - kMarker; y < height; ++y) {
        for (int x = 0; x < kMarker; ++x) pixels[static_cast<size_t>(y) * width + x] = 230;
    }
    // The orientation arrives in a PNG eXIf chunk written big-endian, not in a JPEG segment.
    const std::vector<uint8_t> png = SpliceChunk(EncodePng(pixels, width, height, PNG_FORMAT_GRAY),
                                                 "eXIf", TiffWithOrientation(6, true));
    YuyvImage image;
    std::string reason;
    ASSERT_TRUE(DecodePhoto(png.data(), png.size(), &image, &reason)) << reason;
    EXPECT_EQ(image.width, 30);
    EXPECT_EQ(image.height, 40);
    // Exact equality holds because PNG is lossless and the picture is grey. In the upright 30x40
    // picture the two corner blocks overlap by two columns, but the sampled middles (x 4..11 and x
    // 18..25) do not.
    EXPECT_EQ(CornerMean(image, 0, LumaAt), 230);
    EXPECT_EQ(CornerMean(image, 1, LumaAt), 128);
}

// Patches the size in the first start-of-frame segment.
std::vector<uint8_t> WithJpegSize(std::vector<uint8_t> jpeg, int width, int height) {
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<uint8_t>(height);
            jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<uint8_t>(width);
            break;
        }
    }
    return jpeg;
}

// Rewrites the header chunk's size, with a valid checksum when asked.
std::vector<uint8_t> WithPngSize(const std::vector<uint8_t> &png, uint32_t width, uint32_t height,
                                 bool fixChecksum) {
    // The 13 bytes of IHDR data start at offset 16, after the 8-byte signature, the 4-byte length
    // and the 4-byte type. Width and height are their first eight bytes, big-endian.
    std::vector<uint8_t> header(png.begin() + 16, png.begin() + 29);
    for (int k = 0; k < 4; ++k) {
        header[k] = static_cast<uint8_t>(width >> (24 - 8 * k));
        header[4 + k] = static_cast<uint8_t>(height >> (24 - 8 * k));
    }
    std::vector<uint8_t> out(png.begin(), png.begin() + 8);
    AppendChunk(out, "IHDR", header);
    // Offset 29 = 8 + 4 + 4 + 13, where the rebuilt IHDR's checksum starts. Flipping its first
    // byte leaves the size readable but the checksum wrong.
    if (!fixChecksum) out[29] ^= 0xFF;
    // The original file resumes at offset 33, just after its own IHDR checksum, so the new chunk
    // replaces the old one.
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

// A 32x32 CMYK JPEG with every channel at 100. A pitch of 0 lets TurboJPEG take the width times 4
// bytes per row.
std::vector<uint8_t> CmykJpeg() {
    std::vector<uint8_t> cmyk(32 * 32 * 4, 100);
    tjhandle handle = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, cmyk.data(), 32, 0, 32, TJPF_CMYK, &jpeg, &size, TJSAMP_444, 90, 0);
    std::vector<uint8_t> bytes(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return bytes;
}

// Each input must be refused with a reason that contains the given words, and must leave no pixels
// behind. 65000x65000 and 60000x60000 are billions of pixels, over the size limit. 1x100000 is
// small in area but has a side over 65535, so it meets the per-side check instead.
TEST(PhotoDecode, TruncatedDamagedAndUnsupportedFilesAreRefused) {
    const std::vector<uint8_t> jpeg = EncodePlanesAsJpeg(MakeScenePlanes(64, 48, TJSAMP_420));
    const YuyvImage scene = MakeSceneYuyv(64, 48);
    std::vector<uint8_t> png;
    std::string reason;
    ASSERT_TRUE(tonefold::EncodePng(ViewOf(scene), &png, &reason));
    const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', '\n'};
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        const char *reason;
    };
    // The JPEG signature alone is 3 bytes, and dropping the last 2 removes the FF D9 end marker.
    // For PNG, 33 bytes is the signature plus IHDR, and dropping 12 removes the IEND chunk
    // (length, type and checksum, no data).
    const Case cases[] = {
        {"empty", {}, "not a JPEG or PNG"},
        {"text", text, "not a JPEG or PNG"},
        {"JPEG signature only", Prefix(jpeg, 3), "truncated"},
        {"JPEG header only", Prefix(jpeg, 200), "truncated"},
        {"JPEG cut in half", Prefix(jpeg, jpeg.size() / 2), "truncated"},
        {"JPEG without its end marker", Prefix(jpeg, jpeg.size() - 2), "truncated"},
        {"JPEG of 65000x65000", WithJpegSize(jpeg, 65000, 65000), "at most 100 megapixels"},
        {"JPEG of width 0", WithJpegSize(jpeg, 0, 48), "not a valid JPEG"},
        {"CMYK JPEG", CmykJpeg(), "CMYK"},
        {"PNG signature only", Prefix(png, 8), "truncated"},
        {"PNG header only", Prefix(png, 33), "truncated"},
        {"PNG cut in half", Prefix(png, png.size() / 2), "truncated"},
        {"PNG without its end chunk", Prefix(png, png.size() - 12), "truncated"},
        {"PNG of 60000x60000", WithPngSize(png, 60000, 60000, true), "at most 100 megapixels"},
        {"PNG of 1x100000", WithPngSize(png, 1, 100000, true), "at most 65535 pixels a side"},
        {"PNG with a damaged header", WithPngSize(png, 64, 48, false), "fails its checksum"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        YuyvImage image;
        std::string why;
        EXPECT_FALSE(DecodePhoto(c.bytes.data(), c.bytes.size(), &image, &why));
        // A substring match, so the full reason may carry more words around these.
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(image.pixels, nullptr);
    }
}

std::vector<uint8_t> Joined(std::vector<uint8_t> bytes, const std::vector<uint8_t> &tail) {
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// Flips bits in the middle fifth of the entropy-coded data, leaving every 0xFF byte and the
// byte after it alone, so the markers stay where they were.
std::vector<uint8_t> WithScrambledData(std::vector<uint8_t> jpeg) {
    // Works on the middle fifth of the file, 40% to 60%, where the entropy-coded data lies for
    // this picture, and touches every third byte.
    const size_t from = jpeg.size() * 2 / 5, to = jpeg.size() * 3 / 5;
    for (size_t i = from; i < to; i += 3) {
        // Skips 0xFF bytes and the byte after one, and skips bytes that would become 0xFF. For
        // example, 0xA5 ^ 0x5A is 0xFF, so 0xA5 is left alone and no new marker appears.
        if (jpeg[i] == 0xFF || jpeg[i - 1] == 0xFF || (jpeg[i] ^ 0x5A) == 0xFF) continue;
        jpeg[i] ^= 0x5A;
    }
    return jpeg;
}

// Every case must be refused with a reason starting "is truncated" or "is damaged (", must leave
// no pixels, and must write nothing to stderr.
TEST(PhotoDecode, JpegsWithMissingOrCorruptDataAreRefusedWithoutTheDecodersOwnOutput) {
    const std::vector<uint8_t> jpeg = EncodePlanesAsJpeg(MakeScenePlanes(256, 192, TJSAMP_420));
    // The end-of-image marker, appended after each cut so that the file looks closed.
    const std::vector<uint8_t> end = {0xFF, 0xD9};
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"cut at 10% and closed", Joined(Prefix(jpeg, jpeg.size() / 10), end)},
        {"cut at 50% and closed", Joined(Prefix(jpeg, jpeg.size() / 2), end)},
        {"cut at 99% and closed", Joined(Prefix(jpeg, jpeg.size() * 99 / 100), end)},
        {"scrambled entropy-coded data", WithScrambledData(jpeg)},
        // A few hundred bytes whose header announces a picture of 0.3 GB.
        {"10000x10000 announced",
         WithJpegSize(EncodePlanesAsJpeg(MakeScenePlanes(16, 16, TJSAMP_420)), 10000, 10000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        YuyvImage image;
        std::string why;
        // gtest captures stderr around the call, so any message printed while decoding fails the
        // empty-string check below.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(DecodePhoto(c.bytes.data(), c.bytes.size(), &image, &why));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(why.find("is truncated") == 0 || why.find("is damaged (") == 0) << why;
        EXPECT_EQ(image.pixels, nullptr);
    }
}

// A JPEG written by libjpeg with the given sampling factors (horizontal, vertical) per
// component, of a smooth colour picture.
std::vector<uint8_t> JpegWithSampling(int width, int height, const int factors[3][2]) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // Quality 95, limited to baseline quantisation tables.
    jpeg_set_quality(&info, 95, TRUE);
    for (int c = 0; c < 3; ++c) {
        info.comp_info[c].h_samp_factor = factors[c][0];
        info.comp_info[c].v_samp_factor = factors[c][1];
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<uint8_t>(60 + x * 120 / width);
            row[3 * x + 1] = static_cast<uint8_t>(70 + y * 100 / height);
            row[3 * x + 2] = static_cast<uint8_t>(150 - x * 60 / width);
        }
        JSAMPROW pointer = row.data();
        // One scanline per call; the loop ends once the library has taken every row.
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// Each unusual factor set is compared with the same picture decoded at 1x1 sampling, and every
// sample must be within 8. 120 is divisible by 3, so luma 3x1 gives whole chroma columns. "Chroma
// planes unlike" gives Cb and Cr different resolutions.
TEST(JpegDecode, UnusualSamplingFactorsDecodeToThePicture) {
    const int kPlain[3][2] = {{1, 1}, {1, 1}, {1, 1}};
    const std::vector<uint8_t> plain = JpegWithSampling(120, 90, kPlain);
    YuyvImage reference;
    std::string reason;
    ASSERT_TRUE(DecodePhoto(plain.data(), plain.size(), &reference, &reason)) << reason;
    struct Case {
        const char *name;
        int factors[3][2];
    };
    const Case cases[] = {
        {"chroma 2x2, luma 1x1", {{1, 1}, {2, 2}, {2, 2}}},
        {"luma 3x1", {{3, 1}, {1, 1}, {1, 1}}},
        {"chroma planes unlike", {{2, 2}, {1, 1}, {2, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> jpeg = JpegWithSampling(120, 90, c.factors);
        YuyvImage image;
        ASSERT_TRUE(DecodePhoto(jpeg.data(), jpeg.size(), &image, &reason)) << reason;
        ASSERT_EQ(image.width, 120);
        ASSERT_EQ(image.height, 90);
        int worst = 0;
        for (int y = 0; y < 90; ++y) {
            for (int x = 0; x < 120; ++x) {
                worst = std::max({worst, std::abs(LumaAt(image, x, y) - LumaAt(reference, x, y)),
                                  std::abs(UAt(image, x, y) - UAt(reference, x, y)),
                                  std::abs(VAt(image, x, y) - VAt(reference, x, y))});
            }
        }
        EXPECT_LE(worst, 8);
    }
}

// A progressive JPEG written by libjpeg, of a smooth picture with some texture: colour by the
// library's standard scan script, or grey by the given script when there is one.
std::vector<uint8_t> ProgressiveJpeg(int width, int height, bool grey,
                                     const std::vector<jpeg_scan_info> &script = {}) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_simple_progression(&info);
    if (!script.empty()) {
        info.scan_info = script.data();
        info.num_scans = static_cast<int>(script.size());
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * info.input_components);
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            const int texture = (x * 7 + y * 13) % 23;
            uint8_t *pixel = &row[static_cast<size_t>(x) * info.input_components];
            pixel[0] = static_cast<uint8_t>(60 + x * 120 / width + texture);
            // A grey picture has one channel per pixel, so only pixel[0] is set.
            if (grey) continue;
            pixel[1] = static_cast<uint8_t>(70 + y * 100 / height + texture);
            pixel[2] = static_cast<uint8_t>(150 - x * 60 / width);
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// Where each scan's entropy-coded data ends: the offset of the marker after it.
std::vector<size_t> ScanEnds(const std::vector<uint8_t> &jpeg) {
    std::vector<size_t> ends;
    bool inScan = false;
    for (size_t i = 2; i + 1 < jpeg.size();) {
        const uint8_t next = jpeg[i + 1];
        const bool marker = jpeg[i] == 0xFF && next != 0x00 && !(next >= 0xD0 && next <= 0xD7);
        if (!marker) {
            if (!inScan) return ends;  // not a segment: the walk went wrong
            ++i;
            continue;
        }
        if (inScan) ends.push_back(i);
        // For a start-of-scan marker, the length jump below lands just past the scan header, at
        // the first data byte.
        inScan = jpeg[i + 1] == 0xDA;
        // Stops at the end-of-image marker, or when too few bytes remain to read a length.
        if (jpeg[i + 1] == 0xD9 || i + 3 >= jpeg.size()) break;
        i += 2 + static_cast<size_t>(jpeg[i + 2] << 8 | jpeg[i + 3]);
    }
    return ends;
}

// Cutting after each scan but the last and appending an end marker must give the exact truncation
// reason, for colour and grey alike. The check that more than 4 scans were found confirms that
// ScanEnds walked the whole file.
TEST(JpegDecode, AProgressiveFileCutAtAScanBoundaryAndClosedIsRefusedAsTruncated) {
    for (const bool grey : {false, true}) {
        SCOPED_TRACE(grey ? "grey" : "colour");
        const std::vector<uint8_t> jpeg = ProgressiveJpeg(120, 96, grey);
        YuyvImage whole;
        std::string reason;
        ASSERT_TRUE(DecodePhoto(jpeg.data(), jpeg.size(), &whole, &reason)) << reason;
        const std::vector<size_t> ends = ScanEnds(jpeg);
        ASSERT_GT(ends.size(), 4u);
        // Every scan but the last one: some coefficient still lacks its last bits.
        for (size_t scans = 1; scans < ends.size(); ++scans) {
            SCOPED_TRACE(scans);
            const std::vector<uint8_t> cut = Joined(Prefix(jpeg, ends[scans - 1]), {0xFF, 0xD9});
            YuyvImage image;
            EXPECT_FALSE(DecodePhoto(cut.data(), cut.size(), &image, &reason));
            EXPECT_EQ(reason, "is truncated (its image data ends early)");
            EXPECT_EQ(image.pixels, nullptr);
        }
    }
}

// A grey progressive script of exactly count scans (2..694): the DC in one scan, then each AC
// coefficient on its own, sent at a low bit and refined to bit 0 one bit a scan.
std::vector<jpeg_scan_info> ScriptOfScans(int count) {
    std::vector<jpeg_scan_info> script;
    script.push_back({1, {0}, 0, 0, 0, 0});
    const int acScans = count - 1;
    for (int k = 1; k < 64; ++k) {
        const int scans = acScans / 63 + (k <= acScans % 63 ? 1 : 0);
        const int low = scans - 1;
        script.push_back({1, {0}, k, k, 0, low});
        // Each refinement lowers the bit by one, from Ah = bit to Al = bit - 1, ending at bit 0.
        for (int bit = low; bit > 0; --bit) script.push_back({1, {0}, k, k, bit, bit - 1});
    }
    return script;
}

// 500 progressive scans decode and 501 are refused. DecodePhoto and CheckPhotoHeader must give the
// same exact reason, with or without the inflated size.
TEST(JpegDecode, ScansAreCountedBeforeAnyIsDecoded) {
    const std::vector<uint8_t> limit = ProgressiveJpeg(64, 48, true, ScriptOfScans(500));
    const std::vector<uint8_t> over = ProgressiveJpeg(64, 48, true, ScriptOfScans(501));
    // These checks confirm that the scripts produced exactly the intended scan counts in the
    // files.
    ASSERT_EQ(ScanEnds(limit).size(), 500u);
    ASSERT_EQ(ScanEnds(over).size(), 501u);
    YuyvImage image;
    std::string reason;
    EXPECT_TRUE(DecodePhoto(limit.data(), limit.size(), &image, &reason)) << reason;
    // A 64x48 picture's scans announced as 10000x10000: decoding the first scan would find
    // its data cut short, so only a count made before decoding gives this reason.
    for (const std::vector<uint8_t> &bytes : {over, WithJpegSize(over, 10000, 10000)}) {
        EXPECT_FALSE(DecodePhoto(bytes.data(), bytes.size(), &image, &reason));
        EXPECT_EQ(reason, "cannot be decoded (it has more than 500 progressive scans)");
        EXPECT_FALSE(tonefold::CheckPhotoHeader(bytes.data(), bytes.size(), &reason));
        EXPECT_EQ(reason, "cannot be decoded (it has more than 500 progressive scans)");
    }
}

// Reads a file in a child process: whether it was decoded, the reason if not, and the child's
// peak resident memory in megabytes.
struct ChildRead {
    // True only when the child exited normally with status 0.
    bool decoded = false;
    std::string reason;
    // Taken from the child's ru_maxrss, which Linux reports in kilobytes.
    double peakMegabytes = 0;
};

// The decoding runs in a forked child, so its peak memory is measured apart from the test process.
// If the pipe cannot be made, the default result is returned, which reads as not decoded.
ChildRead ReadInChild(const std::string &path) {
    ChildRead result;
    int channel[2];
    if (pipe(channel) != 0) return result;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        YuyvImage image;
        std::string reason;
        const bool decoded = tonefold::ReadPhotoFile(path, &image, &reason);
        const ssize_t ignored = write(channel[1], reason.data(), reason.size());
        (void)ignored;
        // _exit leaves without running the test framework's exit handlers or flushing stdio
        // buffers the child copied from the parent.
        _exit(decoded ? 0 : 1);
    }
    // The parent closes its write end; otherwise read would never see end-of-file after the child
    // exits.
    close(channel[1]);
    char buffer[256];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) {
        result.reason.append(buffer, static_cast<size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    struct rusage usage {};
    // wait4 both reaps the child and returns its resource usage, including its peak resident size.
    wait4(child, &status, 0, &usage);
    result.decoded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    result.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return result;
}

TEST(PhotoFile, AHugeSparseFileCostsOnlyWhatItsPictureNeeds) {
    ScratchDir dir;
    // 3 GiB (3 << 30). truncate extends the file with a hole, so its size is huge while only the
    // head is stored.
    const off_t kSize = off_t{3} << 30;
    const std::vector<uint8_t> photo = EncodePlanesAsJpeg(MakeScenePlanes(64, 48, TJSAMP_420));
    struct Case {
        const char *name;
        std::vector<uint8_t> head;  // the rest up to 3 GB is a hole
        bool decodes;
        const char *reason;
    };
    // The hole reads as zeros. A bare hole is not a known format, a signature followed by zeros is
    // truncated, and a whole photo followed by zeros still decodes. All three must peak under 512
    // MB.
    const Case cases[] = {
        {"nothing but a hole", {}, false, "is not a JPEG or PNG file"},
        {"a JPEG signature, then a hole", {0xFF, 0xD8, 0xFF, 0xE0}, false, "truncated"},
        {"a whole photo, then a hole", photo, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("huge.jpg");
        WriteFile(path, c.head);
        ASSERT_EQ(truncate(path.c_str(), kSize), 0);
        const ChildRead read = ReadInChild(path);
        EXPECT_EQ(read.decoded, c.decodes) << read.reason;
        EXPECT_NE(read.reason.find(c.reason), std::string::npos) << read.reason;
        EXPECT_LT(read.peakMegabytes, 512.0);
    }
}

// A FIFO, a directory and a device must each be refused with exactly "is not a regular file".
// Opening a FIFO for reading, or reading /dev/zero, could otherwise block or run without end.
TEST(PhotoFile, SpecialFilesAreRefusedWithoutWaitingForThem) {
    ScratchDir dir;
    const std::string fifo = dir.File("pipe.jpg");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.File("folder.jpg");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    for (const std::string &path : {fifo, folder, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        // In a child, so a read that waits fails the test instead of hanging it.
        const pid_t child = fork();
        if (child == 0) {
            // If the child is still running after 20 seconds, SIGALRM ends it. It then did not
            // exit normally, so the check in the parent fails instead of waiting for ever.
            alarm(20);
            YuyvImage image;
            std::string reason;
            const bool refused = !tonefold::ReadPhotoFile(path, &image, &reason) &&
                                 reason == "is not a regular file";
            _exit(refused ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

// Four random bytes are overwritten in a turned 4:2:2 JPEG and in a PNG, 150 times each with a
// fixed seed. Every result must either be a picture of positive size that is not all zero bytes,
// or a refusal with a reason.
TEST(PhotoDecode, RandomDamageIsDecodedOrRefusedCleanly) {
    const std::vector<uint8_t> jpeg =
        WithOrientation(EncodePlanesAsJpeg(MakeScenePlanes(64, 48, TJSAMP_422)), 5);
    const YuyvImage scene = MakeSceneYuyv(48, 64);
    std::vector<uint8_t> png;
    std::string reason;
    ASSERT_TRUE(tonefold::EncodePng(ViewOf(scene), &png, &reason));
    std::mt19937 random(11);
    for (const std::vector<uint8_t> *original :
         {&jpeg, static_cast<const std::vector<uint8_t> *>(&png)}) {
        for (int trial = 0; trial < 150; ++trial) {
            std::vector<uint8_t> damaged = *original;
            for (int k = 0; k < 4; ++k) {
                // Offsets run from 3 to size - 1, so the first three bytes stay intact and the
                // format is still recognised.
                damaged[3 + random() % (damaged.size() - 3)] = static_cast<uint8_t>(random());
            }
            YuyvImage image;
            std::string why;
            if (DecodePhoto(damaged.data(), damaged.size(), &image, &why)) {
                // A damaged size field may change the size; the picture is whole anyway.
                ASSERT_GT(image.width, 0);
                ASSERT_GT(image.height, 0);
                uint64_t sum = 0;
                const size_t bytes = static_cast<size_t>(image.Pitch()) * image.height;
                for (size_t i = 0; i < bytes; ++i) sum += image.pixels[i];
                // A positive byte sum shows the output buffer was filled, not left all zero.
                EXPECT_GT(sum, 0u);
            } else {
                EXPECT_FALSE(why.empty());
            }
        }
    }
}

// Only the extension of the last path component counts, in any letter case: "my.png/out" has none.
TEST(PhotoFormat, ChosenByTheExtensionIgnoringCase) {
    using tonefold::PhotoFormat;
    using tonefold::PhotoFormatOfPath;
    EXPECT_EQ(PhotoFormatOfPath("out.jpg"), PhotoFormat::kJpeg);
    EXPECT_EQ(PhotoFormatOfPath("dir/out.JPEG"), PhotoFormat::kJpeg);
    EXPECT_EQ(PhotoFormatOfPath("out.Png"), PhotoFormat::kPng);
    EXPECT_EQ(PhotoFormatOfPath("out.tif"), PhotoFormat::kUnknown);
    EXPECT_EQ(PhotoFormatOfPath("out"), PhotoFormat::kUnknown);
    EXPECT_EQ(PhotoFormatOfPath("my.png/out"), PhotoFormat::kUnknown);
}

}  // namespace

namespace {

// count stray bytes, none of them 0xFF.
std::vector<uint8_t> StrayBytes(size_t count) {
    // Values (37i + 1) mod 255 lie in 0..254, so 0xFF never appears and no byte can start a
    // marker. For example, i = 0 gives 1 and i = 1 gives 38.
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((i * 37 + 1) % 255);
    return bytes;
}

std::vector<uint8_t> InsertedAt(std::vector<uint8_t> bytes, size_t at,
                                const std::vector<uint8_t> &inserted) {
    // The bytes go in before index at, shifting the rest of the file back.
    bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(at), inserted.begin(), inserted.end());
    return bytes;
}

}  // namespace

// The decoder meets bytes it does not need before the end marker both when they follow the
// scan and when they sit inside it (its codes fall back into step and leave the last blocks
// over): only a scan whose coefficients code back into its own bytes is whole.
TEST(JpegDecode, StrayBytesAfterTheLastScanOpenAndStrayBytesInsideItAreRefused) {
    // A baseline file with a single scan. firstScanData is where its entropy-coded data starts,
    // and end is the offset of the final FF D9.
    const std::vector<uint8_t> jpeg = EncodePlanesAsJpeg(MakeScenePlanes(256, 192, TJSAMP_420));
    const tonefold::JpegMarkerScan walk = tonefold::ScanJpegMarkers(jpeg.data(), jpeg.size());
    ASSERT_EQ(walk.scanCount, 1);
    const size_t data = walk.firstScanData, end = jpeg.size() - 2;
    YuyvImage clean;
    std::string reason;
    ASSERT_TRUE(DecodePhoto(jpeg.data(), jpeg.size(), &clean, &reason)) << reason;
    // The clean file's only scan codes back into its own bytes.
    EXPECT_TRUE(tonefold::JpegScanCodesBack(jpeg.data(), jpeg.size(), data, 1));
    // Stray bytes placed just before the end marker, up to 65537 (one past 2^16), do not change
    // the scan. The decode must match the clean one byte for byte.
    for (const size_t count : {6, 1000, 65537}) {
        SCOPED_TRACE(count);
        const std::vector<uint8_t> file = InsertedAt(jpeg, end, StrayBytes(count));
        EXPECT_TRUE(tonefold::JpegScanCodesBack(file.data(), file.size(), data, 1));
        YuyvImage image;
        ASSERT_TRUE(DecodePhoto(file.data(), file.size(), &image, &reason)) << reason;
        EXPECT_EQ(std::memcmp(image.pixels.get(), clean.pixels.get(),
                              static_cast<size_t>(clean.Pitch()) * clean.height),
                  0);
    }
    // Sixteen stray bytes at these tenths of the data leave bytes over when the decoder is done
    // (elsewhere its codes happen to fall back into step with no byte over, and no reader can
    // tell, the JPEG library included).
    for (const int tenth : {2, 3, 4, 5, 7, 8, 9}) {
        // For example, tenth 5 puts the insertion halfway through the entropy-coded data.
        size_t at = data + (end - data) * static_cast<size_t>(tenth) / 10;
        while (jpeg[at - 1] == 0xFF) ++at;  // not inside a stuffed pair
        SCOPED_TRACE(tenth);
        const std::vector<uint8_t> file = InsertedAt(jpeg, at, StrayBytes(16));
        // With stray bytes inside the data, the scan no longer codes back, and DecodePhoto must
        // give this exact damaged reason.
        EXPECT_FALSE(tonefold::JpegScanCodesBack(file.data(), file.size(), data, 1));
        YuyvImage image;
        EXPECT_FALSE(DecodePhoto(file.data(), file.size(), &image, &reason));
        EXPECT_EQ(reason, "is damaged (its compressed image data is corrupt)");
    }
}
