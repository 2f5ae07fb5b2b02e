// How well candidate transforms lay a level-mapped exposure thumbnail onto the reference
// thumbnail, measured only where both photos hold real levels.
//
// Histogram matching maps each clipped level of an exposure (a blown sky, crushed shadows) onto
// one level of the reference, so there the two thumbnails do not agree whatever the motion;
// comparing them anywhere else tells a motion that brings the photos together from one that
// the tracker's bias made up.
#pragma once

#include <cstdint>

#include "align/projective_fit.h"
#include "core/engine_types.h"

// A thumbnail luma at or above kClippedHigh or at or below kClippedLow is taken as clipped.
constexpr int32_t kClippedHigh = 250;
constexpr int32_t kClippedLow = 5;

// errors[k] := the mean absolute difference between the reference's luma at p and the mapped
// exposure's luma sampled bilinearly at candidates[k](p), over the same pixels p for every
// candidate: p at least one pixel inside the frame, the reference's luma unclipped at p, and for
// every candidate a source position inside the frame whose four neighbours, and the 3 x 3
// neighbourhood of its nearest pixel, are unclipped in own (the exposure's thumbnail before
// level mapping). Plane 0 of each image is read; all three have the same size. Returns the
// number of pixels measured; with none (or a count outside 1..8) the errors are 0.
//
// A bilinear read at a fraction of a pixel averages the exposure's noise, which alone lowers the
// difference. With noiseTwin naming a candidate that only shifts, every no-motion candidate is
// read in place through a centred 3 x 3 kernel that averages noise exactly as much as that
// candidate's bilinear read, so the two are weighed on equal terms.
//
// With cap above 0 each pixel's difference counts at most cap: an object that moved between
// the photos then weighs no more than a stretch of edge the same size, and a frame that holds
// still around it reads as still.
//
// With explained above 0 a pixel that no candidate reads within explained levels of the
// reference is left out (and not counted), and so is every pixel beside one: what no candidate
// explains, an object that moved farther than any candidate reaches, tells nothing of which
// candidate the frame follows, and its rim would favour whichever move lays its edge aside.
int64_t MeasureThumbnailDisagreement(const ImageDesc *reference, const ImageDesc *mapped,
                                     const ImageDesc *own,
                                     const ProjectiveTransform *candidates, int32_t count,
                                     double *errors, int32_t noiseTwin = -1, double cap = 0.0,
                                     double explained = 0.0);
