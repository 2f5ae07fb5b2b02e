// Stage 5 of a merge: the difference maps cleaned in detailed areas and made to agree inside
// ghost regions, and the preview re-fused from the block weights; or, with a pending status,
// the single-image fallback.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/engine_types.h"
#include "core/session.h"

// With pendingStatus set, runs SingleExposureFallback and returns its result. Otherwise
// deghosts fineGrids[0..2], destroys alignedSmall, and re-fuses previewImage (two or three
// exposures; one exposure runs the fallback), freeing contrastWeightMaps.
// RESULT_OK; RESULT_INVALID_ARGUMENT for missing maps or thumbnails below 5 x 5;
// RESULT_OUT_OF_MEMORY.
int DeghostLowRes(MemoryContext memory, HdrSession *session);

// Inside the bilinearly spread mask (one cell per 4 x 4 pixels, cell (y/4, x/4) at the pixel's
// top-left), map B moves toward map A + A - B, so that B plus its map gives A plus its map.
// Maps are dense with the images' width as stride; each image is read with its own pitch.
// outline (w x h, may be null): the spread mask counts only as far as the exposures show
// other scenes there (ghostSampleMask); elsewhere map B keeps its still value.
void MatchDifferenceMapsInMask(const uint8_t *mask, int32_t maskPitch, int32_t maskRows,
                               const ImageDesc *imageA, const int16_t *mapA,
                               const ImageDesc *imageB, int16_t *mapB,
                               const uint8_t *outline = nullptr);

// The outline over which the maps of ghost region `mask` (kGhostDark ... kGhostBright) are
// matched (see MatchDifferenceMapsInMask): the session's outline (ghostSampleMask, n samples)
// where the pair's secondary exposure (the darkest for the darkest's and the reference's
// regions, the brightest for the other two) shows another scene than the reference (its bit of
// ghostSampleDiffers), written into scratch. The darkest's own region, and a session without
// those bits, keep the whole outline (no copy): there the reference follows the darkest's map
// even where the two agree, as over a dark object before a sky only the darkest holds, whose
// top came out pale and blocky held to where the darkest differs.
const uint8_t *PairOutline(const HdrSession *session, int mask, size_t n, uint8_t *scratch);

// The inside of an outline of w x h samples: each sample's least value over its 3 x 3
// neighbourhood (held at the edges), so that a sample keeps the outline's value only where its
// neighbours differ too.
void InsideOutline(const uint8_t *outline, int32_t w, int32_t h, uint8_t *inside);

// Re-fuses previewImage from the block weights, the plain thumbnails and their difference
// maps (luma) and from the per-pixel weight maps (chroma; in a cell of a ghost region only the
// exposures with a block weight there count, unless none of them has a chroma weight), then
// frees contrastWeightMaps.
// RESULT_OK; RESULT_INVALID_ARGUMENT when an input is missing.
int RefuseLowResPreview(MemoryContext memory, HdrSession *session);

// Quarter grid sizes for a w x h thumbnail: ceil(w / 4) x ceil(h / 4) rounded up to multiples
// of 4.
void QuarterGridSize(int32_t width, int32_t height, int32_t *quarterWidth, int32_t *quarterHeight);
