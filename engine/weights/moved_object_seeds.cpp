#include "moved_object_seeds.h"

#include "core/memory.h"
#include "weights/components.h"

namespace {

// Enough labels for the texture of a large thumbnail; runs beyond them stay unlabelled.
constexpr int32_t kBlobCapacity = 4096;
// A blob's mean difference must reach three times the pixel threshold (in sixteenths): the
// crumbs the level mapping leaves in foliage reach 1.1 to 1.6 times, a disc of rock in front of
// a blown sky or a lit disc over dark rock 3.9 to 12.
constexpr int64_t kStrongMean = 48;
// Sides of a blob's box, in samples: a disc of radius 8 to 40 pixels at full resolution spans 2
// to 10 samples; a line one sample thick is the ringing along an edge, not an object.
constexpr int32_t kMinSide = 2;
constexpr int32_t kMaxSide = 12;

struct Blob {
    int32_t area, x0, y0, x1, y1;
};

// Compact: at least half of its box, the longer side at most twice the shorter, as a disc
// and the ground it uncovers are.
bool IsCompact(const ComponentRecord &r) {
    const int32_t w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
    return w >= kMinSide && h >= kMinSide && w <= kMaxSide && h <= kMaxSide && w <= 2 * h &&
           h <= 2 * w && 2 * r.area >= w * h;
}

// The strong, compact blobs of one sign, at most capacity of them.
int32_t FindBlobs(const ComponentList &list, const uint8_t *strength, Blob *blobs,
                  int32_t capacity) {
    int32_t count = 0;
    for (int32_t k = 0; k < list.count && count < capacity; ++k) {
        const ComponentRecord &r = list.items[k];
        if (!IsCompact(r)) continue;
        int64_t sum = 0;
        ForRegionCells(list, r, [&](size_t i) { sum += strength[i]; });
        if (sum < kStrongMean * r.area) continue;
        blobs[count++] = {r.area, r.x0, r.y0, r.x1, r.y1};
    }
    return count;
}

int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

// A moved object leaves blobs of about one size, no further apart (the gap between their
// boxes) than twice the longer side of the larger box.
bool IsPair(const Blob &a, const Blob &b) {
    if (4 * a.area < b.area || 4 * b.area < a.area) return false;
    const int32_t side = Max(Max(a.x1 - a.x0, a.y1 - a.y0), Max(b.x1 - b.x0, b.y1 - b.y0)) + 1;
    const int32_t gapX = Max(0, Max(a.x0 - b.x1, b.x0 - a.x1) - 1);
    const int32_t gapY = Max(0, Max(a.y0 - b.y1, b.y0 - a.y1) - 1);
    return gapX <= 2 * side && gapY <= 2 * side;
}

void MarkBlob(const Blob &b, const uint8_t *sign, uint8_t value, int32_t width, uint8_t *cells,
              int32_t gridWidth, int32_t gridHeight) {
    for (int32_t y = b.y0; y <= b.y1; ++y)
        for (int32_t x = b.x0; x <= b.x1; ++x) {
            const int32_t c = x / 4 + 1, r = y / 4 + 1;
            if (sign[static_cast<size_t>(y) * width + x] != value || c > gridWidth - 2 ||
                r > gridHeight - 2)
                continue;
            cells[static_cast<size_t>(r) * gridWidth + c] = 255;
        }
}

}  // namespace

int MarkMovedObjectSeeds(MemoryContext memory, const uint8_t *sign, const uint8_t *strength,
                         int32_t width, int32_t height, uint8_t *cells, int32_t gridWidth,
                         int32_t gridHeight) {
    if (!sign || !strength || !cells || width < 1 || height < 1 || gridWidth < 3 ||
        gridHeight < 3)
        return RESULT_INVALID_ARGUMENT;
    ComponentList list;
    CreateComponentList(memory, &list, 0, 0, width, height, width, height, kBlobCapacity);
    Blob *blobs = AllocateZeroed<Blob>(memory, 2 * static_cast<uint64_t>(kBlobCapacity));
    int result = RESULT_OK;
    int32_t counts[2] = {0, 0};
    for (int k = 0; k < 2 && blobs; ++k) {
        if (LabelComponents(memory, &list, sign, 8, k == 0 ? SAMPLE_BRIGHTER : SAMPLE_DARKER, 1) < 0)
            break;
        counts[k] = FindBlobs(list, strength, blobs + k * kBlobCapacity, kBlobCapacity);
    }
    if (!blobs || list.count < 0) result = RESULT_OUT_OF_MEMORY;
    const Blob *brighter = blobs, *darker = blobs ? blobs + kBlobCapacity : nullptr;
    for (int32_t i = 0; result == RESULT_OK && i < counts[0]; ++i)
        for (int32_t j = 0; j < counts[1]; ++j) {
            if (!IsPair(brighter[i], darker[j])) continue;
            MarkBlob(brighter[i], sign, SAMPLE_BRIGHTER, width, cells, gridWidth, gridHeight);
            MarkBlob(darker[j], sign, SAMPLE_DARKER, width, cells, gridWidth, gridHeight);
        }
    FreeMemory(memory, blobs);
    DestroyComponentList(memory, &list);
    return result;
}
