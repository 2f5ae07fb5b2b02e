#include "registration.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "align/block_refinement.h"
#include "align/block_residual_check.h"
#include "align/checked_rounding.h"
#include "align/feature_tracker.h"
#include "align/full_resolution_agreement.h"
#include "align/projective_fit.h"
#include "align/quantile_curve.h"
#include "align/thumbnail_agreement.h"
#include "align/thumbnail_move.h"
#include "align/transform_warp.h"
#include "core/histogram_match.h"
#include "core/image.h"
#include "core/memory.h"

namespace {

constexpr uint32_t kMaxKeptStatus = 44;  // descriptor distance of a match worth keeping
constexpr int32_t kMinReferenceFeatures = 3;
constexpr int32_t kFeatureCapacity = 128;  // floats in each feature and motion array
constexpr int32_t kFitScratchBytesPerFeature = 36;
constexpr int32_t kMinFitMatches = 5;  // below this the fit forms no hypothesis
// No motion must disagree less than this share of the least disagreement of a one-pixel move.
constexpr double kPlainlyStill = 0.75;
// No pixel's disagreement counts more than this (levels) in the test's second reading: a dark
// disc moved in the darkest exposure in front of a blown sky outweighed the frame around it,
// the still frame read as moved, and the darkest, the only exposure that holds the sky's
// colour, was dropped as misaligned.
constexpr double kStillnessCap = 24.0;
// Read over what some candidate explains, the test needs this many pixels left to tell
// anything.
constexpr int64_t kMinExplainedPixels = 64;

// Table slot s of the level tables (curveTables[s] forward, [s + 2] reverse).
int32_t TableSlot(const HdrSession *s, int32_t i) {
    if (s->preparedByRun == 1) return i == s->darkIndex ? 0 : 1;
    return i <= 1 ? 0 : 1;
}

// Grid slot k of the motion grids.
int32_t GridSlot(const HdrSession *s, int32_t i) {
    if (s->preparedByRun != 0) {
        if (i == s->darkIndex) return 0;
        if (i == s->brightIndex) return 1;
    }
    return std::max(i - 1, 0);
}

const int32_t *LumaHistogram(const HdrSession *s, int32_t i) { return (*s->histograms[i])[0]; }

bool Valid(const HdrSession *s, int32_t i) {
    if (!s || i < 0 || i >= kMaxExposures || s->referenceIndex < 0 ||
        s->referenceIndex >= kMaxExposures)
        return false;
    const int32_t ref = s->referenceIndex;
    const int32_t slot = TableSlot(s, i);
    return s->workImage && s->alignedSmall[i] && s->smallImages[i] && s->inputImages &&
           s->histograms[i] && s->histograms[ref] && s->curveTables[slot] &&
           s->curveTables[slot + 2] && s->matchedMotionX[i] && s->matchedMotionY[i] &&
           s->matchedMotionX[ref] && s->matchedMotionY[ref] && s->matchedExtra[i] && s->featureX &&
           s->featureY && s->featureArrays[0] && s->featureArrays[1] && s->meshConstants[0] > 0 &&
           s->workImage->ppu8Plane[0] && SameImageShape(s->workImage, s->smallImages[i]) &&
           SameImageShape(s->workImage, s->alignedSmall[i]) &&
           (s->featureCount < kMinReferenceFeatures || s->tracker);
}

// Step 1: the level tables between the exposure and the reference.
int BuildLevelTables(MemoryContext memory, HdrSession *s, int32_t i, int64_t n) {
    const int32_t slot = TableSlot(s, i);
    const int32_t *exposure = LumaHistogram(s, i);
    const int32_t *reference = LumaHistogram(s, s->referenceIndex);
    uint8_t *table = s->curveTables[slot];
    BuildHistogramMatchTable(table, exposure, reference, n, 0, 0);
    if (i == s->darkIndex) {
        uint8_t *curve = static_cast<uint8_t *>(AllocateMemory(memory, 256));
        if (!curve) return RESULT_OUT_OF_MEMORY;
        FitQuantileCurveLut(curve, exposure, reference, n);
        BlendWithQuantileCurve(table, curve);
        FreeMemory(memory, curve);
    }
    BuildHistogramMatchTable(s->curveTables[slot + 2], reference, exposure, n, 0, 1);
    return RESULT_OK;
}

void ApplyToLuma(ImageDesc *image, const uint8_t *table) {
    for (int32_t y = 0; y < image->i32Height; ++y) {
        uint8_t *row = image->ppu8Plane[0] + static_cast<int64_t>(y) * image->pi32Pitch[0];
        for (int32_t x = 0; x < image->i32Width; ++x) row[x] = table[row[x]];
    }
}

// The exposure's own levels that hold real detail; its clipped side lies outside. Level mapping
// turns a clipped area into a plateau at one level of the reference (the reference's level at
// the area's share), which need not be the level the reference holds there: a blown sky becomes
// mid-grey beside the reference's white, and the tracker's coarse windows, a third of the
// thumbnail wide, were pulled by the plateau's edge by a whole coarse pixel.
void UnclippedLevels(const HdrSession *s, int32_t i, int32_t *lowest, int32_t *highest) {
    const bool darkest = i == s->darkIndex;
    *lowest = darkest ? kClippedLow + 1 : 0;
    *highest = darkest ? 255 : kClippedHigh - 1;
}

// Steps 5b-d: tracks the reference features into the level-mapped thumbnail (the coarse
// levels comparing only samples the exposure holds unclipped), keeps the reference positions
// and tracked positions, and compacts the good matches into the fit's input arrays. Returns
// the number of matches kept, or -1 when the tracking's planes cannot be had.
int32_t TrackAndKeep(MemoryContext memory, HdrSession *s, int32_t i, int32_t count) {
    FeatureTracker *t = s->tracker;
    int32_t lowest, highest;
    UnclippedLevels(s, i, &lowest, &highest);
    if (TrackFeaturesIgnoringLevels(memory, t, s->workImage, s->smallImages[i], lowest, highest,
                                    s->featureArrays[0], s->featureArrays[1]) < 0)
        return -1;
    const int32_t ref = s->referenceIndex;
    int32_t kept = 0;
    for (int32_t f = 0; f < count; ++f) {
        s->matchedMotionX[ref][f] = t->referenceX[f];
        s->matchedMotionY[ref][f] = t->referenceY[f];
        s->matchedMotionX[i][f] = t->trackedX[f];
        s->matchedMotionY[i][f] = t->trackedY[f];
        const bool keep = static_cast<uint32_t>(t->trackedStatus[f]) <= kMaxKeptStatus;
        s->matchedExtra[i][f] = keep ? 1 : 0;
        if (!keep) continue;
        s->featureX[kept] = t->referenceX[f];
        s->featureY[kept] = t->referenceY[f];
        s->featureArrays[0][kept] = t->trackedX[f];
        s->featureArrays[1][kept] = t->trackedY[f];
        ++kept;
    }
    return kept;
}

// Matches within `radius` thumbnail pixels of where the transform puts them.
int32_t CountCloseMatches(const HdrSession *s, int32_t kept, const ProjectiveTransform &t,
                          double radius) {
    int32_t close = 0;
    for (int32_t k = 0; k < kept; ++k)
        close += IsProjectiveInlierWithin(t.matrix, t.translation, t.perspective, s->featureX[k],
                                          s->featureY[k], s->featureArrays[0][k],
                                          s->featureArrays[1][k], radius);
    return close;
}

float MedianOf(float *values, int32_t count) {
    std::nth_element(values, values + count / 2, values + count);
    return values[count / 2];
}

// The mean of the values within an eighth of a pixel of centre (centre is one of them). Tracks
// move in sixteenths, so their median is a sixteenth too wherever the true shift falls between
// two steps; the mean of those near it is not.
double MeanNear(const float *values, int32_t count, float centre) {
    double sum = 0.0;
    int32_t near = 0;
    for (int32_t k = 0; k < count; ++k) {
        if (std::abs(values[k] - centre) > 0.125f) continue;
        sum += values[k];
        ++near;
    }
    return sum / near;
}

// Two displacements that the tracker's precision cannot tell apart: a quarter of a thumbnail
// pixel (two full-resolution pixels) each way.
constexpr float kSameMotion = 0.25f;
constexpr double kCloseRadius = 0.5;  // thumbnail pixels

// A shared shift of at most two of the tracker's sixteenths on both axes (the median track; one
// full-resolution pixel) is below what the thumbnails can tell from no motion. The decimation
// keeps 9 of 64 samples and level mapping bends the edges beside clipped areas, so a still
// bracket's tracks often agree on a step or two of the tracker's sixteenths, and the pictures,
// measured, then favour that step by up to several percent. Taking it displaces the whole
// exposure (the grids round half a pixel up to one) and doubles every edge. The full-resolution
// photos tell the two apart (ChooseSmallShiftAtFullResolution); this rule stands only where
// they cannot be measured.
constexpr double kLargestIgnoredShift = 0.125;  // thumbnail pixels

bool WithinOneFullPixel(const double median[2]) {
    return std::fabs(median[0]) <= kLargestIgnoredShift &&
           std::fabs(median[1]) <= kLargestIgnoredShift;
}

// A shift under a quarter of a thumbnail pixel on both axes (two full-resolution pixels) moves
// the thumbnail too little for its own lead to outgrow the false one beside clipped areas (up
// to about 5 % on still brackets): it must lay the exposure 1/16 closer than no motion. A real
// move of this size, away from clipped areas, wins by 7 to 10 %.
constexpr double kSmallShift = 0.25;  // thumbnail pixels

bool BelowTwoFullPixels(const double median[2]) {
    return std::fabs(median[0]) < kSmallShift && std::fabs(median[1]) < kSmallShift;
}

double ShiftCloserBy(const double median[2]) {
    return BelowTwoFullPixels(median) ? 1.0 - 1.0 / 16 : 1.0 - 1.0 / 64;
}

// Eight parameters fitted to features that cover only part of a small thumbnail follow the
// tracking noise and extrapolate it into a zoom or a tilt of several full-resolution pixels at
// the far corners, where no feature constrains them (a tripod bracket then merges with double
// edges). A subject that moves by a thumbnail pixel or two misleads the fit as well: its
// one-pixel consensus takes the subject's matches and the still background's together, and a
// zoom or tilt halfway between the two motions places both within half a pixel, though hardly
// any within the tracker's precision. So the shift most matches share is kept unless the full
// fit places clearly more matches (over an eighth of them) both within half a pixel and within
// the tracker's precision; a real rotation or zoom does both.
bool FullFitExplainsMore(const HdrSession *s, int32_t n, const ProjectiveTransform &full,
                         const ProjectiveTransform &shift, double radius) {
    return CountCloseMatches(s, n, full, radius) - CountCloseMatches(s, n, shift, radius) > n / 8;
}

// A real rotation or zoom lays its matches within the tracker's precision as a shift lays those
// of a plain move: more of them than the shift gets within half a pixel. A handheld bracket
// whose matches scatter (parallax, a subject, noise at a small size) lets eight parameters bend
// to the scatter: they gain matches at half a pixel over the shift, and a few at the tracker's
// precision, with a zoom of several percent that crops the merge; the shift holds as many of
// them loosely as the fit holds tightly.
bool FullFitIsTight(const HdrSession *s, int32_t n, const ProjectiveTransform &full,
                    const ProjectiveTransform &shift) {
    return CountCloseMatches(s, n, full, kSameMotion) >
           CountCloseMatches(s, n, shift, kCloseRadius);
}

// A real rotation or zoom of a small frame moves few features by more than half a thumbnail
// pixel from the shift (a degree turns the corners of a 75-pixel thumbnail by 0.8 pixel), so
// the half-pixel count cannot tell the two apart; the shift then misses most matches by more
// than the tracker's precision, which neither tracking noise nor a moving subject's halfway
// zoom does. So the full fit is also weighed when it places more than half of the matches
// within the tracker's precision beyond what the shift places, and no fewer within half a
// pixel; the pictures then decide as for any full fit.
bool FullFitPlacesMostMorePrecisely(const HdrSession *s, int32_t n,
                                    const ProjectiveTransform &full,
                                    const ProjectiveTransform &shift) {
    const int32_t precise =
        CountCloseMatches(s, n, full, kSameMotion) - CountCloseMatches(s, n, shift, kSameMotion);
    const int32_t close =
        CountCloseMatches(s, n, full, kCloseRadius) - CountCloseMatches(s, n, shift, kCloseRadius);
    return 2 * precise > n && close >= 0;
}

// The matches alone cannot be trusted near clipped areas. Histogram matching maps an
// exposure's clipped levels (a blown sky, crushed shadows) onto one level of the reference, so
// there the level-mapped thumbnail does not look like the reference; a tracking window that
// reaches such an area is pulled by the difference. On a small frame the window spans a third
// of the thumbnail and nearly every window reaches the area: a still bracket's matches then
// carry a common false motion of half a thumbnail pixel or more (four full-resolution pixels),
// which both the shared shift and the full fit follow. So each motion is checked against the
// pictures themselves where both photos hold real levels, and each step up (no motion, the
// shift, the full fit) must lay the exposure clearly closer onto the reference there: a tripod
// bracket is the common case. No motion is read through a kernel that averages the exposure's
// noise as much as the shift's bilinear read, so smoothing alone favours neither. Without the
// margin a photo decoded another way could tip a near tie the other way.
constexpr double kClearlyCloser = 1.0 - 1.0 / 64;

// How far the full fit departs from the shift: the largest distance, in thumbnail pixels,
// between where the two put a corner of the width x height frame (infinite where the full fit
// puts a corner behind the view).
double CornerDeparture(const ProjectiveTransform &full, const ProjectiveTransform &shift,
                       int32_t width, int32_t height) {
    double largest = 0.0;
    for (const double y : {0.0, height - 1.0})
        for (const double x : {0.0, width - 1.0}) {
            const double w = 1.0 - full.perspective[0] * x - full.perspective[1] * y;
            if (!(w > 0.0)) return HUGE_VAL;
            const double X = (full.matrix[0] * x + full.matrix[1] * y + full.translation[0]) / w;
            const double Y = (full.matrix[2] * x + full.matrix[3] * y + full.translation[1]) / w;
            largest = std::max(largest, std::hypot(X - x - shift.translation[0],
                                                   Y - y - shift.translation[1]));
        }
    return largest;
}

// A shift of a few full-resolution pixels is weighed at full resolution, where a real offset of
// one pixel is as plain as any other, over the textured blocks where neither photo is clipped:
// no motion against its eight whole-pixel neighbours and the nine around the shift rounded to
// whole pixels (the tracks of so small a move can lead by a pixel or two beside clipped areas).
// The closest of them replaces no motion only when more than two thirds of the blocks find it
// closer than no motion: a still bracket's blocks almost never do, a real offset of one pixel
// moves nearly all of them. False when no block could be measured (a flat or clipped frame, a
// format without luma): the thumbnails then decide as before.
constexpr double kMostBlocks = 2.0 / 3;

bool ChooseSmallShiftAtFullResolution(const HdrSession *s, int32_t i,
                                      const ProjectiveTransform &shift, ProjectiveTransform *t) {
    const int32_t sx = RoundHalfAway(8.0 * shift.translation[0]);
    const int32_t sy = RoundHalfAway(8.0 * shift.translation[1]);
    // No motion first, then its eight neighbours and those of the thumbnails' shift.
    PixelShift shifts[19] = {{0, 0}};
    int32_t n = 1;
    for (const PixelShift centre : {PixelShift{0, 0}, PixelShift{sx, sy}})
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const PixelShift c{centre.x + dx, centre.y + dy};
                bool known = false;
                for (int32_t k = 0; k < n; ++k)
                    known = known || (shifts[k].x == c.x && shifts[k].y == c.y);
                if (!known) shifts[n++] = c;
            }
    double error[19];
    int32_t closer[19];
    const int32_t blocks = MeasureFullResolutionDisagreement(
        &s->inputImages[s->referenceIndex], &s->inputImages[i], s->curveTables[TableSlot(s, i)],
        shifts, n, error, closer);
    if (blocks == 0) return false;
    int32_t best = 0;
    for (int32_t k = 1; k < n; ++k)
        if (error[k] < error[best]) best = k;
    SetIdentityProjective(t->matrix, t->translation, t->perspective);
    if (best != 0 && kMostBlocks * blocks < closer[best]) {
        t->translation[0] = shifts[best].x / 8.0;
        t->translation[1] = shifts[best].y / 8.0;
    }
    return true;
}

// Whether the whole-pixel shift nearest the shared shift, and its neighbours, lie within the
// full-resolution measure's reach.
bool WithinFullResolutionReach(const ProjectiveTransform &shift) {
    return std::abs(RoundHalfAway(8.0 * shift.translation[0])) < kAgreementReach &&
           std::abs(RoundHalfAway(8.0 * shift.translation[1])) < kAgreementReach;
}

void ChooseMotion(const HdrSession *s, int32_t i, const ProjectiveTransform &shift,
                  const double median[2], ProjectiveTransform *t, bool fullExplainsMore) {
    const bool nearby = WithinFullResolutionReach(shift);
    if (!fullExplainsMore && nearby && ChooseSmallShiftAtFullResolution(s, i, shift, t)) return;
    ProjectiveTransform kept = shift;
    if (WithinOneFullPixel(median)) kept.translation[0] = kept.translation[1] = 0.0;
    // With the full fit ruled out and no shared shift, no motion is left to weigh: a still
    // bracket, the common case, is spared the measure.
    if (!fullExplainsMore && kept.translation[0] == 0.0 && kept.translation[1] == 0.0) {
        SetIdentityProjective(t->matrix, t->translation, t->perspective);
        return;
    }
    ProjectiveTransform candidates[3] = {{}, kept, *t};
    SetIdentityProjective(candidates[0].matrix, candidates[0].translation,
                          candidates[0].perspective);
    double error[3];
    const bool measured =
        MeasureThumbnailDisagreement(s->smallImages[s->referenceIndex], s->workImage,
                                     s->smallImages[i], candidates, 3, error, 1) > 0;
    if (!measured) {
        *t = fullExplainsMore ? candidates[2] : candidates[1];
        return;
    }
    const double departure = CornerDeparture(candidates[2], kept, s->workImage->i32Width,
                                             s->workImage->i32Height);
    const int32_t chosen =
        fullExplainsMore && error[2] < error[1] * FullFitMargin(departure) ? 2 : 1;
    if (chosen == 1 && nearby && ChooseSmallShiftAtFullResolution(s, i, shift, t)) return;
    const double closerBy = chosen == 1 ? ShiftCloserBy(median) : kClearlyCloser;
    *t = error[chosen] < error[0] * closerBy ? candidates[chosen] : candidates[0];
}

// The kept matches' shared shift (and the medians of their displacements), as a transform.
ProjectiveTransform MatchesSharedShift(const HdrSession *s, int32_t n, double median[2]) {
    float dx[kFeatureCapacity], dy[kFeatureCapacity];
    for (int32_t k = 0; k < n; ++k) {
        dx[k] = s->featureArrays[0][k] - s->featureX[k];
        dy[k] = s->featureArrays[1][k] - s->featureY[k];
    }
    ProjectiveTransform shift;
    SetIdentityProjective(shift.matrix, shift.translation, shift.perspective);
    EstimateSharedShift(dx, dy, n, shift.translation, median);
    return shift;
}

void PreferShiftWhenItExplainsAsMuch(const HdrSession *s, int32_t i, int32_t kept,
                                     ProjectiveTransform *t) {
    const int32_t n = std::min(kept, kFeatureCapacity);
    if (n < kMinFitMatches) return;
    double median[2];
    const ProjectiveTransform shift = MatchesSharedShift(s, n, median);
    ChooseMotion(s, i, shift, median, t,
                 (FullFitExplainsMore(s, n, *t, shift, kCloseRadius) &&
                  FullFitExplainsMore(s, n, *t, shift, kSameMotion) &&
                  FullFitIsTight(s, n, *t, shift)) ||
                     FullFitPlacesMostMorePrecisely(s, n, *t, shift));
}

// No motion, then a move of one thumbnail pixel right, left, down and up.
void NoMotionAndOnePixelMoves(ProjectiveTransform candidates[5]) {
    for (int32_t k = 0; k < 5; ++k)
        SetIdentityProjective(candidates[k].matrix, candidates[k].translation,
                              candidates[k].perspective);
    candidates[1].translation[0] = 1.0;
    candidates[2].translation[0] = -1.0;
    candidates[3].translation[1] = 1.0;
    candidates[4].translation[1] = -1.0;
}

// Whether no motion lays the exposure's thumbnail on the reference's clearly closer than a
// move of one thumbnail pixel along either axis does: the exposure is plainly still. A bracket
// whose frames hold too few corners for the tracker (a large flat sky, a low-key frame) is
// still most often; judged by its own pixels, it is not taken for a failed alignment. An
// exposure that really moved, or a frame of noise with nothing to lay on, fails the test. The
// test is made twice, each pixel's disagreement counted whole and capped (kStillnessCap), and
// either passing will do: capped, an object that moved weighs no more than the frame's edges,
// but over a frame of strong edges the cap also flattens what a one-pixel move disagrees.
bool PlainlyStill(const HdrSession *s, int32_t i) {
    ProjectiveTransform candidates[5];
    NoMotionAndOnePixelMoves(candidates);
    for (double cap : {0.0, kStillnessCap}) {
        double error[5];
        if (MeasureThumbnailDisagreement(s->smallImages[s->referenceIndex], s->workImage,
                                         s->smallImages[i], candidates, 5, error, -1, cap) <= 0)
            return false;
        if (error[0] < kPlainlyStill * *std::min_element(error + 1, error + 5)) return true;
    }
    return false;
}

// Whether the exposure is plainly still over what some candidate of PlainlyStill explains
// (within kStillnessCap): an object that moved farther than a thumbnail pixel is left out,
// however much of the frame it covers. On a window of blown sky with a dark disc (r 40) moved
// in the darkest exposure, tracking lost every corner (all lay on the disc), the disc outweighed
// the rock around it in both readings of PlainlyStill, and the darkest was marked misaligned;
// with the brightest misaligned as well the run fell back to one photo. Weighed after the
// matches' shared shift: where enough matches were kept to tell a shift of a fraction of a
// thumbnail pixel, that shift is chosen as before.
bool StillBesideWhatMoved(const HdrSession *s, int32_t i) {
    ProjectiveTransform candidates[5];
    NoMotionAndOnePixelMoves(candidates);
    double error[5];
    return MeasureThumbnailDisagreement(s->smallImages[s->referenceIndex], s->workImage,
                                        s->smallImages[i], candidates, 5, error, -1, 0.0,
                                        kStillnessCap) >= kMinExplainedPixels &&
           error[0] < kPlainlyStill * *std::min_element(error + 1, error + 5);
}

// Step 4, for a reference with too few corners to track: *moved := whether the exposure must
// be taken as moved (the run then falls back to one photo). A frame this plain is a sky, a wall
// or a ceiling, most often still; where its thumbnails show no move, whether plainly still or
// too plain or too clipped to tell, nothing could double an edge and it merges unmoved as a
// still bracket. Only a move the thumbnails' detail shows keeps the fallback.
int TooPlainToTrackMoved(MemoryContext memory, const HdrSession *s, int32_t i, bool *moved) {
    *moved = false;
    if (PlainlyStill(s, i)) return RESULT_OK;
    return FindThumbnailMove(memory, s->smallImages[s->referenceIndex], s->workImage,
                             s->smallImages[i], moved);
}

// Thumbnail pixels around a box of corners that the object they lie on may still cover.
constexpr int32_t kObjectMargin = 4;

// The extent of the reference's corners, in thumbnail pixels.
struct CornerExtent {
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

CornerExtent ReferenceCorners(const HdrSession *s, int32_t count) {
    const int32_t ref = s->referenceIndex;
    CornerExtent e;
    for (int32_t f = 0; f < count; ++f) {
        const float x = s->matchedMotionX[ref][f], y = s->matchedMotionY[ref][f];
        e.x0 = f == 0 ? x : std::min(e.x0, x);
        e.x1 = f == 0 ? x : std::max(e.x1, x);
        e.y0 = f == 0 ? y : std::min(e.y0, y);
        e.y1 = f == 0 ? y : std::max(e.y1, y);
    }
    return e;
}

// The whole thumbnail pixels of an extent grown by `by` each way (x1 and y1 past its end).
PixelRect Grown(const CornerExtent &e, int32_t by) {
    return PixelRect{static_cast<int32_t>(std::floor(e.x0)) - by,
                     static_cast<int32_t>(std::floor(e.y0)) - by,
                     static_cast<int32_t>(std::ceil(e.x1)) + 1 + by,
                     static_cast<int32_t>(std::ceil(e.y1)) + 1 + by};
}

// Whether the reference's corners all lie in one spot of the frame, a third of its width and of
// its height at most: a textured object in a plain frame (a sky, a wall), whose own move a fit
// of its corners cannot tell from the frame's.
bool CornersOnOneSpot(const HdrSession *s, int32_t count) {
    const CornerExtent e = ReferenceCorners(s, count);
    return 3 * (e.x1 - e.x0) <= s->workImage->i32Width &&
           3 * (e.y1 - e.y0) <= s->workImage->i32Height;
}

// *moved := whether the exposure's thumbnail shows a move of the frame outside `object` (a box
// of thumbnail pixels the object may cover, in the reference and in the exposure): what the
// object itself did tells nothing of the frame.
int FrameAroundMoved(MemoryContext memory, const HdrSession *s, int32_t i, const PixelRect &object,
                     bool *moved) {
    return FindThumbnailMove(memory, s->smallImages[s->referenceIndex], s->workImage,
                             s->smallImages[i], moved, &object);
}

// Whether one shift, the matches' shared shift, places at least half of them (and five or
// more) within a thumbnail pixel, the radius the projective fit counts its inliers within.
// Corners along one line or in one cluster of the frame let every five-point hypothesis bend
// into an implausible shear that still holds them: on a still window of rock and water whose
// darkest exposure tracked 47 of 60 corners within a pixel of no motion, every hypothesis held
// 44 to 50 of them and none was plausible, and the darkest exposure was dropped.
bool SharedShiftHoldsMost(const HdrSession *s, int32_t kept) {
    const int32_t n = std::min(kept, kFeatureCapacity);
    if (n < kMinFitMatches) return false;
    double median[2];
    const int32_t held = CountCloseMatches(s, n, MatchesSharedShift(s, n, median), 1.0);
    return held >= kMinFitMatches && 2 * held >= n;
}

// Whether no motion holds a third of the kept matches (NoMotionHoldsAThird). In a window
// 400 px wide the thumbnail is 50 x 33 pixels and the tracker's window spans half of it, so an
// object of 40 to 60 px moved there drags most tracks by part of its move, each by its own
// share; the corners all lie in one band 30 x 13 pixels inside the margin, whose five-point
// draws are too crowded or give implausible shears, and the fit fails. On SeaRock's water a
// dark disc moved in the brightest left 25 of 53 tracks at rest and the rest dragged by 1 to 6
// pixels, none of the tests after the fit found the frame unmoved (the water differs between the
// exposures wherever it is weighed), and the brightest was dropped: the merge came out 29 levels
// off the still bracket's.
bool NoMotionHoldsAThirdOfTheKept(const HdrSession *s, int32_t kept) {
    return NoMotionHoldsAThird(s->featureX, s->featureY, s->featureArrays[0], s->featureArrays[1],
                               std::min(kept, kFeatureCapacity));
}

// After a failed fit, *unmoved := whether the thumbnails show no move of the frame, weighed
// where the fit could not tell the frame's move from an object's: the reference's corners all
// lie on one spot, or the frame's detail agrees where nothing moved. A dark figure moved in
// the darkest before a blown sky held every corner the tracker found, all were lost (0 to 4
// kept of 8 to 36), and the darkest, the only exposure that holds the sky, was dropped as
// misaligned: the sky came out white. A frame that moved or turned as a whole leaves its
// detail unlike itself, and stays misaligned.
// Where the corners lie on one spot and the whole frame shows a move, the frame around the spot
// is weighed too (see FrameAroundMoved): the object they lie on moved, and its own move tells
// nothing of the frame's. Weighed whole, a dark disc of radius 12 px the darkest moved before
// SecretBeach's band under the reference's clipping laid itself on its old place by the shift of
// its move, and the darkest was dropped as misaligned at every place of the grid. (Weighed only
// around the spot, a disc moved farther than the spot's margin showed a move there instead.)
int FrameShowsNoMove(MemoryContext memory, const HdrSession *s, int32_t i, int32_t count,
                     bool *unmoved) {
    *unmoved = false;
    const ImageDesc *reference = s->smallImages[s->referenceIndex], *own = s->smallImages[i];
    const bool spot = CornersOnOneSpot(s, count);
    bool comparable = spot;
    if (!comparable) {
        const int r = ThumbnailDetailAgrees(memory, reference, s->workImage, own, &comparable);
        if (r != RESULT_OK || !comparable) return r;
    }
    bool moved = true;
    int r = FindThumbnailMove(memory, reference, s->workImage, own, &moved);
    if (r == RESULT_OK && moved && spot)
        r = FrameAroundMoved(memory, s, i, Grown(ReferenceCorners(s, count), kObjectMargin), &moved);
    *unmoved = r == RESULT_OK && !moved;
    return r;
}

// Step 5e: the projective fit. After a failure the exposure is unmoved where its thumbnails
// show it plainly still; else, where the matches' shared shift holds most of them, the shift or
// no motion is chosen as after a fit; else it is unmoved where no motion holds a third of the
// matches, where its thumbnails show it plainly still beside what moved, or where they show no
// move of the frame where the fit could not tell it from an object's (FrameShowsNoMove);
// otherwise the exposure is misaligned and the transform left for the warps is the fit's best
// plausible hypothesis, or the identity when the fit formed none (too few matches) or left an
// implausible one.
int FitTransform(MemoryContext memory, HdrSession *s, int32_t i, int32_t kept, int32_t count,
                 ProjectiveTransform *t) {
    void *scratch =
        AllocateMemory(memory, static_cast<uint64_t>(kFitScratchBytesPerFeature) * count);
    if (!scratch) return RESULT_OUT_OF_MEMORY;
    const int32_t w = s->workImage->i32Width;
    const int32_t h = s->workImage->i32Height;
    const int fit =
        FitProjectiveRansac(scratch, w, h, s->featureX, s->featureY, s->featureArrays[0],
                            s->featureArrays[1], kept, t->matrix, t->translation, t->perspective);
    FreeMemory(memory, scratch);
    if (fit == FIT_OK) {
        PreferShiftWhenItExplainsAsMuch(s, i, kept, t);
        return RESULT_OK;
    }
    // A reference too plain to track was weighed before: this exposure showed no move. A failed
    // fit of corners that all lie on one object of a plain frame, or of a frame whose detail
    // agrees unmoved, is weighed as such a frame is: where its thumbnails show no move of the
    // frame (only the object's), nothing could double an edge.
    bool unmoved = s->featureCount < kMinReferenceFeatures || PlainlyStill(s, i);
    if (!unmoved && SharedShiftHoldsMost(s, kept)) {
        SetIdentityProjective(t->matrix, t->translation, t->perspective);
        PreferShiftWhenItExplainsAsMuch(s, i, kept, t);
        return RESULT_OK;
    }
    if (!unmoved) unmoved = NoMotionHoldsAThirdOfTheKept(s, kept) || StillBesideWhatMoved(s, i);
    if (!unmoved) {
        const int r = FrameShowsNoMove(memory, s, i, count, &unmoved);
        if (r != RESULT_OK) return r;
    }
    if (unmoved) {
        SetIdentityProjective(t->matrix, t->translation, t->perspective);
        return RESULT_OK;
    }
    s->misaligned[i] = 1;
    if (kept < kMinFitMatches ||
        !IsPlausibleProjective(w, h, t->matrix, t->translation[0], t->translation[1],
                               t->perspective[0], t->perspective[1]))
        SetIdentityProjective(t->matrix, t->translation, t->perspective);
    return RESULT_OK;
}

// An empty warp leaves {0, 0, 0, 0}; any rectangle that is not well ordered is stored so.
PixelRect NormalisedCrop(const PixelRect &crop) {
    if (crop.x0 >= crop.x1 || crop.y0 >= crop.y1) return PixelRect{0, 0, 0, 0};
    return crop;
}

// Step 5i: the exposure's own thumbnail, warped in place through a temporary copy.
int WarpOwnThumbnail(MemoryContext memory, HdrSession *s, int32_t i, const ProjectiveTransform &t) {
    ImageDesc *copy = nullptr;
    ImageDesc *thumbnail = s->smallImages[i];
    int r =
        CreateImage(&copy, thumbnail->i32Width, thumbnail->i32Height, PIXEL_FORMAT_YUV444P, memory);
    if (r != RESULT_OK) return r;
    r = CopyImage(copy, thumbnail);
    if (r == RESULT_OK) {
        PixelRect crop{0, 0, 0, 0};
        WarpImageByTransform(copy, thumbnail, t.matrix, t.translation, t.perspective, nullptr,
                             &crop);
        s->overlapBounds[i] = NormalisedCrop(crop);
    }
    DestroyImage(&copy, memory);
    return r;
}

// The extent of the first n kept matches at both their places, the reference's and the
// exposure's.
CornerExtent KeptMatches(const HdrSession *s, int32_t n) {
    CornerExtent e{s->featureX[0], s->featureX[0], s->featureY[0], s->featureY[0]};
    for (int32_t k = 0; k < n; ++k)
        for (int32_t frame = 0; frame < 2; ++frame) {
            const float x = frame == 0 ? s->featureX[k] : s->featureArrays[0][k];
            const float y = frame == 0 ? s->featureY[k] : s->featureArrays[1][k];
            e.x0 = std::min(e.x0, x);
            e.x1 = std::max(e.x1, x);
            e.y0 = std::min(e.y0, y);
            e.y1 = std::max(e.y1, y);
        }
    return e;
}

// *objectOnly := whether a move that would leave the frame's edge uncovered is only an object's:
// the kept matches lie within half the frame's width and half its height at both their places,
// and the frame outside them (grown by kObjectMargin) shows no move of its own. On a window of
// blown sky whose only texture was a dark disc moved 14 px in the darkest exposure, every corner
// the tracker kept lay on the disc; the fit followed the disc, its shift of 1.6 thumbnail pixels
// left 2 of the thumbnail's 32 rows uncovered, and the darkest, the only exposure that holds the
// sky, was dropped as misaligned. Where nothing outside the object can be compared the move is
// not the frame's either: the object is then one that moved, for the ghost stages to draw once.
int OnlyAnObjectMoved(MemoryContext memory, const HdrSession *s, int32_t i, int32_t kept,
                      bool *objectOnly) {
    *objectOnly = false;
    const int32_t n = std::min(kept, kFeatureCapacity);
    if (n < kMinFitMatches) return RESULT_OK;
    const int32_t w = s->workImage->i32Width, h = s->workImage->i32Height;
    const CornerExtent matches = KeptMatches(s, n);
    if (2 * (matches.x1 - matches.x0) > w || 2 * (matches.y1 - matches.y0) > h) return RESULT_OK;
    bool moved = true;
    const int r = FrameAroundMoved(memory, s, i, Grown(matches, kObjectMargin), &moved);
    *objectOnly = r == RESULT_OK && !moved;
    return r;
}

// Steps 5a-j: tracking, fit, thumbnail warps and residuals; the transform comes back scaled
// to full resolution.
int AlignThumbnails(MemoryContext memory, HdrSession *s, int32_t i, ProjectiveTransform *t) {
    const int32_t count = std::min({s->featureCount, s->tracker->count, kFeatureCapacity});
    const int32_t kept = TrackAndKeep(memory, s, i, count);
    if (kept < 0) return RESULT_OUT_OF_MEMORY;
    for (int32_t f = count; f < std::min(s->tracker->count, kFeatureCapacity); ++f)
        s->matchedExtra[i][f] = 0;
    int r = FitTransform(memory, s, i, kept, std::max(count, 1), t);
    if (r != RESULT_OK) return r;

    PixelRect crop{0, 0, 0, 0};
    WarpImageByTransform(s->workImage, s->alignedSmall[i], t->matrix, t->translation,
                         t->perspective, nullptr, &crop);
    if (!CoversNineteenTwentieths(crop, s->alignedSmall[i]->i32Width,
                                  s->alignedSmall[i]->i32Height)) {
        bool objectOnly = false;
        if (!s->misaligned[i]) r = OnlyAnObjectMoved(memory, s, i, kept, &objectOnly);
        if (r != RESULT_OK) return r;
        if (objectOnly) {
            SetIdentityProjective(t->matrix, t->translation, t->perspective);
            WarpImageByTransform(s->workImage, s->alignedSmall[i], t->matrix, t->translation,
                                 t->perspective, nullptr, &crop);
        } else {
            s->misaligned[i] = 1;
        }
    }
    const int32_t ref = s->referenceIndex;
    ComputeMatchResiduals(s->matchedMotionX[ref], s->matchedMotionY[ref], s->matchedMotionX[i],
                          s->matchedMotionY[i], count, t->matrix, t->translation, t->perspective);
    r = WarpOwnThumbnail(memory, s, i, *t);
    if (r != RESULT_OK) return r;
    // The thumbnail is taken as exactly 1/8 of the full frame.
    for (double &v : t->translation) v *= 8;
    for (double &v : t->perspective) v *= 0.125;
    return RESULT_OK;
}

// Step 6: the exposure's motion grids, zero when the exposure could not be aligned.
int StoreMotionGrids(MemoryContext memory, HdrSession *s, int32_t i, const ProjectiveTransform &t,
                     int32_t C, int32_t D, int32_t **gridX, int32_t **gridY) {
    s->globalOffsetEstimate[0] = s->globalOffsetEstimate[1] = 0;
    s->globalShift[2 * i] = s->globalShift[2 * i + 1] = 0;
    const uint64_t nodes = static_cast<uint64_t>(C + 2) * (D + 2);
    int32_t *x = AllocateZeroed<int32_t>(memory, nodes);
    int32_t *y = AllocateZeroed<int32_t>(memory, nodes);
    if (!x || !y) {
        FreeAndClear(memory, x);
        FreeAndClear(memory, y);
        return RESULT_OUT_OF_MEMORY;
    }
    if (s->pendingStatus != RESULT_ALIGNMENT_FAILED && s->misaligned[i] != 1)
        BuildMotionGridFromTransform(t.matrix, t.translation, t.perspective, x, y,
                                     s->meshConstants[3], C + 2, D + 2);
    // A slot registered twice in one run gives its old grids back first.
    const int32_t k = GridSlot(s, i);
    FreeAndClear(memory, s->offsetGridX[k]);
    FreeAndClear(memory, s->offsetGridY[k]);
    s->offsetGridX[k] = *gridX = x;
    s->offsetGridY[k] = *gridY = y;
    return RESULT_OK;
}

}  // namespace

void EstimateSharedShift(const float *dx, const float *dy, int32_t n, double translation[2],
                         double median[2]) {
    translation[0] = translation[1] = 0.0;
    if (median) median[0] = median[1] = 0.0;
    n = std::min(n, kFeatureCapacity);
    if (n < 1) return;
    int32_t best = 0, bestCount = -1;
    for (int32_t k = 0; k < n; ++k) {
        int32_t count = 0;
        for (int32_t j = 0; j < n; ++j)
            count += std::abs(dx[j] - dx[k]) <= kSameMotion &&
                     std::abs(dy[j] - dy[k]) <= kSameMotion;
        if (count > bestCount) best = k, bestCount = count;
    }
    float cx[kFeatureCapacity], cy[kFeatureCapacity];
    int32_t m = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (std::abs(dx[j] - dx[best]) > kSameMotion || std::abs(dy[j] - dy[best]) > kSameMotion)
            continue;
        cx[m] = dx[j];
        cy[m] = dy[j];
        ++m;
    }
    const float mx = MedianOf(cx, m), my = MedianOf(cy, m);
    translation[0] = MeanNear(cx, m, mx);
    translation[1] = MeanNear(cy, m, my);
    if (median) median[0] = mx, median[1] = my;
}

double FullFitMargin(double departure) {
    return std::max(1.0 - (1.0 + departure) / 32.0, 0.5);
}

bool NoMotionHoldsAThird(const float *refX, const float *refY, const float *curX,
                         const float *curY, int32_t n) {
    int32_t held = 0;
    for (int32_t k = 0; k < n; ++k) {
        const double dx = static_cast<double>(curX[k]) - refX[k];
        const double dy = static_cast<double>(curY[k]) - refY[k];
        if (dx * dx + dy * dy <= 1.0) ++held;
    }
    return held >= kMinFitMatches && 3 * held >= n;
}

bool CoversNineteenTwentieths(const PixelRect &crop, int32_t width, int32_t height) {
    return int64_t{crop.x1 - crop.x0} * 20 >= int64_t{19} * width &&
           int64_t{crop.y1 - crop.y0} * 20 >= int64_t{19} * height;
}

void BlendWithQuantileCurve(uint8_t table[256], const uint8_t curve[256]) {
    if (std::all_of(curve, curve + 256, [](uint8_t v) { return v == 0; })) return;
    for (int j = 64; j < 192; ++j)
        table[j] = static_cast<uint8_t>(((192 - j) * table[j] + (j - 64) * curve[j] + 64) >> 7);
    for (int j = 192; j < 256; ++j) table[j] = curve[j];
}

int RegisterExposureToReference(MemoryContext memory, HdrSession *s, int32_t i,
                                ProgressCallback progress, void *user) {
    if (!Valid(s, i)) return RESULT_INVALID_ARGUMENT;
    ImageDesc *work = s->workImage;
    const int64_t n = int64_t{work->i32Width} * work->i32Height;
    int r = BuildLevelTables(memory, s, i, n);
    if (r != RESULT_OK) return r;
    ApplyToLuma(work, s->curveTables[TableSlot(s, i)]);
    r = CopyImage(s->alignedSmall[i], work);
    if (r != RESULT_OK) return r;

    ProjectiveTransform t;
    SetIdentityProjective(t.matrix, t.translation, t.perspective);
    bool moved = false;
    if (s->featureCount < kMinReferenceFeatures) {
        r = TooPlainToTrackMoved(memory, s, i, &moved);
        if (r != RESULT_OK) return r;
    }
    if (moved) {
        s->pendingStatus = RESULT_ALIGNMENT_FAILED;
        // No match is kept: the later stages read the flags, never stale ones.
        for (int32_t f = 0; f < kFeatureCapacity; ++f) s->matchedExtra[i][f] = 0;
    } else {
        r = AlignThumbnails(memory, s, i, &t);
        if (r != RESULT_OK) return r;
    }

    const ImageDesc &input = s->inputImages[i];
    const int32_t b = s->meshConstants[0];
    const int32_t C = (input.i32Width + b - 1) / b;
    const int32_t D = (input.i32Height + b - 1) / b;
    int32_t *gridX = nullptr;
    int32_t *gridY = nullptr;
    r = StoreMotionGrids(memory, s, i, t, C, D, &gridX, &gridY);
    if (r != RESULT_OK) return r;
    // A misaligned exposure (or a reference without features) runs the block check and the
    // refinement too: they act on its zero grids, and without kept matches nothing is marked.
    // The block check's verdict reaches the later stages only through misaligned[i].
    MeasureBlockResidualShift(memory, s, i, nullptr, progress, user);
    RefineMarkedNodes(memory, s, i, gridX, gridY, C, D, progress, user);
    return RESULT_OK;
}
