#include "align/thumbnail_move.h"

#include <cstdlib>

#include "align/thumbnail_agreement.h"
#include "core/memory.h"

namespace {

// A shift must bring the detail this much closer than no motion to show a move, as no motion
// must beat every one-pixel move by as much to show a frame plainly still.
constexpr double kClearlyCloser = 0.75;

uint8_t LumaAt(const ImageDesc *image, int32_t x, int32_t y) {
    return image->ppu8Plane[0][static_cast<int64_t>(y) * image->pi32Pitch[0] + x];
}

bool UnclippedAround(const ImageDesc *image, int32_t x, int32_t y) {
    for (int32_t dy = -2; dy <= 2; ++dy)
        for (int32_t dx = -2; dx <= 2; ++dx) {
            const uint8_t v = LumaAt(image, x + dx, y + dy);
            if (v >= kClippedHigh || v <= kClippedLow) return false;
        }
    return true;
}

int32_t BoxSum(const ImageDesc *image, int32_t x, int32_t y, int32_t r) {
    int32_t sum = 0;
    for (int32_t dy = -r; dy <= r; ++dy)
        for (int32_t dx = -r; dx <= r; ++dx) sum += LumaAt(image, x + dx, y + dy);
    return sum;
}

// The 3 x 3 mean less the 5 x 5 mean, times 225. Sampled without smoothing, the thumbnails'
// finest detail aliases, and a real move of a fraction of a pixel from the nearest whole one
// would leave it unmatched; one pixel of smoothing keeps the edges and lets the nearest whole
// pixel shift match them.
int32_t Detail(const ImageDesc *image, int32_t x, int32_t y) {
    return 25 * BoxSum(image, x, y, 1) - 9 * BoxSum(image, x, y, 2);
}

// Per sample (two in from the sides): the detail of both thumbnails and whether each may be
// compared there (bit 0 the reference, bit 1 the exposure: its 5 x 5 neighbourhood unclipped).
struct DetailPlanes {
    int32_t width, height;
    int32_t *reference, *mapped;
    uint8_t *usable;
};

bool Inside(const PixelRect *rect, int32_t x, int32_t y) {
    return rect && x >= rect->x0 && x < rect->x1 && y >= rect->y0 && y < rect->y1;
}

void FillDetail(const ImageDesc *reference, const ImageDesc *mapped, const ImageDesc *own,
                const PixelRect *excluded, DetailPlanes *d) {
    for (int32_t y = 2; y < d->height - 2; ++y)
        for (int32_t x = 2; x < d->width - 2; ++x) {
            const int64_t p = static_cast<int64_t>(y) * d->width + x;
            d->reference[p] = Detail(reference, x, y);
            d->mapped[p] = Detail(mapped, x, y);
            if (Inside(excluded, x, y)) continue;  // left unusable (zeroed)
            d->usable[p] = static_cast<uint8_t>((UnclippedAround(reference, x, y) ? 1 : 0) |
                                                (UnclippedAround(own, x, y) ? 2 : 0));
        }
}

// The disagreement of no motion and of a shift over a set of samples.
struct ShiftTally {
    double still = 0.0, shifted = 0.0;
    int64_t count = 0;

    void Add(int32_t stillDifference, int32_t shiftedDifference) {
        still += std::abs(stillDifference);
        shifted += std::abs(shiftedDifference);
        ++count;
    }
};

// The halves of the frame a shift of the frame must lay no farther in: left, right, top and
// bottom.
enum { kLeft, kRight, kTop, kBottom, kHalves };

// Whether the shift (sx, sy) lays the detail clearly closer than no motion, over the samples
// where no motion and the shift can both be compared, and lays it no farther in any half of the
// frame that holds half the samples a move needs. A move of the frame moves every part of it; a
// shift that one side of the frame refuses is what one object's move, or a few strong edges,
// gained it: on a still window of blown sky with a dark disc, a cable and a tree, the tree's
// edges favoured a shift of one pixel (3/4 of no motion's disagreement over 67 samples) that
// the left half, 62 of them, read 34 % farther, and the darkest, the only exposure holding the
// sky, was dropped as misaligned.
bool ShiftIsCloser(const DetailPlanes &d, int32_t sx, int32_t sy) {
    ShiftTally whole, halves[kHalves];
    for (int32_t y = 2; y < d.height - 2; ++y) {
        if (y + sy < 2 || y + sy > d.height - 3) continue;
        for (int32_t x = 2; x < d.width - 2; ++x) {
            if (x + sx < 2 || x + sx > d.width - 3) continue;
            const int64_t p = static_cast<int64_t>(y) * d.width + x;
            const int64_t q = p + static_cast<int64_t>(sy) * d.width + sx;
            if (d.usable[p] != 3 || (d.usable[q] & 2) == 0) continue;
            const int32_t still = d.reference[p] - d.mapped[p];
            const int32_t shifted = d.reference[p] - d.mapped[q];
            whole.Add(still, shifted);
            halves[2 * x < d.width ? kLeft : kRight].Add(still, shifted);
            halves[2 * y < d.height ? kTop : kBottom].Add(still, shifted);
        }
    }
    if (whole.count < kMinMoveSamples || whole.shifted >= kClearlyCloser * whole.still) return false;
    for (const ShiftTally &half : halves)
        if (2 * half.count >= kMinMoveSamples && half.shifted > half.still) return false;
    return true;
}

// Whether the details agree at no motion over enough of the frame (see ThumbnailDetailAgrees).
bool AgreesUnmoved(const DetailPlanes &d) {
    double difference = 0.0, strength = 0.0;
    int64_t count = 0;
    for (int32_t y = 2; y < d.height - 2; ++y)
        for (int32_t x = 2; x < d.width - 2; ++x) {
            const int64_t p = static_cast<int64_t>(y) * d.width + x;
            if (d.usable[p] != 3) continue;
            difference += std::abs(d.reference[p] - d.mapped[p]);
            strength += std::abs(d.reference[p]);
            ++count;
        }
    const int64_t all = static_cast<int64_t>(d.width - 4) * (d.height - 4);
    return count >= kMinMoveSamples && kComparedShare * count >= all &&
           difference <= kAgreeingDetail * strength;
}

// Fills the detail planes of the three thumbnails and hands them to measure.
template <typename Measure>
int WithDetailPlanes(MemoryContext memory, const ImageDesc *reference, const ImageDesc *mapped,
                     const ImageDesc *own, const PixelRect *excluded, Measure measure) {
    DetailPlanes d{reference->i32Width, reference->i32Height, nullptr, nullptr, nullptr};
    if (d.width < 5 || d.height < 5) return RESULT_OK;
    const uint64_t samples = static_cast<uint64_t>(d.width) * d.height;
    d.reference = AllocateZeroed<int32_t>(memory, samples);
    d.mapped = AllocateZeroed<int32_t>(memory, samples);
    d.usable = AllocateZeroed<uint8_t>(memory, samples);
    int r = RESULT_OUT_OF_MEMORY;
    if (d.reference && d.mapped && d.usable) {
        FillDetail(reference, mapped, own, excluded, &d);
        measure(d);
        r = RESULT_OK;
    }
    FreeAndClear(memory, d.reference);
    FreeAndClear(memory, d.mapped);
    FreeAndClear(memory, d.usable);
    return r;
}

}  // namespace

int FindThumbnailMove(MemoryContext memory, const ImageDesc *reference, const ImageDesc *mapped,
                      const ImageDesc *own, bool *moved, const PixelRect *excluded) {
    *moved = false;
    return WithDetailPlanes(memory, reference, mapped, own, excluded, [&](const DetailPlanes &d) {
        for (int32_t sy = -kThumbnailMoveReach; sy <= kThumbnailMoveReach && !*moved; ++sy)
            for (int32_t sx = -kThumbnailMoveReach; sx <= kThumbnailMoveReach && !*moved; ++sx)
                *moved = (sx != 0 || sy != 0) && ShiftIsCloser(d, sx, sy);
    });
}

int ThumbnailDetailAgrees(MemoryContext memory, const ImageDesc *reference, const ImageDesc *mapped,
                          const ImageDesc *own, bool *agrees) {
    *agrees = false;
    return WithDetailPlanes(memory, reference, mapped, own, nullptr,
                            [&](const DetailPlanes &d) { *agrees = AgreesUnmoved(d); });
}
