// What the crushed black of a photo explains when ghost detection compares its thumbnails: the
// low-end counterpart of what clipping explains at the top. Below its black point a sensor reads
// black whatever the light, so where one photo is black the other's reading in its own levels,
// or through a level mapping that cannot know what the black hides, is no sign of motion.
#pragma once

#include <cstdint>

#include "core/engine_types.h"
#include "core/hdr_engine.h"

// A thumbnail sample at or below this is black: crushed shadows read the sensor's noise about
// black, averaged over a few taps (0 to 3 on still low-key brackets).
constexpr int32_t kBlackLevel = 3;

// Deep in the reference's shadows (reference luma below 32) the darkest exposure is compared in
// its own levels, plainDark: with less light it reads above the reference only where something
// brighter stands in it, and only when it is above black itself and above the reference by more
// than the allowance for an exposure moved by a fraction of a thumbnail pixel.
bool DarkestBrighterInShadow(int32_t reference, int32_t plainDark, int32_t allowance);

// Whether the darkest exposure reading darker than the reference at (x, y) is its crushed black:
// its plain thumbnail is black within two pixels (inside the window) and the reference reads no
// more than the darkest's black can hide there.
bool CrushExplainsDarker(const ImageDesc *reference, const ImageDesc *plainDark, int32_t x,
                         int32_t y, const PixelRect &window);

// Whether the brightest exposure reading brighter than the reference at (x, y) is the reference's
// crushed black: the reference is black within two pixels (inside the window) and the aligned
// brightest reads in the deep shadows.
bool BlackExplainsBrighter(const ImageDesc *reference, const ImageDesc *alignedBright, int32_t x,
                           int32_t y, const PixelRect &window);
