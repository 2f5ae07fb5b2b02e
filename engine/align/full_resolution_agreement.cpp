#include "align/full_resolution_agreement.h"

#include <algorithm>
#include <cstdlib>

#include "align/luma_window.h"

namespace {

constexpr int32_t kMaxShifts = 24;
constexpr int32_t kGridSide = 16;      // candidate blocks per axis at most
constexpr int32_t kMeasuredBlocks = 64;
constexpr int32_t kMargin = kAgreementReach;
constexpr int32_t kWindow = kAgreementBlock + 2 * kMargin;

bool IsClipped(uint8_t v) { return v >= 250 || v <= 5; }

struct Windows {
    uint8_t reference[kWindow * kWindow];
    uint8_t exposure[kWindow * kWindow];
};

// Cuts the two windows around the block whose top-left pixel is (x, y); false when either
// cannot be cut or holds a clipped sample.
bool CutUnclipped(const ImageDesc *reference, const ImageDesc *exposure, int32_t x, int32_t y,
                  Windows *w) {
    const int32_t wx = x - kMargin, wy = y - kMargin;
    if (ExtractLumaWindow(reference->ppu8Plane[0], reference->i32Width, reference->i32Height,
                          reference->pi32Pitch[0], w->reference, kWindow, kWindow, kWindow, wx, wy,
                          reference->u32PixelArrayFormat) != RESULT_OK ||
        ExtractLumaWindow(exposure->ppu8Plane[0], exposure->i32Width, exposure->i32Height,
                          exposure->pi32Pitch[0], w->exposure, kWindow, kWindow, kWindow, wx, wy,
                          exposure->u32PixelArrayFormat) != RESULT_OK)
        return false;
    for (int32_t k = 0; k < kWindow * kWindow; ++k)
        if (IsClipped(w->reference[k]) || IsClipped(w->exposure[k])) return false;
    return true;
}

int64_t Texture(const uint8_t *r, const uint8_t *table) {
    int64_t sum = 0;
    for (int32_t y = kMargin; y < kMargin + kAgreementBlock; ++y)
        for (int32_t x = kMargin; x < kMargin + kAgreementBlock; ++x) {
            const int32_t p = y * kWindow + x;
            sum += std::abs(table[r[p + 1]] - table[r[p]]) +
                   std::abs(table[r[p + kWindow]] - table[r[p]]);
        }
    return sum;
}

// The texture both photos show in the block: a block the exposure renders flat (crushed
// shadows, detail its compression removed) cannot tell one shift from another.
int64_t SharedTexture(const Windows &w, const uint8_t *table) {
    static const uint8_t *const identity = [] {
        static uint8_t levels[256];
        for (int k = 0; k < 256; ++k) levels[k] = static_cast<uint8_t>(k);
        return levels;
    }();
    return std::min(Texture(w.reference, identity), Texture(w.exposure, table));
}

// The block origins along one axis: n evenly spread, kAgreementReach inside both ends.
int32_t Origins(int32_t size, int32_t *origins) {
    const int32_t span = size - 2 * kMargin - kAgreementBlock;
    if (span < 0) return 0;
    const int32_t n = std::min(kGridSide, span / kAgreementBlock + 1);
    for (int32_t k = 0; k < n; ++k)
        origins[k] = kMargin + (n > 1 ? static_cast<int32_t>(int64_t{span} * k / (n - 1)) : 0);
    return n;
}

struct Candidate {
    int64_t texture;
    int32_t x, y;
};

void AddBlock(const Windows &w, const uint8_t table[256], const PixelShift *shifts,
              int32_t count, double *errors, int32_t *closer) {
    int64_t first = 0;
    for (int32_t k = 0; k < count; ++k) {
        int64_t sum = 0;
        for (int32_t y = kMargin; y < kMargin + kAgreementBlock; ++y) {
            const uint8_t *r = w.reference + y * kWindow;
            const uint8_t *e = w.exposure + (y + shifts[k].y) * kWindow + shifts[k].x;
            for (int32_t x = kMargin; x < kMargin + kAgreementBlock; ++x)
                sum += std::abs(int32_t{r[x]} - table[e[x]]);
        }
        errors[k] += static_cast<double>(sum);
        if (k == 0) first = sum;
        if (closer && sum < first) ++closer[k];
    }
}

bool ValidShifts(const PixelShift *shifts, int32_t count) {
    if (count < 1 || count > kMaxShifts) return false;
    for (int32_t k = 0; k < count; ++k)
        if (std::abs(shifts[k].x) > kAgreementReach || std::abs(shifts[k].y) > kAgreementReach)
            return false;
    return true;
}

}  // namespace

int64_t MeasureFullResolutionDisagreement(const ImageDesc *reference, const ImageDesc *exposure,
                                          const uint8_t table[256], const PixelShift *shifts,
                                          int32_t count, double *errors,
                                          int32_t *closer) {
    if (!ValidShifts(shifts, count)) return 0;
    for (int32_t k = 0; k < count; ++k) errors[k] = 0.0;
    if (closer)
        for (int32_t k = 0; k < count; ++k) closer[k] = 0;
    if (!reference || !exposure || !table || !reference->ppu8Plane[0] ||
        !exposure->ppu8Plane[0] || reference->i32Width != exposure->i32Width ||
        reference->i32Height != exposure->i32Height)
        return 0;
    int32_t ox[kGridSide], oy[kGridSide];
    const int32_t nx = Origins(reference->i32Width, ox);
    const int32_t ny = Origins(reference->i32Height, oy);
    Candidate candidates[kGridSide * kGridSide];
    int32_t found = 0;
    Windows w;
    for (int32_t by = 0; by < ny; ++by)
        for (int32_t bx = 0; bx < nx; ++bx)
            if (CutUnclipped(reference, exposure, ox[bx], oy[by], &w))
                candidates[found++] = {SharedTexture(w, table), ox[bx], oy[by]};
    const int32_t kept = std::min(found, kMeasuredBlocks);
    std::stable_sort(candidates, candidates + found, [](const Candidate &a, const Candidate &b) {
        return a.texture > b.texture;
    });
    for (int32_t k = 0; k < kept; ++k) {
        CutUnclipped(reference, exposure, candidates[k].x, candidates[k].y, &w);
        AddBlock(w, table, shifts, count, errors, closer);
    }
    if (kept == 0) return 0;
    const int64_t measured = int64_t{kept} * kAgreementBlock * kAgreementBlock;
    for (int32_t k = 0; k < count; ++k) errors[k] /= static_cast<double>(measured);
    return measured;
}
