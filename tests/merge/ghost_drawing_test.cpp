// How a removed ghost is drawn, on windows of the bundled brackets with an object planted in
// them: at the object's outline, with the ground the still merge shows around it. A ghost region
// is a set of 32-pixel cells grown around what moved; drawn whole from one exposure those cells
// showed as a white patch in a sky the darkest exposure holds blue, a blot of the object's
// colour where it left, or a ring of another tone around the object. Skipped without the
// brackets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "merge/ghost_drawing_support.h"

using namespace ghost_drawing;

// A dark disc moved in the middle exposure in front of a sky the middle and bright exposures
// clip: the region the reference took drew the sky around the disc white, on 78 % of the pixels
// within 64 px, where the still merge keeps the darkest exposure's pale blue. Where the disc
// stood in the other two exposures the reference holds only its blown sky.
TEST(GhostDrawing, TheSkyAroundAMovedObjectStaysAsTheStillMergeShowsIt) {
    const Planted cases[] = {
        {"SeaRock", {0, 0}, 1080, 720, 24, {738, 530}, {{864, 212}, {919, 195}, {864, 212}}},
        {"SeaRock", {0, 0}, 1080, 720, 40, {335, 95}, {{632, 128}, {722, 161}, {632, 128}}},
    };
    ForEachPlanted(cases, [](const Planted &c, const Merges &m) {
        EXPECT_LE(Whiten(m), 0.05) << "radius " << c.r << " at " << c.place[1].x << ", " << c.place[1].y;
    });
}

// A dark disc moved by its radius in the darkest exposure in front of a sky the other two
// clip: where the disc was in the darkest exposure alone, the region is drawn from the
// reference's blown sky, which keeps no colour; it takes the sky's colour around it, not the
// disc's.
TEST(GhostDrawing, AMovedObjectLeavesNoBlotOfItsColour) {
    const Planted cases[] = {
        {"SeaRock", {158, 0}, 800, 532, 40, {906, 453}, {{520, 179}, {560, 180}, {560, 180}}},
        {"SeaRock", {280, 0}, 800, 532, 60, {794, 443}, {{861, 74}, {804, 92}, {804, 92}}},
    };
    ForEachPlanted(cases, [](const Planted &c, const Merges &m) {
        EXPECT_LE(Blot(m), 0.5) << "radius " << c.r << " at " << c.place[1].x << ", " << c.place[1].y;
    });
}

// A dark disc moved in the middle exposure in front of a blown sky: the ground 13 to 64 px
// around it keeps the still merge's tone (a region drawn whole from the reference made it
// white, 10 levels off on average).
TEST(GhostDrawing, NoRingOfAnotherToneAroundAMovedObject) {
    const Planted cases[] = {
        {"SeaRock", {354, 0}, 640, 426, 40, {335, 95}, {{632, 128}, {722, 161}, {632, 128}}},
        {"SeaRock", {0, 0}, 1080, 720, 40, {335, 95}, {{632, 128}, {722, 161}, {632, 128}}},
    };
    ForEachPlanted(cases, [](const Planted &c, const Merges &m) {
        EXPECT_LE(Halo(m), std::max(4.0, 3 * Rest(m))) << "radius " << c.r << " at " << c.place[1].x << ", "
                                                       << c.place[1].y;
    });
}


// A dark disc moved in the darkest exposure in front of a blown sky: the region grown around it
// in 32-px cells was drawn from the reference and the brightest alone, and the sky within 64 px
// came out white where every still merge keeps it pale blue (14 to 59 % of the pixels). The
// cells' ground outside the object's outline takes the still merge's weights.
TEST(GhostDrawing, TheSkyAroundAnObjectMovedInTheDarkestKeepsItsColour) {
    const Planted cases[] = {
        {"SeaRock", {381, 44}, 640, 427, 40, {78, 266}, {{620, 256}, {724, 240}, {724, 240}}},
        {"SeaRock", {0, 0}, 1080, 720, 40, {78, 266}, {{620, 256}, {724, 240}, {724, 240}}},
        {"Flowers", {0, 0}, 1080, 720, 60, {297, 187}, {{645, 180}, {776, 192}, {776, 192}}},
    };
    ForEachPlanted(cases, [](const Planted &c, const Merges &m) {
        EXPECT_LE(Bleach(m), 0.05) << c.set << " radius " << c.r << " at " << c.place[0].x << ", " << c.place[0].y;
    });
}

// A lit or sky-coloured disc moved over dark rock: the ground 13 to 64 px around it was drawn
// from one exposure across the region's cells, up to 10 levels off the still merge on average
// (another rendering of the rock's texture, not a shift of its tone). It now keeps the still
// merge's ground outside the object's outline.
TEST(GhostDrawing, TheGroundAroundAnObjectMovedOverRockKeepsItsTexture) {
    const Planted cases[] = {
        {"SeaRock", {0, 187}, 800, 533, 40, {1000, 655}, {{86, 532}, {104, 516}, {104, 516}}},
        {"SeaRock", {0, 187}, 800, 533, 24, {1022, 638}, {{145, 470}, {168, 464}, {168, 464}}},
        {"SeaRock", {0, 0}, 640, 427, 24, {869, 58}, {{310, 185}, {248, 176}, {248, 176}}},
    };
    ForEachPlanted(cases, [](const Planted &c, const Merges &m) {
        EXPECT_LE(Halo(m), std::max(4.0, 3 * Rest(m))) << "radius " << c.r << " at " << c.place[0].x << ", "
                                                       << c.place[0].y;
    });
}

// A lit disc moved in the brightest exposure over dark rock, which the brightest renders: the
// brightest takes its still weight back around the place the disc went to, and its tone maps
// there carried its own clipped disc (spread 128 px by their smoothing), so the rock around
// came out 14 levels dark. Its maps leave its own object out.
TEST(GhostDrawing, TheRockAroundAnObjectMovedInTheBrightestKeepsItsTone) {
    const Planted cases[] = {
        {"Rovinia", {0, 0}, 1080, 720, 40, {969, 519}, {{524, 224}, {524, 224}, {420, 240}}},
        {"Rovinia", {280, 0}, 800, 533, 40, {969, 519}, {{524, 224}, {524, 224}, {420, 240}}},
    };
    ForEachPlanted(cases, [](const Planted &c, const Merges &m) {
        EXPECT_LE(Halo(m, false), std::max(4.0, 3 * Rest(m))) << "window at " << c.corner.x << ", " << c.corner.y;
    });
}

// A dark disc moved in the darkest exposure in front of a blown sky, one of its places cut by
// the frame's edge: the darkest exposure draws the region and shows the sky where the other
// two hold the disc, but its tone map there followed the preview, which still held their disc,
// and drew the sky as a blue disc 100 levels below the sky around it (the disc drawn twice,
// .21 and .38 at the second place). Where an exposure shows the ground its map is the ground's.
TEST(GhostDrawing, TheExposureThatDrawsARegionShowsTheGroundInTheGroundsTone) {
    const Planted cases[] = {
        {"SeaRock", {239, 46}, 640, 427, 16, {919, 501}, {{880, 248}, {810, 247}, {810, 247}}},
        {"SeaRock", {239, 46}, 640, 427, 16, {919, 501}, {{810, 247}, {880, 248}, {880, 248}}},
    };
    ExpectDrawnOnce(cases);
}

// A large object whose difference the level mapping weakens: the darkest exposure's rock before
// a blown sky reads less than three times the pixel threshold against the reference's sky,
// while its other place, cut by the frame's edge, reads twelve times. The two stand apart and
// are of one size: they pair, and the disc is drawn once (it was drawn at both places, .52).
TEST(GhostDrawing, ALargeObjectTheLevelMappingWeakensIsDrawnOnce) {
    const Planted cases[] = {
        {"SeaRock", {599, 56}, 400, 267, 40, {671, 499}, {{780, 178}, {604, 176}, {604, 176}}},
    };
    ExpectDrawnOnce(cases);
}

// A lit disc moved in the brightest over dark ground by less than its size (a third of its
// radius): where it arrived, the brightest's clipped disc reads brighter beside its own clipping
// and was taken for it; only the sliver it left differed, it paired with nothing, and the disc
// was drawn at both places (.45 on SeaRock).
TEST(GhostDrawing, ALitObjectNudgedInTheBrightestIsDrawnOnce) {
    const Planted cases[] = {
        {"SeaRock", {0, 273}, 400, 267, 24, {1021, 678}, {{84, 396}, {84, 396}, {90, 392}}},
        {"Rovinia", {0, 0}, 800, 533, 24, {875, 588}, {{344, 144}, {344, 144}, {343, 137}}},
        {"Rovinia", {0, 0}, 800, 533, 24, {891, 481}, {{224, 200}, {224, 200}, {226, 193}}},
        {"Flowers", {0, 52}, 400, 267, 24, {556, 361}, {{164, 172}, {164, 172}, {158, 176}}},
    };
    ExpectDrawnOnce(cases);
}

// A lit disc of radius 24 px nudged by a quarter of its radius in the brightest over dark rock,
// in windows where the thumbnail's few taps per sample catch its sliver in part: the sliver it
// left read 3.7 T in a box it filled half of, missed the limits of both rules for a small move,
// and the disc was drawn at both places (.52 and .55). Read on smoothed thumbnails the slivers
// pair, and the disc is drawn once.
TEST(GhostDrawing, AnObjectTheTapsCatchInPartIsDrawnOnce) {
    const Planted cases[] = {
        {"SeaRock", {0, 140}, 800, 533, 24, {1021, 678}, {{84, 396}, {84, 396}, {90, 392}}},
        {"Rovinia", {155, 20}, 400, 267, 24, {875, 588}, {{344, 144}, {344, 144}, {343, 137}}},
    };
    ExpectDrawnOnce(cases);
}

// A disc of radius 8 px moved 20 px in the darkest before Flowers' blown sky: at this place on
// the grid the sky it left read 91 sixteenths, the disc it showed only 37 (peak 62), short of a
// pair, and the disc was drawn at both places, each half transparent (.39). The brightest
// agrees with the reference at both places: the object moved in the darkest alone.
TEST(GhostDrawing, ASmallObjectMovedInOneExposureAloneIsDrawnOnce) {
    const Planted cases[] = {
        {"Flowers", {613, 0}, 400, 267, 8, {397, 48}, {{796, 123}, {816, 120}, {816, 120}}},
    };
    ExpectDrawnOnce(cases);
}

// A lit disc moved in the brightest exposure over dark foliage, its other place cut by the
// frame's edge: where the brightest took the region the reference has no weight at its own
// disc, but its tone map there followed the preview's disc and the smoothing spread it, and
// the ground the reference draws around the disc came out 5.4 levels off the still merge. The
// reference's map leaves its own object out, as the other exposures' maps do.
TEST(GhostDrawing, TheGroundAroundTheReferencesOwnObjectKeepsItsTone) {
    const Planted cases[] = {
        {"Flowers", {55, 293}, 640, 427, 40, {539, 414}, {{516, 615}, {516, 615}, {692, 616}}},
    };
    ForEachPlanted(cases, [](const Planted &c, const Merges &m) {
        const double halo = std::max(Halo(m, true), Halo(m, false));
        EXPECT_LE(halo, std::max(4.0, 3 * Rest(m))) << "window at " << c.corner.x << ", " << c.corner.y;
    });
}

// A disc moved in one secondary exposure, where the exposure that draws the region shows the
// ground within the detection's pixel threshold of the ground around, not within half of it:
// its map kept the other place's disc, and the disc was drawn faintly there too (.22 and .26).
TEST(GhostDrawing, TheGroundWithinThePixelThresholdTakesTheGroundsTone) {
    const Planted cases[] = {
        {"Flowers", {89, 140}, 800, 533, 40, {242, 187}, {{720, 392}, {896, 396}, {896, 396}}},
        {"SecretBeach", {680, 296}, 400, 267, 12, {255, 226}, {{876, 416}, {876, 416}, {907, 420}}},
    };
    ExpectDrawnOnce(cases);
}

// A sky disc over dark rock moved in the brightest exposure: the brightest took the region
// around both places, and a seed at the disc's home made a second component there. It went to
// the reference, which drew its clipped disc as a grey block while the brightest drew its own
// disc beside it (.24 to .29 at 11 of 16 positions). A moved object's component that touches a
// region the brightest already took joins that region, as one touching the reference's joins
// the reference's.
TEST(GhostDrawing, AMovedObjectsComponentJoinsTheRegionOfTheBrightest) {
    const Planted cases[] = {
        {"Rovinia", {0, 293}, 640, 427, 24, {1022, 63}, {{236, 652}, {236, 652}, {298, 661}}},
        {"Rovinia", {0, 293}, 640, 427, 24, {1022, 63}, {{252, 644}, {252, 644}, {314, 653}}},
    };
    ExpectDrawnOnce(cases);
}

// A lit disc moved in the brightest exposure over textured rock: the reference draws the
// region, and where the brightest held its disc the reference shows the rock, but no rock
// sample reads within the pixel threshold of the ring's mean, so its map kept the preview's
// disc there and drew the rock lifted in 8-px blocks (.30). The exposure that departs least
// from its ring, half as far as the one that departs most, shows the ground.
TEST(GhostDrawing, AnExposureShowingTexturedGroundTakesTheGroundsTone) {
    const Planted cases[] = {
        {"SeaRock", {110, 0}, 400, 267, 12, {1056, 663}, {{296, 96}, {296, 96}, {327, 100}}},
        {"SeaRock", {110, 0}, 400, 267, 12, {1056, 663}, {{288, 104}, {288, 104}, {319, 108}}},
    };
    ExpectDrawnOnce(cases);
}

// A dark disc moved in the middle exposure in front of a blown sky, in a window where the plan
// drops the brightest exposure: the still weights were released with it, the region drawn
// whole from the reference, and its clipped sky came out white and colourless around the disc
// (a third of the pixels within 64 px) where the darkest exposure holds it blue. The still
// weights are folded as the block weights are, and the region keeps to the outline; what stays
// is the outline's soft edge of a sample, a pale rim around the disc.
TEST(GhostDrawing, TheSkyKeepsItsColourWhereAnExposureIsDropped) {
    const Planted cases[] = {
        {"SeaRock", {440, 5}, 640, 427, 24, {738, 530}, {{864, 212}, {919, 195}, {864, 212}}},
        {"Rovinia", {680, 0}, 400, 267, 24, {628, 439}, {{1000, 88}, {947, 110}, {1000, 88}}},
    };
    ForEachPlanted(cases, [](const Planted &c, const Merges &m) {
        EXPECT_LE(Bleach(m), 0.1) << c.set << " radius " << c.r << " at " << c.place[1].x << ", " << c.place[1].y;
    });
}

// A dark disc moved in the darkest exposure by its diameter in front of a sky the other two
// clip, and one cut by the frame's edge over foliage: the thumbnails' agreement at no motion,
// counted pixel by pixel in full, was outweighed by the disc's own difference, and the darkest
// exposure was dropped as misaligned. The sky, which only it holds in colour, came out white
// around the disc, the whole picture off the still merge's tone (18.6 and 8.5 levels). Capped,
// the agreement shows the frame still around the disc.
TEST(GhostDrawing, AnObjectThatMovedLeavesTheSkysOnlyColouredExposureInPlace) {
    const Planted cases[] = {
        {"SeaRock", {358, 58}, 400, 267, 40, {906, 453}, {{520, 179}, {560, 180}, {560, 180}}},
        {"Flowers", {503, 283}, 400, 267, 40, {252, 200}, {{500, 408}, {676, 401}, {676, 401}}},
    };
    ForEachPlanted(cases, [](const Planted &c, const Merges &m) {
        EXPECT_LE(Whiten(m), 0.05) << c.set << " radius " << c.r;
        EXPECT_LE(Bleach(m), 0.05) << c.set << " radius " << c.r;
        EXPECT_LE(Rest(m), 2.0) << c.set << " radius " << c.r;
    });
}

// Dark discs moved before SecretBeach's sky, where the reference's corners lay on the disc and
// on ground too dark in the darkest to track: tracking lost every corner (3 or 4 kept of 4 to
// 8), the fit failed, and the darkest, the only exposure that holds the sky, was dropped as
// misaligned. The sky came out white around the disc, the whole picture 25 levels off the still
// merge's tone. The frame's detail agrees unmoved there, and the thumbnails show no move of the
// frame: the exposure stays.
TEST(GhostDrawing, AnExposureWhoseCornersWereAllLostStaysInPlace) {
    const Planted cases[] = {
        {"SecretBeach", {0, 2}, 640, 427, 16, {195, 511}, {{116, 204}, {165, 203}, {214, 202}}},
        {"SecretBeach", {0, 0}, 640, 427, 12, {272, 507}, {{131, 200}, {100, 196}, {100, 196}}},
    };
    ForEachPlanted(cases, [](const Planted &c, const Merges &m) {
        const std::string where = std::string(c.set) + " radius " + std::to_string(int(c.r)) + " window at " +
                                  std::to_string(c.corner.x) + ", " + std::to_string(c.corner.y);
        EXPECT_LE(Whiten(m), 0.05) << where;
        EXPECT_LE(Rest(m), 3.0) << where;
    });
}

// Discs moved in one exposure where they are the lightest or the darkest thing in the window:
// the preview's clip points, which set the tone of the whole picture, were read from the fusion
// of each sample, which blends the disc with its ground at both of its places. The whole picture
// came out 5 to 27 levels off the still merge's tone. They are read from a still scene there:
// an exposure that alone shows another scene takes the others'; where the reference is the odd
// one (a walker, at another place in each exposure, last row), its scene is read.
TEST(GhostDrawing, AnObjectMovedInOneExposureLeavesThePicturesTone) {
    const Planted cases[] = {
        {"SeaRock", {0, 0}, 400, 267, 40, {981, 660}, {{100, 117}, {88, 116}, {88, 116}}},
        {"SeaRock", {0, 453}, 400, 267, 40, {1012, 594}, {{108, 576}, {108, 576}, {212, 592}}},
        {"Rovinia", {120, 293}, 640, 427, 16, {904, 490}, {{120, 580}, {120, 580}, {190, 578}}},
        {"Rovinia", {680, 191}, 400, 267, 40, {593, 453}, {{900, 312}, {900, 312}, {940, 314}}},
        {"SecretBeach", {0, 72}, 400, 267, 12, {194, 518}, {{128, 196}, {155, 187}, {128, 196}}},
        {"Rovinia", {0, 155}, 640, 427, 16, {819, 593}, {{204, 356}, {159, 356}, {114, 356}}},
    };
    ForEachPlanted(cases, [](const Planted &c, const Merges &m) {
        const std::string where = std::string(c.set) + " radius " + std::to_string(int(c.r)) + " window at " +
                                  std::to_string(c.corner.x) + ", " + std::to_string(c.corner.y);
        EXPECT_LE(Rest(m), 3.0) << where;
        EXPECT_LE(Twice(m), 0.2) << where;
    });
}

// A dark disc over foliage moved in the darkest exposure, its home cut by the frame's edge: the
// refinement gave the reference a region around both places, but the darkest's disc also filled
// a whole quad of differing samples there, and the component that seeded was handed to the
// darkest, which drew its disc inside the reference's region while the reference drew its own
// at the edge (.68). A component whose seeds all lie in a region already taken follows it.
TEST(GhostDrawing, AComponentInsideARegionAlreadyTakenFollowsIt) {
    const Planted cases[] = {
        {"Flowers", {55, 68}, 800, 533, 16, {368, 235}, {{782, 321}, {852, 324}, {852, 324}}},
    };
    ExpectDrawnOnce(cases);
}

// A dark disc moved by a third of its radius in the darkest exposure in front of a blown sky:
// what differs is two slivers a sample or two thick, one of each sign, which fill too little of
// their boxes to pass as blobs, so no region formed and the merge showed a grey crescent where
// the reference's disc and the darkest's sky mixed (.36 and .34). Two such slivers that touch
// pair as a moved object's blobs do.
TEST(GhostDrawing, AnObjectMovedByLessThanItsSizeIsDrawnOnce) {
    const Planted cases[] = {
        {"SeaRock", {474, 205}, 400, 267, 24, {283, 171}, {{659, 323}, {664, 328}, {664, 328}}},
        {"SeaRock", {274, 72}, 800, 533, 24, {283, 171}, {{659, 323}, {664, 328}, {664, 328}}},
    };
    ExpectDrawnOnce(cases);
}
