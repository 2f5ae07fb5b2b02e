#include "ghost_ground.h"

#include <algorithm>
#include <cstdlib>

#include "core/memory.h"

namespace {

// The ground a sample is weighed against: samples of the cells within kGroundReach cells of its
// own that no region holds, whose reference luma lies within kGroundLuma of its own (moving
// water differs more in its dark troughs, where the darkest exposure's mapping amplifies it,
// than on its crests). Fewer than kGroundSamples such samples allow nothing.
constexpr int32_t kGroundReach = 3;
constexpr int32_t kGroundLuma = 24;
constexpr int32_t kGroundSamples = 32;
// A sample differs clearly beyond kGroundAll percent of its ground: the ground's own strongest
// glints pass alone, an object's samples stand out of it.
constexpr int32_t kGroundAll = 98;

// kAllowed: differs, within what the ground allows; kClear and kFar: held; kKept: allowed but
// held for a held sample beside it; kGrowth: differs only where a moved object's region grew
// around the object (see GrowthOnly), never held.
enum Grade : uint8_t { kAgrees, kAllowed, kClear, kFar, kKept, kGrowth };

struct CellGrid {
    const HdrSession *s;
    int32_t w, h, gw, gh;
    const uint8_t *moving = nullptr;  // see MarkMovingGround
    SideExcess sides{};

    bool Region(int32_t r, int32_t c) const {
        if (r < 0 || c < 0 || r >= gh || c >= gw) return false;
        const size_t i = static_cast<size_t>(r) * gw + c;
        for (const uint8_t *mask : s->ghostMasks)
            if (mask[i] != 0) return true;
        return false;
    }
    // A region's cell or one beside it (sample (x, y) lies in padded cell (y / 4 + 1, x / 4 + 1)).
    bool NearRegion(int32_t x, int32_t y) const {
        const int32_t r = y / 4 + 1, c = x / 4 + 1;
        for (int32_t v = r - 1; v <= r + 1; ++v)
            for (int32_t u = c - 1; u <= c + 1; ++u)
                if (Region(v, u)) return true;
        return false;
    }
    // Whether sample (x, y) and the samples beside it all lie in cells that a moved object's
    // region holds only by its growth around the object's own cells (ghostGrowthCells), over
    // ground that moves by itself.
    bool GrowthOnly(int32_t x, int32_t y) const {
        if (!moving) return false;
        for (int32_t v = std::max(y - 1, 0); v <= std::min(y + 1, h - 1); ++v)
            for (int32_t u = std::max(x - 1, 0); u <= std::min(x + 1, w - 1); ++u)
                if (moving[static_cast<size_t>(v / 4 + 1) * gw + u / 4 + 1] == 0) return false;
        return true;
    }
    uint8_t Luma(int32_t x, int32_t y) const {
        const ImageDesc *ref = s->alignedSmall[s->referenceIndex];
        return ref->ppu8Plane[0][static_cast<size_t>(y) * ref->pi32Pitch[0] + x];
    }
};

// The excess kGroundAll percent of the ground's samples reach; 0 with too few samples.
int32_t FromHistogram(const int32_t *histogram, int32_t count) {
    if (count < kGroundSamples) return 0;
    int32_t below = 0;
    for (int32_t e = 0; e < 256; ++e) {
        below += histogram[e];
        if (100 * below >= kGroundAll * count) return e;
    }
    return 255;
}

// What sample (x, y)'s ground allows of the excess (*own) and of the area measure (*wide).
void GroundAround(const CellGrid &g, const uint8_t *excess, const uint8_t *area, int32_t x, int32_t y,
                  int32_t *own, int32_t *wide) {
    const int32_t luma = g.Luma(x, y), r = y / 4 + 1, c = x / 4 + 1;
    int32_t ownHistogram[256] = {}, areaHistogram[256] = {};
    int32_t count = 0;
    for (int32_t v = std::max(r - kGroundReach, 1); v <= r + kGroundReach; ++v)
        for (int32_t u = std::max(c - kGroundReach, 1); u <= c + kGroundReach; ++u) {
            if (g.Region(v, u)) continue;
            for (int32_t sy = 4 * (v - 1); sy < std::min(4 * v, g.h); ++sy)
                for (int32_t sx = 4 * (u - 1); sx < std::min(4 * u, g.w); ++sx) {
                    if (std::abs(g.Luma(sx, sy) - luma) > kGroundLuma) continue;
                    const size_t i = static_cast<size_t>(sy) * g.w + sx;
                    ++ownHistogram[excess[i]];
                    ++areaHistogram[area[i]];
                    ++count;
                }
        }
    *own = FromHistogram(ownHistogram, count);
    *wide = FromHistogram(areaHistogram, count);
}

// Per padded cell, whether the ground a moved object's region grew over moves by itself: of the
// samples of the growth cells within kMovingReach cells, at least kMovingShare percent differ.
// Over still ground only the object's own parts differ there (the blobs that seeded the region
// can miss a part of a tall figure), and those stay held.
constexpr int32_t kMovingReach = 2;
constexpr int32_t kMovingShare = 40;

// A growth sample is still held where it differs with one sign over its neighbourhood (its area
// measure at least half its own excess): a part of the object the seeds missed (a walker's
// figure over water), where the ground's waves cancel.
constexpr int32_t kObjectArea = 2;

// In a growth cell the other exposure's difference is held too where its area measure is as
// strong as an object's (see kObjectExcess in the outline): a walker stands at a third place in
// the exposure the seeds did not read, and was drawn there by the still weights (.10 to .20 of
// it). Over SeaRock's water two thirds of the samples where only that exposure differs stay
// under the bar.
constexpr int32_t kOtherObjectArea = 24;

// moving := per padded cell, whether it is a growth cell over moving ground. False out of memory.
bool MarkMovingGround(MemoryContext memory, const CellGrid &g, const uint8_t *excess, uint8_t *moving) {
    const size_t cells = static_cast<size_t>(g.gw) * g.gh;
    int32_t *differing = AllocateZeroed<int32_t>(memory, 2 * static_cast<uint64_t>(cells));
    if (!differing) return false;
    int32_t *samples = differing + cells;
    for (int32_t y = 0; y < g.h; ++y)
        for (int32_t x = 0; x < g.w; ++x) {
            const size_t c = static_cast<size_t>(y / 4 + 1) * g.gw + x / 4 + 1;
            ++samples[c];
            differing[c] += excess[static_cast<size_t>(y) * g.w + x] != 0;
        }
    for (int32_t r = 0; r < g.gh; ++r)
        for (int32_t c = 0; c < g.gw; ++c) {
            const size_t i = static_cast<size_t>(r) * g.gw + c;
            if (!g.s->ghostGrowthCells[i]) continue;
            int32_t d = 0, n = 0;
            const int32_t v0 = std::max(r - kMovingReach, 0), v1 = std::min(r + kMovingReach, g.gh - 1);
            const int32_t u0 = std::max(c - kMovingReach, 0), u1 = std::min(c + kMovingReach, g.gw - 1);
            for (int32_t v = v0; v <= v1; ++v)
                for (int32_t u = u0; u <= u1; ++u) {
                    const size_t j = static_cast<size_t>(v) * g.gw + u;
                    if (!g.s->ghostGrowthCells[j]) continue;
                    d += differing[j];
                    n += samples[j];
                }
            moving[i] = n > 0 && 100 * d >= kMovingShare * n;
        }
    FreeMemory(memory, differing);
    return true;
}

// A growth sample is held where the exposures that moved the object differ with one sign over
// its area (kObjectArea), or the other one as strongly as an object does (kOtherObjectArea); a
// plane without the exposures' bits weighs the difference of both.
uint8_t GrowthGrade(const CellGrid &g, const uint8_t *excess, const uint8_t *area, int32_t x, int32_t y) {
    const size_t i = static_cast<size_t>(y) * g.w + x;
    const uint8_t moved = g.s->ghostGrowthCells[static_cast<size_t>(y / 4 + 1) * g.gw + x / 4 + 1];
    int32_t e = 0, a = 0;
    if (!(moved & (kGrowthDarkMoved | kGrowthBrightMoved)) || !g.sides.excess[0]) {
        e = excess[i];
        a = area[i];
    }
    for (int k = 0; k < 2 && g.sides.excess[0]; ++k)
        if ((moved & (k == 0 ? kGrowthDarkMoved : kGrowthBrightMoved)) || g.sides.area[k][i] >= kOtherObjectArea) {
            e = std::max<int32_t>(e, g.sides.excess[k][i]);
            a = std::max<int32_t>(a, g.sides.area[k][i]);
        }
    return e > 0 && kObjectArea * a >= e ? kClear : kGrowth;
}

void GradeSamples(const CellGrid &g, const uint8_t *excess, const uint8_t *area, const uint8_t *alone,
                  uint8_t *grade) {
    for (int32_t y = 0; y < g.h; ++y)
        for (int32_t x = 0; x < g.w; ++x) {
            const size_t i = static_cast<size_t>(y) * g.w + x;
            if (excess[i] == 0) {
                grade[i] = kAgrees;
            } else if (!g.NearRegion(x, y)) {
                grade[i] = kFar;
            } else if (g.GrowthOnly(x, y)) {
                grade[i] = GrowthGrade(g, excess, area, x, y);
            } else if (alone[i]) {
                grade[i] = kClear;
            } else {
                int32_t own, wide;
                GroundAround(g, excess, area, x, y, &own, &wide);
                grade[i] = excess[i] > own || area[i] > wide ? kClear : kAllowed;
            }
        }
}

bool Holds(uint8_t grade) { return grade == kClear || grade == kFar; }

// One step only: a differing sample beside a held one is kept (the object's soft edge, the
// samples it covers in part: dropped, a disc of 8 px showed through at its old place). Grown
// further, the edge chained along the waves of moving ground.
void HangOnHeld(uint8_t *grade, int32_t w, int32_t h) {
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t &here = grade[static_cast<size_t>(y) * w + x];
            for (int32_t v = std::max(y - 1, 0); here == kAllowed && v <= std::min(y + 1, h - 1); ++v)
                for (int32_t u = std::max(x - 1, 0); u <= std::min(x + 1, w - 1); ++u)
                    if (Holds(grade[static_cast<size_t>(v) * w + u])) {
                        here = kKept;
                        break;
                    }
        }
}

}  // namespace

bool AnyGhostRegion(const HdrSession *s) {
    for (const uint8_t *mask : s->ghostMasks)
        if (!mask) return false;
    const CellGrid g{s, 0, 0, s->paddedBlocksAcross, s->paddedBlocksDown};
    for (int32_t r = 0; r < g.gh; ++r)
        for (int32_t c = 0; c < g.gw; ++c)
            if (g.Region(r, c)) return true;
    return false;
}

bool GhostRegionReach(const HdrSession *s, int32_t w, int32_t h, int32_t box[4]) {
    if (!AnyGhostRegion(s)) return false;
    const CellGrid g{s, w, h, s->paddedBlocksAcross, s->paddedBlocksDown};
    int32_t r0 = g.gh, r1 = -1, c0 = g.gw, c1 = -1;
    for (int32_t r = 0; r < g.gh; ++r)
        for (int32_t c = 0; c < g.gw; ++c)
            if (g.Region(r, c)) r0 = std::min(r0, r), r1 = std::max(r1, r), c0 = std::min(c0, c), c1 = std::max(c1, c);
    // Padded cell (r, c) holds samples 4 (c - 1) .. 4 c - 1; a sample beside a region weighs the
    // ground kGroundReach cells from its own cell.
    const int32_t reach = kGroundReach + 1;
    box[0] = std::max(4 * (c0 - 1 - reach), 0);
    box[1] = std::max(4 * (r0 - 1 - reach), 0);
    box[2] = std::min(4 * (c1 + reach) - 1, w - 1);
    box[3] = std::min(4 * (r1 + reach) - 1, h - 1);
    return box[0] <= box[2] && box[1] <= box[3];
}

int HoldToTheGround(MemoryContext memory, const HdrSession *s, uint8_t *differ, const uint8_t *area,
                    const uint8_t *alone, const SideExcess &sides, int32_t w, int32_t h) {
    const size_t n = static_cast<size_t>(w) * h;
    // Without a region cell nothing is weighed.
    if (!AnyGhostRegion(s)) {
        for (size_t i = 0; i < n; ++i) differ[i] = differ[i] != 0;
        return RESULT_OK;
    }
    if (!area) return RESULT_INVALID_ARGUMENT;
    uint8_t *grade = AllocateZeroed<uint8_t>(memory, n);
    if (!grade) return RESULT_OUT_OF_MEMORY;
    CellGrid g{s, w, h, s->paddedBlocksAcross, s->paddedBlocksDown};
    g.sides = sides;
    uint8_t *moving = nullptr;
    if (s->ghostGrowthCells) {
        moving = AllocateZeroed<uint8_t>(memory, static_cast<uint64_t>(g.gw) * g.gh);
        if (!moving || !MarkMovingGround(memory, g, differ, moving)) {
            FreeAndClear(memory, moving);
            FreeAndClear(memory, grade);
            return RESULT_OUT_OF_MEMORY;
        }
        g.moving = moving;
    }
    GradeSamples(g, differ, area, alone, grade);
    FreeAndClear(memory, moving);
    HangOnHeld(grade, w, h);
    for (size_t i = 0; i < n; ++i) differ[i] = Holds(grade[i]) || grade[i] == kKept;
    FreeAndClear(memory, grade);
    return RESULT_OK;
}
