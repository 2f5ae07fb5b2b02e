// How well whole-pixel shifts lay a full-resolution exposure onto the reference, measured on a
// bounded sample of its most textured blocks where neither photo is clipped.
//
// The thumbnails are an eighth of the frame: a real offset of one full-resolution pixel moves
// them by an eighth of a pixel, no more than the false lead that decimation and level mapping
// give a still bracket beside clipped areas. At full resolution one pixel is one pixel, and a
// whole-pixel read adds no smoothing, so every shift is weighed on equal terms.
#pragma once

#include <cstdint>

#include "core/engine_types.h"

// A whole-pixel shift: the exposure is read at p + (x, y) for reference pixel p.
struct PixelShift {
    int32_t x, y;
};

// Side of a measured block, and the largest |x| or |y| of a shift that can be measured.
constexpr int32_t kAgreementBlock = 32;
constexpr int32_t kAgreementReach = 4;

// errors[k] := the mean absolute difference between the reference's luma at p and
// table[exposure's luma at p + shifts[k]], over the same pixels p for every shift. The blocks
// are those of a regular grid of kAgreementBlock-square blocks (at most 16 x 16, kAgreementReach
// + 1 pixels inside the frame); a block pixel p is measured where the reference's 3 x 3
// neighbourhood of p and the exposure's samples within one pixel of every p + shifts[k] are
// unclipped (5 < luma < 250), and a block where at least half its pixels are is eligible. Of the
// eligible blocks the 64 with the most texture are measured: the lesser of the reference's and
// the mapped exposure's sums of absolute differences between horizontal and vertical neighbours
// over the measured pixels (the first in the grid's row order on ties). Luma is read in the
// images' own formats and pitches; both must have the same size. closer (may be null) receives
// for each shift the number of measured blocks it lays strictly closer than shifts[0] does (the
// sum of absolute differences over the block's measured pixels). Returns the number of blocks
// measured; with none, a shift beyond kAgreementReach, a count outside 1..24, or a format
// without luma, 0 and the errors (and counts) are 0.
int32_t MeasureFullResolutionDisagreement(const ImageDesc *reference, const ImageDesc *exposure,
                                          const uint8_t table[256], const PixelShift *shifts,
                                          int32_t count, double *errors,
                                          int32_t *closer = nullptr);
