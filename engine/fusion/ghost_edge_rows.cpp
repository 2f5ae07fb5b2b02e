#include "ghost_edge_rows.h"

#include <algorithm>

namespace {

// The bilinear value of a grid with a node per 32 x 32-pixel block at pixel x of the row whose
// upper grid row is gy with vertical weight v, as the band's interpolation gives it.
int32_t GridAt(const int16_t *grid, int32_t stride, int32_t gy, int32_t v, int32_t x) {
    const int32_t c = (x + 16) >> 5, o = (x + 16) & 31;
    const int16_t *upper = grid + static_cast<int64_t>(gy) * stride, *lower = upper + stride;
    return ((32 - o) * (32 - v) * upper[c] + o * (32 - v) * upper[c + 1] + (32 - o) * v * lower[c] +
            o * v * lower[c + 1]) >>
           10;
}

// Whether the four nodes around grid cell (gy, c) hold the same weights in both sets of grids.
bool NodesAgree(const HdrSession *s, int32_t stride, int32_t gy, int32_t c) {
    for (int k = 0; k < 3; ++k) {
        const int16_t *a = s->fusionWeightGrids[k] + static_cast<int64_t>(gy) * stride + c;
        const int16_t *b = s->stillWeights[k] + static_cast<int64_t>(gy) * stride + c;
        if (a[0] != b[0] || a[1] != b[1] || a[stride] != b[stride] || a[stride + 1] != b[stride + 1])
            return false;
    }
    return true;
}

// The outline's value at image pixel (x, y) on a scale of 0..256: sample k stands at pixel
// 8k + 4, read bilinearly and held at the plane's edges. The outline is soft over a sample
// already; grown further (to every sample beside one that differs), it kept the region's
// weights 8 to 16 px around the object, where a ring of the region's rendering showed.
int32_t OutlineAlpha(const HdrSession *s, int32_t x, int32_t y) {
    const int32_t w = s->ghostSampleWidth, h = s->ghostSampleHeight;
    const auto axis = [](int32_t p, int32_t n, int32_t *i0, int32_t *i1, int32_t *f) {
        const int32_t q = std::max(p - 4, 0);
        *i0 = std::min(q >> 3, n - 1);
        *i1 = std::min(*i0 + 1, n - 1);
        *f = q >> 3 >= n - 1 ? 0 : q & 7;
    };
    int32_t x0, x1, fx, y0, y1, fy;
    axis(x, w, &x0, &x1, &fx);
    axis(y, h, &y0, &y1, &fy);
    const uint8_t *plane = s->ghostSampleMask;
    const uint8_t *upper = plane + static_cast<int64_t>(y0) * w, *lower = plane + static_cast<int64_t>(y1) * w;
    const int32_t top = (8 - fx) * upper[x0] + fx * upper[x1];
    const int32_t bottom = (8 - fx) * lower[x0] + fx * lower[x1];
    const int32_t a = ((8 - fy) * top + fy * bottom + 32) >> 6;  // 0..255
    return a + (a >> 7);
}

}  // namespace

bool FollowGhostOutlines(const HdrSession *s, int32_t first, int32_t end, int32_t r,
                         int16_t *const rows[3]) {
    if (!s->ghostSampleMask || !s->stillWeights[kWeightReference] || s->ghostSampleWidth < 1 ||
        s->ghostSampleHeight < 1)
        return false;
    const int32_t stride = s->blocksAcross + 2, gy = (r + 16) >> 5, v = (r + 16) & 31;
    bool changed = false;
    int32_t cell = -1;
    bool agree = true;
    for (int32_t x = first; x < end; x += 4) {
        const int32_t c = (x + 16) >> 5;
        if (c != cell) {
            cell = c;
            agree = NodesAgree(s, stride, gy, c);
        }
        if (agree) continue;
        const int32_t alpha = OutlineAlpha(s, x + 2, r + 2);
        for (int k = 0; k < 3; ++k) {
            const int32_t still = GridAt(s->stillWeights[k], stride, gy, v, x);
            const int32_t value = still + (((rows[k][x] - still) * alpha) >> 8);
            if (value != rows[k][x]) changed = true;
            rows[k][x] = static_cast<int16_t>(value);
        }
    }
    return changed;
}

void SparseRowRuns(const int16_t *row, int32_t first, int32_t end, int32_t *allZero,
                   int32_t *runList, int32_t *runCount, int32_t capacity) {
    *allZero = 1;
    int32_t count = 0;
    runList[count++] = first;
    bool nonZero = false;
    for (int32_t x = first; x < end; x += 4) {
        const bool groupNonZero = row[x] != 0;
        if (groupNonZero) *allZero = 0;
        // Room for this switch and the end, and for a switch to zero also a later one back.
        const bool room = count <= capacity - (groupNonZero ? 2 : 3);
        if (groupNonZero != nonZero && room) {
            runList[count++] = x;
            nonZero = groupNonZero;
        }
    }
    runList[count++] = end;
    *runCount = count;
}
