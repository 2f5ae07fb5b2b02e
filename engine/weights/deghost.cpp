#include "deghost.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "core/image.h"
#include "core/memory.h"
#include "core/row_helpers.h"
#include "core/row_image.h"
#include "filters/box_filter.h"
#include "filters/guided_band16.h"
#include "filters/guided_striped.h"
#include "weights/block_grid.h"
#include "weights/ghost_outline.h"
#include "weights/lowres_weight_maps.h"
#include "weights/preview_fusion.h"
#include "weights/quarter_grid.h"
#include "weights/single_exposure_fallback.h"

void QuarterGridSize(int32_t width, int32_t height, int32_t *qw, int32_t *qh) {
    *qw = ((width + 3) / 4 + 3) / 4 * 4;
    *qh = ((height + 3) / 4 + 3) / 4 * 4;
}

namespace {

const uint8_t *LumaAt(const ImageDesc *image, int32_t x, int32_t y) {
    return image->ppu8Plane[0] + static_cast<size_t>(y) * image->pi32Pitch[0] + x;
}

int32_t ClampIndex(int32_t v, int32_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

}  // namespace

void MatchDifferenceMapsInMask(const uint8_t *mask, int32_t maskPitch, int32_t maskRows,
                               const ImageDesc *imageA, const int16_t *mapA,
                               const ImageDesc *imageB, int16_t *mapB, const uint8_t *outline) {
    const int32_t w = imageA->i32Width, h = imageA->i32Height;
    for (int32_t y = 0; y < h; ++y) {
        const int32_t r0 = ClampIndex(y / 4, maskRows - 1), r1 = ClampIndex(y / 4 + 1, maskRows - 1);
        const int32_t q = y & 3;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t c0 = ClampIndex(x / 4, maskPitch - 1), c1 = ClampIndex(x / 4 + 1, maskPitch - 1);
            const int32_t p = x & 3;
            const int32_t m00 = mask[static_cast<size_t>(r0) * maskPitch + c0];
            const int32_t m01 = mask[static_cast<size_t>(r0) * maskPitch + c1];
            const int32_t m10 = mask[static_cast<size_t>(r1) * maskPitch + c0];
            const int32_t m11 = mask[static_cast<size_t>(r1) * maskPitch + c1];
            const int32_t spread = ((m00 * (4 - p) + m01 * p) * (4 - q) + (m10 * (4 - p) + m11 * p) * q + 8) >> 4;
            const size_t i = static_cast<size_t>(y) * w + x;
            const int32_t m = spread > 0 ? GateByOutline(spread, outline, i) : 0;
            if (m <= 0) continue;
            const int32_t target = mapA[i] + *LumaAt(imageA, x, y) - *LumaAt(imageB, x, y);
            mapB[i] = static_cast<int16_t>((m * target + (256 - m) * mapB[i]) >> 8);
        }
    }
}

const uint8_t *PairOutline(const HdrSession *s, int mask, size_t n, uint8_t *scratch) {
    if (!s->ghostSampleMask || !s->ghostSampleDiffers || mask == kGhostDark) return s->ghostSampleMask;
    const uint8_t bit = mask == kGhostReference ? kSampleDarkDiffers : kSampleBrightDiffers;
    for (size_t i = 0; i < n; ++i) scratch[i] = s->ghostSampleDiffers[i] & bit ? s->ghostSampleMask[i] : 0;
    return scratch;
}

void InsideOutline(const uint8_t *outline, int32_t w, int32_t h, uint8_t *inside) {
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t least = 255;
            for (int32_t v = std::max(y - 1, 0); v <= std::min(y + 1, h - 1); ++v)
                for (int32_t u = std::max(x - 1, 0); u <= std::min(x + 1, w - 1); ++u)
                    least = std::min(least, outline[static_cast<size_t>(v) * w + u]);
            inside[static_cast<size_t>(y) * w + x] = least;
        }
}

namespace {

uint8_t StoreLuma(int64_t v) { return v < 0 ? 0 : (v >= (int64_t{1} << 23) ? 255 : static_cast<uint8_t>(v >> 15)); }
uint8_t StoreChroma(int64_t v) {
    if (v <= 0) return 128;
    const int64_t c = (v + 16384) >> 15;
    return static_cast<uint8_t>(c > 255 ? 255 : c);
}

// Chroma weights of the darkest and brightest exposure faded by their own luma over the
// reference's mid tones.
void FadeChromaWeights(int32_t R, int32_t D, int32_t B, int64_t *cD, int64_t *cB) {
    if (R < 32 || R > 224) return;
    const int64_t fB = B > 128 ? 0 : (B < 65 ? *cB : ((128 - B) * *cB) >> 6);
    const int64_t fD = D < 64 ? 0 : (D >= 128 ? *cD : (*cD * (D - 64)) >> 6);
    if (R <= 63) {
        *cB = (fB * (R - 32) + (64 - R) * *cB + 16) >> 5;
        *cD = (fD * (R - 32) + (64 - R) * *cD + 16) >> 5;
    } else if (R <= 192) {
        *cB = fB;
        *cD = fD;
    } else {
        *cB = ((224 - R) * fB + (R - 192) * *cB + 16) >> 5;
        *cD = ((224 - R) * fD + (R - 192) * *cD + 16) >> 5;
    }
}

bool RefuseInputsValid(const HdrSession *s) {
    if (!s || !s->previewImage || !s->reciprocalTable || s->paddedBlocksAcross < 1 || s->paddedBlocksDown < 1)
        return false;
    for (int32_t i : {s->darkIndex, s->brightIndex, s->referenceIndex})
        if (i < 0 || i >= kMaxExposures || !s->smallImages[i]) return false;
    for (int k = 0; k < 3; ++k)
        if (!s->fineGrids[k] || !s->contrastWeightMaps[k] || !s->blockWeights[k]) return false;
    const ImageDesc *ref = s->smallImages[s->referenceIndex];
    for (const ImageDesc *image : {s->smallImages[s->darkIndex], s->smallImages[s->brightIndex], s->previewImage})
        if (image->i32Width != ref->i32Width || image->i32Height != ref->i32Height) return false;
    return s->fineGridStride == ref->i32Width && s->fineGridRows == ref->i32Height;
}

// A thumbnail luma at or above this holds neither tone nor colour.
constexpr int32_t kClippedLuma = 250;
// How far (in samples) a blown sample of a ghost region looks for the ground around it.
constexpr int32_t kGroundReach = 8;

uint8_t SmallLuma(const HdrSession *s, int32_t index, int32_t x, int32_t y) {
    const ImageDesc *image = s->smallImages[index];
    return image->ppu8Plane[0][static_cast<size_t>(y) * image->pi32Pitch[0] + x];
}

// The cell of the padded block grid that holds thumbnail sample (x, y).
size_t CellOfSample(const HdrSession *s, int32_t x, int32_t y) {
    const int32_t gw = s->paddedBlocksAcross, gh = s->paddedBlocksDown;
    return static_cast<size_t>(ClampIndex((y + 2) / 4, gh - 1)) * gw + ClampIndex((x + 2) / 4, gw - 1);
}

// The exposures' bits (1 reference, 2 darkest, 4 brightest) in the order of the weights.
constexpr int32_t kExposureIndex[3] = {0, 1, 2};

// holes := at each sample of a ghost region inside the object's outline where every exposure
// with a block weight is clipped, the bits of those exposures; elsewhere 0. There the region
// is drawn from a blown sky (the reference where the darkest exposure held the object that
// moved) and no photo shows the tone or the colour behind the object.
void MarkBlownSamples(const HdrSession *s, uint8_t *holes) {
    const ImageDesc *ref = s->smallImages[s->referenceIndex];
    const int32_t w = ref->i32Width, h = ref->i32Height;
    const int32_t index[3] = {s->referenceIndex, s->darkIndex, s->brightIndex};
    const int16_t *weights[3] = {s->blockWeights[kWeightReference], s->blockWeights[kWeightDark],
                                 s->blockWeights[kWeightBright]};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            const size_t cell = CellOfSample(s, x, y);
            bool ghost = false;
            for (const uint8_t *mask : s->ghostMasks) ghost = ghost || (mask && mask[cell] != 0);
            if (s->ghostSampleMask[i] < 128 || !ghost) continue;
            int32_t bits = 0;
            bool blown = true;
            for (int e : kExposureIndex) {
                if (weights[e][cell] == 0) continue;
                bits |= 1 << e;
                blown = blown && SmallLuma(s, index[e], x, y) >= kClippedLuma;
            }
            holes[i] = static_cast<uint8_t>(blown ? bits : 0);
        }
}

// The sum and count of value(u, v) over the nearest square ring around (x, y), at most reach
// samples out, that holds samples where ground(u, v) holds; false when none does.
template <typename Ground, typename Value>
bool NearestGroundRing(int32_t w, int32_t h, int32_t x, int32_t y, int32_t reach, Ground ground,
                       Value value, int64_t *sum, int64_t *count) {
    for (int32_t k = 1; k <= reach; ++k) {
        int64_t total = 0, n = 0;
        for (int32_t v = std::max(y - k, 0); v <= std::min(y + k, h - 1); ++v) {
            // The ring only: its whole top and bottom rows, two samples of the others.
            const int32_t step = v == y - k || v == y + k ? 1 : 2 * k;
            for (int32_t u = x - k; u <= x + k; u += step) {
                if (u < 0 || u >= w || !ground(u, v)) continue;
                total += value(u, v);
                ++n;
            }
        }
        if (n == 0) continue;
        *sum = total;
        *count = n;
        return true;
    }
    return false;
}

// Sets each marked sample of plane (read and written through at(x, y)) to the mean of the
// nearest ring of samples around it that show the ground as every exposure does (outside the
// outline, unmarked) and are blown in the same exposures: a sky the reference blows around
// the object, not a lit object's own clipping over a dark ground. Unchanged when none lies
// within kGroundReach.
template <typename At>
void FillFromGround(const HdrSession *s, const uint8_t *holes, At at) {
    const ImageDesc *ref = s->smallImages[s->referenceIndex];
    const int32_t w = ref->i32Width, h = ref->i32Height;
    const int32_t index[3] = {s->referenceIndex, s->darkIndex, s->brightIndex};
    auto ground = [&](int32_t x, int32_t y, int32_t bits) {
        const size_t i = static_cast<size_t>(y) * w + x;
        if (holes[i] != 0 || s->ghostSampleMask[i] != 0) return false;
        for (int e : kExposureIndex)
            if ((bits >> e & 1) && SmallLuma(s, index[e], x, y) < kClippedLuma) return false;
        return true;
    };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int32_t bits = holes[static_cast<size_t>(y) * w + x];
            if (bits == 0) continue;
            int64_t sum = 0, n = 0;
            if (NearestGroundRing(w, h, x, y, kGroundReach, [&](int32_t u, int32_t v) { return ground(u, v, bits); },
                                  at, &sum, &n))
                at(x, y) = static_cast<uint8_t>((sum + n / 2) / n);
        }
}

// Row pointers of one preview row: the three exposures' planes, their maps and the output.
struct RefuseRow {
    const uint8_t *luma[3], *u[3], *v[3];
    const int16_t *map[3], *contrast[3];
    const uint8_t *outline;  // null: every sample of a ghost region counts as moved
    uint8_t *outLuma, *outU, *outV;
};

RefuseRow RowsAt(const ImageDesc *const images[3], const int16_t *const maps[3],
                 const int16_t *const contrast[3], const uint8_t *outline, ImageDesc *out, int32_t w,
                 int32_t y) {
    RefuseRow r{};
    const size_t i = static_cast<size_t>(y) * w;
    r.outline = outline ? outline + i : nullptr;
    for (int e = 0; e < 3; ++e) {
        r.luma[e] = images[e]->ppu8Plane[0] + static_cast<size_t>(y) * images[e]->pi32Pitch[0];
        r.u[e] = images[e]->ppu8Plane[1] + static_cast<size_t>(y) * images[e]->pi32Pitch[1];
        r.v[e] = images[e]->ppu8Plane[2] + static_cast<size_t>(y) * images[e]->pi32Pitch[2];
        r.map[e] = maps[e] + i;
        r.contrast[e] = contrast[e] ? contrast[e] + i : nullptr;
    }
    r.outLuma = out->ppu8Plane[0] + static_cast<size_t>(y) * out->pi32Pitch[0];
    r.outU = out->ppu8Plane[1] + static_cast<size_t>(y) * out->pi32Pitch[1];
    r.outV = out->ppu8Plane[2] + static_cast<size_t>(y) * out->pi32Pitch[2];
    return r;
}

// The weights of one block cell and the reciprocal of their sum; ghost: the cell lies in a
// ghost region.
struct CellWeights {
    int64_t r, d, b, reciprocal;
    bool ghost;
};

// Pixels [x0, x1) of a row, all in one block cell. A dropped exposure's contrast pointer is
// null: its chroma weight is 0.
void RefuseRun(const RefuseRow &row, const CellWeights &cw, const int32_t *rt, int32_t x0, int32_t x1) {
    for (int32_t x = x0; x < x1; ++x) {
        const int32_t R = row.luma[0][x], D = row.luma[1][x], B = row.luma[2][x];
        const int64_t sR = ClampByte(row.map[0][x] + R - 256);
        const int64_t sD = ClampByte(row.map[1][x] + D - 256);
        const int64_t sB = ClampByte(row.map[2][x] + B - 256);
        row.outLuma[x] = StoreLuma((cw.r * sR + cw.d * sD + cw.b * sB) * cw.reciprocal);
        int64_t cR = row.contrast[0][x];
        int64_t cD = row.contrast[1] ? row.contrast[1][x] : 0;
        int64_t cB = row.contrast[2] ? row.contrast[2][x] : 0;
        FadeChromaWeights(R, D, B, &cD, &cB);
        // A ghost region takes its chroma from the exposures that draw its luma: the others
        // show another scene there (an object that left or arrived), and the chroma maps pull
        // every exposure's full-resolution chroma toward this preview's.
        // Where the exposures agree (outside the object's outline) every one keeps its weight.
        const bool moved = cw.ghost && (!row.outline || row.outline[x] >= 128);
        if (moved && cR * (cw.r != 0) + cD * (cw.d != 0) + cB * (cw.b != 0) > 0) {
            cR = cw.r != 0 ? cR : 0;
            cD = cw.d != 0 ? cD : 0;
            cB = cw.b != 0 ? cB : 0;
        }
        const int64_t k = rt[ClampIndex(static_cast<int32_t>(cR + cD + cB), kReciprocalTableSize - 1)];
        row.outU[x] = StoreChroma(k * (cR * row.u[0][x] + cD * row.u[1][x] + cB * row.u[2][x]));
        row.outV[x] = StoreChroma(k * (cR * row.v[0][x] + cD * row.v[1][x] + cB * row.v[2][x]));
    }
}

}  // namespace

int RefuseLowResPreview(MemoryContext memory, HdrSession *s) {
    if (!RefuseInputsValid(s)) return RESULT_INVALID_ARGUMENT;
    const ImageDesc *const images[3] = {s->smallImages[s->referenceIndex], s->smallImages[s->darkIndex],
                                        s->smallImages[s->brightIndex]};
    const int32_t w = images[0]->i32Width, h = images[0]->i32Height;
    const int32_t gw = s->paddedBlocksAcross, gh = s->paddedBlocksDown;
    const int32_t *rt = s->reciprocalTable;
    const int16_t *const maps[3] = {s->fineGrids[0], s->fineGrids[1], s->fineGrids[2]};
    const int16_t *const contrast[3] = {s->contrastWeightMaps[kContrastReference],
                                        s->droppedExposure == 1 ? nullptr : s->contrastWeightMaps[kContrastDark],
                                        s->droppedExposure == 2 ? nullptr : s->contrastWeightMaps[kContrastBright]};
    uint8_t *holes = s->ghostSampleMask ? AllocateZeroed<uint8_t>(memory, static_cast<uint64_t>(w) * h) : nullptr;
    if (s->ghostSampleMask && !holes) return RESULT_OUT_OF_MEMORY;
    if (holes) MarkBlownSamples(s, holes);
    for (int32_t y = 0; y < h; ++y) {
        const RefuseRow row = RowsAt(images, maps, contrast, s->ghostSampleMask, s->previewImage, w, y);
        const size_t rowCells = static_cast<size_t>(ClampIndex((y + 2) / 4, gh - 1)) * gw;
        // Pixel x takes cell (x + 2) / 4, the last cell also every column past it.
        for (int32_t x0 = 0; x0 < w;) {
            const int32_t col = ClampIndex((x0 + 2) / 4, gw - 1);
            const int32_t x1 = col == gw - 1 ? w : (4 * col + 2 < w ? 4 * col + 2 : w);
            const size_t cell = rowCells + col;
            CellWeights cw{s->blockWeights[kWeightReference][cell], s->blockWeights[kWeightDark][cell],
                           s->blockWeights[kWeightBright][cell], 0, InGhostRegion(s, cell)};
            cw.reciprocal = rt[ClampIndex(static_cast<int32_t>(cw.r + cw.d + cw.b), kReciprocalTableSize - 1)];
            RefuseRun(row, cw, rt, x0, x1);
            x0 = x1;
        }
    }
    if (holes) {
        for (int plane : {1, 2})
            FillFromGround(s, holes, [&](int32_t x, int32_t y) -> uint8_t & {
                return s->previewImage->ppu8Plane[plane][static_cast<size_t>(y) * s->previewImage->pi32Pitch[plane] + x];
            });
    }
    FreeAndClear(memory, holes);
    for (int16_t *&map : s->contrastWeightMaps) FreeAndClear(memory, map);
    return RESULT_OK;
}

namespace {

struct Work {
    RowImage *guide = nullptr;
    RowImage *input = nullptr;
    RowImage *output = nullptr;
    int16_t *q0 = nullptr;
    int16_t *q1 = nullptr;
    int16_t *filtered = nullptr;
    uint8_t *cells = nullptr;
};

void FreeWork(MemoryContext memory, Work &w) {
    FreeRowImage(memory, &w.guide);
    FreeRowImage(memory, &w.input);
    FreeRowImage(memory, &w.output);
    FreeAndClear(memory, w.q0);
    FreeAndClear(memory, w.q1);
    FreeAndClear(memory, w.filtered);
    FreeAndClear(memory, w.cells);
}

bool AllocateWork(MemoryContext memory, int32_t qw, int32_t qh, int32_t w, int32_t h, int64_t cells, Work &work) {
    work.guide = CreateRowImage(memory, qw, qh, 8, 1);
    work.input = CreateRowImage(memory, qw, qh, 32, 1);
    work.output = CreateRowImage(memory, qw, qh, 32, 1);
    work.q0 = AllocateZeroed<int16_t>(memory, static_cast<uint64_t>(qw) * qh);
    work.q1 = AllocateZeroed<int16_t>(memory, static_cast<uint64_t>(qw) * qh);
    work.filtered = AllocateZeroed<int16_t>(memory, static_cast<uint64_t>(w) * h);
    work.cells = AllocateZeroed<uint8_t>(memory, static_cast<uint64_t>(cells));
    return work.guide && work.input && work.output && work.q0 && work.q1 && work.filtered && work.cells;
}

// Quarter sample (X, Y) of a w x h plane: the mean of four samples two apart, with the last
// column and row of the grid repeated out to the padded size.
template <typename Read>
int32_t QuarterSample(Read read, int32_t w, int32_t h, int32_t X, int32_t Y) {
    const int32_t cw = (w + 3) / 4 - 1, ch = (h + 3) / 4 - 1;
    const int32_t x = 4 * (X < cw ? X : cw - 1), y = 4 * (Y < ch ? Y : ch - 1);
    return (read(x, y) + read(x + 2, y) + read(x, y + 2) + read(x + 2, y + 2)) >> 2;
}

struct Stage {
    MemoryContext memory;
    HdrSession *s;
    int32_t w, h, qw, qh;
    Work work;
};

// The quarter samples proper, ceil(w / 4) x ceil(h / 4); the padding repeats their edges.
int32_t QuarterSide(int32_t side) { return (side + 3) / 4; }

void FillQuarterInput(Stage &st, const int16_t *map) {
    const int32_t w = st.w;
    auto read = [&](int32_t x, int32_t y) { return static_cast<int32_t>(map[static_cast<size_t>(y) * w + x]); };
    for (int32_t Y = 0; Y < QuarterSide(st.h); ++Y) {
        auto *row = reinterpret_cast<int32_t *>(st.work.input->rows[Y]);
        for (int32_t X = 0; X < QuarterSide(st.w); ++X) row[X] = QuarterSample(read, st.w, st.h, X, Y);
    }
    auto *grid = reinterpret_cast<int32_t *>(st.work.input->data);
    const int32_t pitch = st.work.input->rowBytes / 4;
    PadGrid32ToMultipleOf4(grid, QuarterSide(st.w), QuarterSide(st.h), pitch, grid, pitch);
}

// Quarter-grid guided smoothing of the reference and dark maps (the reference's darkest guide
// levels keep part of the unfiltered map).
int FilterQuarterMaps(Stage &st) {
    const ImageDesc *preview = st.s->previewImage;
    auto readPreview = [&](int32_t x, int32_t y) { return static_cast<int32_t>(*LumaAt(preview, x, y)); };
    for (int32_t Y = 0; Y < QuarterSide(st.h); ++Y)
        for (int32_t X = 0; X < QuarterSide(st.w); ++X)
            st.work.guide->rows[Y][X] = static_cast<uint8_t>(QuarterSample(readPreview, st.w, st.h, X, Y));
    RowImage *guide = st.work.guide;
    PadGrid8ToMultipleOf4(guide->data, QuarterSide(st.w), QuarterSide(st.h), guide->rowBytes,
                          guide->data, guide->rowBytes);
    for (int map : {1, 0}) {
        FillQuarterInput(st, st.s->fineGrids[map]);
        const int32_t r = GuidedFilterStripedWithRunner(st.memory, st.work.guide, st.work.input, st.work.output,
                                                        4, StageJobRunner(st.s));
        if (r != RESULT_OK) return r == RESULT_OUT_OF_MEMORY ? r : RESULT_INVALID_ARGUMENT;
        int16_t *q = map == 0 ? st.work.q0 : st.work.q1;
        for (int32_t Y = 0; Y < st.qh; ++Y) {
            const auto *out = reinterpret_cast<const int32_t *>(st.work.output->rows[Y]);
            const auto *in = reinterpret_cast<const int32_t *>(st.work.input->rows[Y]);
            for (int32_t X = 0; X < st.qw; ++X) {
                int32_t v = out[X];
                const int32_t g = st.work.guide->rows[Y][X];
                if (map == 0 && g <= 31) v = (g * v + (32 - g) * in[X] + 16) >> 5;
                q[static_cast<size_t>(Y) * st.qw + X] = static_cast<int16_t>(v);
            }
        }
    }
    return RESULT_OK;
}

// The contrast map, widely smoothed, decides how far the maps follow their filtered versions.
int SmoothContrast(Stage &st) {
    int16_t *q = st.s->ghostMap;
    if (BoxFilterPlane16(st.memory, q, st.w, st.h, st.w, 32, 1) != RESULT_OK) return RESULT_OUT_OF_MEMORY;
    const size_t n = static_cast<size_t>(st.w) * st.h;
    for (size_t i = 0; i < n; ++i) {
        const int32_t v = q[i] > 255 ? 255 : (q[i] < 0 ? 0 : q[i]);
        q[i] = static_cast<int16_t>(v & ~1);
    }
    return RESULT_OK;
}

void BlendQuarterMaps(Stage &st) {
    const int16_t *q = st.s->ghostMap;
    for (int32_t y = 0; y < st.h; ++y)
        for (int32_t x = 0; x < st.w; ++x) {
            const size_t i = static_cast<size_t>(y) * st.w + x;
            const size_t qi = static_cast<size_t>(y / 4) * st.qw + x / 4;
            const int32_t k = q[i];
            int16_t *ref = st.s->fineGrids[0], *dark = st.s->fineGrids[1];
            ref[i] = static_cast<int16_t>((k * st.work.q0[qi] + (256 - k) * ref[i]) >> 8);
            dark[i] = static_cast<int16_t>((k * st.work.q1[qi] + (256 - k) * dark[i]) >> 8);
        }
}

int FilterFullMaps(Stage &st) {
    const int16_t *q = st.s->ghostMap;
    const size_t n = static_cast<size_t>(st.w) * st.h;
    for (int map : {1, 0, 2}) {
        int16_t *m = st.s->fineGrids[map];
        const int32_t r = GuidedFilterThreaded16WithRunner(st.memory, st.s->previewImage, m, 16, nullptr,
                                                           st.work.filtered, 4.0, 1, StageJobRunner(st.s));
        if (r != RESULT_OK) return r == RESULT_OUT_OF_MEMORY ? r : RESULT_INVALID_ARGUMENT;
        for (size_t i = 0; i < n; ++i) m[i] = static_cast<int16_t>((q[i] * st.work.filtered[i] + (256 - q[i]) * m[i]) >> 8);
    }
    return RESULT_OK;
}

// Inside each ghost region the maps of the exposures not chosen follow the chosen one, where
// the two show other scenes (PairOutline). Where the other shows what the chosen one shows, its
// own map renders that ground already; made to follow, it took the chosen one's 1/8-scale
// rendering of the ground into its own, and drew it in 8-px blocks around the object wherever
// it keeps its still weight (a ring 5 to 10 levels off the still merge). The maps are matched
// only over the outline's inside (InsideOutline): a map is spread over 8 to 16 px at full
// resolution, and matched up to the outline's soft edge it lifted or darkened the ground beside
// the object, where the band gives the still weights back wherever every exposure shows the
// ground (FollowGhostOutlines). The darkest's own region keeps the whole outline (PairOutline).
int MatchGhostRegions(Stage &st) {
    HdrSession *s = st.s;
    const int32_t gw = s->paddedBlocksAcross, gh = s->paddedBlocksDown;
    struct Pair {
        int mask, a, b;  // ghost mask, difference-map slots of exposures A and B
    };
    static constexpr Pair kPairs[4] = {{kGhostDark, kDifferenceDark, kDifferenceReference},
                                       {kGhostReference, kDifferenceReference, kDifferenceDark},
                                       {kGhostBrightReplaced, kDifferenceReference, kDifferenceBright},
                                       {kGhostBright, kDifferenceBright, kDifferenceReference}};
    auto imageOf = [&](int slot) {
        return s->smallImages[slot == kDifferenceReference ? s->referenceIndex
                              : slot == kDifferenceDark    ? s->darkIndex
                                                           : s->brightIndex];
    };
    const size_t cells = static_cast<size_t>(gw) * gh, n = static_cast<size_t>(st.w) * st.h;
    uint8_t *outline = s->ghostSampleMask ? AllocateZeroed<uint8_t>(st.memory, 2 * n) : nullptr;
    if (s->ghostSampleMask && !outline) return RESULT_OUT_OF_MEMORY;
    for (const Pair &pair : kPairs) {
        CopyBytes(st.work.cells, s->ghostMasks[pair.mask], cells);
        if (BoxFilterPlane8(st.memory, st.work.cells, gw, gh, gw, 2, 2) != RESULT_OK) {
            FreeAndClear(st.memory, outline);
            return RESULT_OUT_OF_MEMORY;
        }
        // A window without a masked cell spreads to 1: it stays outside the region.
        for (size_t i = 0; i < cells; ++i)
            if (st.work.cells[i] <= 1) st.work.cells[i] = 0;
        const uint8_t *over = PairOutline(s, pair.mask, n, outline);
        if (over && pair.mask != kGhostDark) {
            InsideOutline(over, st.w, st.h, outline + n);
            over = outline + n;
        }
        MatchDifferenceMapsInMask(st.work.cells, gw, gh, imageOf(pair.a), s->fineGrids[pair.a], imageOf(pair.b),
                                  s->fineGrids[pair.b], over);
    }
    FreeAndClear(st.memory, outline);
    return RESULT_OK;
}

// A blown sample of a region (MarkBlownSamples) is drawn at the tone of the ground around it
// (FillFromGround over the preview): the exposures that draw it keep nothing but their clipping
// there, and drawn as such the sky where the object was in the darkest exposure alone came out
// white beside the still merge's pale blue, and so without colour.
int FillBlownTone(Stage &st) {
    HdrSession *s = st.s;
    if (!s->ghostSampleMask) return RESULT_OK;
    const size_t n = static_cast<size_t>(st.w) * st.h;
    uint8_t *holes = AllocateZeroed<uint8_t>(st.memory, n);
    uint8_t *tone = AllocateZeroed<uint8_t>(st.memory, n);
    if (!holes || !tone) {
        FreeAndClear(st.memory, holes);
        FreeAndClear(st.memory, tone);
        return RESULT_OUT_OF_MEMORY;
    }
    MarkBlownSamples(s, holes);
    for (int32_t y = 0; y < st.h; ++y)
        for (int32_t x = 0; x < st.w; ++x) {
            const size_t i = static_cast<size_t>(y) * st.w + x;
            tone[i] = holes[i] ? 0 : *LumaAt(s->previewImage, x, y);  // 0: no ground found
        }
    FillFromGround(s, holes, [&](int32_t x, int32_t y) -> uint8_t & { return tone[static_cast<size_t>(y) * st.w + x]; });
    const int32_t index[3] = {s->referenceIndex, s->darkIndex, s->brightIndex};
    for (int32_t y = 0; y < st.h; ++y)
        for (int32_t x = 0; x < st.w; ++x) {
            const size_t i = static_cast<size_t>(y) * st.w + x;
            if (!holes[i] || tone[i] == 0) continue;
            for (int e : kExposureIndex)
                if (holes[i] >> e & 1) s->fineGrids[e][i] = static_cast<int16_t>(tone[i] - SmallLuma(s, index[e], x, y) + 256);
        }
    FreeAndClear(st.memory, holes);
    FreeAndClear(st.memory, tone);
    return RESULT_OK;
}

// Where the reference shows its own object: either other exposure shows another scene there.
bool ReferenceDiffersAt(const HdrSession *s, int32_t x, int32_t y) {
    return DarkestDiffersAt(s, x, y) || BrightestDiffersAt(s, x, y);
}

// Whether exposure e (in the order of the weights) shows its own object at (x, y): a secondary
// another scene than the reference's, the reference another than either secondary's.
bool (*const kDiffersAt[3])(const HdrSession *, int32_t, int32_t) = {ReferenceDiffersAt, DarkestDiffersAt,
                                                                   BrightestDiffersAt};

// How far a map refill looks for the ground: a disc of 120 px has ground within 16 samples.
constexpr int32_t kOwnObjectReach = 16;

// The mean of value(u, v), rounded half away from zero, over the nearest ring of samples around
// (x, y) outside the outline (where every exposure shows the ground), at most kOwnObjectReach
// out; false when none lies there.
template <typename Value>
bool MeanOnGroundRing(const HdrSession *s, int32_t w, int32_t h, int32_t x, int32_t y, Value value, int32_t *mean) {
    int64_t sum = 0, n = 0;
    const auto ground = [s, w](int32_t u, int32_t v) { return s->ghostSampleMask[static_cast<size_t>(v) * w + u] == 0; };
    if (!NearestGroundRing(w, h, x, y, kOwnObjectReach, ground, value, &sum, &n)) return false;
    *mean = static_cast<int32_t>(sum >= 0 ? (sum + n / 2) / n : -((-sum + n / 2) / n));
    return true;
}

// How far exposure e's aligned thumbnail (the reference's levels) departs at (x, y) from its
// mean on the nearest ground ring; -1 when there is no ring.
int32_t Departure(const HdrSession *s, int32_t w, int32_t h, int32_t e, int32_t x, int32_t y) {
    const ImageDesc *image = s->alignedSmall[e == kWeightReference ? s->referenceIndex
                                             : e == kWeightDark    ? s->darkIndex
                                                                   : s->brightIndex];
    const auto luma = [image](int32_t u, int32_t v) {
        return static_cast<int32_t>(image->ppu8Plane[0][static_cast<size_t>(v) * image->pi32Pitch[0] + u]);
    };
    int32_t ring = 0;
    if (!MeanOnGroundRing(s, w, h, x, y, luma, &ring)) return -1;
    return std::abs(luma(x, y) - ring);
}

// Whether exposure e shows the ground at (x, y) by comparison: in textured ground no exposure
// reads its ring's mean, but the one that shows an object departs from it clearly further.
bool DepartsLeast(const HdrSession *s, int32_t w, int32_t h, int32_t e, int32_t x, int32_t y) {
    const int32_t own = Departure(s, w, h, e, x, y);
    if (own < 0) return false;
    int32_t most = 0;
    for (int k : kExposureIndex)
        if (k != e) most = std::max(most, Departure(s, w, h, k, x, y));
    return 2 * own <= most;
}

// Each exposure's 1/8-scale map is the preview less the exposure, and inside a ghost region the
// preview holds another scene than the one an exposure shows there. Such a sample's map is taken
// from the nearest ring of samples where every exposure shows the ground (the maps there are
// never changed here, so the order of the refills does not matter):
// - where the exposure shows its own moved object, in a cell whose region gives it no weight. Its
//   map there is never drawn, but the guided filters spread it 128 px: given its still weight
//   back around the object's outline, the brightest drew the rock around its own lit object 14
//   levels dark, and the reference left a halo around the object it held where a secondary
//   exposure took the region;
// - where an exposure with weight shows the ground inside the outline (its own luma within the
//   detection's pixel threshold, twice the outline's tolerance, of its mean on the ring; or, in
//   textured ground, departing from its ring at most half as far as another exposure does,
//   see DepartsLeast): there the preview still held the other exposures' object where no patch
//   took it out, and the darkest exposure's sky, left by an object the reference holds, came
//   out as a blue disc 100 levels below the sky around it; over textured rock the reference
//   drew the rock where the brightest's lit disc had been lifted in 8-px blocks. Where it reads
//   otherwise it shows an object, and its map is left to the preview: there the preview's
//   fusion holds the object and hides the other places' (taking the ring's map there too drew
//   rings and halos around 44 more objects).
int KeepMapsToTheGround(Stage &st) {
    HdrSession *s = st.s;
    if (!s->ghostSampleMask || !s->stillWeights[kWeightReference]) return RESULT_OK;
    const bool thumbnails = s->alignedSmall[s->referenceIndex] && s->alignedSmall[s->darkIndex] &&
                            s->alignedSmall[s->brightIndex];
    const int32_t w = st.w, h = st.h;
    const int32_t index[3] = {s->referenceIndex, s->darkIndex, s->brightIndex};
    for (int e : kExposureIndex) {
        int16_t *map = s->fineGrids[e];
        const auto luma = [s, &index, e](int32_t u, int32_t v) { return SmallLuma(s, index[e], u, v); };
        const auto value = [map, w](int32_t u, int32_t v) { return map[static_cast<size_t>(v) * w + u]; };
        const auto showsGround = [&](int32_t x, int32_t y) {
            int32_t ring = 0;
            if (!MeanOnGroundRing(s, w, h, x, y, luma, &ring)) return false;
            const int32_t own = luma(x, y), t = 2 * OutlineTolerance(ring);
            if (own - ring <= t && ring - own <= t) return true;
            return thumbnails && DepartsLeast(s, w, h, e, x, y);
        };
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x, cell = CellOfSample(s, x, y);
                if (!InGhostRegion(s, cell)) continue;
                const bool refill = s->blockWeights[e][cell] == 0
                                        ? thumbnails && kDiffersAt[e](s, x, y)
                                        : s->ghostSampleMask[i] == 255 && showsGround(x, y);
                int32_t mean = 0;
                if (refill && MeanOnGroundRing(s, w, h, x, y, value, &mean)) map[i] = static_cast<int16_t>(mean);
            }
    }
    return RESULT_OK;
}

// Exposure e's map as a function of its own luma over the still part of the frame (samples
// outside every ghost region and the outline): the mean map of each luma level, levels no such
// sample holds taking the mean of the nearest held levels below and above. False when no
// sample is still.
bool StillMapCurve(const HdrSession *s, int32_t w, int32_t h, int e, int32_t index, int32_t curve[256]) {
    int64_t sum[256] = {}, count[256] = {};
    const int16_t *map = s->fineGrids[e];
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            if (s->ghostSampleMask[i] != 0 || InGhostRegion(s, CellOfSample(s, x, y))) continue;
            const uint8_t v = SmallLuma(s, index, x, y);
            sum[v] += map[i];
            ++count[v];
        }
    int32_t below[256], above[256], last = -1;
    for (int v = 0; v < 256; ++v) {
        if (count[v] > 0) last = v;
        below[v] = last;
    }
    last = -1;
    for (int v = 255; v >= 0; --v) {
        if (count[v] > 0) last = v;
        above[v] = last;
    }
    if (below[255] < 0) return false;
    const auto mean = [&](int v) { return static_cast<int32_t>(sum[v] / count[v]); };
    for (int v = 0; v < 256; ++v) {
        if (count[v] > 0) curve[v] = mean(v);
        else if (below[v] < 0) curve[v] = mean(above[v]);
        else if (above[v] < 0) curve[v] = mean(below[v]);
        else curve[v] = (mean(below[v]) + mean(above[v])) / 2;
    }
    return true;
}

// How far (in luma levels) the preview must have moved an exposure's own object beyond its still
// curve, the darkest lifted or the brightest lowered, to show another scene: where the preview
// held the reference's white sky over a dark disc the darkest drew alone, the disc's samples
// read 50 to 200 levels above the darkest's curve; foliage and water moving on still brackets,
// whose preview holds nearly the same scene, at most 39.
constexpr int32_t kPreviewOffTheCurve = 48;

// The preview these maps were taken from was fused from the weights of a still scene: where a
// region is given to a secondary exposure and it shows its own object there, another scene
// than the reference's, the preview held the reference's scene, and the map lifted the object
// toward it (a dark disc the darkest drew alone before a blown sky came out pale, in
// 4-px stripes where the group's offset stepped). Such a sample's map follows the exposure's
// still curve at its luma, as the same tones of that exposure are drawn elsewhere.
int MapOwnObjectsOnTheStillCurve(Stage &st) {
    HdrSession *s = st.s;
    if (!s->ghostSampleMask || !s->stillWeights[kWeightReference]) return RESULT_OK;
    const int32_t w = st.w, h = st.h;
    const int32_t index[3] = {s->referenceIndex, s->darkIndex, s->brightIndex};
    const int givenTo[3] = {kGhostReference, kGhostDark, kGhostBright};
    const size_t cells = static_cast<size_t>(s->paddedBlocksAcross) * s->paddedBlocksDown;
    for (int e : {kWeightDark, kWeightBright}) {  // the difference maps' order too
        const uint8_t *given = s->ghostMasks[givenTo[e]];
        // The curve costs a pass over the thumbnail: only for an exposure given a region.
        if (std::none_of(given, given + cells, [](uint8_t v) { return v != 0; })) continue;
        int32_t curve[256];
        if (!StillMapCurve(s, w, h, e, index[e], curve)) continue;
        int16_t *map = s->fineGrids[e];
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x, cell = CellOfSample(s, x, y);
                if (given[cell] == 0 || s->ghostSampleMask[i] != 255 ||
                    !kDiffersAt[e](s, x, y))
                    continue;
                const int32_t c = curve[SmallLuma(s, index[e], x, y)];
                if ((e == kWeightDark ? map[i] - c : c - map[i]) > kPreviewOffTheCurve)
                    map[i] = static_cast<int16_t>(c);
            }
    }
    return RESULT_OK;
}

bool ValidInputs(const HdrSession *s, int32_t *w, int32_t *h) {
    if (!s || !s->previewImage || !s->ghostMap || !s->smallImages[0]) return false;
    *w = s->smallImages[0]->i32Width;
    *h = s->smallImages[0]->i32Height;
    for (int32_t i : {s->darkIndex, s->brightIndex, s->referenceIndex})
        if (i < 0 || i >= kMaxExposures || !s->smallImages[i] || s->smallImages[i]->i32Width != *w ||
            s->smallImages[i]->i32Height != *h)
            return false;
    for (uint8_t *mask : s->ghostMasks)
        if (!mask) return false;
    for (int k = 0; k < 3; ++k)
        if (!s->fineGrids[k]) return false;
    return *w >= 5 && *h >= 5 && s->previewImage->i32Width == *w && s->previewImage->i32Height == *h &&
           s->fineGridStride == *w && s->fineGridRows == *h && s->paddedBlocksAcross >= 3 &&
           s->paddedBlocksDown >= 3;
}

}  // namespace

int DeghostLowRes(MemoryContext memory, HdrSession *s) {
    if (!s) return RESULT_INVALID_ARGUMENT;
    if (s->pendingStatus != 0) return SingleExposureFallback(memory, s);
    int32_t w, h;
    if (!ValidInputs(s, &w, &h)) return RESULT_INVALID_ARGUMENT;
    Stage st{memory, s, w, h, 0, 0, {}};
    QuarterGridSize(w, h, &st.qw, &st.qh);
    const int64_t cells = static_cast<int64_t>(s->paddedBlocksAcross) * s->paddedBlocksDown;
    int result = AllocateWork(memory, st.qw, st.qh, w, h, cells, st.work) ? RESULT_OK : RESULT_OUT_OF_MEMORY;
    if (result == RESULT_OK) result = KeepMapsToTheGround(st);
    if (result == RESULT_OK) result = MapOwnObjectsOnTheStillCurve(st);
    if (result == RESULT_OK) {
        s->quarterGridWidth = st.qw;
        s->quarterGridHeight = st.qh;
        result = FilterQuarterMaps(st);
    }
    if (result == RESULT_OK) result = SmoothContrast(st);
    if (result == RESULT_OK) {
        BlendQuarterMaps(st);
        result = FilterFullMaps(st);
    }
    if (result == RESULT_OK) result = MatchGhostRegions(st);
    if (result == RESULT_OK) result = FillBlownTone(st);
    FreeWork(memory, st.work);
    if (result != RESULT_OK) return result;
    for (ImageDesc *&image : s->alignedSmall) DestroyImage(&image, memory);
    if (s->exposureCount == 1) return SingleExposureFallback(memory, s);
    return RefuseLowResPreview(memory, s);
}
