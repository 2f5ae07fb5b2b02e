// The outline a removed ghost is drawn to: which thumbnail samples show another scene in some
// exposure, and how far around them the region's own drawing reaches.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/hdr_engine.h"
#include "core/image.h"
#include "core/session.h"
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

// A 2 x 2 object moved in the darkest exposure over a flat ground: the outline holds it whole
// and fades over one sample around it; beyond, the exposures agree.
TEST(GhostOutline, AnObjectIsHeldWholeAndFadesOverASample) {
    const int32_t w = 16, h = 12;
    HdrSession *s = nullptr;
    ASSERT_EQ(CreateHdrSession(nullptr, 0, &s), RESULT_OK);
    s->darkIndex = 0;
    s->referenceIndex = 1;
    s->brightIndex = 2;
    for (int e = 0; e < 3; ++e) {
        for (ImageDesc **image : {&s->smallImages[e], &s->alignedSmall[e]}) {
            ASSERT_EQ(CreateImage(image, w, h, PIXEL_FORMAT_YUV444P, nullptr), RESULT_OK);
            for (int p = 0; p < 3; ++p)
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x)
                        (*image)->ppu8Plane[p][static_cast<size_t>(y) * (*image)->pi32Pitch[p] + x] =
                            static_cast<uint8_t>(p == 0 ? 100 : 128);
        }
    }
    for (int32_t y = 5; y <= 6; ++y)
        for (int32_t x = 7; x <= 8; ++x) s->alignedSmall[0]->ppu8Plane[0][static_cast<size_t>(y) * s->alignedSmall[0]->pi32Pitch[0] + x] = 30;
    ASSERT_EQ(BuildGhostSampleMask(nullptr, s), RESULT_OK);
    const uint8_t *o = s->ghostSampleMask;
    EXPECT_EQ(o[5 * w + 7], 255);
    EXPECT_EQ(o[6 * w + 8], 255);
    EXPECT_EQ(o[4 * w + 6], 28);   // a corner: one differing sample of nine
    EXPECT_EQ(o[4 * w + 7], 57);   // an edge: two of nine
    EXPECT_EQ(o[3 * w + 7], 0);
    EXPECT_EQ(o[5 * w + 10], 0);
    for (int e = 0; e < 3; ++e) {
        DestroyImage(&s->smallImages[e], nullptr);
        DestroyImage(&s->alignedSmall[e], nullptr);
    }
    DestroyHdrSession(nullptr, s);
}

}  // namespace
