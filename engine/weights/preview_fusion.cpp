#include "preview_fusion.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "core/exposure_gain.h"
#include "core/histogram_match.h"
#include "core/image.h"
#include "core/memory.h"
#include "filters/box_filter.h"
#include "filters/guided_band.h"
#include "weights/block_grid.h"
#include "weights/components.h"
#include "weights/ghost_ground.h"
#include "weights/ghost_outline.h"
#include "weights/lowres_weight_maps.h"

int AllocateFineGrids(MemoryContext memory, HdrSession *s, int32_t width, int32_t height) {
    if (!s || width < 1 || height < 1) return RESULT_INVALID_ARGUMENT;
    const uint64_t map = static_cast<uint64_t>(width + 2) * static_cast<uint64_t>(height + 2);
    int16_t *blocks[3] = {};
    for (int16_t *&block : blocks)
        if (!(block = AllocateZeroed<int16_t>(memory, 3 * map))) {
            for (int16_t *&b : blocks) FreeAndClear(memory, b);
            return RESULT_OUT_OF_MEMORY;
        }
    for (int b = 0; b < 3; ++b) {
        FreeAndClear(memory, s->fineGrids[3 * b]);
        for (int k = 0; k < 3; ++k) s->fineGrids[3 * b + k] = blocks[b] + k * map;
    }
    s->fineGridStride = width;
    s->fineGridRows = height;
    return RESULT_OK;
}

int ComputeDarkShare(HdrSession *s, const int32_t *histogram) {
    int64_t dark = 0, all = 0;
    for (int k = 0; k < 256; ++k) {
        all += histogram[k];
        if (k >= 1 && k <= 31) dark += histogram[k];
    }
    s->darkShareQ10 = all > 0 ? static_cast<int32_t>(dark * 1024 / all) : 0;
    return 0;
}

int32_t AlignedBrightShare(double gain) {
    const float g = static_cast<float>(gain);
    const int32_t share = static_cast<int32_t>((0.5f - g) * 4 * 256 + 0.5f);
    return share < 256 ? share : 256;
}

namespace {

// Calls visit(row pointers of plane 0, x0, x1) for the pixel rows of each interior cell
// that passes the test.
template <typename Test, typename Visit>
void ForCells(ImageDesc *destination, const ImageDesc *source, const uint8_t *mask, int32_t gw,
              int32_t gh, Test test, Visit visit) {
    const int32_t w = destination->i32Width, h = destination->i32Height;
    const int32_t dp = destination->pi32Pitch[0], sp = source->pi32Pitch[0];
    for (int32_t r = 1; r <= gh - 2; ++r)
        for (int32_t c = 1; c <= gw - 2; ++c) {
            const int32_t m = mask[static_cast<size_t>(r) * gw + c];
            if (!test(m)) continue;
            const int32_t x0 = 4 * (c - 1), y0 = 4 * (r - 1);
            for (int32_t y = y0; y < y0 + 4 && y < h; ++y) {
                uint8_t *d = destination->ppu8Plane[0] + static_cast<size_t>(y) * dp;
                const uint8_t *s = source->ppu8Plane[0] + static_cast<size_t>(y) * sp;
                for (int32_t x = x0; x < x0 + 4 && x < w; ++x) d[x] = visit(d[x], s[x], m);
            }
        }
}

}  // namespace

void CopyBlocksOutsideMask(ImageDesc *destination, const ImageDesc *source, const uint8_t *mask,
                           int32_t gw, int32_t gh) {
    ForCells(destination, source, mask, gw, gh, [](int32_t m) { return m == 0; },
             [](uint8_t, uint8_t s, int32_t) { return s; });
}

void BlendBlocksByMask128(ImageDesc *destination, const ImageDesc *source, const uint8_t *mask,
                          int32_t gw, int32_t gh) {
    ForCells(destination, source, mask, gw, gh, [](int32_t m) { return m != 0; },
             [](uint8_t d, uint8_t s, int32_t m) {
                 return m > 128 ? s : static_cast<uint8_t>((m * s + (128 - m) * d) >> 7);
             });
}

void BlendBlocksByMask255(ImageDesc *destination, const ImageDesc *source, const uint8_t *mask,
                          int32_t gw, int32_t gh) {
    ForCells(destination, source, mask, gw, gh, [](int32_t m) { return m != 0; },
             [](uint8_t d, uint8_t s, int32_t m) {
                 return static_cast<uint8_t>((d * (255 - m) + s * m) >> 8);
             });
}

void BuildPreviewToneTable(int32_t loF, int32_t hiF, int32_t loR, int32_t hiR, uint8_t t[256]) {
    const int32_t lo = loF > loR ? loF : loR, hi = hiF < hiR ? hiF : hiR;
    for (int32_t k = 0; k < 256; ++k) {
        int32_t v = k;
        if (lo < hi) {
            if (k < lo) v = k * loR / lo;
            else if (k <= hi) v = loR + (k - lo) * (hiR - loR) / (hi - lo);
            else v = hiR + (k - hi) * (255 - hiR) / (255 - hi);
        }
        t[k] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

namespace {

// The top tone-mapped level of the dark share's samples.
constexpr int32_t kDarkShareTop = 31;

uint8_t Store(int64_t v) { return v < 0 ? 0 : (v >= (int64_t{1} << 23) ? 255 : static_cast<uint8_t>(v >> 15)); }

struct Work {
    uint8_t *cells = nullptr;
    int32_t *histogram = nullptr;
    int32_t *referenceHistogram = nullptr;
    ImageDesc *bright = nullptr;       // the brightest thumbnail the preview uses
    ImageDesc *brightBased = nullptr;  // GRAY8
    ImageDesc *darkBased = nullptr;    // GRAY8
    ImageDesc *statistics = nullptr;   // GRAY8: what the clip points and the dark share read
};

void FreeWork(MemoryContext memory, Work &w) {
    FreeAndClear(memory, w.cells);
    FreeAndClear(memory, w.histogram);
    FreeAndClear(memory, w.referenceHistogram);
    DestroyImage(&w.bright, memory);
    DestroyImage(&w.brightBased, memory);
    DestroyImage(&w.darkBased, memory);
    DestroyImage(&w.statistics, memory);
}

bool AllocateWork(MemoryContext memory, int64_t cells, int32_t w, int32_t h, Work &work) {
    work.cells = AllocateZeroed<uint8_t>(memory, static_cast<uint64_t>(cells));
    work.histogram = AllocateZeroed<int32_t>(memory, 256);
    work.referenceHistogram = AllocateZeroed<int32_t>(memory, 256);
    return work.cells && work.histogram && work.referenceHistogram &&
           CreateImage(&work.bright, w, h, PIXEL_FORMAT_YUV444P, memory) == RESULT_OK &&
           CreateImage(&work.brightBased, w, h, PIXEL_FORMAT_GRAY8, memory) == RESULT_OK &&
           CreateImage(&work.darkBased, w, h, PIXEL_FORMAT_GRAY8, memory) == RESULT_OK &&
           CreateImage(&work.statistics, w, h, PIXEL_FORMAT_GRAY8, memory) == RESULT_OK;
}

const int32_t *LumaHistogram(const HdrSession &s, int32_t e) {
    return s.histograms[e] ? (*s.histograms[e])[0] : nullptr;
}

// The statistics window, and the clip points of the preview and of the reference inside it.
struct PreviewClipPoints {
    PixelRect window;
    int32_t lowPreview, highPreview, lowReference, highReference;
};

struct Stage {
    MemoryContext memory;
    HdrSession *s;
    ImageDesc *const *plain;
    int32_t w, h;
    Work work;
};

const uint8_t *Row(const ImageDesc *image, int plane, int32_t y) {
    return image->ppu8Plane[plane] + static_cast<size_t>(y) * image->pi32Pitch[plane];
}
uint8_t *Row(ImageDesc *image, int plane, int32_t y) {
    return image->ppu8Plane[plane] + static_cast<size_t>(y) * image->pi32Pitch[plane];
}

// The brightest thumbnail: for a very bright exposure a blend of the aligned and the plain one
// (and the level tables follow it), otherwise the plain one.
int PrepareBright(Stage &st) {
    HdrSession *s = st.s;
    const ImageDesc *plain = st.plain[s->brightIndex];
    const ImageDesc *aligned = s->alignedSmall[s->brightIndex];
    const double gain = s->exposureGain[s->brightIndex];
    if (!(gain < 0.5)) return CopyImage(st.work.bright, plain) == RESULT_OK ? RESULT_OK : RESULT_INVALID_ARGUMENT;
    if (CopyImage(st.work.bright, aligned) != RESULT_OK) return RESULT_INVALID_ARGUMENT;
    const int32_t b = AlignedBrightShare(gain);
    for (int32_t y = 0; y < st.h; ++y) {
        uint8_t *out = Row(st.work.bright, 0, y);
        const uint8_t *p = Row(plain, 0, y);
        for (int32_t x = 0; x < st.w; ++x) out[x] = static_cast<uint8_t>((out[x] * b + p[x] * (256 - b) + 128) >> 8);
    }
    if (ComputeLumaHistogram(st.memory, st.work.bright, st.work.histogram) != RESULT_OK) return RESULT_OUT_OF_MEMORY;
    const int64_t pixels = static_cast<int64_t>(st.w) * st.h;
    const int32_t *reference = LumaHistogram(*s, s->referenceIndex);
    BuildHistogramMatchTable(s->curveTables[3], reference, st.work.histogram, pixels, 0, 0);
    BuildHistogramMatchTable(s->curveTables[1], st.work.histogram, reference, pixels, 0, 1);
    return RESULT_OK;
}

// The fusion weight of the darkest exposure at its luma D (its deep shadows fade out).
int64_t DarkWeight(const HdrSession &s, int64_t wD, int32_t D) {
    return s.droppedExposure == 1 ? 0 : (D > 31 ? wD : (wD * D) >> 5);
}

void FusePixels(Stage &st) {
    HdrSession *s = st.s;
    const int32_t *r = s->reciprocalTable;
    const uint8_t *c0 = s->curveTables[0], *c1 = s->curveTables[1], *c2 = s->curveTables[2];
    const uint8_t *c3 = s->curveTables[3];
    const ImageDesc *ref = s->alignedSmall[s->referenceIndex], *dark = st.plain[s->darkIndex];
    const ImageDesc *bright = st.work.bright;
    const int16_t *mapR = s->contrastWeightMaps[kContrastReference];
    const int16_t *mapD = s->contrastWeightMaps[kContrastDark];
    const int16_t *mapB = s->contrastWeightMaps[kContrastBright];
    for (int32_t y = 0; y < st.h; ++y) {
        const uint8_t *pr[3] = {Row(ref, 0, y), Row(ref, 1, y), Row(ref, 2, y)};
        const uint8_t *pd[3] = {Row(dark, 0, y), Row(dark, 1, y), Row(dark, 2, y)};
        const uint8_t *pb[3] = {Row(bright, 0, y), Row(bright, 1, y), Row(bright, 2, y)};
        uint8_t *preview[3] = {Row(s->previewImage, 0, y), Row(s->previewImage, 1, y), Row(s->previewImage, 2, y)};
        uint8_t *work[3] = {Row(s->previewWorkImage, 0, y), Row(s->previewWorkImage, 1, y),
                            Row(s->previewWorkImage, 2, y)};
        uint8_t *brightBased = Row(st.work.brightBased, 0, y), *darkBased = Row(st.work.darkBased, 0, y);
        for (int32_t x = 0; x < st.w; ++x) {
            const size_t i = static_cast<size_t>(y) * st.w + x;
            const int64_t wR = mapR[i], wD = mapD[i], wB = mapB[i];
            const int32_t R = pr[0][x], D = pd[0][x], Bl = pb[0][x];
            const int64_t wd = DarkWeight(*s, wD, D);
            const int64_t wb = s->droppedExposure == 2 ? 0 : wB;
            const int64_t k = r[wR + wd + wb];
            preview[0][x] = Store(k * (wR * R + wd * D + wb * Bl));
            work[0][x] = Store(k * (wR * R + wd * c2[R] + wb * c3[R]));
            brightBased[x] = Store(k * (wb * Bl + wR * c1[Bl] + wd * c2[c1[Bl]]));
            // Normalised over the two weights it uses, so it keeps the level of its twins.
            darkBased[x] = Store(r[wR + wd] * (wd * D + wR * c0[D]));
            int64_t cD = D <= 31 ? 0 : (D <= 63 ? (wD * (D - 32)) >> 5 : wD);
            if (s->droppedExposure == 1) cD = 0;
            const int64_t cB = s->droppedExposure == 2 ? 0 : wB;
            const int64_t sc = r[wR + cD + cB];
            for (int p = 1; p <= 2; ++p) {
                const uint8_t v = Store(sc * (cD * pd[p][x] + wR * pr[p][x] + cB * pb[p][x]));
                preview[p][x] = work[p][x] = v;
            }
        }
    }
}

// A luma at or above this is clipped.
constexpr int32_t kClippedLevel = 250;
// The reference's highlights, where the darkest's level table tells nothing of its level.
constexpr int32_t kDarkestUntold = 192;

// How far apart two samples on the reference's levels are, less what clipping explains: a
// sample clipped at the top reads as bright as anything at or under its clip.
int32_t Apart(int32_t a, int32_t b) {
    if ((a >= kClippedLevel && b < a) || (b >= kClippedLevel && a < b)) return 0;
    return std::abs(a - b);
}

enum OddOne { kOddDark, kOddReference, kOddBright };

// Of the reference's sample and the darkest's and the brightest's mapped to its levels, the one
// the other two agree without: the pair closest together shows the scene they share.
OddOne OddExposure(int32_t reference, int32_t dark, int32_t bright) {
    const int32_t rd = Apart(reference, dark), rb = Apart(reference, bright), db = Apart(dark, bright);
    if (rd <= rb && rd <= db) return kOddBright;
    if (rb <= db) return kOddDark;
    return kOddReference;
}

// A sample's levels in the three exposures (reference, darkest, brightest) and their weights.
struct Sample {
    int32_t R, D, B;
    int32_t weights[3];  // reference, darkest, brightest
};

// The sample's levels in the still scene the statistics read (md, mb: the darkest's and the
// brightest's levels mapped to the reference's). Where the darkest or the brightest alone shows
// another scene, it takes the reference's level through its level table; where the reference
// is the odd one (an object it moved, or a walker at three places), both others take its level:
// the object is counted once, at the reference's place. False where the darkest would take a
// level of the reference's highlights (kDarkestUntold).
bool TakeSharedScene(const HdrSession &s, int32_t md, int32_t mb, Sample *v) {
    const uint8_t *toDark = s.curveTables[2], *toBright = s.curveTables[3];  // from the reference's
    switch (OddExposure(v->R, md, mb)) {
    case kOddDark:
        if (v->R >= kDarkestUntold) return false;
        v->D = toDark[v->R];
        return true;
    case kOddBright:
        v->B = toBright[v->R];
        return true;
    case kOddReference:
        if (v->R >= kDarkestUntold) return false;
        v->D = toDark[v->R];
        v->B = toBright[v->R];
        return true;
    }
    return false;
}

// Whether a cell of a ghost region holds sample (x, y) (rows and columns 4c - 4 .. 4c - 1 of
// the samples lie in padded cell c, as the patches count them).
bool SampleInGhostRegion(const HdrSession &s, int32_t x, int32_t y) {
    return InGhostRegion(&s, static_cast<size_t>(y / 4 + 1) * s.paddedBlocksAcross + x / 4 + 1);
}

// The luma the preview's statistics read. Fused per sample, a moved object is a blend of itself
// and its ground at both of its places, where the still bracket fuses it whole at one. Where it
// was the darkest or the brightest thing in the window it set a clip point, and the stretch
// moved the tone of the whole picture: a lit figure moved in the brightest over dark rock left
// the top clip point at 157 where the still bracket's was 197, the picture 14 levels lighter;
// a dark figure moved in the brightest before a blown sky lifted the bottom one from 37 to 108.
// Inside a ghost region's outline the statistics read a still scene instead (TakeSharedScene):
// where one exposure shows another scene than the other two, it takes theirs through the level
// tables, and the sample is fused again. Where the darkest would take a level of the reference's
// highlights, its level table does not tell what it would show: taken from whole histograms, it
// sends a sky just under the reference's clip to the darkest's top (248 to 248, 249 to 254)
// where the darkest's sky reads 150 to 200, and that lifted the top clip point from 229 to 250
// where a dark disc moved in the darkest. The fused sample is read there. A walker, at another
// place in each exposure, read as two exposures against one, was left out of the statistics at
// every place, and a lit one over dark rock moved the tone by 15 levels: where the reference is
// the odd one its scene is read.
void TakeStatisticsImage(Stage &st) {
    HdrSession *s = st.s;
    const uint8_t *outline = s->ghostSampleMask;
    // With an exposure dropped two are left, and neither can be told the odd one.
    const bool gated = outline && s->ghostSampleWidth == st.w && s->ghostSampleHeight == st.h &&
                       s->droppedExposure == 0;
    const int32_t *r = s->reciprocalTable;
    const ImageDesc *ref = s->alignedSmall[s->referenceIndex], *dark = st.plain[s->darkIndex];
    const ImageDesc *darkMapped = s->alignedSmall[s->darkIndex], *brightMapped = s->alignedSmall[s->brightIndex];
    const int16_t *mapD = s->contrastWeightMaps[kContrastDark], *mapR = s->contrastWeightMaps[kContrastReference];
    const int16_t *mapB = s->contrastWeightMaps[kContrastBright];
    for (int32_t y = 0; y < st.h; ++y) {
        const uint8_t *fused = Row(s->previewImage, 0, y);
        const uint8_t *pr = Row(ref, 0, y), *pd = Row(dark, 0, y), *pb = Row(st.work.bright, 0, y);
        const uint8_t *md = Row(darkMapped, 0, y), *mb = Row(brightMapped, 0, y);
        uint8_t *out = Row(st.work.statistics, 0, y);
        for (int32_t x = 0; x < st.w; ++x) {
            const size_t i = static_cast<size_t>(y) * st.w + x;
            const int32_t o = gated && outline[i] != 0 && SampleInGhostRegion(*s, x, y) ? outline[i] : 0;
            out[x] = fused[x];
            if (o == 0) continue;
            Sample v{pr[x], pd[x], pb[x], {mapR[i], mapD[i], mapB[i]}};
            if (!TakeSharedScene(*s, md[x], mb[x], &v)) continue;
            const int64_t wR = v.weights[0], wd = DarkWeight(*s, v.weights[1], v.D), wb = v.weights[2];
            const int32_t shared = Store(r[wR + wd + wb] * (wR * v.R + wd * v.D + wb * v.B));
            out[x] = static_cast<uint8_t>((fused[x] * (255 - o) + shared * o + 127) / 255);
        }
    }
}

// A patch drawn into the cells of a ghost region only where the exposures show other scenes
// (the outline plane): elsewhere the preview keeps the still fusion, so the region's tone and
// the maps made from it follow the object, not the cells. A patch painted whole cells: in
// front of a blown sky the reference's patch turned the sky around the object white, over
// rock the patch's smoothing made a ring 10 levels darker around a lit disc.
// gate (w x h, may be null) holds the patch back further, per sample (0..255).
void BlendPatch(Stage &st, ImageDesc *destination, const ImageDesc *source, bool scale128,
                const uint8_t *gate = nullptr) {
    HdrSession *s = st.s;
    const int32_t gw = s->paddedBlocksAcross, gh = s->paddedBlocksDown;
    const int32_t w = destination->i32Width, h = destination->i32Height;
    const uint8_t *outline = s->ghostSampleMask;
    for (int32_t r = 1; r <= gh - 2; ++r)
        for (int32_t c = 1; c <= gw - 2; ++c) {
            int32_t m = st.work.cells[static_cast<size_t>(r) * gw + c];
            if (m == 0) continue;
            if (scale128 && m > 128) m = 128;  // BlendBlocksByMask128's full source
            for (int32_t y = 4 * (r - 1); y < 4 * r && y < h; ++y) {
                uint8_t *d = Row(destination, 0, y);
                const uint8_t *src = Row(source, 0, y);
                for (int32_t x = 4 * (c - 1); x < 4 * c && x < w; ++x) {
                    const size_t i = static_cast<size_t>(y) * w + x;
                    const int32_t a = GateByOutline(gate ? (m * gate[i] + 127) / 255 : m, outline, i);
                    if (scale128) d[x] = static_cast<uint8_t>((a * src[x] + (128 - a) * d[x]) >> 7);
                    else d[x] = static_cast<uint8_t>((d[x] * (255 - a) + src[x] * a) >> 8);
                }
            }
        }
}

// Box mean of a ghost mask in the cell plane; RESULT_OK or RESULT_OUT_OF_MEMORY.
int MaskMean(Stage &st, const uint8_t *mask, int32_t radius) {
    const int32_t gw = st.s->paddedBlocksAcross, gh = st.s->paddedBlocksDown;
    CopyBytes(st.work.cells, mask, static_cast<size_t>(gw) * gh);
    return BoxFilterPlane8(st.memory, st.work.cells, gw, gh, gw, radius, 1) == RESULT_OK ? RESULT_OK
                                                                                        : RESULT_OUT_OF_MEMORY;
}

// The preview takes, inside the mask, the guided smoothing of itself with the reference kept
// outside the mask as its source.
int PatchFromReference(Stage &st, const uint8_t *mask, int32_t radius, bool blend255) {
    HdrSession *s = st.s;
    const int32_t gw = s->paddedBlocksAcross, gh = s->paddedBlocksDown;
    CopyBlocksOutsideMask(s->previewWorkImage, s->previewImage, mask, gw, gh);
    const int32_t g = GuidedFilterThreaded8WithRunner(st.memory, st.plain[s->referenceIndex], s->previewWorkImage,
                                                      16, nullptr, s->previewWorkImage, 4.0, StageJobRunner(s));
    if (g == RESULT_OUT_OF_MEMORY) return g;
    if (MaskMean(st, mask, radius) != RESULT_OK) return RESULT_OUT_OF_MEMORY;
    BlendPatch(st, s->previewImage, s->previewWorkImage, !blend255);
    return RESULT_OK;
}

// How far (in cells) the patch of a moved object's region spreads around its cells.
constexpr int32_t kMovedPatchRadius = 2;

// Which exposure moved the objects of a region the darkest took, per cell within
// kMovedPatchRadius of the region.
constexpr uint8_t kDarkestMoved = 1, kBrightestMoved = 2;

// The samples of cell (c, r) of the padded grid: 4(c - 1) .. 4c - 1 across, 4(r - 1) .. 4r - 1 down.
template <typename Visit>
void ForCellSamples(int32_t c, int32_t r, int32_t w, int32_t h, Visit visit) {
    for (int32_t y = 4 * (r - 1); y < 4 * r && y < h; ++y)
        for (int32_t x = 4 * (c - 1); x < 4 * c && x < w; ++x)
            if (x >= 0 && y >= 0) visit(static_cast<size_t>(y) * w + x);
}

// strong := per sample, kDarkestMoved where a sample within one (3 x 3) shows an object in the
// darkest exposure (kObjectExcess), kBrightestMoved likewise in the brightest (unless it was
// dropped: the preview then holds none of it). own: scratch, w x h.
void MarkObjectSamples(const HdrSession *s, int32_t w, int32_t h, uint8_t *own, uint8_t *strong) {
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            own[static_cast<size_t>(y) * w + x] =
                static_cast<uint8_t>((DarkestExcessAt(s, x, y) >= kObjectExcess ? kDarkestMoved : 0) |
                                     (s->droppedExposure != 2 && BrightestExcessAt(s, x, y) >= kObjectExcess
                                          ? kBrightestMoved
                                          : 0));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t any = 0;
            for (int32_t v = std::max(y - 1, 0); v <= std::min(y + 1, h - 1); ++v)
                for (int32_t u = std::max(x - 1, 0); u <= std::min(x + 1, w - 1); ++u)
                    any |= own[static_cast<size_t>(v) * w + u];
            strong[static_cast<size_t>(y) * w + x] = any;
        }
}

// moved := per cell, the kDarkestMoved and kBrightestMoved bits of every region of moved-object
// cells (8-connected) within kMovedPatchRadius: the exposures the detection found moved the
// region's objects (the bits of its growth cells, ghostGrowthCells), both where it marked none
// (a region that did not grow: an object moved across the frame's edge). labels: a zeroed
// scratch label map of the padded grid. False when the flood fill cannot allocate its queue.
bool MarkMovingExposure(MemoryContext memory, const HdrSession *s, uint8_t *moved, int16_t *labels) {
    const int32_t gw = s->paddedBlocksAcross, gh = s->paddedBlocksDown;
    const uint8_t *mask = s->ghostMasks[kGhostDark];
    int16_t label = 0;
    for (int32_t r = 1; r < gh - 1; ++r)
        for (int32_t c = 1; c < gw - 1; ++c) {
            const size_t seed = static_cast<size_t>(r) * gw + c;
            if (mask[seed] != kMovedObjectCell || labels[seed] != 0) continue;
            if (label < INT16_MAX) ++label;
            int32_t x0, x1, y0, y1;
            if (FloodFillRegion(memory, mask, gw, gh, gw, labels, label, c, r, 8, kMovedObjectCell, &x0, &x1,
                                &y0, &y1) < 0)
                return false;
            const auto forRegion = [&](auto visit) {
                for (int32_t y = y0; y <= y1; ++y)
                    for (int32_t x = x0; x <= x1; ++x)
                        if (labels[static_cast<size_t>(y) * gw + x] == label) visit(x, y);
            };
            uint8_t grown = 0;
            if (s->ghostGrowthCells)
                forRegion([&](int32_t x, int32_t y) { grown |= s->ghostGrowthCells[static_cast<size_t>(y) * gw + x]; });
            uint8_t bit = static_cast<uint8_t>(((grown & kGrowthDarkMoved) ? kDarkestMoved : 0) |
                                               ((grown & kGrowthBrightMoved) ? kBrightestMoved : 0));
            if (bit == 0) bit = kDarkestMoved | kBrightestMoved;
            forRegion([&](int32_t x, int32_t y) {
                for (int32_t v = std::max(y - kMovedPatchRadius, 0); v <= std::min(y + kMovedPatchRadius, gh - 1); ++v)
                    for (int32_t u = std::max(x - kMovedPatchRadius, 0); u <= std::min(x + kMovedPatchRadius, gw - 1);
                         ++u)
                        moved[static_cast<size_t>(v) * gw + u] |= bit;
            });
        }
    return true;
}

// gate := 255 at the samples where the exposure that moved the objects of a region nearby
// shows an object (MarkMovingExposure), else 0.
bool MovedObjectGate(MemoryContext memory, const HdrSession *s, int32_t w, int32_t h, uint8_t *gate) {
    const size_t n = static_cast<size_t>(w) * h;
    const size_t cells = static_cast<size_t>(s->paddedBlocksAcross) * s->paddedBlocksDown;
    uint8_t *own = AllocateZeroed<uint8_t>(memory, n), *strong = AllocateZeroed<uint8_t>(memory, n);
    uint8_t *moved = AllocateZeroed<uint8_t>(memory, cells);
    int16_t *labels = AllocateZeroed<int16_t>(memory, cells);
    const bool ok = own && strong && moved && labels && MarkMovingExposure(memory, s, moved, labels);
    if (ok) {
        MarkObjectSamples(s, w, h, own, strong);
        for (int32_t r = 1; r <= s->paddedBlocksDown - 2; ++r)
            for (int32_t c = 1; c <= s->paddedBlocksAcross - 2; ++c) {
                const uint8_t bits = moved[static_cast<size_t>(r) * s->paddedBlocksAcross + c];
                ForCellSamples(c, r, w, h, [&](size_t k) { gate[k] = (strong[k] & bits) ? 255 : 0; });
            }
    }
    FreeAndClear(memory, own);
    FreeAndClear(memory, strong);
    FreeAndClear(memory, moved);
    FreeAndClear(memory, labels);
    return ok;
}

// The region of a moved object that the darkest exposure took is drawn from its own levels. Its
// map (the preview less the darkest) would otherwise carry the per-pixel fusion, which holds the
// object at both places: the reference's object stayed half visible where it was and the
// darkest's came out lifted toward the sky around it where it went.
// Only where the exposure that moved the object shows it: the darkest's levels render the
// ground otherwise than the still fusion does (over Flowers' lake 45 levels darker, where the
// brightest differs from the reference by its rendering alone), and drawn around the object
// they made it a patch of darker ground and, through the maps, a ring 8 to 15 levels darker.
int PatchMovedObjectsFromDark(Stage &st) {
    HdrSession *s = st.s;
    const int32_t gw = s->paddedBlocksAcross, gh = s->paddedBlocksDown;
    const size_t cells = static_cast<size_t>(gw) * gh;
    const uint8_t *mask = s->ghostMasks[kGhostDark];
    bool any = false;
    for (size_t i = 0; i < cells; ++i) {
        st.work.cells[i] = mask[i] == kMovedObjectCell ? 255 : 0;
        any = any || mask[i] == kMovedObjectCell;
    }
    if (!any || s->droppedExposure == 1) return RESULT_OK;
    uint8_t *gate = nullptr;
    if (s->ghostSampleMask) {
        gate = AllocateZeroed<uint8_t>(st.memory, static_cast<size_t>(st.w) * st.h);
        if (!gate || !MovedObjectGate(st.memory, s, st.w, st.h, gate)) {
            FreeAndClear(st.memory, gate);
            return RESULT_OUT_OF_MEMORY;
        }
    }
    if (BoxFilterPlane8(st.memory, st.work.cells, gw, gh, gw, kMovedPatchRadius, 1) != RESULT_OK) {
        FreeAndClear(st.memory, gate);
        return RESULT_OUT_OF_MEMORY;
    }
    BlendPatch(st, s->previewImage, st.work.darkBased, false, gate);
    FreeAndClear(st.memory, gate);
    return RESULT_OK;
}

int PatchGhosts(Stage &st) {
    HdrSession *s = st.s;
    int result = RESULT_OK;
    const int32_t mode = s->movingRegionMode;
    if (mode == 1) {
        result = PatchFromReference(st, s->ghostMasks[kGhostReference], 4, false);
    } else if (mode == 2 && s->auxMode == 0) {
        result = PatchFromReference(st, s->ghostMasks[kGhostBrightReplaced], 2, false);
    } else if (mode == 2) {
        result = MaskMean(st, s->ghostMasks[kGhostDark], 2);
        if (result == RESULT_OK) BlendPatch(st, s->previewImage, st.work.darkBased, false);
        if (result == RESULT_OK) result = PatchFromReference(st, s->ghostMasks[kGhostReference], 2, true);
    }
    if (result == RESULT_OK && !(mode == 2 && s->auxMode != 0)) result = PatchMovedObjectsFromDark(st);
    if (result != RESULT_OK) return result;
    if (MaskMean(st, s->ghostMasks[kGhostBright], 2) != RESULT_OK) return RESULT_OUT_OF_MEMORY;
    BlendPatch(st, s->previewImage, st.work.brightBased, false);
    return RESULT_OK;
}

// The preview's statistics (clip points and dark share) are taken where every exposure's
// aligned thumbnail holds the scene, less the outer ring of that area. Outside it an exposure
// moved by whole thumbnail pixels has samples of no scene, and the ring holds the photos'
// edges, where the frame's fusion weights (and any edge line) make the preview unlike the
// scene. The clip point is the fourth brightest sample or so: a few such samples would set the
// picture's tone and gains, and a move to one side would give another picture than a move to
// the other (for the same reason both are taken before the ghost patches). The whole thumbnail
// when that area is empty.
PixelRect StatisticsWindow(const HdrSession &s, int32_t w, int32_t h) {
    PixelRect r{0, 0, w, h};
    for (int32_t i : {s.darkIndex, s.brightIndex, s.referenceIndex}) {
        const PixelRect &b = s.overlapBounds[i];
        r = {std::max(r.x0, b.x0), std::max(r.y0, b.y0), std::min(r.x1, b.x1),
             std::min(r.y1, b.y1)};
    }
    r = {r.x0 + 1, r.y0 + 1, r.x1 - 1, r.y1 - 1};
    if (r.x0 >= r.x1 || r.y0 >= r.y1) return PixelRect{0, 0, w, h};
    return r;
}

// Plane 0 of the image inside the window.
ImageDesc WindowOf(const ImageDesc &image, const PixelRect &window) {
    ImageDesc view = image;
    view.i32Width = window.x1 - window.x0;
    view.i32Height = window.y1 - window.y0;
    view.ppu8Plane[0] += static_cast<ptrdiff_t>(window.y0) * image.pi32Pitch[0] + window.x0;
    for (int p = 1; p < 4; ++p) view.ppu8Plane[p] = nullptr;
    return view;
}

// The mean tone-mapped level of the 3 x 3 neighbourhood of (x, y) inside the window.
int32_t NeighbourhoodMean(const ImageDesc &preview, const PixelRect &window,
                          const uint8_t table[256], int32_t x, int32_t y) {
    int32_t sum = 0, n = 0;
    for (int32_t v = std::max(y - 1, window.y0); v <= std::min(y + 1, window.y1 - 1); ++v) {
        const uint8_t *row = Row(&preview, 0, v);
        for (int32_t u = std::max(x - 1, window.x0); u <= std::min(x + 1, window.x1 - 1); ++u, ++n)
            sum += table[row[u]];
    }
    return sum / n;
}

// The dark share of the fused preview as the stretch will map it, inside the statistics window,
// taken before the ghost patches like the clip points: a patch smooths or synthesises its
// samples, and over a large moving region its shadows set the tone curve and the local gain of
// the whole picture (a moved subject made the still background 18 levels lighter).
// Only samples whose 3 x 3 neighbourhood is dark on average count. A scene with few shadows has
// its darkest samples scattered one by one over a fine texture, in the steep tail of its
// histogram: their count moved by a third when the registration resampled an exposure by half
// a pixel or the window lost two rows to a crop, and with it the local gain and the tone of the
// whole picture (5 to 15 levels). A shadow is an area, and its share is as steady as the area.
void TakeDarkShare(Stage &st, const PreviewClipPoints &clip) {
    HdrSession *s = st.s;
    const PixelRect &window = clip.window;
    uint8_t table[256];
    BuildPreviewToneTable(clip.lowPreview, clip.highPreview, clip.lowReference,
                          clip.highReference, table);
    int64_t dark = 0;
    for (int32_t y = window.y0; y < window.y1; ++y) {
        const uint8_t *p = Row(st.work.statistics, 0, y);
        for (int32_t x = window.x0; x < window.x1; ++x)
            dark += table[p[x]] >= 1 &&
                    NeighbourhoodMean(*st.work.statistics, window, table, x, y) <= kDarkShareTop;
    }
    const int64_t all = int64_t{window.x1 - window.x0} * (window.y1 - window.y0);
    s->darkShareQ10 = all > 0 ? static_cast<int32_t>(dark * 1024 / all) : 0;
}

// The clip points of the fused preview and of the reference, inside the statistics window.
// Taken before the ghost patches: a patch synthesises its samples (a guided smoothing, or
// another exposure's levels), and a handful of them, where they are the brightest or darkest
// of the window, would set the stretch and so the tone of the whole picture. A moved exposure
// that makes a patch of a few cells would then give a picture several levels lighter or darker
// than the still bracket's.
int FindPreviewClipPoints(Stage &st, PreviewClipPoints *clip) {
    HdrSession *s = st.s;
    clip->window = StatisticsWindow(*s, st.w, st.h);
    const ImageDesc preview = WindowOf(*st.work.statistics, clip->window);
    const ImageDesc reference = WindowOf(*s->alignedSmall[s->referenceIndex], clip->window);
    if (ComputeLumaHistogram(st.memory, &preview, st.work.histogram) != RESULT_OK ||
        ComputeLumaHistogram(st.memory, &reference, st.work.referenceHistogram) != RESULT_OK)
        return RESULT_OUT_OF_MEMORY;
    FindHistogramClipPoints(&preview, st.work.histogram, &clip->highPreview, &clip->lowPreview);
    FindHistogramClipPoints(&reference, st.work.referenceHistogram, &clip->highReference,
                            &clip->lowReference);
    return RESULT_OK;
}

// Stretches the patched preview by the clip points and writes the difference maps.
int StretchAndDifference(Stage &st, const PreviewClipPoints &clip) {
    HdrSession *s = st.s;
    uint8_t table[256];
    BuildPreviewToneTable(clip.lowPreview, clip.highPreview, clip.lowReference,
                          clip.highReference, table);
    const ImageDesc *ref = st.plain[s->referenceIndex], *dark = st.plain[s->darkIndex];
    const ImageDesc *bright = st.plain[s->brightIndex];
    for (int32_t y = 0; y < st.h; ++y) {
        uint8_t *p = Row(s->previewImage, 0, y);
        const uint8_t *pr = Row(ref, 0, y), *pd = Row(dark, 0, y), *pb = Row(bright, 0, y);
        const size_t row = static_cast<size_t>(y) * st.w;
        for (int32_t x = 0; x < st.w; ++x) {
            const int32_t t = table[p[x]];
            p[x] = static_cast<uint8_t>(t);
            s->fineGrids[kDifferenceReference][row + x] = static_cast<int16_t>(t - pr[x] + 256);
            s->fineGrids[kDifferenceDark][row + x] = static_cast<int16_t>(t - pd[x] + 256);
            s->fineGrids[kDifferenceBright][row + x] = static_cast<int16_t>(t - pb[x] + 256);
        }
    }
    return RESULT_OK;
}

bool SameSize(const ImageDesc *image, int32_t w, int32_t h, int planes) {
    if (!image || image->i32Width != w || image->i32Height != h) return false;
    for (int p = 0; p < planes; ++p)
        if (!image->ppu8Plane[p] || image->pi32Pitch[p] < w) return false;
    return true;
}

bool ValidInputs(const HdrSession *s, ImageDesc *const *plain) {
    if (!s || !plain || !plain[0]) return false;
    const int32_t w = plain[0]->i32Width, h = plain[0]->i32Height;
    for (int32_t i : {s->darkIndex, s->brightIndex, s->referenceIndex})
        if (i < 0 || i >= kMaxExposures || !SameSize(plain[i], w, h, 3) || !SameSize(s->alignedSmall[i], w, h, 3) ||
            !LumaHistogram(*s, i))
            return false;
    for (int16_t *map : s->contrastWeightMaps)
        if (!map) return false;
    for (uint8_t *mask : s->ghostMasks)
        if (!mask) return false;
    for (uint8_t *table : s->curveTables)
        if (!table) return false;
    return SameSize(s->previewImage, w, h, 3) && SameSize(s->previewWorkImage, w, h, 3) &&
           s->reciprocalTable && s->paddedBlocksAcross >= 3 && s->paddedBlocksDown >= 3;
}

}  // namespace

int FuseLowResPreview(MemoryContext memory, HdrSession *s, ImageDesc *const *plain) {
    if (!ValidInputs(s, plain)) return RESULT_INVALID_ARGUMENT;
    Stage st{memory, s, plain, plain[0]->i32Width, plain[0]->i32Height, {}};
    const int64_t cells = static_cast<int64_t>(s->paddedBlocksAcross) * s->paddedBlocksDown;
    if (!AllocateWork(memory, cells, st.w, st.h, st.work) ||
        AllocateFineGrids(memory, s, st.w, st.h) != RESULT_OK) {
        FreeWork(memory, st.work);
        return RESULT_OUT_OF_MEMORY;
    }
    const int64_t pixels = static_cast<int64_t>(st.w) * st.h;
    BuildHistogramMatchTable(s->curveTables[1], LumaHistogram(*s, s->brightIndex),
                             LumaHistogram(*s, s->referenceIndex), pixels, 0, 1);
    PreviewClipPoints clip{};
    int result = PrepareBright(st);
    if (result == RESULT_OK) {
        FusePixels(st);
        TakeStatisticsImage(st);
        result = FindPreviewClipPoints(st, &clip);
    }
    if (result == RESULT_OK) {
        TakeDarkShare(st, clip);
        result = PatchGhosts(st);
    }
    if (result == RESULT_OK) result = StretchAndDifference(st, clip);
    FreeWork(memory, st.work);
    if (result != RESULT_OK) return result;
    s->lowResMapsReady = 1;
    return RESULT_OK;
}
