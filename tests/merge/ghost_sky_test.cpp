// The colour of a sky around a moved object. In front of a sky the middle and bright exposures
// clip, only the darkest exposure holds its colour; a ghost region given to the reference drew
// the cells around the object from the reference's white, where the still merge keeps the
// darkest exposure's blue. Skipped without the bundled brackets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "merge/ghost_drawing_support.h"

using namespace ghost_drawing;

namespace {

double Colour(const Picture &p, size_t i) { return std::hypot(p.u[i] - 128, p.v[i] - 128); }

// Share of the pixels from `near` to 64 px outside both places where the merge is a highlight
// (luma 200 or more) with 8 levels or more less colour than every still merge shows there: a
// sky turned white.
double Bleach(const Merges &m, double near) {
    int n = 0, lost = 0;
    ForPixels(m, [&](size_t i, double a, double b) {
        const double d = std::min(a, b);
        if (d < near || d > 64) return;
        ++n;
        const double c = Colour(m.moved, i);
        lost += m.moved.y[i] >= 200 && c < Colour(m.still, i) - 8 && c < Colour(m.other, i) - 8 &&
                c < Colour(m.empty, i) - 8;
    });
    return n ? double(lost) / n : 0;
}

// The sky around both places keeps its colour, and the object is drawn once with no blot of
// its colour where it is not drawn.
void ExpectSkyKeptAndDrawnOnce(const Planted &c, const Merges &m) {
    const std::string where = std::string(c.set) + " " + std::to_string(c.w) + " px, darkest's place " +
                              std::to_string(c.place[0].x) + ", " + std::to_string(c.place[0].y);
    EXPECT_LE(Bleach(m), 0.05) << where;
    EXPECT_LE(Blot(m), 0.5) << where;
    EXPECT_LE(Twice(m), 0.2) << where;
}

}  // namespace

// Dark discs moved in front of a blown sky, in the middle exposure (the reference) and in the
// darkest: the cells of the region where the darkest exposure shows the same sky as the
// reference draw it as the still merge does. Drawn from the reference, 87 % (the disc moved in
// the middle exposure) and 63 % (in the darkest) of the sky 24 to 64 px around the places lost
// its colour; the cells that hold the objects still take the reference, which leaves a third.
TEST(GhostSky, TheSkyAroundAMovedObjectKeepsTheDarkestExposuresColour) {
    const Planted cases[] = {
        {"Flowers", {396, 8}, 400, 267, 24, {271, 201}, {{604, 128}, {546, 131}, {604, 128}}},
        {"SecretBeach", {0, 93}, 400, 267, 40, {210, 510}, {{147, 234}, {120, 204}, {120, 204}}},
    };
    ForEachPlanted(cases, [](const Planted &c, const Merges &m) {
        EXPECT_LE(Bleach(m, 24), 0.5) << c.set << " radius " << c.r << " at " << c.place[1].x << ", " << c.place[1].y;
    });
}

// A large dark disc moved in the darkest in front of a blown sky makes a strong region whose
// reference cells clip: the darkest exposure, the only one holding the sky there, draws it. Taken
// as a reason to drop the darkest exposure, the region turned the whole sky white (83 % of the
// sky within 64 px of the places clipped at 800 px, the picture 7 to 12 levels off the still
// merge) and left the disc at the reference's place.
TEST(GhostSky, ALargeObjectTheDarkestMovedBeforeABlownSkyKeepsTheSkyBlue) {
    const Planted cases[] = {
        {"SeaRock", {280, 0}, 800, 533, 60, {535, 535}, {{769, 148}, {640, 176}, {640, 176}}},
        {"SeaRock", {0, 0}, 1080, 720, 60, {535, 535}, {{769, 148}, {640, 176}, {640, 176}}},
        {"SeaRock", {0, 0}, 1080, 720, 90, {544, 504}, {{707, 211}, {900, 168}, {900, 168}}},
    };
    ForEachPlanted(cases, [](const Planted &c, const Merges &m) {
        const std::string where = std::string(c.set) + " " + std::to_string(c.w) + " px, radius " +
                                  std::to_string(int(c.r));
        EXPECT_LE(Whiten(m), 0.05) << where;
        EXPECT_LE(Bleach(m), 0.05) << where;
        EXPECT_LE(Twice(m), 0.2) << where;
    });
}

// A disc moved in the middle exposure before a blown sky: the reference shows its clipped sky
// at home, the darkest the sky's colour at both places. Drawn from the reference, the region
// left a white disc at home (15 to 17 % of the sky around the places bleached) with a blot of
// the object's colour in it.
TEST(GhostSky, AnObjectMovedBeforeABlownSkyLeavesNoWhiteDiscBehind) {
    const Planted cases[] = {
        {"Flowers", {0, 0}, 1080, 720, 40, {319, 256}, {{876, 104}, {789, 64}, {876, 104}}},
        {"Flowers", {440, 0}, 640, 427, 40, {319, 256}, {{876, 104}, {789, 64}, {876, 104}}},
        {"SecretBeach", {0, 0}, 1080, 720, 40, {504, 509}, {{64, 196}, {156, 222}, {64, 196}}},
    };
    ForEachPlanted(cases, [](const Planted &c, const Merges &m) {
        const std::string where = std::string(c.set) + " " + std::to_string(c.w) + " px";
        const Presence home = PresenceAt(m, true), away = PresenceAt(m, false);
        const Presence &left = home.luma < away.luma ? home : away;  // the place drawn without it
        EXPECT_LE(Bleach(m), 0.05) << where;
        EXPECT_LE(std::min(home.luma, away.luma), 0.2) << where;
        EXPECT_LE(left.colour, 0.5) << where;
    });
}

// A dark disc moved in the darkest before a sky the reference shows bright all round it makes
// a strong region of which only a quarter or less clips: the object's fringe of weakly differing
// cells doubles or triples the region. Drawn from the reference, it left a blot of the object's
// colour where the object had been (.52 to .68) and the sky around it bleached (6 to 17 %).
TEST(GhostSky, AnObjectTheDarkestMovedWithinABrightSkyLeavesNoBlot) {
    const Planted cases[] = {
        {"Flowers", {345, 0}, 400, 267, 40, {298, 258}, {{464, 68}, {568, 52}, {568, 52}}},
        {"Flowers", {229, 0}, 640, 427, 40, {307, 446}, {{468, 84}, {572, 68}, {572, 68}}},
        {"Flowers", {245, 0}, 640, 427, 40, {284, 217}, {{484, 84}, {588, 68}, {588, 68}}},
        {"Flowers", {219, 0}, 800, 533, 60, {260, 138}, {{597, 154}, {612, 144}, {612, 144}}},
    };
    ForEachPlanted(cases, ExpectSkyKeptAndDrawnOnce);
}

// A disc of sky moved in the darkest over dark foliage clips as many of the reference's cells,
// but the ground round its region is dark: the reference keeps it and draws the disc at home.
// Given to the darkest, the foliage where the disc stood would come out as a grey veil.
TEST(GhostSky, ABrightObjectMovedOverDarkGroundStaysWithTheReference) {
    const Planted cases[] = {
        {"Flowers", {35, 187}, 800, 533, 90, {766, 129}, {{294, 543}, {488, 584}, {488, 584}}},
    };
    ForEachPlanted(cases, [](const Planted &c, const Merges &m) {
        EXPECT_GE(PresenceAt(m, true).luma, 0.7) << c.set << " " << c.w << " px";
        EXPECT_LE(Halo(m), 10) << c.set << " " << c.w << " px";
    });
}

// A disc of radius 24 px moved in the middle exposure before a blown sky: the darkest and the
// brightest show it at home, the reference at its own place. Too small to make a strong region,
// its component went to the reference, which drew the disc at its own place and its clipped
// sky at home: a white disc (11 to 17 % of the sky around the places bleached) holding a blot
// of the object's colour.
TEST(GhostSky, AnObjectTheReferenceMovedBeforeABlownSkyLeavesNoWhiteDisc) {
    const Planted cases[] = {
        {"Flowers", {276, 0}, 640, 427, 24, {271, 201}, {{604, 128}, {546, 131}, {604, 128}}},
        {"Rovinia", {440, 0}, 640, 427, 24, {483, 512}, {{956, 84}, {1013, 76}, {956, 84}}},
        {"SecretBeach", {0, 47}, 640, 427, 24, {1040, 382}, {{100, 252}, {156, 240}, {100, 252}}},
        {"SecretBeach", {0, 106}, 400, 267, 24, {386, 513}, {{192, 220}, {139, 243}, {192, 220}}},
    };
    ForEachPlanted(cases, ExpectSkyKeptAndDrawnOnce);
}

// The same disc moved in the middle exposure over water, which the reference does not clip: the
// reference draws it once at its own place and the water at home. Drawn from the darkest, the
// water at home came out with a blot of the disc's colour (.78).
TEST(GhostSky, AnObjectTheReferenceMovedOverUnclippedGroundStaysWithTheReference) {
    const Planted cases[] = {
        {"Rovinia", {440, 92}, 640, 427, 24, {534, 180}, {{828, 296}, {771, 288}, {828, 296}}},
    };
    ForEachPlanted(cases, [](const Planted &c, const Merges &m) {
        const std::string where = std::string(c.set) + " " + std::to_string(c.w) + " px";
        EXPECT_LE(Twice(m), 0.2) << where;
        EXPECT_LE(Blot(m), 0.5) << where;
    });
}

// A disc of radius 16 px moved across the frame's edge before a blown sky, half of it in the
// frame at one place: drawn from the reference, its component left the reference's clipped sky
// where the moved exposure's half disc stands (5 to 9 % of the sky around the places bleached).
TEST(GhostSky, AnObjectMovedAcrossTheFrameEdgeBeforeABlownSkyLeavesNoWhitePatch) {
    const Planted cases[] = {
        {"Flowers", {72, 0}, 800, 533, 16, {670, 546}, {{802, 68}, {872, 68}, {872, 68}}},
        {"Flowers", {72, 0}, 800, 533, 16, {670, 546}, {{872, 68}, {802, 68}, {802, 68}}},
        {"Rovinia", {280, 0}, 640, 427, 16, {499, 462}, {{920, 64}, {850, 66}, {850, 66}}},
        {"Rovinia", {280, 0}, 640, 427, 16, {499, 462}, {{850, 66}, {850, 66}, {920, 64}}},
    };
    ForEachPlanted(cases, ExpectSkyKeptAndDrawnOnce);
}

// A disc the darkest moved out of the frame before a blown sky: only the reference and the
// brightest still hold it, at home, where the darkest shows the sky. The darkest would draw it
// nowhere.
TEST(GhostSky, AnObjectTheDarkestMovedOutOfTheFrameIsStillDrawn) {
    const Planted cases[] = {
        {"SecretBeach", {0, 47}, 640, 427, 24, {1040, 382}, {{-40, 252}, {20, 252}, {20, 252}}},
        {"Rovinia", {440, 0}, 640, 427, 24, {483, 512}, {{1110, 84}, {1056, 84}, {1056, 84}}},
    };
    ForEachPlanted(cases, [](const Planted &c, const Merges &m) {
        EXPECT_GE(PresenceAt(m, true).luma, 0.7) << c.set << " " << c.w << " px";
    });
}

// A walker before a blown sky: a disc of radius 24 px at three places 70 px apart in the three
// exposures. The reference drew the component and left its clipped sky at the other places (7 to
// 9 % of the sky around them bleached); the darkest draws the disc at its own place and the sky's
// colour at the others.
TEST(GhostSky, AWalkerBeforeABlownSkyLeavesNoWhitePatch) {
    const Planted cases[] = {
        {"Flowers", {434, 0}, 640, 427, 24, {365, 65}, {{668, 112}, {742, 112}, {816, 112}}},
        {"Flowers", {440, 0}, 640, 427, 24, {253, 161}, {{864, 104}, {797, 105}, {730, 106}}},
        {"SeaRock", {0, 0}, 1080, 720, 24, {427, 671}, {{496, 104}, {566, 103}, {636, 102}}},
    };
    ForEachPlanted(cases, ExpectSkyKeptAndDrawnOnce);
}

// Discs of radius 24 and 40 px nudged 7 to 12 px in the darkest before a blown sky: the reference
// drew the paired component and left its clipped sky where the darkest's disc overlaps the sky,
// a white crescent holding a blot of the disc's colour (.51 to .84).
TEST(GhostSky, AnObjectNudgedInTheDarkestBeforeABlownSkyLeavesNoWhiteCrescent) {
    const Planted cases[] = {
        {"Flowers", {680, 0}, 400, 267, 24, {294, 474}, {{907, 106}, {900, 104}, {900, 104}}},
        {"Flowers", {557, 73}, 400, 267, 40, {349, 180}, {{739, 200}, {748, 192}, {748, 192}}},
        {"Rovinia", {680, 0}, 400, 267, 40, {624, 409}, {{882, 53}, {892, 60}, {892, 60}}},
    };
    ForEachPlanted(cases, ExpectSkyKeptAndDrawnOnce);
}

// Discs of radius 40 and 60 px nudged by 0.6 of their radius in the darkest before a blown sky:
// the darkest draws the disc's region alone, but the 1/8-scale offsets that move each exposure's
// tones were taken from a preview fused as a still scene, which held the reference's white sky
// where only the darkest's disc stands. The offsets lifted that part of the disc toward the sky:
// drawn at .42 to .54 of its contrast, pale and striped in 4-px steps.
TEST(GhostSky, AnObjectTheDarkestDrawsAloneBeforeABlownSkyIsDrawnWhole) {
    const Planted cases[] = {
        {"SeaRock", {578, 77}, 400, 267, 60, {385, 247}, {{788, 187}, {756, 204}, {756, 204}}},
        {"SeaRock", {607, 0}, 400, 267, 40, {847, 524}, {{810, 95}, {788, 104}, {788, 104}}},
        {"SecretBeach", {0, 97}, 400, 267, 60, {289, 476}, {{164, 214}, {128, 220}, {128, 220}}},
        {"Flowers", {488, 82}, 400, 267, 40, {349, 485}, {{668, 217}, {680, 196}, {680, 196}}},
    };
    ForEachPlanted(cases, [](const Planted &c, const Merges &m) {
        const std::string where = std::string(c.set) + " radius " + std::to_string(int(c.r));
        EXPECT_GE(std::max(PresenceAt(m, true).luma, PresenceAt(m, false).luma), 0.7) << where;
        EXPECT_LE(Twice(m), 0.2) << where;
    });
}
