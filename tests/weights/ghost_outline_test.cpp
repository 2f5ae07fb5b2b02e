// The outline a removed ghost is drawn to: which thumbnail samples show another scene in some
// exposure, and how far around them the region's own drawing reaches.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/hdr_engine.h"
#include "core/image.h"
#include "core/memory.h"
#include "core/session.h"
#include "weights/ghost_ground.h"
#include "weights/ghost_outline.h"

namespace {

TEST(GhostOutline, ClippingExplainsADifferenceOfOneSignOnly) {
    const struct {
        int32_t r, mapped, own;
        bool dark, differs;
    } cases[] = {
        {120, 126, 40, true, false},   // within the tolerance
        {120, 150, 40, true, true},    // the darkest reads brighter over an unclipped reference
        {255, 200, 90, true, true},    // an object in the darkest before a blown reference
        {252, 255, 170, true, false},  // the darkest's sky where the reference clips
        {200, 140, 255, false, false}, // the brightest clipped: its mapping reads darker
        {40, 120, 255, false, true},   // the brightest clipped over a dark reference: a lit object
        {3, 140, 255, false, true},    // ... over a reference black there
    };
    for (const auto &c : cases)
        EXPECT_EQ(SamplesDiffer(c.r, c.mapped, c.own, c.dark), c.differs)
            << c.r << " " << c.mapped << " " << c.own << (c.dark ? " dark" : " bright");
    EXPECT_TRUE(ColoursDiffer(120, 60, 20, 0));
    EXPECT_FALSE(ColoursDiffer(120, 60, 12, -12));
    EXPECT_FALSE(ColoursDiffer(252, 60, 40, 0));  // a clipped reference holds no colour
    EXPECT_FALSE(ColoursDiffer(120, 10, 40, 0));  // nor an exposure near black
}

// Three flat exposures of luma `ground` (the darkest at index 0, the reference at 1, the
// brightest at 2) and, when asked, a padded grid of ghost masks for the thumbnails' 4 x 4-sample
// cells.
class OutlineSession : public ::testing::Test {
protected:
    void Make(int32_t w, int32_t h, uint8_t ground) {
        w_ = w;
        h_ = h;
        ASSERT_EQ(CreateHdrSession(nullptr, 0, &s_), RESULT_OK);
        s_->darkIndex = 0;
        s_->referenceIndex = 1;
        s_->brightIndex = 2;
        for (int e = 0; e < 3; ++e)
            for (ImageDesc **image : {&s_->smallImages[e], &s_->alignedSmall[e]}) {
                ASSERT_EQ(CreateImage(image, w, h, PIXEL_FORMAT_YUV444P, nullptr), RESULT_OK);
                for (int p = 0; p < 3; ++p)
                    for (int32_t y = 0; y < h; ++y)
                        for (int32_t x = 0; x < w; ++x)
                            (*image)->ppu8Plane[p][static_cast<size_t>(y) * (*image)->pi32Pitch[p] + x] =
                                p == 0 ? ground : 128;
            }
    }
    // Padded cells (r, c) of the region: r, c from 1, cell c covering samples 4(c - 1)..4c - 1.
    void Region(std::initializer_list<std::pair<int32_t, int32_t>> cells) {
        gw_ = (w_ + 3) / 4 + 2;
        masks_.assign(4 * static_cast<size_t>(gw_) * ((h_ + 3) / 4 + 2), 0);
        s_->paddedBlocksAcross = gw_;
        s_->paddedBlocksDown = (h_ + 3) / 4 + 2;
        for (int k = 0; k < 4; ++k) s_->ghostMasks[k] = masks_.data() + k * masks_.size() / 4;
        for (auto [r, c] : cells) s_->ghostMasks[0][static_cast<size_t>(r) * gw_ + c] = 255;
    }
    // The aligned (level-mapped) luma of exposure e at sample (x, y).
    void SetExposure(int e, int32_t x, int32_t y, uint8_t luma) {
        ImageDesc *image = s_->alignedSmall[e];
        image->ppu8Plane[0][static_cast<size_t>(y) * image->pi32Pitch[0] + x] = luma;
    }
    // Exposure e's own luma (before the level mapping) at sample (x, y).
    void SetOwn(int e, int32_t x, int32_t y, uint8_t luma) {
        ImageDesc *image = s_->smallImages[e];
        image->ppu8Plane[0][static_cast<size_t>(y) * image->pi32Pitch[0] + x] = luma;
    }
    uint8_t Outline(int32_t x, int32_t y) const {
        return s_->ghostSampleMask[static_cast<size_t>(y) * w_ + x];
    }
    void TearDown() override {
        if (!s_) return;
        for (uint8_t *&mask : s_->ghostMasks) mask = nullptr;
        for (int e = 0; e < 3; ++e) {
            DestroyImage(&s_->smallImages[e], nullptr);
            DestroyImage(&s_->alignedSmall[e], nullptr);
        }
        DestroyHdrSession(nullptr, s_);
    }

    HdrSession *s_ = nullptr;
    int32_t w_ = 0, h_ = 0, gw_ = 0;
    std::vector<uint8_t> masks_;
};

// A 2 x 2 object moved in the darkest exposure over a flat ground: the outline holds it whole
// and fades over one sample around it; beyond, the exposures agree.
TEST_F(OutlineSession, AnObjectIsHeldWholeAndFadesOverASample) {
    Make(16, 12, 100);
    for (int32_t y = 5; y <= 6; ++y)
        for (int32_t x = 7; x <= 8; ++x) SetExposure(0, x, y, 30);
    ASSERT_EQ(BuildGhostSampleMask(nullptr, s_), RESULT_OK);
    EXPECT_EQ(Outline(7, 5), 255);
    EXPECT_EQ(Outline(8, 6), 255);
    EXPECT_EQ(Outline(6, 4), 28);  // a corner: one differing sample of nine
    EXPECT_EQ(Outline(7, 4), 57);  // an edge: two of nine
    EXPECT_EQ(Outline(7, 3), 0);
    EXPECT_EQ(Outline(10, 5), 0);
}

// Which exposure differs, and where the reference clips, is kept per sample; an object's bits (an
// exposure 24 levels or more beyond the tolerance) and the clipping spread over the samples
// beside: a thumbnail sample on an object's rim, half object and half ground, may pass as
// agreeing. A faint speck, as moving ground leaves, keeps its bit to itself.
TEST_F(OutlineSession, EachSampleTellsWhichExposureDiffersAroundTheObject) {
    Make(16, 12, 100);
    for (int32_t y = 5; y <= 6; ++y)
        for (int32_t x = 7; x <= 8; ++x) SetExposure(0, x, y, 30);
    for (int e = 0; e < 3; ++e) SetExposure(e, 2, 2, 252);
    SetExposure(2, 13, 9, 121);  // 10 levels beyond the tolerance of 11
    ASSERT_EQ(BuildGhostSampleMask(nullptr, s_), RESULT_OK);
    ASSERT_NE(s_->ghostSampleDiffers, nullptr);
    const auto bits = [this](int32_t x, int32_t y) { return s_->ghostSampleDiffers[static_cast<size_t>(y) * w_ + x]; };
    EXPECT_EQ(bits(7, 5), kSampleDarkDiffers);
    EXPECT_EQ(bits(6, 4), kSampleDarkDiffers);  // beside it
    EXPECT_EQ(bits(9, 7), kSampleDarkDiffers);
    EXPECT_EQ(bits(7, 3), 0);
    EXPECT_EQ(bits(10, 5), 0);
    EXPECT_EQ(bits(2, 2), kSampleReferenceClipped);
    EXPECT_EQ(bits(3, 3), kSampleReferenceClipped);
    EXPECT_EQ(bits(4, 4), 0);
    EXPECT_EQ(bits(13, 9), kSampleBrightDiffers);
    EXPECT_EQ(bits(12, 9), 0);
}

// Ground that moves by itself (water) differs in both other exposures: 30 levels on every odd
// row, the darkest 60 at one sample in 8 of them. A region of 2 x 2 cells holds an object the
// darkest moved: a 3 x 3 core 80 levels off, where the brightest shows ripples too, and a rim 50
// off, where the brightest agrees. Near the region the outline keeps the object and any sample
// differing beside it, and drops the ground's own motion, a lone glint as far off as the rim
// among it, but keeps a faint object the brightest does not show; farther out it is as it was.
// On still ground a faint object stays whole.
TEST_F(OutlineSession, ARegionOverMovingGroundOutlinesTheObjectAlone) {
    for (const bool moving : {true, false}) {
        SCOPED_TRACE(moving ? "moving ground" : "still ground");
        Make(48, 48, 100);
        for (int32_t y = 0; moving && y < h_; ++y)
            for (int32_t x = 0; x < w_; ++x) {
                if (y % 2 == 0) continue;
                SetExposure(0, x, y, y % 4 == 1 && x % 4 == 1 ? 160 : 130);
                SetExposure(2, x, y, 130);
            }
        Region({{6, 6}, {6, 7}, {7, 6}, {7, 7}});  // samples 20..27 on both axes
        for (int32_t y = 21; y <= 25; ++y)
            for (int32_t x = 21; x <= 25; ++x) {
                SetExposure(0, x, y, moving ? 150 : 120);
                if (x == 21 || x == 25 || y == 21 || y == 25) SetExposure(2, x, y, 100);
            }
        for (int32_t y = 22; y <= 24; ++y)
            for (int32_t x = 22; x <= 24; ++x) SetExposure(0, x, y, 180);
        if (moving) SetExposure(0, 27, 27, 150);  // the lone glint
        // A faint object no farther off than the ripples, where the brightest agrees.
        for (int32_t y = 26; moving && y <= 27; ++y)
            for (int32_t x = 20; x <= 21; ++x) {
                SetExposure(0, x, y, 130);
                SetExposure(2, x, y, 100);
            }
        ASSERT_EQ(BuildGhostSampleMask(nullptr, s_), RESULT_OK);
        for (int32_t y = 21; y <= 25; ++y)
            for (int32_t x = 21; x <= 25; ++x) EXPECT_EQ(Outline(x, y), 255) << x << "," << y;
        if (!moving) continue;
        EXPECT_EQ(Outline(26, 23), 255);  // differing beside the object: the samples it covers in part
        EXPECT_LT(Outline(27, 27), 128);
        EXPECT_EQ(Outline(20, 26), 255);
        EXPECT_EQ(Outline(21, 27), 255);
        EXPECT_EQ(Outline(26, 27), 0);  // a ripple in the region, away from the objects
        EXPECT_EQ(Outline(18, 29), 0);  // a ripple in the cell beside the region
        EXPECT_EQ(Outline(4, 5), 255);  // a ripple farther out
        TearDown();
        s_ = nullptr;
    }
}

// Waves that move by themselves read brighter on one row and darker on the next, in both other
// exposures, 60 levels off: as far off as an object the darkest moved onto them (50 off, where
// the brightest shows the waves too). Sample by sample the object differs no more than the
// waves; over its area it differs with one sign, where the waves' signs cancel. The outline
// holds the object whole and drops the waves around it in the region.
TEST_F(OutlineSession, AnObjectOfOneSignStandsOutOfWavesOfBoth) {
    Make(48, 48, 100);
    for (int32_t y = 0; y < h_; ++y)
        for (int32_t x = 0; x < w_; ++x)
            for (int e : {0, 2}) SetExposure(e, x, y, y % 2 == 0 ? 40 : 160);
    Region({{6, 6}, {6, 7}, {7, 6}, {7, 7}});
    for (int32_t y = 21; y <= 25; ++y)
        for (int32_t x = 21; x <= 25; ++x) SetExposure(0, x, y, 150);
    ASSERT_EQ(BuildGhostSampleMask(nullptr, s_), RESULT_OK);
    for (int32_t y = 21; y <= 25; ++y)
        for (int32_t x = 21; x <= 25; ++x) EXPECT_EQ(Outline(x, y), 255) << x << "," << y;
    EXPECT_LT(Outline(21, 18), 255);  // a wave in the region, away from the object
    EXPECT_LT(Outline(28, 23), 255);
    EXPECT_EQ(Outline(4, 5), 255);  // a wave farther out
}

// A dark figure moved in the brightest: where it left, the brightest shows the water, as far
// off as the water's own waves (bands of three rows both other exposures read 120 levels off);
// the darkest shows the figure, as the reference does, at 12 levels of its own: near black,
// yet close enough to tell that it agrees. The outline holds the figure whole; a wave in the
// cell beside the region is dropped.
TEST_F(OutlineSession, TheDarkestTellsItAgreesNearBlack) {
    Make(48, 48, 40);
    for (int32_t y = 0; y < h_; ++y)
        for (int32_t x = 0; x < w_; ++x)
            for (int e : {0, 2})
                if (y % 6 < 3) SetExposure(e, x, y, 160);
    Region({{6, 6}, {6, 7}, {7, 6}, {7, 7}});
    for (int32_t y = 21; y <= 25; ++y)
        for (int32_t x = 21; x <= 25; ++x) {
            SetExposure(0, x, y, 40);
            SetOwn(0, x, y, 12);
            SetExposure(2, x, y, 160);
        }
    ASSERT_EQ(BuildGhostSampleMask(nullptr, s_), RESULT_OK);
    for (int32_t y = 21; y <= 25; ++y)
        for (int32_t x = 21; x <= 25; ++x) EXPECT_EQ(Outline(x, y), 255) << x << "," << y;
    EXPECT_LT(Outline(21, 18), 255);
}

// Where the reference clips, the ground's own motion does not show in it: a sky disc at its
// home, which the darkest reads darker (the ground it left), differs there no more than the
// darkest's ripples do. Every differing sample there stays held, in the region too.
TEST_F(OutlineSession, WhereTheReferenceClipsADifferingSampleStaysHeld) {
    Make(48, 48, 255);
    for (int32_t y = 1; y < h_; y += 2)
        for (int32_t x = 0; x < w_; ++x) SetExposure(0, x, y, 200);
    Region({{6, 6}, {6, 7}, {7, 6}, {7, 7}});
    ASSERT_EQ(BuildGhostSampleMask(nullptr, s_), RESULT_OK);
    EXPECT_EQ(Outline(23, 23), 255);  // in the region
    EXPECT_EQ(Outline(18, 29), 255);  // beside it
    EXPECT_EQ(Outline(22, 22), 255 * 6 / 9);  // an agreeing row between two differing ones
}

// A moved object's region is grown two cells around the object's own cells, over ground that may
// move by itself: here the darkest's ripples, 30 levels off in a checkerboard, which the brightest
// does not show (so each ripple differs in one exposure alone, as an object's sample does) and
// which fill the region, leaving no ground beside it to weigh them against. In the cells the
// region holds only by its growth the ripples are dropped, and the region's exposure draws the
// object alone; a part of the object the seeds missed, of one sign over its area, stays held, as
// does the object in its own cell. Over still ground every differing sample there stays held.
TEST_F(OutlineSession, ARegionsGrowthOverMovingGroundHoldsOnlyTheObject) {
    for (const bool moving : {true, false}) {
        SCOPED_TRACE(moving ? "moving ground" : "still ground");
        Make(48, 48, 100);
        for (int32_t y = 0; moving && y < h_; ++y)
            for (int32_t x = 0; x < w_; ++x) SetExposure(0, x, y, (x + y) % 2 ? 130 : 70);
        std::vector<std::pair<int32_t, int32_t>> region;  // padded cells 4..8: samples 12..31
        for (int32_t r = 4; r <= 8; ++r)
            for (int32_t c = 4; c <= 8; ++c) region.push_back({r, c});
        Region({});
        for (auto [r, c] : region) s_->ghostMasks[0][static_cast<size_t>(r) * gw_ + c] = 255;
        const size_t n = masks_.size() / 4;
        s_->ghostGrowthCells = AllocateZeroed<uint8_t>(nullptr, n);
        ASSERT_NE(s_->ghostGrowthCells, nullptr);
        for (auto [r, c] : region) s_->ghostGrowthCells[static_cast<size_t>(r) * gw_ + c] = !(r == 6 && c == 6);
        for (int32_t y = 21; y <= 22; ++y)  // the object, in its own cell (samples 20..23)
            for (int32_t x = 21; x <= 22; ++x) SetExposure(0, x, y, 180);
        for (int32_t y = 20; y <= 22; ++y)  // its part the seeds missed, in a growth cell
            for (int32_t x = 28; x <= 30; ++x) SetExposure(0, x, y, 170);
        if (!moving) SetExposure(0, 14, 14, 130);  // a faint speck over still ground
        ASSERT_EQ(BuildGhostSampleMask(nullptr, s_), RESULT_OK);
        EXPECT_EQ(Outline(21, 21), 255);
        EXPECT_EQ(Outline(22, 22), 255);
        EXPECT_EQ(Outline(29, 21), 255);
        EXPECT_EQ(Outline(28, 21), 255);
        if (moving) {
            EXPECT_EQ(Outline(14, 15), 0);  // ripples in the growth, away from the object
            EXPECT_EQ(Outline(17, 27), 0);
            EXPECT_EQ(Outline(4, 5), 255);  // a ripple farther out
        } else {
            EXPECT_EQ(Outline(14, 14), 255);
        }
        TearDown();
        s_ = nullptr;
    }
}

// Over water in broad waves the darkest differs with one sign over whole 3 x 3 areas, as an
// object does. In a region's growth, where the brightest moved the object, only the brightest's
// difference is held (a part of the object the seeds missed); the darkest's waves are the still
// merge's to draw, but where the darkest differs as strongly as an object (a walker at its third
// place) it is held. Without the exposures' bits both are weighed, and the waves stay held.
TEST_F(OutlineSession, ARegionsGrowthHoldsOnlyTheDifferenceOfTheExposureThatMovedTheObject) {
    for (const bool sided : {true, false}) {
        SCOPED_TRACE(sided ? "the brightest moved the object" : "no exposure named");
        Make(48, 48, 100);
        for (int32_t y = 0; y < h_; ++y)
            for (int32_t x = 0; x < w_; ++x) SetExposure(0, x, y, (y / 4) % 2 ? 130 : 100);
        Region({});
        const size_t n = masks_.size() / 4;
        s_->ghostGrowthCells = AllocateZeroed<uint8_t>(nullptr, n);
        ASSERT_NE(s_->ghostGrowthCells, nullptr);
        const uint8_t growth = sided ? 1 | kGrowthBrightMoved : 1;
        for (int32_t r = 4; r <= 8; ++r)  // padded cells 4..8: samples 12..31
            for (int32_t c = 4; c <= 8; ++c) {
                s_->ghostMasks[0][static_cast<size_t>(r) * gw_ + c] = 255;
                s_->ghostGrowthCells[static_cast<size_t>(r) * gw_ + c] = r == 6 && c == 6 ? 0 : growth;
            }
        for (int32_t y = 20; y <= 22; ++y)  // the object's part the seeds missed, in a growth cell
            for (int32_t x = 28; x <= 30; ++x) SetExposure(2, x, y, 170);
        for (int32_t y = 28; y <= 30; ++y)  // the darkest's object at a third place
            for (int32_t x = 14; x <= 16; ++x) SetExposure(0, x, y, 200);
        ASSERT_EQ(BuildGhostSampleMask(nullptr, s_), RESULT_OK);
        EXPECT_EQ(Outline(29, 21), 255);
        EXPECT_EQ(Outline(15, 29), 255);
        EXPECT_EQ(Outline(14, 14), sided ? 0 : 255);  // a wave in the growth
        EXPECT_EQ(Outline(4, 5), 255);                 // a wave beyond the region
        TearDown();
        s_ = nullptr;
    }
}

}  // namespace
