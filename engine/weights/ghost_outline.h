// Where, inside a ghost region, the exposures show different scenes: the outline a removed
// ghost is drawn to. A ghost region is a set of 32-pixel cells grown around what moved; outside
// the moving object's own samples the exposures agree, and there the still merge's tone and
// colour are kept (a region given to the reference in front of a blown sky would otherwise draw
// the sky around the object white, where the darkest exposure holds it blue).
#pragma once

#include <cstdint>

#include "core/engine_types.h"
#include "core/session.h"

// How far a secondary exposure's level-mapped sample may lie from the reference's and still
// show the same scene, at reference level r.
int32_t OutlineTolerance(int32_t r);

// A luma at or above this is clipped, as the outline reads its samples.
constexpr int32_t kOutlineClipped = 250;

// Whether the two exposures show another scene at one sample: r the reference's luma, mapped
// the secondary's luma mapped to the reference's levels, own its luma before the mapping, dark
// whether it is the darkest exposure (clipping explains the darkest reading brighter where the
// reference clips, and the brightest reading darker where it clips itself).
bool SamplesDiffer(int32_t r, int32_t mapped, int32_t own, bool dark);

// Whether two exposures' chroma differ by more than a few levels (du, dv) at a sample whose
// luma reads r in the reference and own in the other exposure (not compared near black or
// clipping, where an exposure's colour fades).
bool ColoursDiffer(int32_t r, int32_t own, int32_t du, int32_t dv);

// An exposure differing from the reference by this much beyond the outline's tolerance shows an
// object, not the specks of moving ground or the exposures' own rendering of a tone.
constexpr int32_t kObjectExcess = 24;

// How far beyond the outline's tolerance the darkest exposure's aligned thumbnail differs from
// the reference's at sample (x, y): its luma, or where the colours differ its chroma; 0 where it
// shows the same scene. The session's thumbnails must be valid (BuildGhostSampleMask succeeded).
int32_t DarkestExcessAt(const HdrSession *session, int32_t x, int32_t y);

// The same for the brightest exposure.
int32_t BrightestExcessAt(const HdrSession *session, int32_t x, int32_t y);

// Whether the darkest exposure's aligned thumbnail shows another scene than the reference's at
// sample (x, y) (SamplesDiffer or ColoursDiffer, as the outline counts it). The session's
// thumbnails must be valid (BuildGhostSampleMask succeeded).
bool DarkestDiffersAt(const HdrSession *session, int32_t x, int32_t y);

// The same for the brightest exposure.
bool BrightestDiffersAt(const HdrSession *session, int32_t x, int32_t y);

// ghostSampleMask := 255 where the darkest or the brightest aligned thumbnail differs from the
// reference's (SamplesDiffer or ColoursDiffer; an exposure the plan dropped is left out),
// elsewhere 255 times the share of such samples in the 3 x 3 neighbourhood (a soft edge of a
// sample), w x h of the thumbnails (ghostSampleWidth x ghostSampleHeight). In and beside the
// cells of the ghost regions (ghostMasks, when set) a sample counts as differing only where one
// exposure differs alone, or beyond what the ground around the region differs by itself (water,
// leaves in the wind; see ghost_ground.h). ghostSampleDiffers := per sample, which of the two
// differs (a dropped one counting as differing) and whether the reference clips
// (GhostSampleBits); an object's differences (24 levels or more beyond the tolerance) and the
// clipping are spread over the samples beside. Reads alignedSmall and smallImages at the three indices.
// RESULT_OK, RESULT_INVALID_ARGUMENT, RESULT_OUT_OF_MEMORY (the previous planes kept then).
int BuildGhostSampleMask(MemoryContext memory, HdrSession *session);

// A cell's mask value m (0..255) at a sample whose outline value is g: m * g / 255, rounded;
// m itself when there is no outline plane.
inline int32_t GateByOutline(int32_t m, const uint8_t *outline, size_t i) {
    return outline ? (m * outline[i] + 127) / 255 : m;
}
