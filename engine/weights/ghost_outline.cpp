#include "ghost_outline.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "core/memory.h"
#include "ghost_ground.h"

namespace {

// A sample whose exposure shows an object (kObjectExcess) spreads its bits (kDarkSpreads,
// kBrightSpreads: beside GhostSampleBits, while the bits are built; see SpreadDifferingBits).
constexpr uint8_t kDarkSpreads = 16, kBrightSpreads = 32;
// Chroma is compared between these lumas, and differs beyond this many levels.
constexpr int32_t kColourLow = 24;
constexpr int32_t kColourHigh = 240;
constexpr int32_t kColourTolerance = 16;
// An exposure can tell whether a sample agrees from this luma of its own up: deep in its
// shadows a dark object still reads a few levels above black, which its level mapping carries
// to within the reference's tolerance (a dark figure over water, moved in the brightest: the
// darkest held its head at 4 to 26, 10 in the middle, where the reference read 16 to 61).
constexpr int32_t kTellsLow = 8;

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
    if (dark) return !(r >= kOutlineClipped && d > 0);
    return !(own >= kOutlineClipped && d < 0);
}

// The exposures render a colour alike (within a few levels of chroma) where neither is near
// black or clipped; an object of the ground's luma but another colour differs only there.
bool ColoursDiffer(int32_t r, int32_t own, int32_t du, int32_t dv) {
    if (r < kColourLow || r > kColourHigh || own < kColourLow || own > kColourHigh) return false;
    return du > kColourTolerance || du < -kColourTolerance || dv > kColourTolerance || dv < -kColourTolerance;
}

namespace {

// Signed, per plane (luma, u, v): how far beyond its tolerance exposure `index` (the darkest
// when dark) differs from the reference at sample (x, y), 0 where that plane shows the same
// scene (luma: SamplesDiffer; chroma: where ColoursDiffer, each channel beyond the tolerance).
void SignedExcessAt(const HdrSession *s, int32_t index, bool dark, int32_t x, int32_t y, int32_t excess[3]) {
    const ImageDesc *ref = s->alignedSmall[s->referenceIndex], *mapped = s->alignedSmall[index];
    const int32_t r = LumaOf(ref, x, y), o = LumaOf(s->smallImages[index], x, y);
    const int32_t m = LumaOf(mapped, x, y);
    excess[0] = excess[1] = excess[2] = 0;
    if (SamplesDiffer(r, m, o, dark)) excess[0] = (m > r ? 1 : -1) * (std::abs(m - r) - OutlineTolerance(r));
    const int32_t du = PlaneAt(mapped, 1, x, y) - PlaneAt(ref, 1, x, y);
    const int32_t dv = PlaneAt(mapped, 2, x, y) - PlaneAt(ref, 2, x, y);
    if (!ColoursDiffer(r, o, du, dv)) return;
    for (int k : {1, 2}) {
        const int32_t d = k == 1 ? du : dv;
        if (std::abs(d) > kColourTolerance) excess[k] = (d > 0 ? 1 : -1) * (std::abs(d) - kColourTolerance);
    }
}

// How far beyond the tolerance exposure `index` differs at sample (x, y): its luma, or where
// the colours differ its chroma; 0 where it shows the same scene.
int32_t ExposureExcessAt(const HdrSession *s, int32_t index, bool dark, int32_t x, int32_t y) {
    int32_t excess[3];
    SignedExcessAt(s, index, dark, x, y, excess);
    return std::max({std::abs(excess[0]), std::abs(excess[1]), std::abs(excess[2])});
}

}  // namespace

int32_t DarkestExcessAt(const HdrSession *s, int32_t x, int32_t y) {
    return ExposureExcessAt(s, s->darkIndex, true, x, y);
}

int32_t BrightestExcessAt(const HdrSession *s, int32_t x, int32_t y) {
    return ExposureExcessAt(s, s->brightIndex, false, x, y);
}

bool DarkestDiffersAt(const HdrSession *s, int32_t x, int32_t y) { return DarkestExcessAt(s, x, y) != 0; }

bool BrightestDiffersAt(const HdrSession *s, int32_t x, int32_t y) { return BrightestExcessAt(s, x, y) != 0; }

namespace {

// How sample (x, y) differs: *excess := the larger excess of the darkest and the brightest
// exposure (a dropped one left out), 0 where both agree, and *darkExcess and *brightExcess each
// one's own; *alone := whether one of them differs
// while the other shows the reference's scene where it can tell (its own luma at least kTellsLow
// and not clipped, the reference's not clipped): what moved between two of the shots only, an
// object, where moving ground mostly differs in both; or whether either differs where the
// reference clips, which shows nothing of the ground's own motion. *bits := which exposures
// differ and whether the reference clips (GhostSampleBits), before the ground's own motion is
// weighed.
void DifferenceAt(const HdrSession *s, bool dark, bool bright, int32_t x, int32_t y, uint8_t *excess,
                  uint8_t *darkExcess, uint8_t *brightExcess, uint8_t *alone, uint8_t *bits) {
    const int32_t ed = dark ? ExposureExcessAt(s, s->darkIndex, true, x, y) : 0;
    const int32_t eb = bright ? ExposureExcessAt(s, s->brightIndex, false, x, y) : 0;
    const bool d = ed != 0, b = eb != 0;
    const bool clipped = LumaOf(s->alignedSmall[s->referenceIndex], x, y) >= kOutlineClipped;
    *excess = static_cast<uint8_t>(std::min<int32_t>(std::max(ed, eb), 255));
    *darkExcess = static_cast<uint8_t>(std::min<int32_t>(ed, 255));
    *brightExcess = static_cast<uint8_t>(std::min<int32_t>(eb, 255));
    *bits = static_cast<uint8_t>((d || !dark ? kSampleDarkDiffers : 0) | (b || !bright ? kSampleBrightDiffers : 0) |
                                 (clipped ? kSampleReferenceClipped : 0) | (ed >= kObjectExcess ? kDarkSpreads : 0) |
                                 (eb >= kObjectExcess ? kBrightSpreads : 0));
    *alone = 0;
    if (clipped) {
        *alone = d || b;
        return;
    }
    if (!dark || !bright || d == b) return;
    const int32_t other = LumaOf(s->smallImages[d ? s->brightIndex : s->darkIndex], x, y);
    *alone = other >= kTellsLow && other < kOutlineClipped;
}

// area := per sample, the largest of the 3 x 3 means of each exposure's signed excess in each
// plane, as a magnitude (at most 255); sideArea[0] and [1] the same of the darkest's planes and
// of the brightest's. An object differs with one sign over its area; ground
// that moves by itself (waves, leaves) differs in streaks of both signs, which cancel in the
// mean where their magnitudes would not.
// Measured within box (see GhostRegionReach) only, where it is weighed; the signed excess one
// sample beyond it, for the means at its edge.
bool MeasureAreaExcess(MemoryContext memory, const HdrSession *s, bool dark, bool bright, int32_t w,
                       int32_t h, const int32_t box[4], uint8_t *area, uint8_t *const sideArea[2]) {
    const size_t n = static_cast<size_t>(w) * h;
    int16_t *signedExcess = AllocateZeroed<int16_t>(memory, 6 * n);
    if (!signedExcess) return false;
    for (int32_t y = std::max(box[1] - 1, 0); y <= std::min(box[3] + 1, h - 1); ++y)
        for (int32_t x = std::max(box[0] - 1, 0); x <= std::min(box[2] + 1, w - 1); ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            for (int e = 0; e < 2; ++e) {
                if (!(e == 0 ? dark : bright)) continue;
                int32_t excess[3];
                SignedExcessAt(s, e == 0 ? s->darkIndex : s->brightIndex, e == 0, x, y, excess);
                for (int k = 0; k < 3; ++k) signedExcess[(3 * e + k) * n + i] = static_cast<int16_t>(excess[k]);
            }
        }
    for (int32_t y = box[1]; y <= box[3]; ++y)
        for (int32_t x = box[0]; x <= box[2]; ++x) {
            int32_t largest[2] = {0, 0};
            for (int plane = 0; plane < 6; ++plane) {
                int32_t count;
                const int32_t sum = SumOver3x3(signedExcess + plane * n, w, h, x, y, &count);
                largest[plane / 3] = std::max(largest[plane / 3], (std::abs(sum) + count / 2) / count);
            }
            const size_t i = static_cast<size_t>(y) * w + x;
            for (int e = 0; e < 2; ++e) sideArea[e][i] = static_cast<uint8_t>(std::min(largest[e], 255));
            area[i] = std::max(sideArea[0][i], sideArea[1][i]);
        }
    FreeAndClear(memory, signedExcess);
    return true;
}

// bits := each sample's GhostSampleBits with those of the samples beside it (3 x 3) that show an
// object, clearing kDarkSpreads and kBrightSpreads (scratch: w x h bytes). A sample beside an
// object's outline holds a part of it at full resolution, though the thumbnail's sample, mixed
// with the ground, passed as showing the same: given weight back there, the brightest drew its
// rock over the rim of the lit disc the reference held, with the map the disc had lifted, a ring
// 7 to 11 levels off the still merge, and a lit pole 4 px wide it had moved over dark rock beside
// the reference's (see FollowGhostOutlines). The faint specks of moving ground do not spread:
// spread over foliage and water they took most samples, and the exposures that agreed there no
// weight back (on 1,695 planted cases, 13 more halos and 25 more rings than where they do not).
void SpreadDifferingBits(uint8_t *bits, uint8_t *scratch, int32_t w, int32_t h) {
    const auto spreads = [](uint8_t b) {
        return static_cast<uint8_t>((b & kSampleReferenceClipped) | (b & kDarkSpreads ? kSampleDarkDiffers : 0) |
                                    (b & kBrightSpreads ? kSampleBrightDiffers : 0));
    };
    CopyBytes(scratch, bits, static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t any = 0;
            for (int32_t v = std::max(y - 1, 0); v <= std::min(y + 1, h - 1); ++v)
                for (int32_t u = std::max(x - 1, 0); u <= std::min(x + 1, w - 1); ++u)
                    any |= spreads(scratch[static_cast<size_t>(v) * w + u]);
            uint8_t &b = bits[static_cast<size_t>(y) * w + x];
            b = static_cast<uint8_t>((b | any) & ~(kDarkSpreads | kBrightSpreads));
        }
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
    uint8_t *bits = AllocateZeroed<uint8_t>(memory, n);
    uint8_t *differ = AllocateZeroed<uint8_t>(memory, 7 * n);
    if (!plane || !bits || !differ) {
        FreeAndClear(memory, plane);
        FreeAndClear(memory, bits);
        FreeAndClear(memory, differ);
        return RESULT_OUT_OF_MEMORY;
    }
    // A dropped exposure draws nothing: what it shows does not outline the object.
    const bool dark = s->droppedExposure != 1, bright = s->droppedExposure != 2;
    // Beside the difference, the excess of each exposure and the area measure of each.
    uint8_t *alone = differ + n, *area = differ + 2 * n;
    uint8_t *const sideExcess[2] = {differ + 3 * n, differ + 4 * n};
    uint8_t *const sideArea[2] = {differ + 5 * n, differ + 6 * n};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            DifferenceAt(s, dark, bright, x, y, &differ[i], &sideExcess[0][i], &sideExcess[1][i],
                         &alone[i], &bits[i]);
        }
    const SideExcess sides{{sideExcess[0], sideExcess[1]}, {sideArea[0], sideArea[1]}};
    // The area measure is only weighed near a ghost region.
    int32_t box[4];
    const bool near = GhostRegionReach(s, w, h, box);
    if ((near && !MeasureAreaExcess(memory, s, dark, bright, w, h, box, area, sideArea)) ||
        HoldToTheGround(memory, s, differ, near ? area : nullptr, alone, sides, w, h) != RESULT_OK) {
        FreeAndClear(memory, plane);
        FreeAndClear(memory, bits);
        FreeAndClear(memory, differ);
        return RESULT_OUT_OF_MEMORY;
    }
    SpreadDifferingBits(bits, area, w, h);
    // A differing sample counts whole; one beside it by the share of differing samples in its
    // 3 x 3 neighbourhood: a soft edge of about a sample, as the full-resolution maps spread it.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int32_t count;
            const int32_t hits = SumOver3x3(differ, w, h, x, y, &count);
            const size_t i = static_cast<size_t>(y) * w + x;
            plane[i] = static_cast<uint8_t>(differ[i] ? 255 : (255 * hits + count / 2) / count);
        }
    FreeAndClear(memory, differ);
    FreeAndClear(memory, s->ghostSampleMask);
    FreeAndClear(memory, s->ghostSampleDiffers);
    s->ghostSampleMask = plane;
    s->ghostSampleDiffers = bits;
    s->ghostSampleWidth = w;
    s->ghostSampleHeight = h;
    return RESULT_OK;
}
