// Whether the thumbnails of a frame too plain to track show that an exposure moved.
//
// A frame whose reference holds too few corners to track (a sky, a wall, a ceiling) is most
// often still, and where nothing could be tracked a move shows only in what detail the frame
// has: an edge, a strip of texture. Smooth areas tell nothing: a shift along a sky's gradient
// changes its levels as a level mapping a little off does, so the plain difference of the
// thumbnails favoured a shift of several pixels on still brackets. Only the detail of each
// thumbnail (a local mean less a wider one, which a smooth gradient or a level offset leaves at
// zero) is compared.
#pragma once

#include <cstdint>

#include "core/hdr_engine.h"
#include "core/image.h"

// Whole thumbnail pixels, each way, a move is looked for within (32 full-resolution pixels).
constexpr int32_t kThumbnailMoveReach = 4;

// Fewer samples than this compared for a shift tell nothing of it: beside a clipped area the
// level mapping of a few samples can be far off (a reference blown over most of the frame left
// a dark rock mapped 150 levels too light), and a shift then wins by chance.
constexpr int64_t kMinMoveSamples = 64;

// *moved := whether some whole-pixel shift s within the reach lays the detail of mapped (the
// level-mapped exposure thumbnail) read at p + s on the reference's detail at p closer than
// 3/4 of no motion's mean absolute difference, over at least kMinMoveSamples samples p where
// the reference and own (the exposure's thumbnail before level mapping, at p and at p + s)
// have unclipped 5 x 5 neighbourhoods, and no farther than no motion over those of the left,
// right, top or bottom half of the frame where a half holds kMinMoveSamples / 2 or more of
// them. Plane 0 is read; the three images have one size. With
// excluded given, no sample inside it (x0 <= x < x1, y0 <= y < y1) is compared, at p or at
// p + s: what the frame around one object shows, whatever the object did.
// RESULT_OK, or RESULT_OUT_OF_MEMORY (then *moved is false).
int FindThumbnailMove(MemoryContext memory, const ImageDesc *reference, const ImageDesc *mapped,
                      const ImageDesc *own, bool *moved, const PixelRect *excluded = nullptr);

// *agrees := whether the thumbnails' detail agrees where nothing moved: over the samples p where
// the reference and own have unclipped 5 x 5 neighbourhoods, at least kMinMoveSamples and
// 1 / kComparedShare of the frame (two in from the sides), the mean absolute difference of the
// two details at p is at most kAgreeingDetail of the mean absolute detail of the reference.
// Detail that moved as a whole, or turned, differs from itself as much as it is strong (on a
// textured frame shifted or turned beyond what tracking followed: 1.2 to 1.4 of it). A frame
// clipped nearly whole tells nothing: an exposure that holds only a moved object there (the
// brightest before a blown sky) shows nothing of the frame. RESULT_OK, or RESULT_OUT_OF_MEMORY
// (then *agrees is false).
constexpr double kAgreeingDetail = 0.5;
constexpr int64_t kComparedShare = 16;
int ThumbnailDetailAgrees(MemoryContext memory, const ImageDesc *reference, const ImageDesc *mapped,
                          const ImageDesc *own, bool *agrees);
