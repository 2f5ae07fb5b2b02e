// A ghost region's weights are planned per 32-pixel cell and spread over the cell's pixels by
// the grids' interpolation, but the object that moved covers only part of its cells: the
// ground around it, drawn from the region's exposure alone, came out as a patch, a ring or a
// white sky around the object. Here, on every row the band refreshes its weights, each
// four-pixel group of a region keeps the region's weights in proportion to the session's
// 1/8-scale outline (ghostSampleMask: where the exposures show other scenes) and takes the
// weights of a still scene elsewhere, so the region's edge follows the object's outline.
#pragma once

#include <cstdint>

#include "core/session.h"

// The full-resolution lumas a region's edge is checked against: the reference's as it was before
// the pass, and each secondary's (dark, bright) seen through its motion mesh as the band fetches
// it, a luma every `step` bytes of its plane.
struct GhostEdgeLumas {
    const uint8_t *reference;
    int32_t referencePitch;
    const uint8_t *secondary[2];
    int32_t pitch[2], step[2];
    int32_t width, height;
    const int32_t *xOffsets[2], *yOffsets[2], *xSlopes[2], *ySlopes[2];
    int32_t meshCols, meshRows, meshShift;
};

// Rows (indexed by WeightGridIndex, sparse: one value per group at first + 4k < end) as the
// fusion grids gave them for image row r; each group whose four grid nodes differ between the
// fusion grids and stillWeights becomes still + (region - still) * alpha / 256, alpha the
// outline at the group's centre read bilinearly (0..256), where each region node first gives
// back still weight to the exposures that show what its chosen one shows there
// (ghostSampleDiffers, when set). Returns whether any value changed; without stillWeights or
// the outline nothing changes.
//
// With lumas, a group whose exposures all show one scene at full resolution takes the still
// weights whatever the outline says there: the outline's samples stand 8 px apart and its edge
// spread the region's weights 8 to 16 px beyond the object, over ground every exposure shows.
// A group where they differ far (the object itself) takes the region's weights whole, each
// exposure that shows another scene than the region's chosen one giving its weight to it.
bool FollowGhostOutlines(const HdrSession *session, int32_t first, int32_t end, int32_t r,
                         int16_t *const rows[3], const struct GhostEdgeLumas *lumas = nullptr);

// The run list of a sparse row (as InterpolateGridRowRuns32 lays one, group by group): first,
// every x where the row switches between zero and non-zero groups, then end, bounded by
// capacity the same way. *allZero is 1 when every group is zero.
void SparseRowRuns(const int16_t *row, int32_t first, int32_t end, int32_t *allZero,
                   int32_t *runList, int32_t *runCount, int32_t capacity);
