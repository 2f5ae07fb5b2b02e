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
// table[exposure's luma at p + shifts[k]], over the same pixels p for every shift. The pixels
// are those of the kAgreementBlock-square blocks of a regular grid (at most 16 x 16 blocks,
// kAgreementReach pixels inside the frame) whose window grown by kAgreementReach on every side
// holds no clipped sample (at or above 250, at or below 5) in either photo; of those, the 64
// with the most texture in the reference (the sum of absolute differences between horizontal
// and vertical neighbours; the first on ties) are measured. Luma is read in the images' own
// formats and pitches; both must have the same size. closer (may be null) receives for each
// shift the number of measured blocks it lays strictly closer than shifts[0] does (the sum of
// absolute differences over the block). Returns the number of pixels measured (a multiple of
// the block's area); with none, a shift beyond the reach, a count outside 1..16, or a format
// without luma, 0 and the errors (and counts) are 0.
int64_t MeasureFullResolutionDisagreement(const ImageDesc *reference, const ImageDesc *exposure,
                                          const uint8_t table[256], const PixelShift *shifts,
                                          int32_t count, double *errors,
                                          int32_t *closer = nullptr);
