// Seeds for a small object that moved in one exposure: its differences from the reference form
// two compact, strong blobs of opposite sign (the exposure brighter where the object left,
// darker where it arrived, or the other way round) side by side; moved by less than its size,
// two strong slivers of opposite sign that touch and together span the object's box.
#pragma once

#include <cstdint>

#include "core/hdr_engine.h"

enum { SAMPLE_SAME = 0, SAMPLE_BRIGHTER = 1, SAMPLE_DARKER = 2 };
// Bits of a sample's note: its brighter reading was taken for the exposure's own clipping beside
// it; the reference is clipped there; the exposure is clipped there.
enum { SAMPLE_HIDDEN = 1, SAMPLE_OVER_CLIPPED = 2, SAMPLE_CLIPPED = 4 };

// A seed cell's value: a blob paired as a moved object's, a lone strong blob whose partner's
// place may lie beyond the frame's edge (the reference, which the other exposure agrees with
// there, draws it), or a line of a pole paired with the ground it uncovered (its region is
// drawn by the exposures' weights, as one the masks found).
enum { POLE_OBJECT_SEED = 64, LONE_OBJECT_SEED = 128, MOVED_OBJECT_SEED = 255 };

// One reading of an exposure's differences from the reference (its sign and strength planes, as
// MarkMovedObjectSeeds takes them) with the other exposure's strength and sign planes.
struct MovedObjectReading {
    const uint8_t *sign, *strength, *otherStrength, *otherSign;
};

// Per thumbnail sample of one exposure: sign is SAMPLE_BRIGHTER or SAMPLE_DARKER where it
// differs from the reference beyond the pixel threshold (before the mask's opening), else
// SAMPLE_SAME; strength is its difference in sixteenths of that threshold (capped at 255).
// otherStrength is the other exposure's strength plane (a pair with a small blob needs it to
// differ weakly there). Sets to MOVED_OBJECT_SEED the cells (cell c, r holds samples
// 4(c - 1) .. 4c - 1, 4(r - 1) .. 4r - 1) that hold a sample of a blob paired as a moved object,
// to at least LONE_OBJECT_SEED those of a strong blob near the frame's edge, unpaired, where
// the other exposure agrees, and to at least POLE_OBJECT_SEED those of two upright lines of
// opposite sign side by side, where the other exposure mostly agrees. hidden (may be null)
// notes per sample SAMPLE_HIDDEN where the exposure reads brighter than the reference beyond
// the threshold but its own clipping beside it was taken to explain it (strength 0 there), and
// SAMPLE_OVER_CLIPPED where the reference is clipped, SAMPLE_CLIPPED where the exposure is: a
// strong blob of SAMPLE_DARKER, mostly over an unclipped reference, with hidden samples against
// it seeds as a lone blob does.
// With strongPairsOnly (a reading of smoothed thumbnails, whose blobs the smoothing widens by
// a sample) only pairs of blobs of 3 T or more seed, neither over twice the other's area, each
// marking only its samples of half its peak or more, and no pole or lone blob seeds.
// otherSign (may be null) is the other exposure's sign plane: along a pole's lines only its
// differences of the line's own sign count against the pair (where it differs the other way,
// it still shows the pole and its level mapping missed it).
// otherClipped (may be null) holds SAMPLE_CLIPPED per sample where the other exposure is
// clipped (the brightest's notes, as hidden holds them for the brightest's reading): a pair
// whose weaker blob reads under 3 T (a disc of radius 8 px the taps caught in part) seeds only
// with it, where the other exposure is clipped around that blob.
// silent (may be null) holds per cell (gridWidth x gridHeight) nonzero where the exposure holds
// almost no weight in a still scene's plan: a pair or a lone blob all of whose cells are silent
// seeds nothing, as the still merge draws the object once there.
// Returns RESULT_OK or RESULT_OUT_OF_MEMORY.
int MarkMovedObjectSeeds(MemoryContext memory, const uint8_t *sign, const uint8_t *strength,
                         const uint8_t *otherStrength, int32_t width, int32_t height,
                         uint8_t *cells, int32_t gridWidth, int32_t gridHeight,
                         const uint8_t *hidden = nullptr, bool strongPairsOnly = false,
                         const uint8_t *otherSign = nullptr, const uint8_t *otherClipped = nullptr,
                         const uint8_t *silent = nullptr);

// The pairs of MarkMovedObjectSeeds (no poles, no lone blobs) across two readings of one
// exposure's differences: the brighter blobs of each reading with the darker blobs of the other.
// The two readings keep apart what moved from the texture beside it by different allowances, and
// an object a few samples across may read strongly in one where it arrived and in the other where
// it left. Marks MOVED_OBJECT_SEED as MarkMovedObjectSeeds does. otherClipped and silent as there.
// Returns RESULT_OK, RESULT_INVALID_ARGUMENT or RESULT_OUT_OF_MEMORY.
int MarkMovedObjectSeedsAcross(MemoryContext memory, const MovedObjectReading readings[2],
                               int32_t width, int32_t height, uint8_t *cells, int32_t gridWidth,
                               int32_t gridHeight, const uint8_t *otherClipped = nullptr,
                               const uint8_t *silent = nullptr);
