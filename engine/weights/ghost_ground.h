// Ground that moves by itself between the shots (water, leaves in the wind) differs at most of
// its samples. A ghost region grown over it kept one exposure's drawing of that ground over
// whole cells, and over the cells beside them, where the grids' interpolation spreads the
// region's weights: another exposure's waves, a halo around the object. Near a region the
// outline therefore holds a sample only as far as it differs beyond what the ground around the
// region differs by itself.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/engine_types.h"
#include "core/session.h"

// ghostGrowthCells marks a growth cell with these bits too: the exposures whose difference
// seeded the region's objects (the exposures that moved them).
constexpr uint8_t kGrowthDarkMoved = 4, kGrowthBrightMoved = 8;

// The per-exposure planes of the difference: the darkest's (0) and the brightest's (1) excess,
// and the magnitude of the 3 x 3 mean of each one's signed excess (the largest of its planes).
struct SideExcess {
    const uint8_t *excess[2];
    const uint8_t *area[2];
};

// differ holds, per sample of the w x h thumbnails, how far beyond the outline's tolerance the
// darkest or the brightest exposure differs from the reference (0 where both agree); area the
// magnitude of the 3 x 3 mean of that difference, signed, per exposure and plane (where the
// signs cancel, the difference is the ground's texture moving, not an object); alone is
// nonzero where one of them differs while the other, able to tell, agrees, or where either
// differs and the reference clips. On return differ is 1 where the sample shows another scene,
// else 0. Outside the ghost regions' cells (ghostMasks of the padded cell grid) and the cells
// beside them every differing sample is held; near them a sample is held where it differs
// alone, or beyond what 98 % of the ground around the region at its level differs by itself
// (its excess, or its area measure), or where it differs beside such a sample. On still ground
// that allowance is 0 and every differing sample is held. In the cells a moved object's region
// holds only by its growth (ghostGrowthCells), over ground that differs on 40 % of its samples
// or more, a sample is held only where it differs with one sign over its area (a part of the
// object): the region fills such ground, and no ground beside it is left to weigh it against.
// Only the difference of the exposures that moved the object counts there (sides): the other
// exposure agrees with the reference about the object, and where it alone differs the ground
// moved (broad waves differ with one sign over a 3 x 3 area as well), unless it differs there
// as strongly as an object does (a walker, at a third place in that exposure).
// area may be null where no ghost region exists (AnyGhostRegion). RESULT_OK,
// RESULT_INVALID_ARGUMENT (no area with a region), RESULT_OUT_OF_MEMORY (differ unchanged then).
int HoldToTheGround(MemoryContext memory, const HdrSession *s, uint8_t *differ, const uint8_t *area,
                    const uint8_t *alone, const SideExcess &sides, int32_t w, int32_t h);

// Whether the session's ghost masks (all of them set) mark a cell.
bool AnyGhostRegion(const HdrSession *s);

// box := {x0, y0, x1, y1}, inclusive, within the w x h thumbnails: the samples whose difference
// HoldToTheGround may weigh (the ghost regions' cells, with the cells beside them and their
// ground); false where no region exists.
bool GhostRegionReach(const HdrSession *s, int32_t w, int32_t h, int32_t box[4]);

// The sum of plane over sample (x, y)'s 3 x 3 neighbourhood within the w x h plane; *count
// := how many samples the neighbourhood holds there (4 at a corner, 6 along an edge, else 9).
template <typename Sample>
int32_t SumOver3x3(const Sample *plane, int32_t w, int32_t h, int32_t x, int32_t y, int32_t *count) {
    int32_t sum = 0;
    *count = 0;
    for (int32_t v = std::max(y - 1, 0); v <= std::min(y + 1, h - 1); ++v)
        for (int32_t u = std::max(x - 1, 0); u <= std::min(x + 1, w - 1); ++u, ++*count)
            sum += plane[static_cast<size_t>(v) * w + u];
    return sum;
}
