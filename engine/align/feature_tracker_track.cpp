// Tracking into frames, hand-over and re-detection of the feature tracker.
#include <algorithm>

#include "align/checked_rounding.h"
#include "align/feature_tracker.h"
#include "align/feature_tracker_internal.h"
#include "align/point_tracking.h"
#include "align/tracker_pyramid.h"
#include "core/memory.h"

namespace {

bool MatchesReferenceSize(const FeatureTracker *t, const ImageDesc *image) {
    return TrackerImageUsable(image) && image->i32Width == t->referencePyramid[0]->width &&
           image->i32Height == t->referencePyramid[0]->height;
}

// The tracked frame becomes the reference: its levels and gradients, the tracked positions and
// the descriptors at them. A lost feature's tracked position is its reference position; it keeps
// its reference descriptor too.
void HandOverToFrame(FeatureTracker *t) {
    // Only single-frame trackers reach this, so frame 0's scratch row buffer is free to serve as
    // the int32 work area for the gradient pass.
    int32_t *scratch = reinterpret_cast<int32_t *>(t->frameScratch[0]);
    for (int32_t level = 0; level < t->levels; ++level) {
        Plane8 *frame = t->framePyramidSlots[0][level];
        // The gradients are taken from the frame's level before the swap below, because afterwards
        // that plane is the reference and gradientX/gradientY must describe it.
        ComputeGradients8(scratch, frame, t->gradientX[level], t->gradientY[level], nullptr);
        // Swapping pointers instead of copying keeps hand-over free of allocation; the old
        // reference planes become frame 0's slots and are overwritten by the next tracking.
        std::swap(t->referencePyramid[level], t->framePyramidSlots[0][level]);
    }
    for (int32_t j = 0; j < t->count; ++j) {
        t->referenceX[j] = t->trackedX[j];
        t->referenceY[j] = t->trackedY[j];
        // A lost feature's tracked position already equals its reference position, so only its
        // descriptor needs to be kept; a tracked one takes the descriptor computed at its new
        // place.
        if (t->trackedStatus[j] < 0) continue;
        CopyBytes(t->referenceDescriptors + static_cast<int64_t>(j) * kDescriptorBytes,
                  t->trackedDescriptors + static_cast<int64_t>(j) * kDescriptorBytes,
                  kDescriptorBytes);
    }
}

// Level 0 marks the samples whose level lies outside [lowest, highest]; each coarser sample is
// marked when any sample of the finer level that the pyramid's reduction reads for it is (rows
// and columns 2k - 1 .. 2k + 1).
void MarkIgnoredSamples(const ImageDesc *levels, int32_t lowest, int32_t highest,
                        Plane8 *const *ignored, int32_t count) {
    // The mask comes from the raw `levels` image, not through the level table. For example, with
    // lowest 10 and highest 245, a sample of 250 is marked 1 and one of 128 is marked 0.
    for (int32_t y = 0; y < ignored[0]->height; ++y) {
        const uint8_t *in = levels->ppu8Plane[0] + static_cast<int64_t>(y) * levels->pi32Pitch[0];
        uint8_t *out = PlaneRow(ignored[0], y);
        for (int32_t x = 0; x < ignored[0]->width; ++x)
            out[x] = in[x] < lowest || in[x] > highest ? 1 : 0;
    }
    for (int32_t level = 1; level < count; ++level) {
        const Plane8 *fine = ignored[level - 1];
        Plane8 *coarse = ignored[level];
        for (int32_t y = 0; y < coarse->height; ++y) {
            uint8_t *out = PlaneRow(coarse, y);
            for (int32_t x = 0; x < coarse->width; ++x) {
                uint8_t any = 0;
                // Rows and columns 2k-1 .. 2k+1 of the finer level are read, with the lower end
                // clamped at 0. For example, coarse (0,0) reads fine rows and columns 0..1, and
                // coarse (3,2) reads fine columns 5..7 and rows 3..5.
                for (int32_t v = std::max(2 * y - 1, 0); v <= 2 * y + 1; ++v)
                    for (int32_t u = std::max(2 * x - 1, 0); u <= 2 * x + 1; ++u)
                        any |= PlaneRow(fine, v)[u];
                out[x] = any;
            }
        }
    }
}

}  // namespace

int32_t TrackFeaturesIgnoringLevels(MemoryContext memory, FeatureTracker *tracker,
                                    const ImageDesc *image, const ImageDesc *levels,
                                    int32_t lowest, int32_t highest, float *outX, float *outY) {
    if (!tracker || !MatchesReferenceSize(tracker, image) || !MatchesReferenceSize(tracker, levels))
        return 0;
    // Entries that are never made stay null, so the loop at the end can pass every slot to
    // DestroyPlane8 whatever failed.
    Plane8 *ignored[kTrackerMaxLevels] = {};
    bool made = true;
    // Creation continues after a failure, so that every level's slot is either made or null.
    for (int32_t level = 0; level < tracker->levels; ++level) {
        const Plane8 *frame = tracker->framePyramidSlots[0][level];
        ignored[level] = CreatePlane8(memory, frame->width, frame->height);
        made = made && ignored[level];
    }
    // -1 is the result only when a mask plane could not be had.
    int32_t tracked = -1;
    if (made) {
        MarkIgnoredSamples(levels, lowest, highest, ignored, tracker->levels);
        Plane8 *const *frame = tracker->framePyramidSlots[0];
        int32_t *scratch = reinterpret_cast<int32_t *>(tracker->frameScratch[0]);
        // Always frame 0's pyramid: with a multi-frame tracker this overwrites frame 0, and no
        // hand-over follows.
        CopyImageIntoLevel(tracker, image, frame[0]);
        for (int32_t level = 1; level < tracker->levels; ++level)
            ReducePlane8(scratch, frame[level - 1], frame[level]);
        tracked = TrackPointsPyramidIgnoring(
            tracker->referencePyramid, tracker->gradientX, tracker->gradientY, frame, ignored,
            tracker->levels, kTrackerWindowRadius, tracker->referenceX, tracker->referenceY,
            tracker->count, tracker->frameX[0], tracker->frameY[0], tracker->frameStatus[0],
            tracker->referenceDescriptors, tracker->trackedDescriptors);
        if (outX && outY)
            for (int32_t j = 0; j < tracker->count; ++j) {
                outX[j] = tracker->frameX[0][j];
                outY[j] = tracker->frameY[0][j];
            }
    }
    for (Plane8 *plane : ignored) DestroyPlane8(memory, plane);
    return tracked;
}

int32_t TrackFeaturesIntoFrame(FeatureTracker *tracker, const ImageDesc *image, float *outX,
                               float *outY, int32_t frame, int32_t update) {
    // The range check comes before any slot index, since framePyramidSlots and frameScratch hold
    // only kTrackerMaxFrames entries.
    if (!tracker || frame < 0 || frame >= tracker->frames) return 0;
    // A frame of another size would not fit the frame pyramid.
    if (!MatchesReferenceSize(tracker, image)) return 0;
    Plane8 *const *levels = tracker->framePyramidSlots[frame];
    int32_t *scratch = reinterpret_cast<int32_t *>(tracker->frameScratch[frame]);
    CopyImageIntoLevel(tracker, image, levels[0]);
    for (int32_t level = 1; level < tracker->levels; ++level)
        ReducePlane8(scratch, levels[level - 1], levels[level]);
    const int32_t tracked = TrackPointsPyramid(
        tracker->referencePyramid, tracker->gradientX, tracker->gradientY, levels,
        tracker->levels, kTrackerWindowRadius, tracker->referenceX, tracker->referenceY,
        tracker->count, tracker->frameX[frame], tracker->frameY[frame],
        tracker->frameStatus[frame], tracker->referenceDescriptors, tracker->trackedDescriptors);
    if (outX && outY)
        for (int32_t j = 0; j < tracker->count; ++j) {
            outX[j] = tracker->frameX[frame][j];
            outY[j] = tracker->frameY[frame][j];
        }
    // With more than one frame, update is ignored and the reference stays as it was.
    if (update && tracker->frames == 1) HandOverToFrame(tracker);
    return tracked;
}

int32_t TrackFeatures(FeatureTracker *tracker, const ImageDesc *image, float *outX, float *outY,
                      int32_t update) {
    return TrackFeaturesIntoFrame(tracker, image, outX, outY, 0, update);
}

int32_t RedetectFeatures(MemoryContext memory, FeatureTracker *tracker, const ImageDesc *image,
                         const float *givenX, const float *givenY, int32_t givenCount) {
    if (!tracker || !MatchesReferenceSize(tracker, image)) return 0;
    // Level 0 is replaced before the rebuild reads it. The rebuild's result is not checked, so the
    // features below are set either way.
    CopyImageIntoLevel(tracker, image, tracker->referencePyramid[0]);
    RebuildReferenceGradients(memory, tracker);
    if (givenX && givenY && givenCount > 0) {
        // Extra given points are dropped. For example, 500 points with capacity 300 keep the first
        // 300.
        const int32_t count = std::min(givenCount, tracker->capacity);
        for (int32_t j = 0; j < count; ++j)
            SetReferenceFeature(tracker, j, TruncateToInt(givenX[j] + 0.5),
                                TruncateToInt(givenY[j] + 0.5));
        tracker->count = count;
    } else {
        // This yields 0 features when the corner search's work buffers cannot be had.
        tracker->count = DetectReferenceFeatures(memory, tracker);
    }
    return tracker->count;
}
