/*
 * Builds a corner tracker from one reference image and sets up room for tracking its corners in up
 * to kTrackerMaxFrames other frames. Creation goes in a fixed order: choose three or four pyramid
 * levels, turn the cell grid to match the image's longer side, copy the image into level 0 through
 * a contrast table, build the gradients, detect corners cell by cell with their descriptors, then
 * carve the per-frame storage. The per-frame storage comes last because every frame's positions
 * start as copies of the reference positions of the corners found. If any step fails,
 * DestroyFeatureTracker frees whatever was already made, and no tracker is returned.
 */
#include "align/feature_tracker.h"

#include <algorithm>

#include "align/corner_detector.h"
#include "align/feature_tracker_internal.h"
#include "align/tracker_pyramid.h"
#include "core/memory.h"

namespace {

// Images larger than this get a fourth pyramid level (1280 x 720 keeps three).
constexpr int64_t kThreeLevelPixelLimit = 921600;
// Corners are searched this far inside the image.
constexpr int32_t kCornerMargin = 10;
// A reference whose 1st to 99th percentile levels span less than this is stretched for the
// tracker so that they span kStretchedSpan from kStretchedFloor up (at most four times), unless
// they span less than kFlatSpan.
constexpr int32_t kLowContrastSpan = 96;
constexpr int32_t kFlatSpan = 16;
constexpr int32_t kStretchedSpan = 192;
constexpr int32_t kStretchedFloor = 32;

// Per corner: 8 bytes for the reference x and y floats, plus frames + 1 descriptors (the
// reference, the tracked set and one set for each frame after the first). For capacity 100 and two
// frames, that is 100 * (8 + 3 * kDescriptorBytes).
uint64_t FeatureBlockBytes(int32_t capacity, int32_t frames) {
    return static_cast<uint64_t>(capacity) *
           (8 + static_cast<uint64_t>(kDescriptorBytes) * static_cast<uint64_t>(frames + 1));
}

// Per frame: a 16 * W-byte scratch, then x, y and status arrays of capacity entries.
uint64_t FrameBytes(int32_t width, int32_t capacity) {
    // For width 4000 and capacity 500: 64000 + 6000 = 70000 bytes per frame.
    return 16 * static_cast<uint64_t>(width) + 12 * static_cast<uint64_t>(capacity);
}

// The larger cell count goes along the longer side. For 1920 x 1080 with a = 4 and b = 6, that
// gives 6 across and 4 down; a square image keeps a and b as given.
void OrientGrid(FeatureTracker *t, int32_t width, int32_t height, int32_t a, int32_t b) {
    if (width > height) {
        t->cellsAcross = std::max(a, b);
        t->cellsDown = std::min(a, b);
    } else if (width < height) {
        t->cellsAcross = std::min(a, b);
        t->cellsDown = std::max(a, b);
    } else {
        t->cellsAcross = a;
        t->cellsDown = b;
    }
}

// Each level halves the one before, rounding down: 1920 gives 1920, 960, 480 and 240 across four
// levels.
bool CreateReferencePlanes(MemoryContext memory, FeatureTracker *t, int32_t width,
                           int32_t height) {
    for (int32_t level = 0; level < t->levels; ++level) {
        const int32_t w = width >> level, h = height >> level;
        t->referencePyramid[level] = CreatePlane8(memory, w, h);
        t->gradientX[level] = CreateGradientPlane(memory, w, h);
        t->gradientY[level] = CreateGradientPlane(memory, w, h);
        if (!t->referencePyramid[level] || !t->gradientX[level] || !t->gradientY[level])
            return false;
    }
    return true;
}

// The block holds referenceX, then referenceY, then the reference descriptors, the tracked
// descriptors, and the descriptors of frames 1 and up, in that order. trackedDescriptorsAlt shares
// the tracked set.
bool CarveFeatureBlock(MemoryContext memory, FeatureTracker *t, int32_t capacity,
                       int32_t frames) {
    // At least one byte so that a zero capacity still owns a block to free.
    uint8_t *block = static_cast<uint8_t *>(
        AllocateMemory(memory, std::max<uint64_t>(FeatureBlockBytes(capacity, frames), 8)));
    if (!block) return false;
    const uint64_t floats = static_cast<uint64_t>(capacity) * sizeof(float);
    const uint64_t descriptors = static_cast<uint64_t>(capacity) * kDescriptorBytes;
    t->referenceX = reinterpret_cast<float *>(block);
    t->referenceY = reinterpret_cast<float *>(block + floats);
    t->referenceDescriptors = block + 2 * floats;
    t->trackedDescriptors = t->referenceDescriptors + descriptors;
    t->trackedDescriptorsAlt = t->trackedDescriptors;
    // Only the reference and tracked descriptors are zeroed here; the descriptors of frames 1 and
    // up are left as allocated.
    FillBytes(t->referenceDescriptors, 0, static_cast<size_t>(2 * descriptors));
    // With a single frame, this loop does nothing and frameDescriptors stays unset.
    for (int32_t f = 1; f < frames; ++f)
        t->frameDescriptors[f - 1] = t->trackedDescriptors + f * descriptors;
    return true;
}

bool CarveFrameBlock(MemoryContext memory, FeatureTracker *t, int32_t width) {
    // One block for all frames. Each frame's area holds its scratch, then x, y and status, laid
    // out as FrameBytes counts them.
    const uint64_t perFrame = FrameBytes(width, t->capacity);
    uint8_t *block = AllocateZeroed<uint8_t>(memory, perFrame * static_cast<uint64_t>(t->frames));
    if (!block) return false;
    for (int32_t f = 0; f < t->frames; ++f) {
        uint8_t *area = block + perFrame * static_cast<uint64_t>(f);
        t->frameScratch[f] = area;
        t->frameX[f] = reinterpret_cast<float *>(area + 16 * static_cast<uint64_t>(width));
        t->frameY[f] = t->frameX[f] + t->capacity;
        t->frameStatus[f] = reinterpret_cast<int32_t *>(t->frameY[f] + t->capacity);
        // Before any tracking every feature reads as lost at its reference position.
        for (int32_t j = 0; j < t->capacity; ++j) {
            // Reads t->count and the reference positions, so DetectReferenceFeatures must already
            // have run. Slots past count get 0.
            t->frameX[f][j] = j < t->count ? t->referenceX[j] : 0.0f;
            t->frameY[f][j] = j < t->count ? t->referenceY[j] : 0.0f;
            t->frameStatus[f][j] = -1;
        }
    }
    return true;
}

// Every frame gets planes of the same sizes as the reference levels, so the reference pyramid must
// be created first.
bool CreateFramePlanes(MemoryContext memory, FeatureTracker *t) {
    for (int32_t f = 0; f < t->frames; ++f)
        for (int32_t level = 0; level < t->levels; ++level) {
            const Plane8 *reference = t->referencePyramid[level];
            t->framePyramidSlots[f][level] =
                CreatePlane8(memory, reference->width, reference->height);
            if (!t->framePyramidSlots[f][level]) return false;
        }
    return true;
}

}  // namespace

// The pitch must be at least the width, because rows are read width bytes at a time, one pitch
// apart.
bool TrackerImageUsable(const ImageDesc *image) {
    return image && image->ppu8Plane[0] && image->i32Width > 0 && image->i32Height > 0 &&
           image->pi32Pitch[0] >= image->i32Width;
}

// The level must be no larger than the image, since one level row is read from each image row.
void CopyImageIntoLevel(const FeatureTracker *t, const ImageDesc *image, Plane8 *level) {
    for (int32_t y = 0; y < level->height; ++y) {
        uint8_t *out = PlaneRow(level, y);
        const uint8_t *in = image->ppu8Plane[0] + static_cast<int64_t>(y) * image->pi32Pitch[0];
        for (int32_t x = 0; x < level->width; ++x) out[x] = t->levelTable[in[x]];
    }
}

void BuildTrackerLevelTable(const ImageDesc *image, uint8_t table[256]) {
    // The table stays the identity unless the span falls in the stretched range.
    for (int32_t k = 0; k < 256; ++k) table[k] = static_cast<uint8_t>(k);
    int64_t histogram[256] = {};
    for (int32_t y = 0; y < image->i32Height; ++y) {
        const uint8_t *row = image->ppu8Plane[0] + static_cast<int64_t>(y) * image->pi32Pitch[0];
        for (int32_t x = 0; x < image->i32Width; ++x) ++histogram[row[x]];
    }
    // The levels of the 1st and the 99th percentile: a few clipped or specular samples do
    // not count as contrast.
    const int64_t n = static_cast<int64_t>(image->i32Width) * image->i32Height;
    int64_t seen = 0;
    int32_t lo = -1, hi = 255;
    for (int32_t k = 0; k < 256; ++k) {
        seen += histogram[k];
        // lo is the first level at which the running count passes 1% of the samples; hi is the
        // first at which it reaches 99%.
        if (lo < 0 && seen * 100 > n) lo = k;
        if (seen * 100 >= 99 * n) {
            hi = k;
            break;
        }
    }
    const int32_t span = hi - std::max(lo, 0);
    // Ordinary photos span far more; the tracker's thresholds were set on those. A flat frame
    // (a few objects on an even field) has no texture to bring out, only noise that a stretch
    // would make into corners.
    if (span >= kLowContrastSpan || span < kFlatSpan) return;
    // The gain is in sixteenths, capped at 64 (four times). With span 64 the gain is 3072 / 64 =
    // 48, so lo maps to 32 and lo + 64 maps to 32 + 192 = 224. With span 40 the cap applies and
    // the levels spread over 160. Levels below lo go negative and are clamped to 0.
    const int32_t gain = std::min(kStretchedSpan * 16 / std::max(span, 1), 4 * 16);
    for (int32_t k = 0; k < 256; ++k) {
        const int32_t v = kStretchedFloor + ((k - lo) * gain + 8) / 16;
        table[k] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
}

// One scratch, sized by the level-0 width, serves every level. Levels run from 0 upward, and each
// call also gets the next level's plane (null at the top level).
bool RebuildReferenceGradients(MemoryContext memory, FeatureTracker *t) {
    const int32_t width = t->referencePyramid[0]->width;
    // 12 * W bytes: three rows of 32-bit sums.
    int32_t *scratch = AllocateZeroed<int32_t>(memory, 3 * static_cast<uint64_t>(width));
    if (!scratch) return false;
    for (int32_t level = 0; level < t->levels; ++level)
        ComputeGradients8(scratch, t->referencePyramid[level], t->gradientX[level],
                          t->gradientY[level],
                          level + 1 < t->levels ? t->referencePyramid[level + 1] : nullptr);
    FreeMemory(memory, scratch);
    return true;
}

// The descriptor is taken from the level-0 plane at the integer corner position and stored in slot
// j.
void SetReferenceFeature(FeatureTracker *t, int32_t j, int32_t x, int32_t y) {
    const Plane8 *base = t->referencePyramid[0];
    ComputeKeypointDescriptor(base->data, base->stride, base->width, base->height, x, y,
                              t->referenceDescriptors + static_cast<int64_t>(j) * kDescriptorBytes);
    t->referenceX[j] = static_cast<float>(x);
    t->referenceY[j] = static_cast<float>(y);
}

int32_t DetectReferenceFeatures(MemoryContext memory, FeatureTracker *t) {
    const int32_t width = t->referencePyramid[0]->width;
    const int32_t height = t->referencePyramid[0]->height;
    // Corners are searched within a margin of 10 on each side. The max keeps the area from turning
    // inside out on images smaller than 20 pixels.
    const PixelRect area = {kCornerMargin, kCornerMargin, std::max(width - kCornerMargin, kCornerMargin),
                            std::max(height - kCornerMargin, kCornerMargin)};
    // A quarter of a cell's size along the longer side: 1920 x 1080 with a 6 x 4 grid gives 1920 /
    // 6 / 4 = 80.
    const int32_t radius =
        (std::max(width, height) / std::max(t->cellsAcross, t->cellsDown)) / 4;
    // Two arrays of capacity + 1 entries each; ys starts after the first.
    int32_t *positions = AllocateZeroed<int32_t>(memory, 2 * static_cast<uint64_t>(t->capacity) + 2);
    if (!positions) return 0;
    int32_t *xs = positions;
    int32_t *ys = positions + t->capacity + 1;
    const int32_t count = DetectGridCorners(memory, t->gradientX[0], t->gradientY[0], radius,
                                            t->cellsAcross, t->cellsDown, t->featuresPerCell,
                                            t->capacity, xs, ys, &area);
    for (int32_t j = 0; j < count; ++j) SetReferenceFeature(t, j, xs[j], ys[j]);
    FreeMemory(memory, positions);
    return count;
}

FeatureTracker *CreateFeatureTracker(MemoryContext memory, const ImageDesc *image, int32_t cellsA,
                                     int32_t cellsB, int32_t featuresPerCell, int32_t capacity,
                                     int32_t frames, float *outX, float *outY) {
    if (frames < 1 || frames > kTrackerMaxFrames || !TrackerImageUsable(image)) return nullptr;
    if (cellsA < 1 || cellsB < 1 || capacity < 0) return nullptr;
    const int32_t width = image->i32Width, height = image->i32Height;
    FeatureTracker *t = AllocateZeroed<FeatureTracker>(memory, 1);
    if (!t) return nullptr;
    // 1280 x 720 is exactly 921600 pixels, so it keeps three levels; anything larger gets four.
    t->levels = static_cast<int64_t>(width) * height > kThreeLevelPixelLimit ? 4 : 3;
    t->frames = frames;
    OrientGrid(t, width, height, cellsA, cellsB);
    t->featuresPerCell = featuresPerCell;
    t->capacity = capacity;
    // Evaluation stops at the first failure, so the feature block is not carved if a plane is
    // missing.
    bool made = CreateReferencePlanes(memory, t, width, height) &&
                CarveFeatureBlock(memory, t, capacity, frames);
    if (made) {
        BuildTrackerLevelTable(image, t->levelTable);
        CopyImageIntoLevel(t, image, t->referencePyramid[0]);
        // Without gradients the planes would be read uninitialised: treat it as a failure.
        made = RebuildReferenceGradients(memory, t);
    }
    if (made) {
        // Must come before CarveFrameBlock, which seeds every frame from the first count reference
        // positions.
        t->count = DetectReferenceFeatures(memory, t);
        made = CarveFrameBlock(memory, t, width) && CreateFramePlanes(memory, t);
    }
    if (!made) {
        DestroyFeatureTracker(memory, &t);
        return nullptr;
    }
    // Features are copied out only when both outputs are given; each output must hold count
    // floats.
    if (outX && outY) CopyTrackerFeatures(t, outX, outY);
    // The tracked arrays start on frame 0's storage.
    t->framePyramids = t->framePyramidSlots;
    t->trackedX = t->frameX[0];
    t->trackedY = t->frameY[0];
    t->trackedStatus = t->frameStatus[0];
    return t;
}

// The same tracker with room for a single frame.
FeatureTracker *CreateFeatureTrackerSingle(MemoryContext memory, const ImageDesc *image,
                                           int32_t cellsA, int32_t cellsB,
                                           int32_t featuresPerCell, int32_t capacity, float *outX,
                                           float *outY) {
    return CreateFeatureTracker(memory, image, cellsA, cellsB, featuresPerCell, capacity, 1, outX,
                                outY);
}

int32_t CopyTrackerFeatures(const FeatureTracker *tracker, float *outX, float *outY) {
    if (!tracker || !outX || !outY) return 0;
    for (int32_t j = 0; j < tracker->count; ++j) {
        outX[j] = tracker->referenceX[j];
        outY[j] = tracker->referenceY[j];
    }
    return tracker->count;
}

// Does nothing for a null argument or a null tracker, and leaves the caller's pointer null
// afterwards.
void DestroyFeatureTracker(MemoryContext memory, FeatureTracker **tracker) {
    if (!tracker || !*tracker) return;
    FeatureTracker *t = *tracker;
    // Walks every level and frame slot up to the maxima, not just those in use, so a tracker whose
    // creation stopped part way is freed the same way.
    for (int32_t level = 0; level < kTrackerMaxLevels; ++level) {
        DestroyPlane8(memory, t->referencePyramid[level]);
        DestroyGradientPlane(memory, t->gradientX[level]);
        DestroyGradientPlane(memory, t->gradientY[level]);
        for (int32_t frame = 0; frame < kTrackerMaxFrames; ++frame)
            DestroyPlane8(memory, t->framePyramidSlots[frame][level]);
    }
    // Each storage block is freed through its first pointer; the other arrays lie inside it.
    FreeAndClear(memory, t->referenceX);
    // frameScratch[0] is the start of the per-frame block, which holds all of every frame's x, y
    // and status arrays.
    FreeAndClear(memory, t->frameScratch[0]);
    FreeMemory(memory, t);
    *tracker = nullptr;
}
