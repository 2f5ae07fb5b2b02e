// The chroma smoothing's steps, plain and in AVX2 words. The plain forms are the reference the
// tests hold the others to; the others finish each row with the plain form's own loops.
#include "chroma_smoothing.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TONEFOLD_SMOOTHING_AVX2 1
#endif

namespace tonefold {
namespace {

uint16_t SumAcross(const uint8_t *c, int32_t x, int32_t width) {
    const int32_t left = x > 0 ? x - 1 : x;
    const int32_t right = x + 1 < width ? x + 1 : x;
    return static_cast<uint16_t>(6 * c[x] + c[left] + c[right]);
}

// Samples [from, width) of both rows.
void BlendAcrossFrom(const uint8_t *u, const uint8_t *v, int32_t from, int32_t width,
                     bool across, uint16_t *sums) {
    for (int32_t x = from; x < width; ++x) {
        sums[2 * x] = across ? SumAcross(u, x, width) : static_cast<uint16_t>(8 * u[x]);
        sums[2 * x + 1] = across ? SumAcross(v, x, width) : static_cast<uint16_t>(8 * v[x]);
    }
}

uint8_t Blended(uint32_t near, uint32_t far) {
    return static_cast<uint8_t>((3 * near + far + 16) >> 5);
}

// Luma columns [from, width) of the row, and the odd width's last pair.
void PackBlendedFrom(const uint8_t *luma, const uint16_t *near, const uint16_t *far,
                     int32_t from, int32_t width, uint8_t *out) {
    for (int32_t x = from; x < width; ++x) {
        out[2 * x] = luma[x];
        out[2 * x + 1] = Blended(near[x], far[x]);
    }
    if (width % 2 != 0) {  // the last pair's V, after its second luma (a repeat of the first)
        out[2 * width] = luma[width - 1];
        out[2 * width + 1] = Blended(near[width], far[width]);
    }
}

// Sums [from, to) of a packed row of pairs pairs, whose sum i is of byte 2 i + 1; a pair's
// neighbours' are 4 bytes away.
void BlendPackedFrom(const uint8_t *row, int32_t from, int32_t to, int32_t pairs, bool across,
                     uint16_t *sums) {
    const int32_t count = 2 * pairs;
    for (int32_t i = from; i < to; ++i) {
        const uint8_t own = row[2 * i + 1];
        if (!across || pairs < 2) {
            sums[i] = static_cast<uint16_t>(8 * own);
            continue;
        }
        const uint8_t left = row[2 * (i >= 2 ? i - 2 : i) + 1];
        const uint8_t right = row[2 * (i + 2 < count ? i + 2 : i) + 1];
        sums[i] = static_cast<uint16_t>(6 * own + left + right);
    }
}

void BlendPackedRowFrom(uint8_t *row, const uint16_t *near, const uint16_t *far, int32_t from,
                        int32_t pairs) {
    for (int32_t i = from; i < 2 * pairs; ++i) row[2 * i + 1] = Blended(near[i], far[i]);
}

#ifdef TONEFOLD_SMOOTHING_AVX2

bool HasAvx2() { return __builtin_cpu_supports("avx2"); }

__attribute__((target("avx2"), always_inline)) inline __m256i WidenedAvx2(const uint8_t *at) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)));
}

// 6 own + left + right for the 16 samples from c on.
__attribute__((target("avx2"), always_inline)) inline __m256i SumsAcrossAvx2(const uint8_t *c) {
    return _mm256_add_epi16(_mm256_mullo_epi16(WidenedAvx2(c), _mm256_set1_epi16(6)),
                            _mm256_add_epi16(WidenedAvx2(c - 1), WidenedAvx2(c + 1)));
}

// 16 samples of each row a step, from the second sample to the last but one.
__attribute__((target("avx2"))) void BlendAcrossAvx2(const uint8_t *u, const uint8_t *v,
                                                       int32_t width, uint16_t *sums) {
    sums[0] = SumAcross(u, 0, width);
    sums[1] = SumAcross(v, 0, width);
    int32_t x = 1;
    for (; x + 17 <= width; x += 16) {
        const __m256i su = SumsAcrossAvx2(u + x), sv = SumsAcrossAvx2(v + x);
        // Interleaved within each 16-byte lane, then the lanes put in order.
        const __m256i low = _mm256_unpacklo_epi16(su, sv), high = _mm256_unpackhi_epi16(su, sv);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(sums + 2 * x),
                            _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(sums + 2 * x + 16),
                            _mm256_permute2x128_si256(low, high, 0x31));
    }
    BlendAcrossFrom(u, v, x, width, true, sums);
}

// 16 luma columns (8 pairs) a step.
__attribute__((target("avx2"))) int32_t PackBlendedAvx2(const uint8_t *luma,
                                                          const uint16_t *near,
                                                          const uint16_t *far, int32_t width,
                                                          uint8_t *out) {
    const __m256i rounding = _mm256_set1_epi16(16);
    const __m256i high = _mm256_set1_epi16(static_cast<int16_t>(0xFF00));
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(near + x));
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(far + x));
        // 3 near + far + 16 stays below 2^13: shifted left by 3 its rounded quotient by 32 is
        // the high byte.
        const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(n, _mm256_slli_epi16(n, 1)),
                                             _mm256_add_epi16(f, rounding));
        const __m256i chroma = _mm256_and_si256(_mm256_slli_epi16(sum, 3), high);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * x),
                            _mm256_or_si256(WidenedAvx2(luma + x), chroma));
    }
    return x;
}

// The chroma bytes of 8 packed pairs, as words.
__attribute__((target("avx2"), always_inline)) inline __m256i PackedChromaAvx2(const uint8_t *at) {
    return _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(at)), 8);
}

// 8 pairs a step, from the second pair to the last but one.
__attribute__((target("avx2"))) void BlendPackedAvx2(const uint8_t *row, int32_t pairs,
                                                       uint16_t *sums) {
    BlendPackedFrom(row, 0, 2, pairs, true, sums);  // the first pair: its left neighbour is itself
    int32_t i = 2;
    for (; i + 18 <= 2 * pairs; i += 16) {
        const uint8_t *at = row + 2 * i;
        const __m256i sum =
            _mm256_add_epi16(_mm256_mullo_epi16(PackedChromaAvx2(at), _mm256_set1_epi16(6)),
                             _mm256_add_epi16(PackedChromaAvx2(at - 4), PackedChromaAvx2(at + 4)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(sums + i), sum);
    }
    BlendPackedFrom(row, i, 2 * pairs, pairs, true, sums);
}

__attribute__((target("avx2"))) int32_t BlendPackedRowAvx2(uint8_t *row, const uint16_t *near,
                                                             const uint16_t *far, int32_t pairs) {
    const __m256i rounding = _mm256_set1_epi16(16);
    const __m256i low = _mm256_set1_epi16(0xFF);
    const __m256i high = _mm256_set1_epi16(static_cast<int16_t>(0xFF00));
    int32_t i = 0;
    for (; i + 16 <= 2 * pairs; i += 16) {
        const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(near + i));
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(far + i));
        const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(n, _mm256_slli_epi16(n, 1)),
                                             _mm256_add_epi16(f, rounding));
        __m256i *at = reinterpret_cast<__m256i *>(row + 2 * i);
        const __m256i luma = _mm256_and_si256(_mm256_loadu_si256(at), low);
        const __m256i chroma = _mm256_and_si256(_mm256_slli_epi16(sum, 3), high);
        _mm256_storeu_si256(at, _mm256_or_si256(luma, chroma));
    }
    return i;
}

#endif

}  // namespace

void BlendPackedChromaAcross(const uint8_t *row, int32_t pairs, bool across, uint16_t *sums,
                             bool plain) {
#ifdef TONEFOLD_SMOOTHING_AVX2
    if (!plain && across && pairs >= 2 && HasAvx2()) return BlendPackedAvx2(row, pairs, sums);
#endif
    (void)plain;
    BlendPackedFrom(row, 0, 2 * pairs, pairs, across, sums);
}

void BlendPackedRow(uint8_t *row, const uint16_t *near, const uint16_t *far, int32_t pairs,
                    bool plain) {
    int32_t from = 0;
#ifdef TONEFOLD_SMOOTHING_AVX2
    if (!plain && HasAvx2()) from = BlendPackedRowAvx2(row, near, far, pairs);
#endif
    (void)plain;
    BlendPackedRowFrom(row, near, far, from, pairs);
}

void BlendChromaAcross(const uint8_t *u, const uint8_t *v, int32_t width, bool across,
                       uint16_t *sums, bool plain) {
#ifdef TONEFOLD_SMOOTHING_AVX2
    if (!plain && across && width >= 2 && HasAvx2()) return BlendAcrossAvx2(u, v, width, sums);
#endif
    (void)plain;
    BlendAcrossFrom(u, v, 0, width, across && width >= 2, sums);
}

void PackBlendedRow(const uint8_t *luma, const uint16_t *near, const uint16_t *far,
                    int32_t width, uint8_t *out, bool plain) {
    int32_t from = 0;
#ifdef TONEFOLD_SMOOTHING_AVX2
    if (!plain && HasAvx2()) from = PackBlendedAvx2(luma, near, far, width, out);
#endif
    (void)plain;
    PackBlendedFrom(luma, near, far, from, width, out);
}

}  // namespace tonefold
