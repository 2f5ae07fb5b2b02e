// Registration of one non-reference exposure to the reference's geometry, on the 1/8-scale
// thumbnails and then at full resolution:
// - maps the exposure's luma levels onto the reference's (histogram matching, blended for the
//   darkest exposure with a smooth quantile curve),
// - tracks the reference corners into the level-mapped thumbnail and fits a projective
//   transform (reference -> exposure) to the good matches; the shift most matches share, or
//   no motion at all, is kept unless the fit (or the shift) lays the thumbnail clearly closer
//   onto the reference's where neither photo is clipped; a shift of a few full-resolution
//   pixels is weighed against no motion on the full-resolution photos instead, where a real
//   offset of one pixel shows,
// - warps the thumbnails with it and flags the exposure in misaligned when the fit fails or the
//   warp covers less than 19/20 of either side,
// - turns the transform into the full-resolution motion grid (one node per 256-pixel block)
//   and refines by direct block matching the blocks where the transform disagrees with the
//   feature motions around them.
// Registration never produces a global shift: the motion lives in the grids.
#pragma once

#include <cstdint>

#include "core/session.h"

// Registers exposure i (not the reference). Before the call workImage holds a copy of
// smallImages[i], and the reference features exist (tracker, featureCount, the feature block).
// Results: curveTables, alignedSmall[i], smallImages[i] (warped in place), overlapBounds[i],
// misaligned[i], matchedMotionX/Y, matchedExtra[i], offsetGridX/Y of the exposure's slot,
// alignGradientMode := 1, alignPyramidDepth := 1; fewer than 3 reference features set
// pendingStatus to RESULT_ALIGNMENT_FAILED (23) and leave zero grids, unless the exposure is
// plainly still (no motion lays its thumbnail on the reference's clearly closer than any move
// of one thumbnail pixel): then, as after a failed fit of a plainly still exposure, it is
// registered with no motion. After another failed fit the thumbnails are warped with the fit's
// best plausible hypothesis, or the identity when there is none; the zero grids of an exposure
// that could not be aligned (or of a reference without features) are kept as they are, without
// the block check and the block refinement.
// Returns RESULT_OK, RESULT_OUT_OF_MEMORY, the code of a failed image creation or copy, or
// RESULT_INVALID_ARGUMENT when a buffer registration needs is missing. Failures of the block
// check and of the block refinement only skip them.
int RegisterExposureToReference(MemoryContext memory, HdrSession *session, int32_t exposure,
                                ProgressCallback progress, void *user);

// The shift most matches share, from n displacements (tracked minus reference position, in
// thumbnail pixels): the displacement with the most others within a quarter pixel of it (the
// first on ties) gathers a cluster; per axis the shift is the mean of the cluster's values
// within an eighth of a pixel of their median. A moving subject's matches form a cluster of
// their own and do not pull it, however many they are short of half. median (may be null)
// receives the cluster's medians, whole sixteenths as the tracks are; no matches give zeros.
void EstimateSharedShift(const float *dx, const float *dy, int32_t n, double translation[2],
                         double median[2] = nullptr);

// The share of the shift's disagreement below which a full fit must lay the thumbnails, for a fit
// whose frame corners land `departure` thumbnail pixels from where the shift puts them: 1/32
// closer for each pixel and one more, never more than half. The thumbnails are compared only
// where neither photo is clipped, which on a bracket with a moving subject or large blown areas
// can be a band across the middle, or where water moves between the exposures; a zoom or tilt
// is free there to follow the tracks' noise at the edges where nothing is measured, and a few
// percent closer buys a zoom of several percent that crops the picture (with 1/64 a pixel, a
// lit disc moved over dark rock and water let a stretch of 6.6 % that was 4.4 % closer through,
// and the merge came out cropped and 45 levels off the still bracket's). A real rotation or
// zoom misplaces the shift's corners by as many pixels as it departs, so it wins by far more.
double FullFitMargin(double departure);

// Whether no motion places a third of the n matches (reference position -> tracked position,
// thumbnail pixels), and five or more, within a thumbnail pixel of where they started. Weighed
// after a failed fit whose matches share no shift: the frame's still part keeps its tracks at
// rest while an object's move drags the tracks around it by part of the move. A frame that
// moved leaves none at rest; one that turned, those near where it turned about.
bool NoMotionHoldsAThird(const float *refX, const float *refY, const float *curX,
                         const float *curY, int32_t n);

// Whether a warp's crop rectangle covers at least 19/20 of a width x height thumbnail both ways.
bool CoversNineteenTwentieths(const PixelRect &crop, int32_t width, int32_t height);

// Blends the darkest exposure's matching table with the quantile curve: levels 0..63 keep the
// table, 192..255 take the curve, levels between move linearly from one to the other. An
// all-zero curve (a singular quantile fit) would wipe out the highlights; the table is then
// kept whole.
void BlendWithQuantileCurve(uint8_t table[256], const uint8_t curve[256]);
