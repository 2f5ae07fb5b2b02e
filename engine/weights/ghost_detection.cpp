#include "ghost_detection.h"

#include <algorithm>
#include <initializer_list>

#include "core/memory.h"
#include "core/plane_border.h"
#include "filters/mask_morphology.h"
#include "weights/block_grid.h"
#include "weights/components.h"
#include "weights/crushed_shadows.h"
#include "weights/ghost_ground.h"
#include "weights/ghost_regions.h"
#include "weights/moved_object_seeds.h"

int32_t PixelGhostThreshold(int32_t r, int32_t level) { return (r >> 4) + 16 - level; }
int32_t StrongCellThreshold(int32_t x, int32_t level) { return x / 16 + 16 - level; }
int32_t WeakCellThreshold(int32_t x, int32_t level) { return x / 16 + 8 - (level >> 1); }

void ReduceBlocksMean(const uint8_t *plane, int32_t width, int32_t height, int32_t pitch,
                      uint8_t *grid, int32_t gridWidth, int32_t gridHeight, int32_t gridPitch) {
    for (int32_t r = 1; r <= gridHeight - 2 && 4 * r - 2 < height; ++r)
        for (int32_t c = 1; c <= gridWidth - 2 && 4 * c - 1 < width; ++c) {
            const uint8_t *top = plane + static_cast<size_t>(4 * (r - 1)) * pitch + 4 * (c - 1);
            const uint8_t *third = top + 2 * static_cast<size_t>(pitch);
            int32_t sum = 0;
            for (int k = 0; k < 4; ++k) sum += top[k] + third[k];
            grid[static_cast<size_t>(r) * gridPitch + c] = static_cast<uint8_t>(sum >> 3);
        }
}

// Needs the block's fourth row too, so a block cut after its third row is left alone.
void ReduceBlocksMax(const uint8_t *plane, int32_t width, int32_t height, int32_t pitch,
                     uint8_t *grid, int32_t gridWidth, int32_t gridHeight, int32_t gridPitch) {
    for (int32_t r = 1; r <= gridHeight - 2 && 4 * r - 1 < height; ++r)
        for (int32_t c = 1; c <= gridWidth - 2 && 4 * c - 1 < width; ++c) {
            const uint8_t *p = plane + static_cast<size_t>(4 * (r - 1)) * pitch + 4 * (c - 1);
            int32_t best = 0;
            for (int qy = 0; qy < 4; qy += 2)
                for (int qx = 0; qx < 4; qx += 2) {
                    const uint8_t *q = p + static_cast<size_t>(qy) * pitch + qx;
                    const int32_t sum = q[0] + q[1] + q[pitch] + q[pitch + 1];
                    if (sum > best) best = sum;
                }
            grid[static_cast<size_t>(r) * gridPitch + c] = static_cast<uint8_t>(best >> 2);
        }
}

int RemoveIsolatedCells(const uint8_t *source, uint8_t *destination, int32_t width, int32_t height) {
    const size_t n = static_cast<size_t>(width) * height;
    CopyBytes(destination, source, n);
    for (int32_t y = 1; y < height - 1; ++y)
        for (int32_t x = 1; x < width - 1; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            if (source[i] == 0) continue;
            const int32_t neighbours = (source[i - 1] != 0) + (source[i + 1] != 0) +
                                       (source[i - width] != 0) + (source[i + width] != 0);
            if (neighbours < 2) destination[i] = 0;
        }
    return 0;
}

namespace {

struct Planes {
    uint8_t *dd = nullptr, *db = nullptr, *md = nullptr, *mb = nullptr;
    uint8_t *c[4] = {};
    uint8_t *g[4] = {};
    uint8_t *measured[3] = {};  // strong dark, strong bright, wide bright as thresholded
    // Per sample, before the opening: the sign and strength of a difference beyond the pixel
    // threshold (darkest, brightest), and per cell the seeds of objects that moved. The seeds
    // read the differences twice: with the masks' resampling allowance (sign, strength) and with
    // the exposure's own (ownSign, ownStrength; see SeedAllowance).
    uint8_t *sign[2] = {}, *strength[2] = {}, *moved[2] = {};
    uint8_t *ownSign[2] = {}, *ownStrength[2] = {};
    // Per sample: whether the brightest reads brighter beyond the threshold, but its clipping
    // beside the sample was taken to explain it, whether the reference is clipped there and
    // whether the brightest is (see MarkMovedObjectSeeds).
    uint8_t *hidden = nullptr;
};

// The third reading of the moved-object seeds: the same differences taken on smoothed
// thumbnails (see AreaReading).
struct AreaPlanes {
    uint8_t *luma[3] = {};  // the reference's, the darkest's and the brightest's, smoothed
    Planes p;
};

void FreePlanes(MemoryContext memory, Planes &p) {
    for (uint8_t **plane : {&p.dd, &p.db, &p.md, &p.mb, &p.hidden})
        FreeAndClear(memory, *plane);
    for (uint8_t *&plane : p.c) FreeAndClear(memory, plane);
    for (uint8_t *&plane : p.g) FreeAndClear(memory, plane);
    for (uint8_t *&plane : p.measured) FreeAndClear(memory, plane);
    for (uint8_t **planes : {p.sign, p.strength, p.moved, p.ownSign, p.ownStrength})
        for (int k = 0; k < 2; ++k) FreeAndClear(memory, planes[k]);
}

// Zero-filled: the block reductions leave cells of blocks outside the thumbnail unwritten.
// The planes of one sample each (the differences, their masks and the seeds' readings).
bool AllocateSamplePlanes(MemoryContext memory, uint64_t pixels, Planes &p) {
    bool ok = true;
    for (uint8_t **plane : {&p.dd, &p.db, &p.md, &p.mb, &p.hidden})
        ok = ok && (*plane = AllocateZeroed<uint8_t>(memory, pixels)) != nullptr;
    for (uint8_t **planes : {p.sign, p.strength, p.ownSign, p.ownStrength})
        for (int k = 0; k < 2; ++k) ok = ok && (planes[k] = AllocateZeroed<uint8_t>(memory, pixels)) != nullptr;
    return ok;
}

bool AllocatePlanes(MemoryContext memory, uint64_t pixels, uint64_t cells, Planes &p) {
    bool ok = AllocateSamplePlanes(memory, pixels, p);
    for (uint8_t *&plane : p.c) ok = ok && (plane = AllocateZeroed<uint8_t>(memory, cells)) != nullptr;
    for (uint8_t *&plane : p.g) ok = ok && (plane = AllocateZeroed<uint8_t>(memory, cells)) != nullptr;
    for (uint8_t *&plane : p.measured)
        ok = ok && (plane = AllocateZeroed<uint8_t>(memory, cells)) != nullptr;
    for (uint8_t *&plane : p.moved) ok = ok && (plane = AllocateZeroed<uint8_t>(memory, cells)) != nullptr;
    return ok;
}

struct Thumbs {
    const ImageDesc *reference, *alignedDark, *alignedBright, *plainDark, *plainBright;
    int32_t width, height;
    bool resampled;  // an exposure was moved by a fraction of a thumbnail pixel
    // Per secondary exposure (darkest, brightest): how far its motion grid strays from whole
    // thumbnail pixels, in eighths (0 to 4: the largest distance of a node to a multiple of 8).
    int32_t stray[2];
    // What the seeds' own reading weighs a difference by, in sixteenths (16 but for the area
    // reading, see AreaReading).
    int32_t seedGain = 16;
};

int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// A thumbnail luma at or above this is taken as clipped.
constexpr int32_t kClipped = 250;

uint8_t Luma(const ImageDesc *image, int32_t x, int32_t y) {
    return image->ppu8Plane[0][static_cast<size_t>(y) * image->pi32Pitch[0] + x];
}

// Lowest and highest reference luma of the 3 x 3 neighbourhood, inside the window.
void NeighbourRange(const ImageDesc *image, int32_t x, int32_t y, const PixelRect &win, int32_t *lo,
                    int32_t *hi) {
    *lo = 255;
    *hi = 0;
    for (int32_t ny = y - 1; ny <= y + 1; ++ny)
        for (int32_t nx = x - 1; nx <= x + 1; ++nx) {
            const int32_t cx = nx < win.x0 ? win.x0 : (nx >= win.x1 ? win.x1 - 1 : nx);
            const int32_t cy = ny < win.y0 ? win.y0 : (ny >= win.y1 ? win.y1 - 1 : ny);
            const int32_t v = Luma(image, cx, cy);
            *lo = v < *lo ? v : *lo;
            *hi = v > *hi ? v : *hi;
        }
}

// The area an aligned exposure covers, inside the thumbnail.
PixelRect Covered(const PixelRect &covered, int32_t w, int32_t h) {
    return {covered.x0 < 0 ? 0 : covered.x0, covered.y0 < 0 ? 0 : covered.y0,
            covered.x1 > w ? w : covered.x1, covered.y1 > h ? h : covered.y1};
}

// The area an aligned exposure covers, in the thumbnail, less its outer ring of pixels. Photos
// often carry a line of one or two dark pixels along an edge; the decimation puts a second
// pixel of such a line into the outermost thumbnail sample, and a warp by less than a pixel
// spreads it into the first sample inside the warp's crop. Compared there, it reads as a strip
// of ghost blocks along the edge (which the morphology thickens into a band, and which can even
// make the frame look like one wide moving region). The ring takes its neighbours' differences
// like everything outside the window, except beside a strip that a move left uncovered (see
// Counted). Each exposure keeps its own window: the strip that a move of one exposure leaves
// uncovered must not change how the other is compared, or a move to one side would find ghosts
// that a move to the other side does not.
PixelRect Inside(const PixelRect &c) { return {c.x0 + 1, c.y0 + 1, c.x1 - 1, c.y1 - 1}; }

// Where an exposure's differences count: its window, and on each side where the exposure reaches
// the thumbnail's edge also the ring and what lies beyond it, as for a still bracket. On a side
// where a move left a strip uncovered, the strip and the ring beside it differ nowhere. The ring
// copied the window's first column or row there: in a block cell that the strip cuts, that copy
// stood where the still bracket has samples of its own, and a strong difference in the window's
// first column (the edge of a bright blob, say) counted twice and made a ghost cell that the
// still bracket does not have. With no difference in the strip and the ring, a cell there holds
// at most the still bracket's differences.
PixelRect Counted(const PixelRect &covered, const PixelRect &window, int32_t w, int32_t h) {
    return {covered.x0 > 0 ? window.x0 : 0, covered.y0 > 0 ? window.y0 : 0,
            covered.x1 < w ? window.x1 : w, covered.y1 < h ? window.y1 : h};
}

// A thumbnail sample is a few sparse taps of its 8 x 8 block, and the warp resamples the moved
// exposures bilinearly between such samples. A scene moved by a fraction of a thumbnail pixel
// therefore does not resample into the reference's samples: on fine texture a still scene,
// merely moved, differs from the reference by 6 to 12 levels on average (about 1 unmoved), which
// the thresholds read as ghosts over whole regions. A bilinear sample lies at most half way
// from its nearest source sample toward a neighbour, so where an exposure was moved by a
// fraction, a difference counts only beyond half the range of the reference's 3 x 3
// neighbourhood. (The whole range would also hide a moved edge of a moving subject.) Exposures
// moved by whole thumbnail pixels, or not at all, are compared pixel to pixel.
int32_t ResamplingAllowance(const Thumbs &t, int32_t x, int32_t y, const PixelRect &win) {
    if (!t.resampled) return 0;
    int32_t lo, hi;
    NeighbourRange(t.reference, x, y, win, &lo, &hi);
    return (hi - lo) / 2;
}

// The moved-object seeds' second reading takes off only what the exposure's own warp can
// explain: a sample moved by a fraction f of a thumbnail pixel strays at most f of the way
// toward a neighbour (none when the exposure was moved by whole pixels only). The half range
// above is the bound for any fraction of any exposure; beside a small object it is most of the
// object's own contrast (the object stands in the reference's neighbourhood where it left), and
// a disc of radius 8 pixels moved in the darkest exposure of a bracket whose brightest was moved
// by one pixel kept a third of its difference, too little to pair. The first reading stays:
// without the half range an unmoved exposure differs over a textured band beside a blown sky on
// nearly every sample, and a small disc's blob there runs into its neighbours and pairs no more.
int32_t SeedAllowance(const Thumbs &t, int exposure, int32_t x, int32_t y, const PixelRect &win) {
    if (t.stray[exposure] == 0) return 0;
    int32_t lo, hi;
    NeighbourRange(t.reference, x, y, win, &lo, &hi);
    return (hi - lo) * t.stray[exposure] / 8;
}

bool IsEmpty(const PixelRect &r) { return r.x0 >= r.x1 || r.y0 >= r.y1; }

// Keeps a difference beyond the pixel threshold for the moved-object seeds: which way the
// exposure differs, and by how many sixteenths of the threshold.
void RecordDifference(uint8_t *sign, uint8_t *strength, size_t i, int32_t difference,
                      int32_t threshold, bool brighter) {
    if (difference <= threshold) return;
    const int32_t sixteenths = 16 * difference / threshold;
    sign[i] = brighter ? SAMPLE_BRIGHTER : SAMPLE_DARKER;
    strength[i] = static_cast<uint8_t>(sixteenths < 255 ? sixteenths : 255);
}

int32_t LessAllowance(int32_t difference, int32_t allowance) {
    return difference > allowance ? difference - allowance : 0;
}

// Whether the image is clipped (at or above kClipped) within two pixels of (x, y), inside the
// window.
bool BesideClipping(const ImageDesc *image, int32_t x, int32_t y, const PixelRect &win) {
    for (int32_t ny = y - 2; ny <= y + 2; ++ny)
        for (int32_t nx = x - 2; nx <= x + 2; ++nx)
            if (nx >= win.x0 && nx < win.x1 && ny >= win.y0 && ny < win.y1 &&
                Luma(image, nx, ny) >= kClipped)
                return true;
    return false;
}

// A reference luma below this where the brightest exposure is clipped is not the still scene.
constexpr int32_t kUnexplainedReference = 128;
// Clipped samples of the brightest exposure over a darker reference, within two pixels, that
// mark a bright object which moved rather than the ring of a clipped area.
constexpr int32_t kMovedClippedSamples = 3;

// Whether the brightest exposure's clipping within two pixels of (x, y) explains it reading
// brighter than the reference. On a still scene the reference is bright wherever the brightest
// exposure clips (beside Flowers' and SeaRock's skies it read 190 to 255, beside water glints
// as little as 32, one or two samples at a time). A bright object that moved in the brightest
// exposure only clips there over dark ground (a lit disc over rock: 12 to 21), on a patch
// three samples or more across, and its whole ring of differences is the object.
bool ClippingExplainsBrighter(const Thumbs &t, int32_t x, int32_t y, const PixelRect &win) {
    int32_t clipped = 0, unexplained = 0;
    for (int32_t ny = y - 2; ny <= y + 2; ++ny)
        for (int32_t nx = x - 2; nx <= x + 2; ++nx) {
            if (nx < win.x0 || nx >= win.x1 || ny < win.y0 || ny >= win.y1 ||
                Luma(t.plainBright, nx, ny) < kClipped)
                continue;
            ++clipped;
            unexplained += Luma(t.reference, nx, ny) < kUnexplainedReference;
        }
    return clipped > 0 && unexplained < kMovedClippedSamples;
}

// The rules of the darkest exposure's difference d at a sample (reference r, aligned ad, plain
// pd; explained: the reference's clipping beside it explains the exposure reading darker;
// crushed: the darkest's crushed black does; allowance: what the exposure's resampling may
// differ by, which deep shadows compare against too).
// Over a bright reference the difference is weighed down (the darkest exposure's level mapping
// is loose there); the seeds keep it whole where the reference is clipped and the exposure reads
// darker: a dark object before a blown sky, whose place in the darkest exposure the mapping
// cannot have missed by so much. Nor does the reference's clipping beside a sample explain, for
// the seeds, an exposure that reads less than half the reference: the ring of a clipped area
// mixes the clipped level into the reference's samples by part, while a dark disc moved onto
// the unclipped band below a blown sky read a fifth of it and, its difference taken for the
// clipping's, paired at no position of the grid.
int32_t DarkRules(int32_t d, int32_t r, int32_t ad, int32_t pd, int32_t allowance, bool explained,
                  bool crushed, bool seeds) {
    if (explained && !(seeds && 2 * ad < r)) d = 0;
    if (crushed) d = 0;
    if (r >= 161 && ad > 128 && !(seeds && r >= kClipped && ad < r)) d = (352 - r) * d / 192;
    else if (r < 32) d = DarkestBrighterInShadow(r, pd, allowance) ? 128 : 0;
    return d;
}

// The darkest exposure's differences from the reference inside its window. Beside the
// reference's clipped areas the darkest exposure reads darker than the reference whatever the
// motion, as the brightest reads brighter beside its own (see BrightDifferences): there such a
// difference counts as none, where the reference itself is not clipped. So does one that the
// darkest's crushed black explains (see crushed_shadows.h).
void DarkDifferences(const Thumbs &t, const PixelRect &win, int32_t level, Planes &p) {
    for (int32_t y = win.y0; y < win.y1; ++y)
        for (int32_t x = win.x0; x < win.x1; ++x) {
            const int32_t r = Luma(t.reference, x, y), ad = Luma(t.alignedDark, x, y);
            const int32_t pd = Luma(t.plainDark, x, y);
            const bool explained = r < kClipped && ad < r && BesideClipping(t.reference, x, y, win);
            const bool crushed = ad < r && CrushExplainsDarker(t.reference, t.plainDark, x, y, win);
            const int32_t allowance = ResamplingAllowance(t, x, y, win);
            const int32_t seedAllowance = SeedAllowance(t, 0, x, y, win);
            const int32_t dd = DarkRules(LessAllowance(Abs(r - ad), allowance), r, ad, pd, allowance,
                                         explained, crushed, false);
            const int32_t own = DarkRules(LessAllowance(Abs(r - ad), seedAllowance), r, ad, pd,
                                          seedAllowance, explained, crushed, true);
            const size_t i = static_cast<size_t>(y) * t.width + x;
            p.dd[i] = static_cast<uint8_t>(dd);
            p.md[i] = dd > PixelGhostThreshold(r, level) ? 255 : 0;
            RecordDifference(p.sign[0], p.strength[0], i, dd, PixelGhostThreshold(r, level), ad > r);
            RecordDifference(p.ownSign[0], p.ownStrength[0], i, own * t.seedGain / 16,
                             PixelGhostThreshold(r, level), ad > r);
        }
}

// Above this level the brightest exposure is in the knee below its clipping, where its level
// mapping is a guess: the mapping is fitted on few samples there and pulled toward the clipped
// mass above. On a still synthetic bracket with bright discs clipped in the brightest exposure,
// samples reading 215 to 250 (the reference 112 to 146) were mapped to 122 to 228, up to 96
// levels brighter than the reference, and made 18 strong cells (92 after the shaping) that a
// still bracket should not have; a move of the darkest or brightest exposure changed which of
// them passed (0 to 117 cells). The mapping only guesses where the brightest exposure reads
// well above the reference in its own levels (there by twice): where it reads within a quarter
// of the reference, the mapping is near the identity and the difference is what it shows.
constexpr int32_t kBrightKnee = 212;
// What reading brighter in the knee counts for at most, as where the brightest clips.
constexpr int32_t kKneeCap = 16;

// The brightest exposure's differences from the reference inside its window. Beside its clipped
// areas the brightest exposure reads brighter than the reference whatever the motion: a sample
// there mixes the clipped sky with what borders it, which the level mapping cannot take back,
// and a small photo's resampling rings along such an edge. On a still tripod bracket (foliage
// against a blown sky, 300 to 400 pixels wide) that strip, two thumbnail pixels wide, differed by
// 30 to 60 levels and made ghost cells over the foliage. So where the brightest exposure is
// clipped within two pixels, a difference that makes it the brighter counts as none; one that
// makes it the darker (a subject in front of the blown area) still counts, and so does one
// beside a clipped patch that the reference does not show (see ClippingExplainsBrighter).
// Reading brighter beside the reference's crushed black counts as none too, in the deep shadows
// (see crushed_shadows.h). Where the brightest exposure is itself clipped, reading brighter counts as 16 levels at most:
// its level there says little; so it does in the knee below the clipping (see kBrightKnee),
// for the cell planes only. The moved-object seeds see the whole difference on a clipped
// patch the reference does not show, for there it is the object: a lit disc 3 samples across
// (radius 12 pixels) moved in the brightest exposure over SeaRock's rock showed no other strong
// blob where it arrived and was drawn twice. They see it too on a clipped sample over a dark
// reference (below kUnexplainedReference) however few its clipped neighbours: a disc of radius 8
// pixels clips on one or two samples, and the seeds ask more of so small a blob. The sample
// masks keep the limit: on SeaRock's water such patches of glints, uncapped there, made ghost
// regions on the still bracket.
void BrightDifferences(const Thumbs &t, const PixelRect &win, int32_t level, Planes &p) {
    for (int32_t y = win.y0; y < win.y1; ++y)
        for (int32_t x = win.x0; x < win.x1; ++x) {
            const int32_t r = Luma(t.reference, x, y), ab = Luma(t.alignedBright, x, y);
            const int32_t pb = Luma(t.plainBright, x, y);
            int32_t db = LessAllowance(Abs(r - ab), ResamplingAllowance(t, x, y, win));
            // what the moved-object seeds see, with either allowance
            int32_t seen = db, own = LessAllowance(Abs(r - ab), SeedAllowance(t, 1, x, y, win));
            if (r > 192 && pb > 240) db = seen = own = 0;
            const size_t i = static_cast<size_t>(y) * t.width + x;
            const bool beyond = own > PixelGhostThreshold(r, level);
            if (pb > 250) {
                const int32_t capped = r >= ab ? 0 : (db < 16 ? db : 16);
                const bool explained =
                    r >= kUnexplainedReference && ClippingExplainsBrighter(t, x, y, win);
                if (r >= ab) seen = own = 0;
                else if (explained) seen = capped, own = own < 16 ? own : 16;
                p.hidden[i] = ab > r && explained && beyond ? SAMPLE_HIDDEN : 0;
                db = capped;
            } else if (ab > r && ClippingExplainsBrighter(t, x, y, win)) {
                p.hidden[i] = beyond ? SAMPLE_HIDDEN : 0;
                db = seen = own = 0;
            } else if (ab > r && BlackExplainsBrighter(t.reference, t.alignedBright, x, y, win)) {
                db = seen = own = 0;
            } else if (pb > kBrightKnee && 4 * r < 3 * pb && ab > r && db > kKneeCap) {
                db = kKneeCap;
            }
            if (r >= kClipped) p.hidden[i] |= SAMPLE_OVER_CLIPPED;
            if (pb >= kClipped) p.hidden[i] |= SAMPLE_CLIPPED;
            p.db[i] = static_cast<uint8_t>(db);
            p.mb[i] = db > PixelGhostThreshold(r, level) ? 255 : 0;
            RecordDifference(p.sign[1], p.strength[1], i, seen, PixelGhostThreshold(r, level), ab > r);
            RecordDifference(p.ownSign[1], p.ownStrength[1], i, own * t.seedGain / 16,
                             PixelGhostThreshold(r, level), ab > r);
        }
}

// No difference outside the part that counts.
void ClearOutside(uint8_t *plane, int32_t w, int32_t h, const PixelRect &counted) {
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (x < counted.x0 || x >= counted.x1 || y < counted.y0 || y >= counted.y1)
                plane[static_cast<size_t>(y) * w + x] = 0;
}

// Each secondary exposure is compared inside its own window. Its ring at the thumbnail's edges
// takes the differences of the window's nearest samples; where a move left a strip uncovered,
// the strip and the ring beside it differ nowhere.
// The differences inside each exposure's window (dc, bc: the areas the exposures cover, in the
// thumbnail), before the masks' edges and shaping; false when either window is empty.
bool WindowDifferences(const Thumbs &t, const PixelRect &dc, const PixelRect &bc, int32_t level,
                       Planes &p) {
    const PixelRect d = Inside(dc), b = Inside(bc);
    if (IsEmpty(d) || IsEmpty(b)) return false;
    DarkDifferences(t, d, level, p);
    BrightDifferences(t, b, level, p);
    return true;
}

void DifferencePlanes(const Thumbs &t, const PixelRect &darkCovered,
                      const PixelRect &brightCovered, int32_t level, Planes &p) {
    const int32_t w = t.width, h = t.height;
    const PixelRect dc = Covered(darkCovered, w, h), bc = Covered(brightCovered, w, h);
    const PixelRect d = Inside(dc), b = Inside(bc);
    if (!WindowDifferences(t, dc, bc, level, p)) return;
    ReplicateOutsideWindow8(p.dd, w, h, w, d.x0, d.x1, d.y0, d.y1);
    ReplicateOutsideWindow8(p.db, w, h, w, b.x0, b.x1, b.y0, b.y1);
    ClearOutside(p.dd, w, h, Counted(dc, d, w, h));
    ClearOutside(p.db, w, h, Counted(bc, b, w, h));
    for (uint8_t *mask : {p.md, p.mb}) {
        ErodeMask(mask, w, w, h, 1);
        DilateMask(mask, w, w, h, 1);
    }
}

// [1 2 1] across and down, the edges repeated: each sample then weighs its block with its
// eight neighbours, 81 taps over 24 x 24 pixels instead of 9 over 8 x 8.
void SmoothLuma(const ImageDesc *image, uint8_t *out, uint8_t *row, int32_t w, int32_t h) {
    for (int32_t y = 0; y < h; ++y) {
        const int32_t ys[3] = {y > 0 ? y - 1 : 0, y, y + 1 < h ? y + 1 : h - 1};
        for (int32_t x = 0; x < w; ++x)
            row[x] = static_cast<uint8_t>((Luma(image, x, ys[0]) + 2 * Luma(image, x, ys[1]) +
                                           Luma(image, x, ys[2]) + 2) >> 2);
        uint8_t *o = out + static_cast<size_t>(y) * w;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t l = row[x > 0 ? x - 1 : 0], r = row[x + 1 < w ? x + 1 : w - 1];
            o[x] = static_cast<uint8_t>((l + 2 * row[x] + r + 2) >> 2);
        }
    }
}

// A descriptor of one w x h plane of luma, w bytes a row.
ImageDesc LumaOnly(uint8_t *plane, int32_t w, int32_t h) {
    return ImageDesc{PIXEL_FORMAT_GRAY8, w, h, {plane, nullptr, nullptr, nullptr}, {w, 0, 0, 0}};
}

void FreeArea(MemoryContext memory, AreaPlanes &a) {
    for (uint8_t *&plane : a.luma) FreeAndClear(memory, plane);
    FreePlanes(memory, a.p);
}

// A thumbnail sample keeps 9 taps of its 8 x 8 block, so an object two to six samples across
// shows another outline and another strength at each place it may fall on the grid, and over
// texture (foliage, water) a tap of one exposure may catch a leaf or a wave the other's misses.
// The seeds' third reading compares smoothed thumbnails: the object keeps its core, the
// texture's taps average out. The smoothing halves a small object's difference where the
// texture's falls further (a figure 12 px wide over Flowers' leaves: 3.3 T to 1.9 T), so the
// reading weighs differences twice. On the bundled still brackets at 53 widths each, as shot,
// with the darkest moved a pixel across and with the brightest moved 1.5 pixels down, twice
// changes no pixel of any merge; three times seeded patches of SeaRock's and Rovinia's water
// in 9 of the 795.
constexpr int32_t kAreaGain = 32;

int AreaReading(MemoryContext memory, const Thumbs &t, const PixelRect &darkCovered,
                const PixelRect &brightCovered, int32_t level, AreaPlanes &a) {
    const int32_t w = t.width, h = t.height;
    const uint64_t pixels = static_cast<uint64_t>(w) * h;
    uint8_t *row = AllocateZeroed<uint8_t>(memory, static_cast<uint64_t>(w));
    bool ok = row && AllocateSamplePlanes(memory, pixels, a.p);
    for (uint8_t *&plane : a.luma) ok = ok && (plane = AllocateZeroed<uint8_t>(memory, pixels)) != nullptr;
    if (!ok) {
        FreeAndClear(memory, row);
        return RESULT_OUT_OF_MEMORY;
    }
    const ImageDesc *sources[3] = {t.reference, t.alignedDark, t.alignedBright};
    for (int k = 0; k < 3; ++k) SmoothLuma(sources[k], a.luma[k], row, w, h);
    FreeAndClear(memory, row);
    const ImageDesc ref = LumaOnly(a.luma[0], w, h), dark = LumaOnly(a.luma[1], w, h),
                    bright = LumaOnly(a.luma[2], w, h);
    Thumbs smooth = t;
    smooth.reference = &ref;
    smooth.alignedDark = &dark;
    smooth.alignedBright = &bright;
    smooth.seedGain = kAreaGain;
    // Only the seeds' planes are read: the masks' edges and shaping are left out.
    WindowDifferences(smooth, Covered(darkCovered, w, h), Covered(brightCovered, w, h), level, a.p);
    return RESULT_OK;
}

void CellThresholds(const int16_t *refLuma, int32_t gw, int32_t gh, int32_t level, Planes &p) {
    uint8_t *c0 = p.c[0], *c1 = p.c[1], *g1 = p.g[1], *g2 = p.g[2];
    for (int32_t r = 1; r <= gh - 2; ++r)
        for (int32_t c = 1; c <= gw - 2; ++c) {
            const size_t i = static_cast<size_t>(r) * gw + c;
            const int32_t x = refLuma[i];
            if (c1[i] > x / 8 + 2) g2[i] = 255;
            c1[i] = c1[i] > StrongCellThreshold(x, level) ? 255 : 0;
            if (c0[i] > WeakCellThreshold(x, level)) g1[i] = 255;
            c0[i] = c0[i] > StrongCellThreshold(x, level) ? 255 : 0;
        }
}

// Morphology steps: positive passes dilate, negative erode, 0 removes isolated cells.
void Shape(uint8_t *mask, uint8_t *copy, int32_t gw, int32_t gh, std::initializer_list<int> steps) {
    for (int step : steps) {
        if (step > 0) DilateMask(mask, gw, gw, gh, step);
        else if (step < 0) ErodeMask(mask, gw, gw, gh, -step);
        else if (gw >= 3 && gh >= 3) {
            CopyBytes(copy, mask, static_cast<size_t>(gw) * gh);
            RemoveIsolatedCells(copy, mask, gw, gh);
        }
    }
}

// Whether test holds at a cell of the component.
template <typename Test>
bool AnyCell(const ComponentList &list, const ComponentRecord &r, Test test) {
    bool any = false;
    ForRegionCells(list, r, [&](size_t i) { any = any || test(i); });
    return any;
}

// Whether a cell of the component is set in the plane.
bool HoldsAny(const ComponentList &list, const ComponentRecord &r, const uint8_t *plane) {
    return AnyCell(list, r, [plane](size_t i) { return plane[i] != 0; });
}

// Whether every seed cell of the component lies in the region plane.
bool SeedsWithin(const ComponentList &list, const ComponentRecord &r, const uint8_t *seeds,
                 const uint8_t *region) {
    bool any = false, all = true;
    ForRegionCells(list, r, [&](size_t i) {
        if (seeds[i] == 0) return;
        any = true;
        all = all && region[i] != 0;
    });
    return any && all;
}

// Before a sky the reference blows (kCellsPerClippedCellBeforeSky: an object the reference moved
// before the Flowers, Rovinia and SecretBeach skies, a disc of radius 24 px or a person 20 x 80
// px, clips 15 to 35 of 36 to 40 cells; the same objects over foliage and water 0 to 6 of 36 to
// 40) the darkest draws a moved object's component, whichever exposure moved the object: it is
// the only one that shows the sky's colour wherever the object is not, and it shows the object
// at one place. Drawn from the reference, the reference's clipped sky was left where the object
// stood in the darkest or in the brightest, or at home when the reference moved it: a white disc,
// crescent or patch holding a blot of the object's colour (discs of radius 24 px and persons
// moved in the middle exposure, walkers, discs nudged in the darkest, objects that moved across
// the frame's edge). A component of lone blobs alone (an object across the edge) stays with the
// reference when one of its cells reads this many levels brighter in the darkest than in the
// reference: the darkest shows the sky where the reference shows the object, which left the
// frame in the darkest, and the darkest would draw it nowhere (discs of radius 24 px moved out
// of the frame before SecretBeach's and Rovinia's skies: 118 to 157 levels, where an object half
// in the frame reads at most 58).
constexpr int32_t kSkyBehindObject = 96;

// A cell of a component's measured plane (see AssignComponents): the darkest differs there (or
// seeds a moved object), or the brightest alone does.
constexpr uint8_t kDarkestDiffers = 255;
constexpr uint8_t kBrightestDiffers = 128;

// The cells of a moved object's region (see AssignComponents): its own (a seed's, a difference's
// or a region's the masks found), or one the region holds only by growing around them.
constexpr uint8_t kObjectsOwnCell = 2;
constexpr uint8_t kGrowthCell = 1;

// The exposure that holds the most of a component's weight (sums over its cells), the brightest
// only where it reads under 192 on every cell (nearer its clipping its colour fades).
int HeaviestExposure(int64_t sR, int64_t sD, int64_t sB, int64_t nB) {
    if (sR < sD) return sD < sB && nB == 0 ? kWeightBright : kWeightDark;
    return sR < sB && nB == 0 ? kWeightBright : kWeightReference;
}

// Cells where ghost masks disagree with the cleaned candidates go to one exposure each. The
// size limit counts the cells that differ (measured: the mask before its dilation, each cell
// kDarkestDiffers or kBrightestDiffers), as the refinement's limits do; the dilated component
// decides what is covered.
// A component that holds a moved object's seed (movedSeeds) draws both of the object's places
// from one exposure: where it touches the darkest's cells of a region over a sky the reference
// blows (see AssignStrongDark), the darkest (drawn from the reference, a part of such a disc
// moved in the middle exposure came out in blocks at both places); where the reference clips a
// third of a paired component's cells, the darkest too (see kSkyBehindObject); where it touches
// a region the reference already took (the object's strong part), the reference; else where it
// touches one the brightest took, the brightest (a seed at a sky disc's home over dark rock,
// inside the brightest's region around both places, went to the reference, which drew its
// clipped disc as a grey block beside the brightest's disc); else the exposure that holds the
// most of its weight: any one exposure draws the object once, and the heaviest draws the ground
// around it nearest the still merge. Where the darkest takes it, its cells are marked
// kMovedObjectCell so that the preview draws them from the darkest alone (see PatchGhosts).
// Any other component whose seed cells all lie in a region the reference (else the brightest)
// already took follows that region: the quad of a disc the darkest moved, inside the
// reference's region around both places, went to the darkest, which drew its disc there while
// the reference drew its own at the frame's edge.
// A small component over a bright reference goes to the darkest (its highlights' colour) only
// where the brightest alone differs, on its cells and on the darkest's strong cells among them
// (darkestStrong, which the masks took): the darkest would draw its own differences where the
// reference and the brightest agree. The rule took moved objects too, for one bright cell (the
// object itself, or sky between branches): a pale disc of radius 16 px the brightest moved over
// Flowers' garden had the garden drawn by the darkest 16.6 levels off the still merge (by the
// reference, which holds its weight: 1.4); a dark disc the darkest moved before Flowers' pine
// was drawn at both places, .22 to .58 (by the weights' choice: once).
// growth holds kObjectsOwnCell on the cells the components started from (see MarkOwnCells), with
// kGrowthDarkMoved and kGrowthBrightMoved on those the exposures' moved objects seeded; on return
// it marks kGrowthCell where a paired moved object's region holds a cell only by the dilation
// around them (ghostGrowthCells), with the bits of the exposures that moved the region's objects,
// 0 elsewhere.
void AssignComponents(HdrSession *s, const ComponentList &list, const uint8_t *c2,
                      const uint8_t *measured, const uint8_t *darkestStrong,
                      const uint8_t *movedSeeds, const int16_t *darkLuma,
                      const int16_t *refLuma, const int16_t *brightLuma, int16_t *dark,
                      int16_t *bright, int16_t *reference, int64_t n, uint8_t *growth) {
    const bool darkMisaligned = s->misaligned[s->darkIndex] != 0;
    const int32_t gw = list.width;
    for (int32_t k = 0; k < list.count; ++k) {
        const ComponentRecord &r = list.items[k];
        const int64_t area = r.area;
        int64_t differing = 0;
        ForRegionCells(list, r, [&](size_t i) { differing += measured[i] != 0; });
        if (2 * differing > n) {
            s->pendingStatus = RESULT_EXCESSIVE_MOTION;
            break;
        }
        // The clipped cells are counted over the component's box; for a component of moved
        // objects over its own cells: two objects moved at once in front of a blown sky, five
        // cells apart, made one component whose box held 120 clipped cells of sky and was left
        // as it was, each object drawn at both of its places.
        const bool movedObject = HoldsAny(list, r, movedSeeds);
        // A component seeded by lone blobs alone (an object that moved across the frame's edge,
        // see MarkMovedObjectSeeds) is drawn from the reference: the other exposure agrees with
        // it there, and the moved exposure's place lies beyond the edge (the darkest, chosen by
        // its weights, drew the ground there and the disc vanished from the frame). Before a
        // sky the reference blows, the darkest draws it (see kSkyBehindObject).
        bool paired = false;
        ForRegionCells(list, r, [&](size_t i) { paired = paired || movedSeeds[i] == MOVED_OBJECT_SEED; });
        int64_t sD = 0, sB = 0, sR = 0, nD = 0, nR = 0, nB = 0, nC = 0, skyBehind = 0;
        for (int32_t y = r.y0; y <= r.y1; ++y)
            for (int32_t x = r.x0; x <= r.x1; ++x) {
                const size_t i = static_cast<size_t>(y) * gw + x;
                if (c2[i] != 0) {
                    sD += dark[i];
                    sB += bright[i];
                    sR += reference[i];
                }
                if (movedObject && list.labels[i] != k + 1) continue;
                nD += darkLuma[i] > 224;
                nR += refLuma[i] > 224;
                nC += refLuma[i] >= kClipped;
                skyBehind += darkLuma[i] - refLuma[i] > kSkyBehindObject;
                nB += brightLuma[i] > 192;
            }
        int chosen;  // WeightGridIndex
        if (nR >= 1 && (nR - nD > 96 || area > 1024 || darkMisaligned)) continue;
        // The darkest exposure alone takes only a small component: 127 cells is a small part of
        // a large photo's grid but most of a small photo's, where handing the component over
        // rendered the shadows it covers from the darkest exposure alone, a grey veil. So the
        // component must also stay within an eighth of the grid.
        const bool small = area <= 127 && 8 * area <= n;
        const uint8_t *darkCells = s->ghostMasks[kGhostDark];
        const bool darkestsRegion =
            AnyCell(list, r, [darkCells](size_t i) { return darkCells[i] == kMovedObjectCell; });
        const bool beforeSky = kCellsPerClippedCellBeforeSky * nC >= area;
        if (movedObject && (darkestsRegion || (beforeSky && (paired || skyBehind == 0))))
            chosen = kWeightDark;
        else if (movedObject && (!paired || HoldsAny(list, r, s->ghostMasks[kGhostReference])))
            chosen = kWeightReference;
        else if (movedObject && HoldsAny(list, r, s->ghostMasks[kGhostBright])) chosen = kWeightBright;
        else if (movedObject) chosen = HeaviestExposure(sR, sD, sB, nB);
        else if (SeedsWithin(list, r, measured, s->ghostMasks[kGhostReference])) chosen = kWeightReference;
        else if (SeedsWithin(list, r, measured, s->ghostMasks[kGhostBright])) chosen = kWeightBright;
        else if (nR >= 1 && 10 * sD > sR && small && nD == 0 &&
                 !AnyCell(list, r, [measured, darkestStrong](size_t i) {
                     return measured[i] == kDarkestDiffers || darkestStrong[i] != 0;
                 }))
            chosen = kWeightDark;
        else chosen = HeaviestExposure(sR, sD, sB, nB);
        uint8_t moved = 0;  // the exposures that moved the component's objects
        ForRegionCells(list, r, [&](size_t i) {
            if (growth[i] & kObjectsOwnCell) moved |= growth[i] & (kGrowthDarkMoved | kGrowthBrightMoved);
        });
        uint8_t *mask = s->ghostMasks[chosen == kWeightReference ? kGhostReference
                                      : chosen == kWeightDark  ? kGhostDark
                                                               : kGhostBright];
        for (int32_t y = r.y0; y <= r.y1; ++y)
            for (int32_t x = r.x0; x <= r.x1; ++x) {
                const size_t i = static_cast<size_t>(y) * gw + x;
                if (c2[i] == 0) continue;
                reference[i] = static_cast<int16_t>(chosen == kWeightReference ? 255 : 0);
                dark[i] = static_cast<int16_t>(chosen == kWeightDark ? 255 : 0);
                bright[i] = static_cast<int16_t>(chosen == kWeightBright ? 255 : 0);
                mask[i] = movedObject && chosen == kWeightDark ? kMovedObjectCell : 255;
                if (!(growth[i] & kObjectsOwnCell))
                    growth[i] = movedObject && paired ? static_cast<uint8_t>(kGrowthCell | moved) : 0;
            }
    }
    for (int64_t i = 0; i < n; ++i)
        if (growth[i] & kObjectsOwnCell) growth[i] = 0;
}

// Whether the registration moved an exposure by a fraction of a thumbnail pixel anywhere: a node
// of a motion grid (full-resolution pixels) that is not a multiple of 8.
bool MovedByAFraction(const HdrSession &s) {
    const int64_t nodes = static_cast<int64_t>(s.meshCols) * s.meshRows;
    for (int k = 0; k < kMaxExposures; ++k)
        for (const int32_t *grid : {s.offsetGridX[k], s.offsetGridY[k]})
            for (int64_t i = 0; grid && i < nodes; ++i)
                if (grid[i] % 8 != 0) return true;
    return false;
}

// The largest distance, in eighths of a thumbnail pixel, of a node of the grid slot's motion
// grids from a whole thumbnail pixel (0 to 4); 4 when the slot has no grids.
int32_t GridStray(const HdrSession &s, int32_t slot) {
    const int64_t nodes = static_cast<int64_t>(s.meshCols) * s.meshRows;
    if (!s.offsetGridX[slot] || !s.offsetGridY[slot]) return 4;
    int32_t stray = 0;
    for (const int32_t *grid : {s.offsetGridX[slot], s.offsetGridY[slot]})
        for (int64_t i = 0; i < nodes; ++i) {
            const int32_t m = ((grid[i] % 8) + 8) % 8;
            stray = std::max(stray, std::min(m, 8 - m));
        }
    return stray;
}

// The grid slot of an exposure, as registration keeps them: 0 the darkest, 1 the brightest.
int32_t SlotOf(const HdrSession &s, int32_t index) {
    if (s.preparedByRun != 0) {
        if (index == s.darkIndex) return 0;
        if (index == s.brightIndex) return 1;
    }
    return index > 0 ? index - 1 : 0;
}

bool GetThumbs(const HdrSession &s, Thumbs *t) {
    const ImageDesc *ref = s.smallImages[s.referenceIndex];
    *t = {s.alignedSmall[s.referenceIndex], s.alignedSmall[s.darkIndex],
          s.alignedSmall[s.brightIndex],    s.smallImages[s.darkIndex],
          s.smallImages[s.brightIndex],     ref ? ref->i32Width : 0,
          ref ? ref->i32Height : 0,        MovedByAFraction(s), {0, 0}};
    // Without a fraction anywhere no exposure strays; otherwise each by its own grid.
    for (int k = 0; k < 2 && t->resampled; ++k)
        t->stray[k] = GridStray(s, SlotOf(s, k == 0 ? s.darkIndex : s.brightIndex));
    for (const ImageDesc *image : {t->reference, t->alignedDark, t->alignedBright, t->plainDark, t->plainBright})
        if (!image || !image->ppu8Plane[0] || image->i32Width < t->width || image->i32Height < t->height)
            return false;
    return t->width > 0 && t->height > 0;
}

// An object moved in an exposure that holds almost no weight around it in a still scene's plan
// is drawn once by the still weights: its other place comes out of the exposures that agree
// there. A region drawn from one exposure shows that exposure's water or foliage instead of the
// still merge's: a lit disc of radius 8 px moved 20 px in the darkest over SecretBeach's rock and
// water, where the darkest holds no weight, was seeded and ringed by its region's water 13 to 21
// levels off the still merge, where the weights had drawn it once. The still weights are
// smoothed over 5 x 5 cells and read bilinearly between a cell and its neighbours, so the
// exposure must hold under kSilentWeight (of 256) in the 5 x 5 mean around each of the cell and
// its eight neighbours.
constexpr int32_t kSilentWeight = 16;
constexpr int32_t kSilentReach = 2;

// Beside the reference's clipping the darkest is never silent: the highlight recovery draws its
// sky there whatever its weights (a blue disc of sky moved in the darkest over foliage left a
// blot of its colour where it arrived, seeded no more). Beside the reference's shadows the
// brightest is not either: the fusion draws dark pixels from it whatever the blocks' weights (a
// dark disc moved in the brightest before Flowers' blown sky, seeded no more, kept a third of
// the brightest's sky over its old place).
constexpr int32_t kRecoveredSample = 250;
constexpr int32_t kShadowSample = 64;

// Whether a reference sample in the 3 x 3 cells around padded cell (c, r) is clipped (dark) or
// in the shadows (not dark).
bool ReferenceDrawsSecondaryNear(const HdrSession &s, bool dark, int32_t c, int32_t r) {
    const ImageDesc *ref = s.alignedSmall[s.referenceIndex];
    const int32_t x0 = std::max(4 * (c - 2), 0), x1 = std::min(4 * (c + 1), ref->i32Width);
    const int32_t y0 = std::max(4 * (r - 2), 0), y1 = std::min(4 * (r + 1), ref->i32Height);
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            const int32_t v = ref->ppu8Plane[0][static_cast<size_t>(y) * ref->pi32Pitch[0] + x];
            if (dark ? v >= kRecoveredSample : v < kShadowSample) return true;
        }
    return false;
}

// Whether exposure `index` is silent around padded cell (c, r) (see kSilentWeight). A cell no
// exposure holds weight in yet (the grids' holes, filled later) tells nothing: not silent.
bool SilentAround(const HdrSession &s, int32_t index, int32_t gw, int32_t gh, int32_t c, int32_t r) {
    if (ReferenceDrawsSecondaryNear(s, index == kWeightDark, c, r)) return false;
    for (int32_t v = r - 1; v <= r + 1; ++v)
        for (int32_t u = c - 1; u <= c + 1; ++u) {
            int32_t sum = 0, count = 0;
            for (int32_t y = std::max(v - kSilentReach, 0); y <= std::min(v + kSilentReach, gh - 1); ++y)
                for (int32_t x = std::max(u - kSilentReach, 0); x <= std::min(u + kSilentReach, gw - 1); ++x) {
                    const size_t i = static_cast<size_t>(y) * gw + x;
                    if (s.stillWeights[kWeightReference][i] == 0 && s.stillWeights[kWeightDark][i] == 0 &&
                        s.stillWeights[kWeightBright][i] == 0)
                        return false;
                    sum += s.stillWeights[index][i];
                    ++count;
                }
            if (sum >= kSilentWeight * count) return false;
        }
    return true;
}

// silent[k] := 1 on the cells where exposure k (0 the darkest, 1 the brightest) is silent (see
// kSilentWeight), else 0. Without a still scene's weights (a plan made without them) no cell is.
void MarkSilentCells(const HdrSession &s, uint8_t *const silent[2], int32_t gw, int32_t gh) {
    bool weights = true;
    for (int16_t *const grid : s.stillWeights) weights = weights && grid != nullptr;
    for (int k = 0; k < 2; ++k) {
        const int32_t index = k == 0 ? kWeightDark : kWeightBright;
        for (int32_t r = 0; r < gh; ++r)
            for (int32_t c = 0; c < gw; ++c)
                silent[k][static_cast<size_t>(r) * gw + c] = weights && SilentAround(s, index, gw, gh, c, r);
    }
}

bool ValidIndices(const HdrSession &s) {
    for (int32_t i : {s.darkIndex, s.brightIndex, s.referenceIndex})
        if (i < 0 || i >= kMaxExposures) return false;
    return true;
}

// Marks kObjectsOwnCell in own (the padded cells) where the components start (c2 before its
// dilation) or a region the masks found lies: the cells beside them that a moved object's region
// takes by the dilation hold none of its differences (see ghostGrowthCells).
void MarkOwnCells(const HdrSession *s, const uint8_t *c2, uint8_t *own, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        if (c2[i] != 0 || InGhostRegion(s, static_cast<size_t>(i))) own[i] |= kObjectsOwnCell;
}

// The growth plane AssignComponents left, or null (freed) where it marks no cell.
uint8_t *KeptGrowth(MemoryContext memory, uint8_t *growth, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        if (growth[i] != 0) return growth;
    FreeMemory(memory, growth);
    return nullptr;
}

}  // namespace

int DetectGhosts(MemoryContext memory, HdrSession *s, const int16_t *darkLuma,
                 const int16_t *referenceLuma, const int16_t *brightLuma, int32_t gw, int32_t gh,
                 int16_t *darkWeights, int16_t *brightWeights, int16_t *referenceWeights) {
    Thumbs t;
    if (!s || !ValidIndices(*s) || !darkLuma || !referenceLuma || !brightLuma || !darkWeights ||
        !brightWeights || !referenceWeights || gw < 3 || gh < 3 || !GetThumbs(*s, &t))
        return RESULT_INVALID_ARGUMENT;
    for (uint8_t *mask : s->ghostMasks)
        if (!mask) return RESULT_INVALID_ARGUMENT;
    const int64_t n = static_cast<int64_t>(gw) * gh;
    Planes p;
    ComponentList list;
    CreateComponentList(memory, &list, 0, 0, gw, gh, gw, gh, COMPONENT_CAPACITY);
    if (!AllocatePlanes(memory, static_cast<uint64_t>(t.width) * t.height, static_cast<uint64_t>(n), p) ||
        !list.items || !list.labels) {
        FreePlanes(memory, p);
        DestroyComponentList(memory, &list);
        return RESULT_OUT_OF_MEMORY;
    }
    const int32_t level = s->ghostLevel;
    DifferencePlanes(t, s->overlapBounds[s->darkIndex], s->overlapBounds[s->brightIndex], level, p);
    AreaPlanes area;
    if (AreaReading(memory, t, s->overlapBounds[s->darkIndex], s->overlapBounds[s->brightIndex], level,
                    area) != RESULT_OK) {
        FreeArea(memory, area);
        FreePlanes(memory, p);
        DestroyComponentList(memory, &list);
        return RESULT_OUT_OF_MEMORY;
    }
    s->resultOverrideFlag = 0;
    ReduceBlocksMean(p.dd, t.width, t.height, t.width, p.c[0], gw, gh, gw);
    ReduceBlocksMean(p.db, t.width, t.height, t.width, p.c[1], gw, gh, gw);
    CellThresholds(referenceLuma, gw, gh, level, p);
    // The cells that really differ, kept before the morphology grows them (for the size limits).
    for (int k = 0; k < 3; ++k)
        CopyBytes(p.measured[k], k == 2 ? p.g[2] : p.c[k], static_cast<size_t>(n));
    ReduceBlocksMax(p.md, t.width, t.height, t.width, p.c[2], gw, gh, gw);
    ReduceBlocksMax(p.mb, t.width, t.height, t.width, p.c[3], gw, gh, gw);
    for (uint8_t *plane : {p.c[0], p.c[1], p.g[2], p.c[2], p.c[3]}) ReplicateBorder8(plane, gw, gh);
    uint8_t *copy = p.g[0];
    Shape(p.c[0], copy, gw, gh, {-1, 3, -2, 0, 4, -1});
    Shape(p.g[1], copy, gw, gh, {2, -2, 0, 4, -1});
    CopyBytes(p.g[3], p.c[1], static_cast<size_t>(n));
    Shape(p.g[3], copy, gw, gh, {-1, 3, -2, 0, 4, -1});
    Shape(p.c[1], copy, gw, gh, {2, -2, 0, 4, -1});
    Shape(p.g[2], copy, gw, gh, {-1, 2});
    const GhostCandidates candidates{p.c[0], p.c[1], p.g[1], p.g[2], p.g[3],
                                     p.measured[0], p.measured[1], p.measured[2]};
    int result = RefineGhostRegions(memory, s, referenceLuma, brightLuma, gw, gh, darkWeights,
                                    brightWeights, referenceWeights, candidates);
    if (result == RESULT_OK) {
        uint8_t *c2 = p.c[2], *c3 = p.c[3];
        // A cell seeds a component only where a whole 2 x 2 quad of its samples differs, for the
        // darkest exposure as for the brightest. The opening of the sample masks leaves crumbs of
        // five samples in a plus, which fill no whole quad (a blob of 5 x 5 samples always fills
        // one); on a still bracket 379 pixels wide two such crumbs in foliage, where the level
        // mapping misses by a few levels, seeded a patch over a fifth of the frame. A small
        // object that moved (3 or 4 samples across) rarely fills a whole quad either, and the
        // opening may leave nothing of it: its cells seed where its differences, before the
        // opening, pair up as a moved object's do (see MarkMovedObjectSeeds).
        // Three readings of the differences seed (see SeedAllowance, Planes and AreaReading):
        // the masks' allowance keeps a small object's blob apart from the texture around it,
        // the exposure's own keeps the blob's strength where the object stands beside its old
        // place, and the smoothed thumbnails give an object over texture one outline wherever
        // it falls on the grid. A small object may read whole at one place in the first reading
        // and at the other in the second: those pair across the two (a lit disc of radius 8 px
        // moved 20 px in the brightest over SecretBeach's rock, drawn at both places, .40 to
        // .41, at three of 16 places on the grid). No reading seeds an object the still merge
        // draws once: one its exposure holds no weight around (see MarkSilentCells).
        uint8_t *silentCells = AllocateZeroed<uint8_t>(memory, 2 * static_cast<uint64_t>(n));
        uint8_t *const silent[2] = {silentCells, silentCells ? silentCells + n : nullptr};
        if (silentCells) MarkSilentCells(*s, silent, gw, gh);
        else result = RESULT_OUT_OF_MEMORY;
        for (int k = 0; k < 2 && result == RESULT_OK; ++k) {
            const uint8_t *hidden = k == 1 ? p.hidden : nullptr;
            const uint8_t *otherClipped = k == 0 ? p.hidden : nullptr;
            result = MarkMovedObjectSeeds(memory, p.sign[k], p.strength[k], p.strength[1 - k],
                                          t.width, t.height, p.moved[k], gw, gh, hidden, false,
                                          p.sign[1 - k], otherClipped, silent[k]);
            if (result == RESULT_OK)
                result = MarkMovedObjectSeeds(memory, p.ownSign[k], p.ownStrength[k],
                                              p.ownStrength[1 - k], t.width, t.height, p.moved[k],
                                              gw, gh, hidden, false, p.ownSign[1 - k], otherClipped,
                                              silent[k]);
            if (result == RESULT_OK) {
                const MovedObjectReading readings[2] = {
                    {p.sign[k], p.strength[k], p.strength[1 - k], p.sign[1 - k]},
                    {p.ownSign[k], p.ownStrength[k], p.ownStrength[1 - k], p.ownSign[1 - k]}};
                result = MarkMovedObjectSeedsAcross(memory, readings, t.width, t.height, p.moved[k],
                                                    gw, gh, otherClipped, silent[k]);
            }
            // The third reading pairs strong blobs only and marks their cores: the smoothing
            // spreads each blob by a sample, and the fringe's cells joined three discs moved
            // at once before a blown sky into a region the reference drew with blots.
            if (result == RESULT_OK)
                result = MarkMovedObjectSeeds(memory, area.p.ownSign[k], area.p.ownStrength[k],
                                              area.p.ownStrength[1 - k], t.width, t.height,
                                              p.moved[k], gw, gh, nullptr, true, nullptr, nullptr,
                                              silent[k]);
        }
        FreeMemory(memory, silentCells);
        // Which exposure moved the objects seeded in a cell, for their regions' growth.
        FreeAndClear(memory, s->ghostGrowthCells);
        uint8_t *growth = nullptr;
        if (result == RESULT_OK && !(growth = AllocateZeroed<uint8_t>(memory, static_cast<uint64_t>(n))))
            result = RESULT_OUT_OF_MEMORY;
        if (result == RESULT_OK) {
            for (int64_t i = 0; i < n; ++i) {
                growth[i] = static_cast<uint8_t>((p.moved[0][i] != 0 ? kGrowthDarkMoved : 0) |
                                                 (p.moved[1][i] != 0 ? kGrowthBrightMoved : 0));
                if (p.moved[0][i] != 0) c2[i] = 255;
                if (p.moved[1][i] != 0) c3[i] = 255;
                if (p.c[0][i] != 0 || c2[i] != 255) c2[i] = 0;
                if (p.c[1][i] != 0) c3[i] = 0;
                copy[i] = c2[i] == 255 ? kDarkestDiffers : c3[i] == 255 ? kBrightestDiffers : 0;
                if (c3[i] == 255) c2[i] = 255;
                p.moved[0][i] = std::max(p.moved[0][i], p.moved[1][i]);
                // A pole's cells make a component but leave its drawing to the weights: taken
                // as a moved object's, a dark pole moved in the darkest before a blown sky went
                // to the reference, whose clipped sky left the darkest's pole half drawn.
                if (p.moved[0][i] == POLE_OBJECT_SEED) p.moved[0][i] = 0;
            }
            MarkOwnCells(s, c2, growth, n);
            DilateMask(c2, gw, gw, gh, 2);
            if (LabelComponents(memory, &list, c2, 8, 255, 1) < 0)
                result = RESULT_OUT_OF_MEMORY;
            else
                AssignComponents(s, list, c2, copy, p.measured[0], p.moved[0], darkLuma,
                                 referenceLuma, brightLuma, darkWeights, brightWeights,
                                 referenceWeights, n, growth);
            if (result == RESULT_OK) s->ghostGrowthCells = KeptGrowth(memory, growth, n);
        }
        if (result != RESULT_OK) FreeAndClear(memory, growth);
    }
    DestroyComponentList(memory, &list);
    FreeArea(memory, area);
    FreePlanes(memory, p);
    return result;
}
