#include "ghost_outline.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "core/memory.h"

namespace {

// Luma at or above this is clipped.
constexpr int32_t kClipped = 250;
// Chroma is compared between these lumas, and differs beyond this many levels.
constexpr int32_t kColourLow = 24;
constexpr int32_t kColourHigh = 240;
constexpr int32_t kColourTolerance = 16;

uint8_t PlaneAt(const ImageDesc *image, int plane, int32_t x, int32_t y) {
    return image->ppu8Plane[plane][static_cast<size_t>(y) * image->pi32Pitch[plane] + x];
}

uint8_t LumaOf(const ImageDesc *image, int32_t x, int32_t y) {
    return image->ppu8Plane[0][static_cast<size_t>(y) * image->pi32Pitch[0] + x];
}

bool Fits(const ImageDesc *image, int32_t w, int32_t h) {
    return image && image->ppu8Plane[0] && image->ppu8Plane[1] && image->ppu8Plane[2] &&
           image->i32Width >= w && image->i32Height >= h;
}

}  // namespace

// Half the detection's pixel threshold: a sample the detection let pass as still may carry a
// part of the object (its soft edge, a sample the object covers in part), and where the outline
// says the exposures agree the region shows the still merge, which holds every exposure's
// object: what passes as agreeing shows at most this much of the other place's object.
int32_t OutlineTolerance(int32_t r) { return ((r >> 4) + 16) / 2; }

bool SamplesDiffer(int32_t r, int32_t mapped, int32_t own, bool dark) {
    const int32_t d = mapped - r, t = OutlineTolerance(r);
    if (d <= t && d >= -t) return false;
    // Clipping explains a difference of one sign only: the darkest exposure reading brighter
    // where the reference clips, the brightest reading darker where it clips itself. Black
    // explains nothing: a lit disc the brightest exposure clipped over rock the reference holds
    // black is an object, and passed as agreeing it showed through the region in blocks.
    if (dark) return !(r >= kClipped && d > 0);
    return !(own >= kClipped && d < 0);
}

// The exposures render a colour alike (within a few levels of chroma) where neither is near
// black or clipped; an object of the ground's luma but another colour differs only there.
bool ColoursDiffer(int32_t r, int32_t own, int32_t du, int32_t dv) {
    if (r < kColourLow || r > kColourHigh || own < kColourLow || own > kColourHigh) return false;
    return du > kColourTolerance || du < -kColourTolerance || dv > kColourTolerance || dv < -kColourTolerance;
}

namespace {

// Whether exposure `index` (the darkest when dark) shows another scene than the reference at
// sample (x, y): its aligned thumbnail's luma or colour against the reference's.
bool ExposureDiffersAt(const HdrSession *s, int32_t index, bool dark, int32_t x, int32_t y) {
    const ImageDesc *ref = s->alignedSmall[s->referenceIndex], *mapped = s->alignedSmall[index];
    const int32_t r = LumaOf(ref, x, y), o = LumaOf(s->smallImages[index], x, y);
    return SamplesDiffer(r, LumaOf(mapped, x, y), o, dark) ||
           ColoursDiffer(r, o, PlaneAt(mapped, 1, x, y) - PlaneAt(ref, 1, x, y),
                         PlaneAt(mapped, 2, x, y) - PlaneAt(ref, 2, x, y));
}

}  // namespace

bool DarkestDiffersAt(const HdrSession *s, int32_t x, int32_t y) {
    return ExposureDiffersAt(s, s->darkIndex, true, x, y);
}

bool BrightestDiffersAt(const HdrSession *s, int32_t x, int32_t y) {
    return ExposureDiffersAt(s, s->brightIndex, false, x, y);
}

namespace {

// How far beyond the tolerance exposure `index` differs from the reference at sample (x, y),
// in levels of luma or, where the colours differ, of chroma; 0 where the two agree.
int32_t ExposureExcessAt(const HdrSession *s, int32_t index, bool dark, int32_t x, int32_t y) {
    const ImageDesc *ref = s->alignedSmall[s->referenceIndex], *mapped = s->alignedSmall[index];
    const int32_t r = LumaOf(ref, x, y), o = LumaOf(s->smallImages[index], x, y);
    const int32_t m = LumaOf(mapped, x, y);
    int32_t excess = 0;
    if (SamplesDiffer(r, m, o, dark)) excess = std::abs(m - r) - OutlineTolerance(r);
    const int32_t du = PlaneAt(mapped, 1, x, y) - PlaneAt(ref, 1, x, y);
    const int32_t dv = PlaneAt(mapped, 2, x, y) - PlaneAt(ref, 2, x, y);
    if (ColoursDiffer(r, o, du, dv)) excess = std::max(excess, std::max(std::abs(du), std::abs(dv)) - kColourTolerance);
    return std::max<int32_t>(excess, 1);
}

// The larger excess of the darkest and the brightest exposure (a dropped one left out), at
// least 1 where either differs, 0 where both agree.
uint8_t ExcessAt(const HdrSession *s, bool dark, bool bright, int32_t x, int32_t y) {
    int32_t excess = 0;
    if (dark && DarkestDiffersAt(s, x, y)) excess = ExposureExcessAt(s, s->darkIndex, true, x, y);
    if (bright && BrightestDiffersAt(s, x, y))
        excess = std::max(excess, ExposureExcessAt(s, s->brightIndex, false, x, y));
    return static_cast<uint8_t>(std::min<int32_t>(excess, 255));
}

// Ground that moves by itself between the shots (water, leaves in the wind) differs at most of
// its samples, and a region grown over it kept one exposure's drawing of it over whole cells, and
// of the cells beside them, where the grids' interpolation spreads the region's weights: a wave
// pattern of another exposure, a halo around the object. Near a region, a sample is held to
// differ only as far as it differs beyond what the ground around the region does at its level:
// clearly when beyond all but the last 2 % of that ground, faintly when beyond all but 10 %; a
// faint sample counts beside a clear one (an object's soft edge), alone it is the ground's own
// motion. On still ground the allowance is 0 and nothing changes.
constexpr int32_t kGroundReach = 3;    // cells around a sample's cell the ground is taken from
constexpr int32_t kGroundLuma = 24;    // reference levels a ground sample may lie from the sample's
constexpr int32_t kGroundSamples = 32; // fewer ground samples allow nothing
constexpr int32_t kGroundMost = 90;    // percent of the ground a faint sample differs beyond
constexpr int32_t kGroundAll = 98;     // percent of the ground a clear sample differs beyond

enum Grade : uint8_t { kAgrees, kFaint, kClear, kOutside, kKept };

struct CellGrid {
    const HdrSession *s;
    int32_t w, h, gw, gh;

    bool Region(int32_t r, int32_t c) const {
        if (r < 0 || c < 0 || r >= gh || c >= gw) return false;
        const size_t i = static_cast<size_t>(r) * gw + c;
        for (const uint8_t *mask : s->ghostMasks)
            if (mask[i] != 0) return true;
        return false;
    }
    // A region's cell or one beside it (the padded grid's cell of sample (x, y) is x / 4 + 1).
    bool NearRegion(int32_t x, int32_t y) const {
        const int32_t r = y / 4 + 1, c = x / 4 + 1;
        for (int32_t v = r - 1; v <= r + 1; ++v)
            for (int32_t u = c - 1; u <= c + 1; ++u)
                if (Region(v, u)) return true;
        return false;
    }
};

// The excess the ground around sample (x, y) reaches at `percent` percent and at kGroundAll
// percent: samples of cells outside every region within kGroundReach cells whose reference luma
// lies within kGroundLuma of the sample's. 0 and 0 with too few such samples.
void GroundAllowance(const CellGrid &g, const uint8_t *excess, int32_t x, int32_t y, int32_t *most,
                     int32_t *all) {
    const ImageDesc *ref = g.s->alignedSmall[g.s->referenceIndex];
    const int32_t luma = LumaOf(ref, x, y), r = y / 4 + 1, c = x / 4 + 1;
    int32_t histogram[256] = {};
    int32_t count = 0;
    for (int32_t v = std::max(r - kGroundReach, 1); v <= r + kGroundReach; ++v)
        for (int32_t u = std::max(c - kGroundReach, 1); u <= c + kGroundReach; ++u) {
            if (g.Region(v, u)) continue;
            for (int32_t sy = 4 * (v - 1); sy < std::min(4 * v, g.h); ++sy)
                for (int32_t sx = 4 * (u - 1); sx < std::min(4 * u, g.w); ++sx) {
                    if (std::abs(LumaOf(ref, sx, sy) - luma) > kGroundLuma) continue;
                    ++histogram[excess[static_cast<size_t>(sy) * g.w + sx]];
                    ++count;
                }
        }
    *most = *all = 0;
    if (count < kGroundSamples) return;
    int32_t below = 0;
    bool mostSet = false;
    for (int32_t e = 0; e < 256; ++e) {
        below += histogram[e];
        if (!mostSet && 100 * below >= kGroundMost * count) {
            *most = e;
            mostSet = true;
        }
        if (100 * below >= kGroundAll * count) {
            *all = e;
            return;
        }
    }
}

void GradeSamples(const CellGrid &g, const uint8_t *excess, uint8_t *grade) {
    for (int32_t y = 0; y < g.h; ++y)
        for (int32_t x = 0; x < g.w; ++x) {
            const size_t i = static_cast<size_t>(y) * g.w + x;
            if (excess[i] == 0) {
                grade[i] = kAgrees;
                continue;
            }
            if (!g.NearRegion(x, y)) {
                grade[i] = kOutside;
                continue;
            }
            int32_t most, all;
            GroundAllowance(g, excess, x, y, &most, &all);
            grade[i] = excess[i] > all ? kClear : excess[i] > most ? kFaint : kAgrees;
        }
}

bool Holds(uint8_t grade) { return grade == kClear || grade == kOutside; }

// One step only: a faint sample beside a clear one is kept. Grown further, a faint edge chained
// along the waves of moving ground.
void HangOnClear(uint8_t *grade, int32_t w, int32_t h) {
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t &here = grade[static_cast<size_t>(y) * w + x];
            if (here != kFaint) continue;
            for (int32_t v = std::max(y - 1, 0); v <= std::min(y + 1, h - 1) && here == kFaint; ++v)
                for (int32_t u = std::max(x - 1, 0); u <= std::min(x + 1, w - 1); ++u)
                    if (Holds(grade[static_cast<size_t>(v) * w + u])) {
                        here = kKept;
                        break;
                    }
        }
}

// differ := 1 where the sample is held to show another scene, after the ground's allowance near
// the session's ghost regions. RESULT_OUT_OF_MEMORY leaves differ as the excess found it.
int HoldToTheGround(MemoryContext memory, const HdrSession *s, uint8_t *differ, int32_t w, int32_t h) {
    const size_t n = static_cast<size_t>(w) * h;
    for (const uint8_t *mask : s->ghostMasks)
        if (!mask) {
            for (size_t i = 0; i < n; ++i) differ[i] = differ[i] != 0;
            return RESULT_OK;
        }
    uint8_t *grade = AllocateZeroed<uint8_t>(memory, n);
    if (!grade) return RESULT_OUT_OF_MEMORY;
    const CellGrid g{s, w, h, s->paddedBlocksAcross, s->paddedBlocksDown};
    GradeSamples(g, differ, grade);
    HangOnClear(grade, w, h);
    for (size_t i = 0; i < n; ++i) differ[i] = Holds(grade[i]) || grade[i] == kKept;
    FreeAndClear(memory, grade);
    return RESULT_OK;
}

}  // namespace

int BuildGhostSampleMask(MemoryContext memory, HdrSession *s) {
    if (!s) return RESULT_INVALID_ARGUMENT;
    for (int32_t i : {s->darkIndex, s->brightIndex, s->referenceIndex})
        if (i < 0 || i >= kMaxExposures) return RESULT_INVALID_ARGUMENT;
    const ImageDesc *ref = s->alignedSmall[s->referenceIndex];
    if (!ref) return RESULT_INVALID_ARGUMENT;
    const int32_t w = ref->i32Width, h = ref->i32Height;
    const ImageDesc *mapped[2] = {s->alignedSmall[s->darkIndex], s->alignedSmall[s->brightIndex]};
    const ImageDesc *own[2] = {s->smallImages[s->darkIndex], s->smallImages[s->brightIndex]};
    for (const ImageDesc *image : {ref, mapped[0], mapped[1], own[0], own[1]})
        if (!Fits(image, w, h)) return RESULT_INVALID_ARGUMENT;
    const size_t n = static_cast<size_t>(w) * h;
    uint8_t *plane = AllocateZeroed<uint8_t>(memory, n);
    uint8_t *differ = AllocateZeroed<uint8_t>(memory, n);
    if (!plane || !differ) {
        FreeAndClear(memory, plane);
        FreeAndClear(memory, differ);
        return RESULT_OUT_OF_MEMORY;
    }
    // A dropped exposure draws nothing: what it shows does not outline the object.
    const bool dark = s->droppedExposure != 1, bright = s->droppedExposure != 2;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) differ[static_cast<size_t>(y) * w + x] = ExcessAt(s, dark, bright, x, y);
    if (HoldToTheGround(memory, s, differ, w, h) != RESULT_OK) {
        FreeAndClear(memory, plane);
        FreeAndClear(memory, differ);
        return RESULT_OUT_OF_MEMORY;
    }
    // A differing sample counts whole; one beside it by the share of differing samples in its
    // 3 x 3 neighbourhood: a soft edge of about a sample, as the full-resolution maps spread it.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int32_t hits = 0, count = 0;
            for (int32_t v = std::max(y - 1, 0); v <= std::min(y + 1, h - 1); ++v)
                for (int32_t u = std::max(x - 1, 0); u <= std::min(x + 1, w - 1); ++u, ++count)
                    hits += differ[static_cast<size_t>(v) * w + u];
            const size_t i = static_cast<size_t>(y) * w + x;
            plane[i] = static_cast<uint8_t>(differ[i] ? 255 : (255 * hits + count / 2) / count);
        }
    FreeAndClear(memory, differ);
    FreeAndClear(memory, s->ghostSampleMask);
    s->ghostSampleMask = plane;
    s->ghostSampleWidth = w;
    s->ghostSampleHeight = h;
    return RESULT_OK;
}
