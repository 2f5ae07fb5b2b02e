// The two steps of smoothing a JPEG's subsampled chroma as its rows are packed (see
// ChromaSmoothing): each chroma row blended across once, then each packed row blending the two
// chroma rows it takes. Each step has a plain form and one in words of 32 bytes for processors
// with AVX2, chosen when the processor has it; both give the same bytes.
#pragma once

#include <cstdint>

namespace tonefold {

// The chroma rows u and v (width samples each) blended across, (1 6 1) with the neighbouring
// samples (a missing one the sample itself), or not at all when not `across`: 2 x width sums at
// 8 x the chroma's scale, U and V interleaved as a packed row holds them.
void BlendChromaAcross(const uint8_t *u, const uint8_t *v, int32_t width, bool across,
                       uint16_t *sums, bool plain = false);

// A packed row of width pixels (its pairs' bytes, not the padding) from its luma and the sums
// across of the two chroma rows its pairs blend: the row's own (`near`) and the nearer other
// one (`far`; the row's own when not blending down): (3 near + far) / 32, rounded once. An odd
// width's last pair repeats its luma.
void PackBlendedRow(const uint8_t *luma, const uint16_t *near, const uint16_t *far,
                    int32_t width, uint8_t *out, bool plain = false);

// The same sums from a packed row's chroma bytes (pairs pairs).
void BlendPackedChromaAcross(const uint8_t *row, int32_t pairs, bool across, uint16_t *sums,
                             bool plain = false);

// The chroma bytes of a packed row's pairs blended as PackBlendedRow blends them, in place; the
// luma stays.
void BlendPackedRow(uint8_t *row, const uint16_t *near, const uint16_t *far, int32_t pairs,
                    bool plain = false);

}  // namespace tonefold
