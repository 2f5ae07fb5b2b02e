#include "exposure_weights.h"

#include <algorithm>
#include <initializer_list>

#include "core/memory.h"
#include "core/plane_border.h"
#include "filters/box_filter.h"
#include "weights/block_grid.h"
#include "weights/ghost_detection.h"
#include "weights/ghost_outline.h"

void BlockLumaWeights(int32_t f, int32_t b, int32_t d, int32_t *reference, int32_t *dark,
                      int32_t *bright) {
    *reference = *dark = *bright = 0;
    if (f < 32) {
        *bright = 256;
    } else if (f < 64) {
        *reference = 8 * f - 256;
        *bright = 8 * (64 - f);
    } else if (f <= 160) {
        *reference = 256;
    } else if (f <= 192) {
        *reference = 1536 - 8 * f;
        *dark = 8 * f - 1280;
    } else {
        *dark = 256;
        if (d < 64) {
            *reference = 256;
            *dark = 0;
        }
        return;
    }
    // Both clipped in the shadows: the reference keeps the block.
    if (f < 64 && b > 192) {
        *reference = 256;
        *bright = 0;
    }
}

namespace {

bool ValidSession(const HdrSession *s) {
    if (!s || !s->blockStats || s->blocksAcross < 1 || s->blocksDown < 1 ||
        s->paddedBlocksAcross != s->blocksAcross + 2 || s->paddedBlocksDown != s->blocksDown + 2)
        return false;
    for (int32_t i : {s->darkIndex, s->brightIndex, s->referenceIndex})
        if (i < 0 || i >= kMaxExposures) return false;
    return true;
}

// Pads every block-luma plane the stage reads once, even when two roles share an exposure.
void PadBlockLuma(HdrSession *s, int16_t *scratch, int64_t n) {
    bool done[kMaxExposures] = {};
    for (int32_t e : {s->darkIndex, s->brightIndex, s->referenceIndex}) {
        if (done[e]) continue;
        done[e] = true;
        int16_t *plane = s->blockStats + e * n;
        PadPlane16(plane, scratch, s->blocksAcross, s->blocksDown);
        CopyBytes(plane, scratch, sizeof(int16_t) * static_cast<size_t>(n));
    }
}

void SetLumaWeights(HdrSession *s, const int16_t *f, const int16_t *b, const int16_t *d) {
    const int32_t gw = s->paddedBlocksAcross, gh = s->paddedBlocksDown;
    int16_t *ref = s->blockWeights[kWeightReference], *dark = s->blockWeights[kWeightDark];
    int16_t *bright = s->blockWeights[kWeightBright];
    for (int32_t r = 1; r < gh - 1; ++r)
        for (int32_t c = 1; c < gw - 1; ++c) {
            const size_t i = static_cast<size_t>(r) * gw + c;
            int32_t wr, wd, wb;
            BlockLumaWeights(f[i], b[i], d[i], &wr, &wd, &wb);
            ref[i] = static_cast<int16_t>(wr);
            dark[i] = static_cast<int16_t>(wd);
            bright[i] = static_cast<int16_t>(wb);
        }
}

// Samples around a cell that must show no difference before it takes the still weights back:
// the full-resolution fusion spreads a cell's weights over half of each neighbour, and a still
// cell beside the object's drew another exposure's object into it (a person entering from the
// frame's edge in the darkest exposure came out half drawn where it arrived).
constexpr int32_t kStillMargin = 4;

// Whether `differs` holds at any sample of padded cell (r, c) (samples 4(c - 1)..4c - 1 and
// 4(r - 1)..4r - 1) or of the `margin` samples around it, inside the w x h plane.
template <typename Differs>
bool AnySampleNearCell(int32_t w, int32_t h, int32_t r, int32_t c, int32_t margin, Differs differs) {
    const int32_t y0 = std::max(4 * (r - 1) - margin, 0), y1 = std::min(4 * r + margin, h);
    const int32_t x0 = std::max(4 * (c - 1) - margin, 0), x1 = std::min(4 * c + margin, w);
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            if (differs(x, y)) return true;
    return false;
}

// Whether any sample of padded cell (r, c) or of the kStillMargin samples around it shows
// another scene in some exposure (the outline plane is nonzero there).
bool CellDiffers(const uint8_t *outline, int32_t w, int32_t h, int32_t r, int32_t c) {
    return AnySampleNearCell(w, h, r, c, kStillMargin, [outline, w](int32_t x, int32_t y) {
        return outline[static_cast<size_t>(y) * w + x] != 0;
    });
}

// Samples around a kept cell that must show the darkest exposure agreeing with the reference
// before the cell takes the darkest's still weight back: half a cell, as far as the fusion
// spreads a cell's weights into its neighbour.
constexpr int32_t kDarkestMargin = 2;

// A reference block whose mean luma reads this or more is blown: it keeps next to no colour.
constexpr int32_t kBlownBlock = 224;
// A thumbnail sample whose luma reads this or more is clipped.
constexpr int32_t kClippedSample = 250;

// Whether the darkest exposure shows another scene than the reference at any sample of padded
// cell (r, c) or of the kDarkestMargin samples around it.
bool DarkestDiffersNear(const HdrSession *s, int32_t w, int32_t h, int32_t r, int32_t c) {
    return AnySampleNearCell(w, h, r, c, kDarkestMargin,
                             [s](int32_t x, int32_t y) { return DarkestDiffersAt(s, x, y); });
}

// A ghost region is grown by whole cells around what moved, so that the object goes whole to
// one exposure; the cells of the growth where every exposure shows the same scene go back to
// the weights of a still scene. Drawn from one exposure, such a cell showed that exposure's
// own rendering of the ground (a blown reference made the sky around an object white, another
// texture made a ring of 10 to 20 levels); with the still weights the region's edge follows the
// object's cells. The cells keep their ghost masks: what the later stages draw from the masks
// is held to the object's outline there (ghostSampleMask), and the masks' spread over the
// object's own cells stays whole (without them a patch reached the object's cells at half
// strength, and the still merge's object showed through: drawn twice).
void ReturnStillCells(HdrSession *s, const int16_t *f, const int16_t *b, const int16_t *d) {
    const uint8_t *outline = s->ghostSampleMask;
    const ImageDesc *ref = s->alignedSmall[s->referenceIndex];
    if (!outline || !ref) return;
    const int32_t gw = s->paddedBlocksAcross, gh = s->paddedBlocksDown;
    for (int32_t r = 1; r < gh - 1; ++r)
        for (int32_t c = 1; c < gw - 1; ++c) {
            const size_t i = static_cast<size_t>(r) * gw + c;
            bool ghost = false;
            for (const uint8_t *mask : s->ghostMasks) ghost = ghost || mask[i] != 0;
            if (!ghost) continue;
            int32_t wr, wd, wb;
            BlockLumaWeights(f[i], b[i], d[i], &wr, &wd, &wb);
            // A cell kept for the object's samples near it still takes the darkest exposure's
            // still weight where the reference blows the cell (a sky), the still merge draws
            // it before the reference, and the darkest shows the reference's scene over the
            // cell and half a cell around it: the object it shows there is the reference's
            // own. Drawn from the reference alone, the sky between the object's cells came out
            // white where the darkest exposure holds it blue.
            // The brightest keeps no more than the region gave it.
            if (CellDiffers(outline, ref->i32Width, ref->i32Height, r, c)) {
                if (f[i] < kBlownBlock || wd <= wr || s->blockWeights[kWeightDark][i] >= wd ||
                    DarkestDiffersNear(s, ref->i32Width, ref->i32Height, r, c))
                    continue;
                wb = std::min<int32_t>(wb, s->blockWeights[kWeightBright][i]);
            }
            s->blockWeights[kWeightReference][i] = static_cast<int16_t>(wr);
            s->blockWeights[kWeightDark][i] = static_cast<int16_t>(wd);
            s->blockWeights[kWeightBright][i] = static_cast<int16_t>(wb);
            // The full-resolution fusion keeps a returned cell's weights whole, as a still
            // cell's.
            if (s->stillWeights[kWeightReference])
                for (int k : {kWeightReference, kWeightDark, kWeightBright})
                    s->stillWeights[k][i] = s->blockWeights[k][i];
        }
}

// The completion's last step again: the four last rows of each grid repeat the row above them.
void RepeatLastRows(HdrSession *s) {
    const int32_t gw = s->paddedBlocksAcross, gh = s->paddedBlocksDown;
    if (gh < 5) return;
    for (int16_t *grid : {s->blockWeights[0], s->blockWeights[1], s->blockWeights[2],
                          s->stillWeights[0], s->stillWeights[1], s->stillWeights[2]}) {
        if (!grid) continue;
        for (int32_t r = gh - 4; r < gh; ++r)
            CopyBytes(grid + static_cast<size_t>(r) * gw, grid + static_cast<size_t>(gh - 5) * gw,
                      sizeof(int16_t) * static_cast<size_t>(gw));
    }
}

// Keeps the weights of a still scene before the ghost stages change any: the full-resolution
// fusion takes them back outside the moving object's outline, pixel group by pixel group.
bool KeepStillWeights(MemoryContext memory, HdrSession *s, int64_t n) {
    auto *grids = AllocateZeroed<int16_t>(memory, static_cast<uint64_t>(3 * n));
    if (!grids) return false;
    for (int k : {kWeightReference, kWeightDark, kWeightBright}) {
        s->stillWeights[k] = grids + k * n;
        CopyBytes(s->stillWeights[k], s->blockWeights[k], sizeof(int16_t) * static_cast<size_t>(n));
    }
    return true;
}

bool GridsDiffer(const HdrSession *s, int64_t n) {
    for (int k : {kWeightReference, kWeightDark, kWeightBright})
        for (int64_t i = 0; i < n; ++i)
            if (s->stillWeights[k][i] != s->blockWeights[k][i]) return true;
    return false;
}

// The still weights as the ghost stages leave a still scene's: they smooth every grid over
// 5 x 5 cells after the regions' masks have set theirs, and the completion fills the padding.
int SmoothStillWeights(MemoryContext memory, HdrSession *s) {
    if (!s->stillWeights[kWeightReference]) return RESULT_OK;
    for (int16_t *grid : s->stillWeights)
        if (BoxFilterPlane16(memory, grid, s->paddedBlocksAcross, s->paddedBlocksDown,
                             s->paddedBlocksAcross, 2, 1) != RESULT_OK)
            return RESULT_OUT_OF_MEMORY;
    FillWeightGridHoles(s->stillWeights[kWeightReference], s->stillWeights[kWeightDark],
                        s->stillWeights[kWeightBright], s->paddedBlocksAcross, s->paddedBlocksDown);
    return RESULT_OK;
}

// Whether the reference clips sample (x, y) where both other exposures show another scene:
// the reference alone holds its blown sky there, behind an object the other two still show.
bool ReferenceLeftBlownSky(const HdrSession *s, int32_t x, int32_t y) {
    const ImageDesc *ref = s->alignedSmall[s->referenceIndex];
    return ref->ppu8Plane[0][static_cast<size_t>(y) * ref->pi32Pitch[0] + x] >= kClippedSample &&
           DarkestDiffersAt(s, x, y) && BrightestDiffersAt(s, x, y);
}

// A blown cell where an object moved in the reference alone and left its blown sky keeps the
// regions' weights whole. There the region draws the reference's sky where the other two show
// the object, and the still weights around the object's outline (the darkest exposure's sky,
// at the tone the maps made for the reference's) came out brighter than any still merge: a
// white rim around the place the object left.
void KeepCellsTheReferenceLeft(HdrSession *s, const int16_t *f) {
    const ImageDesc *ref = s->alignedSmall[s->referenceIndex];
    const int32_t gw = s->paddedBlocksAcross, gh = s->paddedBlocksDown;
    for (int32_t r = 1; r < gh - 1; ++r)
        for (int32_t c = 1; c < gw - 1; ++c) {
            const size_t i = static_cast<size_t>(r) * gw + c;
            if (f[i] < kBlownBlock || !AnySampleNearCell(ref->i32Width, ref->i32Height, r, c, 0,
                                                         [s](int32_t x, int32_t y) {
                                                             return ReferenceLeftBlownSky(s, x, y);
                                                         }))
                continue;
            for (int k : {kWeightReference, kWeightDark, kWeightBright}) s->stillWeights[k][i] = s->blockWeights[k][i];
        }
}

// A plan whose regions changed no weight or ends in a status keeps no still weights: the
// fusion draws its grids as they are. Where the plan dropped an exposure, its still weights are
// folded into the reference's as its block weights were: released, the regions were drawn whole
// and a dark object moved in the reference before a blown sky came out in a white patch of 32-px
// cells, where the darkest exposure holds the sky blue.
void FinishStillWeights(MemoryContext memory, HdrSession *s, const int16_t *f, int64_t n) {
    if (!s->stillWeights[kWeightReference]) return;
    if (s->pendingStatus != 0 || !s->ghostSampleMask) {
        ReleaseStillWeights(memory, s);
        return;
    }
    if (s->droppedExposure == 1 || s->droppedExposure == 2)
        FoldIntoReference(s->stillWeights[kWeightReference],
                          s->stillWeights[s->droppedExposure == 1 ? kWeightDark : kWeightBright], n);
    KeepCellsTheReferenceLeft(s, f);
    if (!GridsDiffer(s, n)) ReleaseStillWeights(memory, s);
}

}  // namespace

int BuildExposureWeightMaps(MemoryContext memory, HdrSession *s, int64_t) {
    if (!ValidSession(s)) return RESULT_INVALID_ARGUMENT;
    const int32_t gw = s->paddedBlocksAcross, gh = s->paddedBlocksDown;
    const int64_t n = static_cast<int64_t>(gw) * gh;
    auto *scratch = AllocateZeroed<int16_t>(memory, static_cast<uint64_t>(n));
    if (!scratch) return RESULT_OUT_OF_MEMORY;
    if (ReplaceWeightBlock(memory, s) != RESULT_OK) {
        FreeMemory(memory, scratch);
        return RESULT_OUT_OF_MEMORY;
    }
    PadBlockLuma(s, scratch, n);
    FreeMemory(memory, scratch);
    const int16_t *dark = s->blockStats + s->darkIndex * n;
    const int16_t *ref = s->blockStats + s->referenceIndex * n;
    const int16_t *bright = s->blockStats + s->brightIndex * n;
    SetLumaWeights(s, ref, bright, dark);
    if (!KeepStillWeights(memory, s, n)) return RESULT_OUT_OF_MEMORY;
    const int result = DetectGhosts(memory, s, dark, ref, bright, gw, gh, s->blockWeights[kWeightDark],
                                    s->blockWeights[kWeightBright], s->blockWeights[kWeightReference]);
    if (result != RESULT_OK) return result;
    // Without the thumbnails (a plan made from block statistics alone) the regions stay whole.
    const int outline = BuildGhostSampleMask(memory, s);
    if (outline == RESULT_OUT_OF_MEMORY) return outline;
    if (outline != RESULT_OK) {  // no outline of an earlier plan stays
        FreeAndClear(memory, s->ghostSampleMask);
        FreeAndClear(memory, s->ghostSampleDiffers);
    }
    if (SmoothStillWeights(memory, s) != RESULT_OK) return RESULT_OUT_OF_MEMORY;
    FillWeightGridHoles(s->blockWeights[kWeightReference], s->blockWeights[kWeightDark],
                        s->blockWeights[kWeightBright], gw, gh);
    // After the completion: a region's cells the ghost stages left without weight take their
    // neighbours' there, and a still cell's weights spread into the region that way (a sky
    // cell's darkest exposure drew the person it held where the reference was to).
    if (outline == RESULT_OK) {
        ReturnStillCells(s, ref, bright, dark);
        RepeatLastRows(s);
    }
    FinishStillWeights(memory, s, ref, n);
    return RESULT_OK;
}
