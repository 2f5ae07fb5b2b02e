#include "align/full_resolution_agreement.h"

#include <algorithm>
#include <cstdlib>

#include "align/luma_window.h"

namespace {

constexpr int32_t kMaxShifts = 24;
constexpr int32_t kGridSide = 16;  // candidate blocks per axis at most
constexpr int32_t kMeasuredBlocks = 64;
// The window reaches one pixel beyond the farthest shift, for the clip test's neighbourhood.
constexpr int32_t kMargin = kAgreementReach + 1;
constexpr int32_t kWindow = kAgreementBlock + 2 * kMargin;
constexpr int32_t kBlockArea = kAgreementBlock * kAgreementBlock;

bool IsClipped(uint8_t v) { return v >= 250 || v <= 5; }

// The box every shift reads around a pixel, grown by one pixel each way.
struct Reach {
    int32_t x0, x1, y0, y1;
};

Reach ReachOf(const PixelShift *shifts, int32_t count) {
    Reach r{0, 0, 0, 0};
    for (int32_t k = 0; k < count; ++k) {
        r.x0 = std::min(r.x0, shifts[k].x);
        r.x1 = std::max(r.x1, shifts[k].x);
        r.y0 = std::min(r.y0, shifts[k].y);
        r.y1 = std::max(r.y1, shifts[k].y);
    }
    return Reach{r.x0 - 1, r.x1 + 1, r.y0 - 1, r.y1 + 1};
}

struct Windows {
    uint8_t reference[kWindow * kWindow];
    uint8_t exposure[kWindow * kWindow];
    uint8_t usable[kBlockArea];  // block pixels measured
    int32_t count;
};

// rows[y * kWindow + x] := whether any sample of the window's row y from x + x0 to x + x1 is
// clipped, for the block's columns and the rows around them that the box reaches.
void ClippedAlongRows(const uint8_t *window, int32_t x0, int32_t x1, uint8_t *rows) {
    for (int32_t y = 0; y < kWindow; ++y)
        for (int32_t x = kMargin; x < kMargin + kAgreementBlock; ++x) {
            uint8_t any = 0;
            for (int32_t k = x + x0; k <= x + x1; ++k) any |= IsClipped(window[y * kWindow + k]);
            rows[y * kWindow + x] = any;
        }
}

// Whether any of rows[(y + y0 .. y + y1) * kWindow + x] is set.
bool AnyDown(const uint8_t *rows, int32_t x, int32_t y, int32_t y0, int32_t y1) {
    for (int32_t k = y + y0; k <= y + y1; ++k)
        if (rows[k * kWindow + x]) return true;
    return false;
}

// A block pixel is measured where the reference's 3 x 3 neighbourhood and every sample any
// shift reads, with its neighbours, are unclipped. Beside a clipped area the level mapping
// bends the edge whatever the motion, and a shift that follows the bend would seem closer.
void MarkUsable(Windows *w, const Reach &reach) {
    uint8_t reference[kWindow * kWindow], exposure[kWindow * kWindow];
    ClippedAlongRows(w->reference, -1, 1, reference);
    ClippedAlongRows(w->exposure, reach.x0, reach.x1, exposure);
    w->count = 0;
    for (int32_t y = 0; y < kAgreementBlock; ++y)
        for (int32_t x = 0; x < kAgreementBlock; ++x) {
            const int32_t px = x + kMargin, py = y + kMargin;
            const bool usable = !AnyDown(reference, px, py, -1, 1) &&
                                !AnyDown(exposure, px, py, reach.y0, reach.y1);
            w->usable[y * kAgreementBlock + x] = usable;
            w->count += usable;
        }
}

// Cuts the two windows around the block whose top-left pixel is (x, y) and marks the pixels
// measured; false when either window cannot be cut or under half the block can be measured.
bool Cut(const ImageDesc *reference, const ImageDesc *exposure, int32_t x, int32_t y,
         const Reach &reach, Windows *w) {
    const int32_t wx = x - kMargin, wy = y - kMargin;
    if (ExtractLumaWindow(reference->ppu8Plane[0], reference->i32Width, reference->i32Height,
                          reference->pi32Pitch[0], w->reference, kWindow, kWindow, kWindow, wx, wy,
                          reference->u32PixelArrayFormat) != RESULT_OK ||
        ExtractLumaWindow(exposure->ppu8Plane[0], exposure->i32Width, exposure->i32Height,
                          exposure->pi32Pitch[0], w->exposure, kWindow, kWindow, kWindow, wx, wy,
                          exposure->u32PixelArrayFormat) != RESULT_OK)
        return false;
    MarkUsable(w, reach);
    return 2 * w->count >= kBlockArea;
}

// The texture both photos show over the measured pixels: the lesser of the two sums of
// absolute differences between horizontal and vertical neighbours (the exposure's through the
// table). A block the exposure renders flat (crushed shadows, detail its compression removed)
// cannot tell one shift from another.
int64_t SharedTexture(const Windows &w, const uint8_t table[256]) {
    int64_t reference = 0, exposure = 0;
    for (int32_t y = 0; y < kAgreementBlock; ++y)
        for (int32_t x = 0; x < kAgreementBlock; ++x) {
            if (!w.usable[y * kAgreementBlock + x]) continue;
            const int32_t p = (y + kMargin) * kWindow + x + kMargin;
            const uint8_t *r = w.reference, *e = w.exposure;
            reference += std::abs(r[p + 1] - r[p]) + std::abs(r[p + kWindow] - r[p]);
            exposure += std::abs(table[e[p + 1]] - table[e[p]]) +
                        std::abs(table[e[p + kWindow]] - table[e[p]]);
        }
    return std::min(reference, exposure);
}

// The block origins along one axis: n evenly spread, kMargin inside both ends.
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
        for (int32_t y = 0; y < kAgreementBlock; ++y) {
            const uint8_t *use = w.usable + y * kAgreementBlock;
            const uint8_t *r = w.reference + (y + kMargin) * kWindow + kMargin;
            const uint8_t *e =
                w.exposure + (y + kMargin + shifts[k].y) * kWindow + kMargin + shifts[k].x;
            for (int32_t x = 0; x < kAgreementBlock; ++x)
                if (use[x]) sum += std::abs(int32_t{r[x]} - table[e[x]]);
        }
        errors[k] += static_cast<double>(sum);
        if (k == 0) first = sum;
        if (closer && sum < first) ++closer[k];
    }
}

bool ValidShifts(const PixelShift *shifts, int32_t count) {
    if (!shifts || count < 1 || count > kMaxShifts) return false;
    for (int32_t k = 0; k < count; ++k)
        if (std::abs(shifts[k].x) > kAgreementReach || std::abs(shifts[k].y) > kAgreementReach)
            return false;
    return true;
}

}  // namespace

int32_t MeasureFullResolutionDisagreement(const ImageDesc *reference, const ImageDesc *exposure,
                                          const uint8_t table[256], const PixelShift *shifts,
                                          int32_t count, double *errors, int32_t *closer) {
    if (!ValidShifts(shifts, count) || !errors) return 0;
    for (int32_t k = 0; k < count; ++k) errors[k] = 0.0;
    if (closer)
        for (int32_t k = 0; k < count; ++k) closer[k] = 0;
    if (!reference || !exposure || !table || !reference->ppu8Plane[0] ||
        !exposure->ppu8Plane[0] || reference->i32Width != exposure->i32Width ||
        reference->i32Height != exposure->i32Height)
        return 0;
    const Reach reach = ReachOf(shifts, count);
    int32_t ox[kGridSide], oy[kGridSide];
    const int32_t nx = Origins(reference->i32Width, ox);
    const int32_t ny = Origins(reference->i32Height, oy);
    Candidate candidates[kGridSide * kGridSide];
    int32_t found = 0;
    Windows w;
    for (int32_t by = 0; by < ny; ++by)
        for (int32_t bx = 0; bx < nx; ++bx)
            if (Cut(reference, exposure, ox[bx], oy[by], reach, &w))
                candidates[found++] = {SharedTexture(w, table), ox[bx], oy[by]};
    std::stable_sort(candidates, candidates + found, [](const Candidate &a, const Candidate &b) {
        return a.texture > b.texture;
    });
    const int32_t kept = std::min(found, kMeasuredBlocks);
    int64_t measured = 0;
    for (int32_t k = 0; k < kept; ++k) {
        Cut(reference, exposure, candidates[k].x, candidates[k].y, reach, &w);
        AddBlock(w, table, shifts, count, errors, closer);
        measured += w.count;
    }
    if (measured == 0) {
        for (int32_t k = 0; k < count; ++k) errors[k] = 0.0;
        return 0;
    }
    for (int32_t k = 0; k < count; ++k) errors[k] /= static_cast<double>(measured);
    return kept;
}
