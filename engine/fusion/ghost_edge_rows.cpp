#include "ghost_edge_rows.h"

#include <algorithm>
#include <cstdlib>

#include "core/histogram_match.h"
#include "fusion/span_list.h"
#include "weights/ghost_outline.h"

namespace {

// A group of four pixels whose exposures differ this far beyond the outline's tolerance shows
// the object itself: it takes the region's weights whole, whatever the outline's soft edge says
// (ground that moves by itself mostly differs by less, and keeps the soft edge), and is drawn
// from the region's chosen exposure alone (TakeWeightToTheChoice).
constexpr int32_t kWholeRegionExcess = 48;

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

// The four samples around image pixel (x, y) and their bilinear weights (summing to 64): sample
// k stands at pixel 8k + 4, and the plane is held at its edges.
struct SampleTaps {
    size_t at[4];
    int32_t weight[4];
};

SampleTaps TapsAt(const HdrSession *s, int32_t x, int32_t y) {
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
    const size_t upper = static_cast<size_t>(y0) * w, lower = static_cast<size_t>(y1) * w;
    return {{upper + x0, upper + x1, lower + x0, lower + x1},
            {(8 - fx) * (8 - fy), fx * (8 - fy), (8 - fx) * fy, fx * fy}};
}

// The outline's value at image pixel (x, y) on a scale of 0..256, read bilinearly. The outline
// is soft over a sample already; grown further (to every sample beside one that differs), it
// kept the region's weights 8 to 16 px around the object, where a ring of the region's
// rendering showed.
int32_t OutlineAlpha(const HdrSession *s, int32_t x, int32_t y) {
    const SampleTaps t = TapsAt(s, x, y);
    int32_t sum = 32;
    for (int j = 0; j < 4; ++j) sum += t.weight[j] * s->ghostSampleMask[t.at[j]];
    const int32_t a = sum >> 6;  // 0..255
    return a + (a >> 7);
}

// Whether exposure k (WeightGridIndex) shows what exposure c shows at a sample of these
// GhostSampleBits, and may take back its still weight in c's region there: the reference and a
// secondary where the secondary shows the reference's scene, two secondaries where both do and
// the reference does not clip (the darkest is given a region for the sky the reference clips).
// Inside the outline a region drawn from one exposure alone showed the ground that exposure
// shows in its own tones (the darkest's foliage 20 to 40 levels under the still merge beside a
// sky the reference blows) where the others agreed on it.
bool TakesWeightBack(uint8_t bits, int c, int k) {
    const bool differs[3] = {false, (bits & kSampleDarkDiffers) != 0, (bits & kSampleBrightDiffers) != 0};
    if (c == kWeightReference) return !differs[k];
    return !differs[c] && !differs[k] && (bits & kSampleReferenceClipped) == 0;
}

// share[c][k] (0..256): over the samples around image pixel (x, y), read bilinearly, how far
// exposure k takes back its weight in exposure c's region (TakesWeightBack).
void SharesAt(const HdrSession *s, int32_t x, int32_t y, int32_t share[3][3]) {
    const SampleTaps t = TapsAt(s, x, y);
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) {
            int32_t sum = 0;
            for (int j = 0; j < 4; ++j) sum += TakesWeightBack(s->ghostSampleDiffers[t.at[j]], c, k) ? t.weight[j] : 0;
            share[c][k] = c == k ? 0 : 4 * sum;
        }
}

// A region's node gives the exposure it chose (its largest weight) the others' still weight;
// each exposure that takes its weight back there does so by its share, from the chosen one, so
// that the region is drawn from the exposures that show the same, in the still merge's
// proportions. delta := the node's change.
void GiveBack(const int16_t *region, const int16_t *still, const int32_t share[3][3], int32_t delta[3]) {
    int c = 0;
    for (int k = 1; k < 3; ++k)
        if (region[k] > region[c]) c = k;
    int32_t given = 0;
    for (int k = 0; k < 3; ++k) {
        delta[k] = 0;
        if (k == c || still[k] <= region[k]) continue;
        delta[k] = (share[c][k] * (still[k] - region[k])) >> 8;
        given += delta[k];
    }
    delta[c] = -std::min(given, std::max(0, region[c] - std::max<int32_t>(still[c], 0)));
}

// The region's rows at pixel x (rows the fusion grids gave) with each node's GiveBack, read
// bilinearly as the grids are.
void GiveBackAt(const HdrSession *s, int32_t stride, int32_t gy, int32_t v, int32_t x, int32_t r,
                int32_t give[3]) {
    int32_t share[3][3];
    SharesAt(s, x + 2, r + 2, share);
    const int32_t c = (x + 16) >> 5, o = (x + 16) & 31;
    const int32_t weight[4] = {(32 - o) * (32 - v), o * (32 - v), (32 - o) * v, o * v};
    const int64_t node[4] = {static_cast<int64_t>(gy) * stride + c, static_cast<int64_t>(gy) * stride + c + 1,
                             static_cast<int64_t>(gy + 1) * stride + c, static_cast<int64_t>(gy + 1) * stride + c + 1};
    int32_t sum[3] = {0, 0, 0};
    for (int j = 0; j < 4; ++j) {
        int16_t region[3], still[3];
        for (int k = 0; k < 3; ++k) {
            region[k] = s->fusionWeightGrids[k][node[j]];
            still[k] = s->stillWeights[k][node[j]];
        }
        int32_t delta[3];
        GiveBack(region, still, share, delta);
        for (int k = 0; k < 3; ++k) sum[k] += weight[j] * delta[k];
    }
    for (int k = 0; k < 3; ++k) give[k] = sum[k] >> 10;
}

// Each secondary's level table to the reference (dark, bright): its luma histogram matched to
// the reference's, as the thumbnails the outline compares were mapped. False without them.
// The brightest's clipped levels say only that the scene is at least as bright as where it
// clips: they read as its last level below the clipping does, so that over a reference brighter
// than that the brightest reads darker, which its clipping explains (SamplesDiffer). Matched by
// the histograms, the clipped mass took the reference's top level: over Rovinia's water, which
// the brightest clips and the reference holds at 170 to 210, nearly every group read 40 to 80
// levels brighter, took a region's weights whole, and drew the reference's waves 3 to 13 px
// around a dark disc, 15 levels off the still merge.
bool LevelTables(const HdrSession *s, uint8_t tables[2][256]) {
    const int32_t index[2] = {s->darkIndex, s->brightIndex};
    for (int32_t i : {s->referenceIndex, index[0], index[1]})
        if (i < 0 || i >= kMaxExposures || !s->histograms[i]) return false;
    const int32_t *reference = (*s->histograms[s->referenceIndex])[0];
    int64_t pixels = 0;
    for (int v = 0; v < 256; ++v) pixels += reference[v];
    if (pixels < 1) return false;
    for (int e = 0; e < 2; ++e)
        if (BuildHistogramMatchTable(tables[e], (*s->histograms[index[e]])[0], reference, pixels, 0, 0) !=
            RESULT_OK)
            return false;
    uint8_t *bright = tables[kWeightBright - 1];
    for (int v = kOutlineClipped; v < 256; ++v) bright[v] = std::min(bright[v], bright[kOutlineClipped - 1]);
    return true;
}

// The reference's mean luma over the 4 x 4 pixels from (x, r), and each column's (column).
int32_t ReferenceMean(const GhostEdgeLumas &l, int32_t x, int32_t r, int32_t column[4]) {
    int32_t sum[4] = {0, 0, 0, 0};
    for (int32_t j = 0; j < 4; ++j) {
        const int32_t row = std::min(r + j, l.height - 1);
        const uint8_t *p = l.reference + static_cast<int64_t>(row) * l.referencePitch;
        for (int32_t i = 0; i < 4; ++i) sum[i] += p[std::min(x + i, l.width - 1)];
    }
    for (int32_t i = 0; i < 4; ++i) column[i] = (sum[i] + 2) >> 2;
    return (sum[0] + sum[1] + sum[2] + sum[3] + 8) >> 4;
}

// Secondary e's mean luma over the same pixels where its motion mesh puts them (whole pixels, as
// the band's shifted fetch reads them): its own (*own), and mapped by its level table (returned);
// each column's as well (columnOwn, column). A clipped pixel of the brightest reads as the
// reference's pixel where that lies above the level its clipping maps to (LevelTables): the
// clipping explains any brighter scene. Read at that level alone, a group clipped in part beside
// a pole before a blown sky read the pole's dark darker than the reference, and took the
// region's weights where only the sky showed.
int32_t SecondaryMean(const GhostEdgeLumas &l, const uint8_t table[256], int e, int32_t x, int32_t r,
                      int32_t *own, int32_t columnOwn[4], int32_t column[4]) {
    const int32_t meshRow = (r + 128) >> 8, meshFrac = (r + 128) & 255;
    const int32_t dx =
        InterpolateMesh(l.xOffsets[e], l.xSlopes[e], l.meshCols, l.meshRows, meshRow, meshFrac, x).disp >> l.meshShift;
    const int32_t dy =
        InterpolateMesh(l.yOffsets[e], l.ySlopes[e], l.meshCols, l.meshRows, meshRow, meshFrac, x).disp >> l.meshShift;
    int32_t sum[4] = {0, 0, 0, 0}, mapped[4] = {0, 0, 0, 0};
    for (int32_t j = 0; j < 4; ++j) {
        const int32_t sy = std::clamp(r + j - dy, 0, l.height - 1);
        const uint8_t *p = l.secondary[e] + static_cast<int64_t>(sy) * l.pitch[e];
        const uint8_t *q = l.reference + static_cast<int64_t>(std::min(r + j, l.height - 1)) * l.referencePitch;
        for (int32_t i = 0; i < 4; ++i) {
            const uint8_t v = p[static_cast<int64_t>(std::clamp(x + i - dx, 0, l.width - 1)) * l.step[e]];
            const bool clipped = e == kWeightBright - 1 && v >= kOutlineClipped;
            sum[i] += v;
            mapped[i] += clipped ? std::max(table[v], q[std::min(x + i, l.width - 1)]) : table[v];
        }
    }
    for (int32_t i = 0; i < 4; ++i) {
        columnOwn[i] = (sum[i] + 2) >> 2;
        column[i] = (mapped[i] + 2) >> 2;
    }
    *own = (sum[0] + sum[1] + sum[2] + sum[3] + 8) >> 4;
    return (mapped[0] + mapped[1] + mapped[2] + mapped[3] + 8) >> 4;
}

// The exposure a region chose around pixel (x, r): of the nodes around it whose weights differ
// from the still ones, the largest weight summed by their bilinear shares (WeightGridIndex); -1
// where none does.
int ChoiceAt(const HdrSession *s, int32_t stride, int32_t gy, int32_t v, int32_t x) {
    const int32_t c = (x + 16) >> 5, o = (x + 16) & 31;
    const int32_t weight[4] = {(32 - o) * (32 - v) + 1, o * (32 - v) + 1, (32 - o) * v + 1, o * v + 1};
    const int64_t node[4] = {static_cast<int64_t>(gy) * stride + c, static_cast<int64_t>(gy) * stride + c + 1,
                             static_cast<int64_t>(gy + 1) * stride + c, static_cast<int64_t>(gy + 1) * stride + c + 1};
    int64_t sum[3] = {0, 0, 0};
    int regions = 0;
    for (int j = 0; j < 4; ++j) {
        bool region = false;
        for (int k = 0; k < 3; ++k) region |= s->fusionWeightGrids[k][node[j]] != s->stillWeights[k][node[j]];
        if (!region) continue;
        ++regions;
        for (int k = 0; k < 3; ++k) sum[k] += int64_t{weight[j]} * s->fusionWeightGrids[k][node[j]];
    }
    if (regions == 0) return -1;
    int chosen = 0;
    for (int k = 1; k < 3; ++k)
        if (sum[k] > sum[chosen]) chosen = k;
    return chosen;
}

// What the group of 4 x 4 pixels from (x, r) reads in each exposure (WeightGridIndex order):
// the mean lumas on the reference's levels and the secondaries' own, over the group and over
// each of its columns.
struct GroupReading {
    int32_t mean[3], own[3];
    int32_t column[4][3], columnOwn[4][3];
};

GroupReading ReadGroup(const GhostEdgeLumas &l, const uint8_t tables[2][256], int32_t x, int32_t r) {
    GroupReading g;
    int32_t column[3][4], columnOwn[3][4];
    g.mean[kWeightReference] = g.own[kWeightReference] = ReferenceMean(l, x, r, column[kWeightReference]);
    std::copy(column[kWeightReference], column[kWeightReference] + 4, columnOwn[kWeightReference]);
    for (int k : {kWeightDark, kWeightBright})
        g.mean[k] = SecondaryMean(l, tables[k - 1], k - 1, x, r, &g.own[k], columnOwn[k], column[k]);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) {
            g.column[i][k] = column[k][i];
            g.columnOwn[i][k] = columnOwn[k][i];
        }
    return g;
}

// How far beyond the outline's tolerance the exposures the plan kept differ from the reference
// over the group (its means, ReadGroup), their largest (SamplesDiffer, as the outline weighs its
// samples); 0 where every one shows the reference's scene.
int32_t GroupExcess(const HdrSession *s, const int32_t mean[3], const int32_t own[3]) {
    const int32_t reference = mean[kWeightReference];
    int32_t largest = 0;
    for (int k : {kWeightDark, kWeightBright}) {
        if (s->droppedExposure == k) continue;
        if (SamplesDiffer(reference, mean[k], own[k], k == kWeightDark))
            largest = std::max(largest, std::abs(mean[k] - reference) - OutlineTolerance(reference));
    }
    return largest;
}

// Whether two of the exposures the plan kept read within the tolerance of each other over the
// group: there one exposure shows what the other two do not (an object, or the ground it left).
// The brightest clipped over the group shows nothing either way (its clipping reads as the
// other's scene, see SecondaryMean) and agrees only with another exposure clipped there, or with
// the darkest reading within the tolerance of the reference's top level: over Rovinia's water,
// which it clips, the darkest's waves would otherwise read as an object the other two do not
// show, and take the region's weights; a sky-coloured disc the darkest moved over that water,
// read as agreeing with neither, took its share by its difference and showed through at both
// places (.47).
bool TwoShowOneScene(const HdrSession *s, const int32_t mean[3], const int32_t own[3]) {
    const int32_t t = OutlineTolerance(mean[kWeightReference]);
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b) {
            const bool kept = s->droppedExposure == 0 || (s->droppedExposure != a && s->droppedExposure != b);
            const bool blind = b == kWeightBright && own[b] >= kOutlineClipped;
            const bool clipped = own[a] >= kOutlineClipped && own[b] >= kOutlineClipped;
            const bool top = blind && a == kWeightDark && mean[a] >= 255 - t;
            if (kept && (clipped || top || (!blind && std::abs(mean[a] - mean[b]) <= t))) return true;
        }
    return false;
}

// The share (0..256) of the region's weights a group takes whose exposures differ (excess, below
// kWholeRegionExcess), from the outline's share there (alpha). Ground that moves by itself (water,
// leaves) differs at most of its groups by less than an object does (kObjectExcess), or so that
// no two exposures show one scene; given the outline's share, it was drawn from the region's
// exposure 3 to 13 px around the object, where its waves ringed the object 6 to 20 levels off
// the still merge. Such a group takes the outline's share in proportion to its excess: of
// kObjectExcess, or of kWholeRegionExcess where no two exposures show one scene. An object's edge
// over part of the group keeps the outline's share: a column of it differs as far as an object
// does (a lit pole 4 px wide whose soft edge fell in the group beside it, given back to the still
// weights, was drawn at its other place as a faint line, presence .06 -> .22).
int32_t PartialShare(const HdrSession *s, const GroupReading &g, int32_t excess, int32_t alpha) {
    for (int i = 0; i < 4; ++i)
        if (GroupExcess(s, g.column[i], g.columnOwn[i]) >= kWholeRegionExcess) return alpha;
    if (!TwoShowOneScene(s, g.mean, g.own)) return alpha * excess / kWholeRegionExcess;
    return excess < kObjectExcess ? alpha * excess / kObjectExcess : alpha;
}

// Whether exposures k and c show other scenes over the group, far beyond the tolerance (the
// brightest's clipping explains its reading darker).
bool FarApart(const int32_t mean[3], const int32_t own[3], int k, int c) {
    const int32_t d = mean[k] - mean[c];
    if (k == kWeightBright && own[k] >= kOutlineClipped && d < 0) return false;
    if (c == kWeightBright && own[c] >= kOutlineClipped && d > 0) return false;
    return std::abs(d) - OutlineTolerance(mean[kWeightReference]) >= kWholeRegionExcess;
}

// Over a group that differs far, each exposure that shows another scene than the region's chosen
// one there gives its weight to it, where the other two show one scene (the object at its other
// place, or the ground it left): the grids' interpolation between a region's nodes and still
// ones, and the region's own weights near its edge, left other exposures' weight over the
// object's edge, and the one showing the object at its other place drew its rim there (a lit
// disc moved in the brightest: a light stripe 4 px wide inside the edge where it left, presence
// .20 against .01). Where all three show other scenes, as over moving water, the weights stay
// as they are: chosen per group, the ripples came out in 4-px blocks (MEF-SSIM of a bracket with
// moving water .0045 lower). Returns whether a weight moved.
bool TakeWeightToTheChoice(const HdrSession *s, const int32_t mean[3], const int32_t own[3], int32_t stride,
                           int32_t gy, int32_t v, int32_t x, int16_t *const rows[3]) {
    const int chosen = ChoiceAt(s, stride, gy, v, x);
    if (chosen < 0) return false;
    const int j0 = chosen == 0 ? 1 : 0, j1 = chosen == 2 ? 1 : 2;
    if (s->droppedExposure == 0 && std::abs(mean[j0] - mean[j1]) > OutlineTolerance(mean[kWeightReference]))
        return false;
    bool moved = false;
    for (int k = 0; k < 3; ++k) {
        if (k == chosen || rows[k][x] == 0 || !FarApart(mean, own, k, chosen)) continue;
        rows[chosen][x] = static_cast<int16_t>(rows[chosen][x] + rows[k][x]);
        rows[k][x] = 0;
        moved = true;
    }
    return moved;
}

}  // namespace

bool FollowGhostOutlines(const HdrSession *s, int32_t first, int32_t end, int32_t r,
                         int16_t *const rows[3], const GhostEdgeLumas *lumas) {
    if (!s->ghostSampleMask || !s->stillWeights[kWeightReference] || s->ghostSampleWidth < 1 ||
        s->ghostSampleHeight < 1)
        return false;
    const int32_t stride = s->blocksAcross + 2, gy = (r + 16) >> 5, v = (r + 16) & 31;
    bool changed = false;
    int32_t cell = -1;
    bool agree = true;
    // The level tables are built on the first group that needs them.
    uint8_t tables[2][256];
    int tablesState = lumas ? 0 : -1;  // 0 not yet, 1 built, -1 none
    for (int32_t x = first; x < end; x += 4) {
        const int32_t c = (x + 16) >> 5;
        if (c != cell) {
            cell = c;
            agree = NodesAgree(s, stride, gy, c);
        }
        if (agree) continue;
        int32_t alpha = OutlineAlpha(s, x + 2, r + 2);
        bool choose = false;
        GroupReading g;
        if (alpha > 0 && tablesState == 0) tablesState = LevelTables(s, tables) ? 1 : -1;
        if (alpha > 0 && tablesState == 1) {
            g = ReadGroup(*lumas, tables, x, r);
            const int32_t excess = GroupExcess(s, g.mean, g.own);
            choose = excess >= kWholeRegionExcess;
            alpha = excess == 0 ? 0 : (choose ? 256 : PartialShare(s, g, excess, alpha));
        }
        int32_t give[3] = {0, 0, 0};
        if (s->ghostSampleDiffers && alpha > 0) GiveBackAt(s, stride, gy, v, x, r, give);
        for (int k = 0; k < 3; ++k) {
            const int32_t still = GridAt(s->stillWeights[k], stride, gy, v, x);
            const int32_t value = still + (((rows[k][x] + give[k] - still) * alpha) >> 8);
            if (value != rows[k][x]) changed = true;
            rows[k][x] = static_cast<int16_t>(value);
        }
        if (choose && TakeWeightToTheChoice(s, g.mean, g.own, stride, gy, v, x, rows)) changed = true;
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
