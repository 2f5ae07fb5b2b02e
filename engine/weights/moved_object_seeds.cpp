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
// A standing person (12 x 48 to 30 x 120 pixels: 2 x 6 to 4 x 15 samples) is upright: its blob
// may be up to four times as tall as wide and 16 samples tall. Lying blobs keep the limits of
// a disc: a horizon or a shore line moved by registration's error is wide and low.
constexpr int32_t kUprightAspect = 4;
constexpr int32_t kMaxUprightSide = 16;
// A disc of radius 8 pixels is one or two samples across in the thumbnail, and what survives of
// it once the resampling allowance is taken off may be a single sample or a line of two. Such a
// small blob (a box of at most 2 x 2 samples with a side of one) must also peak at four times
// the pixel threshold, and pairs only where the other exposure differs from the reference by
// less than half of each blob's peak on all its samples (see PairAgrees): an object moved in
// one exposure differs strongly in that one alone (in the other, its level mapping missed the
// lit disc by 34 to 54 sixteenths where the moved one differed by 140 to 255).
constexpr int32_t kSmallMaxSide = 2;
constexpr int32_t kStrongPeak = 64;
// A small blob's area as the pairing weighs it: the 2 x 2 object it may be the core of.
constexpr int32_t kSmallPairArea = 4;
// A blob of a strong pair may be weaker: a disc of radius 8 pixels covers two or three samples
// only in part where it arrived (or left) and the few taps of each thumbnail sample catch more
// or less of it as it moves on the grid; before a blown sky it read a mean of 2.7 T beside a
// partner of 6.7 T at one place of the grid and passed at another. Each blob must still peak
// at 4 T.
constexpr int64_t kWeakMean = 32;
constexpr int64_t kPartnerMean = 96;
// Only an object a few samples across is caught in part: larger blobs keep 3 T each (a weak,
// large blob beside a strong one was the texture a moving subject uncovered, and grew its
// region where the subject was already drawn once).
constexpr int32_t kWeakMaxSide = 4;
// A large weak blob still pairs with a partner of 6 T when the two stand apart (a gap of a
// sample or more between their boxes) and neither is twice the other's area: the level mapping
// lifts a dark object's rock toward the blown sky it stands before, and a disc of radius 40 px
// in front of SeaRock's sky read 2.7 T (peak 3.3 T) beside its partner of 12 T at the frame's
// edge, and was drawn at both places. The texture a subject uncovers touches the subject.
constexpr int32_t kApartAreaRatio = 2;
// The reading of smoothed thumbnails pairs blobs of 3 T or more each, neither over twice the
// other's area: texture averages out there but not wholly, and on SeaRock's water a blob of
// 7 samples at 3 T paired with two of 20 and 24 beside it, where a still bracket shifted by a
// pixel has no ghost. Its blobs are the object's whole outline, of one size where it moved.
constexpr int32_t kSmoothedAreaRatio = 2;
// A small object the other exposure agrees on (it moved in this exposure alone) pairs with a
// partner of 4 T where the weaker blob peaks at 3.5 T: a disc of radius 8 px moved 20 px in the
// darkest before Flowers' blown sky read 37 (peak 62) beside 91 at one place of the grid, 46
// beside 75 before SeaRock's bright hillside at another, and was drawn at both places, each half
// transparent. Over texture the other exposure's level mapping misses the same crumbs, and the
// pair stays apart. Both blobs must be two samples across or more (see kSeenOnceMaxSide), and
// no further apart than the larger one's side: on still brackets of SeaRock's water, crumbs of
// 3 x 2 and 4 x 2 samples (2.5 T, peaks 3.5 to 4 T) paired with glints a sample high, 2 to 6
// samples off.
constexpr int64_t kSeenOncePartnerMean = 64;
constexpr int32_t kSeenOncePeak = 56;
// Only a disc of radius 8 px is caught so weakly: its blobs fit in 3 x 3 samples and cover six
// at most. A disc of 12 px or more over texture (Flowers' pine before its sky, SeaRock's water)
// paired at 2.5 T as well, and the region drawn from one exposure ringed it 8 to 16 levels off
// the still merge where the weights had drawn it once.
constexpr int32_t kSeenOnceMaxSide = 3;
constexpr int32_t kSeenOnceMaxArea = 6;

struct Blob {
    int32_t area, x0, y0, x1, y1, peak;
    int64_t mean;
    bool small, crescent, pole, paired;
};

using Reading = MovedObjectReading;

// A pole: a thin upright object (4 to 16 px wide, 48 px tall or more: a post, a mast, a
// standing figure seen far off) is one or two samples wide in the thumbnail, too thin for a
// disc's box and too tall for a person's. A horizontal line of that size is what a horizon or a
// shore line moved by registration's error leaves, so only upright lines count.
constexpr int32_t kPoleMaxWidth = 2;
constexpr int32_t kPoleMinHeight = 6;
constexpr int32_t kPoleMaxHeight = 40;
// A pole 4 px wide is half a sample wide, and where it arrived the taps catch it in part: a dark
// pole moved 29 px in the darkest before Flowers' sky read 1.5 to 2 T along its new place (peak
// 2 T) beside the 6 T line of the sky it uncovered. Such a faint line is kept as a pole's blob
// (see kFaintPolePeak) down to a mean of 1.25 T.
constexpr int64_t kFaintPoleMean = 20;

bool IsPole(const ComponentRecord &r) {
    const int32_t w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
    return w <= kPoleMaxWidth && h >= kPoleMinHeight && h <= kPoleMaxHeight && 2 * r.area >= w * h;
}

// Compact: at least half of its box, the longer side at most twice the shorter, as a disc
// and the ground it uncovers are, or upright, two to four times as tall as wide, as a standing
// person.
bool IsCompact(const ComponentRecord &r) {
    const int32_t w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
    const bool disc = w <= kMaxSide && h <= kMaxSide && w <= 2 * h && h <= 2 * w;
    const bool upright = 2 * w <= h && h <= kMaxUprightSide && h <= kUprightAspect * w;
    return w >= kMinSide && h >= kMinSide && (disc || upright) && 2 * r.area >= w * h;
}

// A crescent: the sliver an object leaves or covers when it moved by less than its size (a
// disc of radius 24 px moved 7 px: a curved band a sample or two thick). Its box is that of a
// disc, at least 3 samples each way, but the band fills as little as a quarter of it: a lit
// disc of radius 40 px moved 12 px in the darkest over Flowers' leaves left bands filling 0.32
// and 0.31 of their boxes, and was drawn at both places, each half transparent.
constexpr int32_t kCrescentMinSide = 3;

bool IsCrescent(const ComponentRecord &r) {
    const int32_t w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
    return w >= kCrescentMinSide && h >= kCrescentMinSide && w <= kMaxSide && h <= kMaxSide &&
           w <= 2 * h && h <= 2 * w && 4 * r.area >= w * h;
}

bool IsSmall(const ComponentRecord &r) {
    const int32_t w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
    return (w < kMinSide || h < kMinSide) && w <= kSmallMaxSide && h <= kSmallMaxSide;
}

// The compact or small blobs of one sign that may pair, at most capacity of them.
int32_t FindBlobs(const ComponentList &list, const uint8_t *strength, Blob *blobs,
                  int32_t capacity) {
    int32_t count = 0;
    for (int32_t k = 0; k < list.count && count < capacity; ++k) {
        const ComponentRecord &r = list.items[k];
        const bool small = IsSmall(r);
        const bool crescent = !small && !IsCompact(r) && IsCrescent(r);
        const bool pole = !small && !crescent && !IsCompact(r) && IsPole(r);
        if (!small && !crescent && !pole && !IsCompact(r)) continue;
        int64_t sum = 0;
        int32_t peak = 0;
        ForRegionCells(list, r, [&](size_t i) {
            sum += strength[i];
            peak = strength[i] > peak ? strength[i] : peak;
        });
        if (sum < (pole ? kFaintPoleMean : kWeakMean) * r.area || (small && peak < kStrongPeak)) continue;
        if (crescent && sum < kStrongMean * r.area) continue;
        blobs[count++] = {r.area, r.x0, r.y0, r.x1, r.y1, peak, sum / r.area, small, crescent, pole, false};
    }
    return count;
}

int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

bool Within(const Blob &b, int32_t side) { return b.x1 - b.x0 < side && b.y1 - b.y0 < side; }

// The samples between two blobs' boxes across and down (0 where they touch or overlap).
int32_t GapX(const Blob &a, const Blob &b) { return Max(0, Max(a.x0 - b.x1, b.x0 - a.x1) - 1); }
int32_t GapY(const Blob &a, const Blob &b) { return Max(0, Max(a.y0 - b.y1, b.y0 - a.y1) - 1); }

int32_t PairArea(const Blob &b) { return b.small ? Max(b.area, kSmallPairArea) : b.area; }

// Whether the two blobs' boxes together span the box of a disc (see IsCompact).
bool SpanADisc(const Blob &a, const Blob &b) {
    const int32_t w = Max(a.x1, b.x1) - Min(a.x0, b.x0) + 1, h = Max(a.y1, b.y1) - Min(a.y0, b.y0) + 1;
    return w <= kMaxSide && h <= kMaxSide && w <= 2 * h && h <= 2 * w;
}

bool SeenOnceSized(const Blob &b) {
    return !b.small && Within(b, kSeenOnceMaxSide) && b.area <= kSeenOnceMaxArea;
}

// A moved object leaves blobs of about one size, no further apart (the gap between their
// boxes) than twice the longer side of the larger box.
bool IsPair(const Blob &a, const Blob &b, bool strongOnly, bool seenOnce = false) {
    const Blob &weaker = a.mean < b.mean ? a : b, &stronger = a.mean < b.mean ? b : a;
    const int32_t side = Max(Max(a.x1 - a.x0, a.y1 - a.y0), Max(b.x1 - b.x0, b.y1 - b.y0)) + 1;
    const int32_t gapX = GapX(a, b), gapY = GapY(a, b);
    const bool weakInPart = stronger.mean >= kPartnerMean && weaker.peak >= kStrongPeak &&
                            Within(a, kWeakMaxSide) && Within(b, kWeakMaxSide);
    const bool weakApart = stronger.mean >= kPartnerMean && (gapX > 0 || gapY > 0) &&
                           kApartAreaRatio * PairArea(weaker) >= PairArea(stronger) &&
                           kApartAreaRatio * PairArea(stronger) >= PairArea(weaker);
    const bool weakSeenOnce = seenOnce && stronger.mean >= kSeenOncePartnerMean &&
                              weaker.peak >= kSeenOncePeak && SeenOnceSized(a) && SeenOnceSized(b) &&
                              gapX <= side && gapY <= side;
    if (weaker.mean < kStrongMean && (strongOnly || (!weakInPart && !weakApart && !weakSeenOnce)))
        return false;
    // A crescent pairs only with a sliver or blob it touches, no lone sample, the two together
    // spanning the box of a disc: the two slivers of one small move. A lone sample of glint
    // beside a crescent of texture made a ghost region on a still bracket; a disc moved by its
    // size beside the glints it left, 13 samples wide and 5 high together, grew a region whose
    // drawing ringed the disc, where the merge had shown it once without one.
    if ((a.crescent || b.crescent) && (a.small || b.small || gapX > 0 || gapY > 0 || !SpanADisc(a, b)))
        return false;
    const int32_t ratio = strongOnly ? kSmoothedAreaRatio : 4;
    if (ratio * PairArea(a) < PairArea(b) || ratio * PairArea(b) < PairArea(a)) return false;
    return gapX <= 2 * side && gapY <= 2 * side;
}

// A pole moved sideways leaves two upright lines of opposite sign (its new place and the ground
// it uncovered), side by side, about as tall as each other and mostly level with each other,
// no further apart than a pole's move between two shots (40 px: 5 samples). A thin line of
// one sign runs along a pole whose ground the level mapping missed; only a moved pole leaves
// a second line of the other sign beside it. One line may be weaker (a lit pole moved in the
// brightest over rock: the rock it uncovered read 2.4 T beside the pole's 4 T) but must still
// peak at 3.5 T, or at 2 T beside a line that peaks at 5 T or more: the pole's new place read
// faintly (peaks of 2 to 2.9 T) beside strong lines of 5 to 13 T where poles 4 and 8 px wide
// moved in the darkest before Flowers', SeaRock's and SecretBeach's skies and foliage, and in
// the brightest over SecretBeach's rock, and each was drawn at both places (.15 to .43). Both
// lines may read under 3 T where each peaks at 3.5 T and one at 5 T: a lit pole 4 px wide moved
// 35 px in the brightest over SeaRock's rock read 2.9 T (peak 5.3 T) beside 2.6 T (peak 3.5 T),
// and was drawn at both places (.52).
constexpr int32_t kPoleMaxGap = 5;
constexpr int32_t kPolePeak = 56;
constexpr int32_t kFaintPolePeak = 32;
constexpr int32_t kStrongPolePeak = 80;

bool IsPolePair(const Blob &a, const Blob &b) {
    if (!a.pole || !b.pole) return false;
    const Blob &weaker = a.mean < b.mean ? a : b, &stronger = a.mean < b.mean ? b : a;
    const int32_t ha = a.y1 - a.y0 + 1, hb = b.y1 - b.y0 + 1;
    const int32_t overlap = Min(a.y1, b.y1) - Max(a.y0, b.y0) + 1;
    const int32_t gapX = Max(a.x0 - b.x1, b.x0 - a.x1) - 1;
    // Beside a line of 3 T the weaker peaks at 3.5 T, or at 2 T where the stronger peaks at 5 T;
    // under 3 T both read 2 T and peak at 3.5 T, one of them at 5 T.
    const bool strongPeak = stronger.peak >= kStrongPolePeak;
    const bool seen = stronger.mean >= kStrongMean
                          ? weaker.peak >= kPolePeak || (strongPeak && weaker.peak >= kFaintPolePeak)
                          : strongPeak && weaker.peak >= kPolePeak && weaker.mean >= kWeakMean;
    return seen && 3 * Min(ha, hb) >= 2 * Max(ha, hb) &&
           3 * overlap >= 2 * Max(ha, hb) && gapX >= 0 && gapX <= kPoleMaxGap;
}

// The samples of the blob's box that differ in this exposure where the other exposure differs
// from the reference by half the blob's peak or more (with otherSign, in the same direction).
int32_t OtherDiffersOn(const Blob &b, const uint8_t *sign, const uint8_t *otherStrength,
                       int32_t width, const uint8_t *otherSign = nullptr) {
    int32_t differs = 0;
    for (int32_t y = b.y0; y <= b.y1; ++y)
        for (int32_t x = b.x0; x <= b.x1; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            differs += sign[i] != SAMPLE_SAME && 2 * otherStrength[i] >= b.peak &&
                       (!otherSign || otherSign[i] == sign[i]);
        }
    return differs;
}

// Whether the other exposure agrees on every such sample.
bool OtherAgrees(const Blob &b, const uint8_t *sign, const uint8_t *otherStrength,
                 int32_t width) {
    return OtherDiffersOn(b, sign, otherStrength, width) == 0;
}

// Whether it agrees on three quarters of a pole's samples or more: over a pole's length the
// other exposure's own level mapping misses the ground here and there (the darkest read a lit
// pole's rock 2 T off on 2 of its 23 samples, where the brightest uncovered it at 2.4 T). Only
// a difference in the line's own direction counts: the other exposure shows the ground where
// the pole left, or the pole where it arrived, only if it moved the pole too. A dark pole the
// darkest moved over Flowers' foliage left a line the brightest read 2.2 to 2.8 T darker, its
// level mapping missing the pole it still showed there, and was drawn at both places (.43).
bool OtherMostlyAgrees(const Blob &b, const uint8_t *sign, const uint8_t *otherStrength,
                       int32_t width, const uint8_t *otherSign) {
    return 4 * OtherDiffersOn(b, sign, otherStrength, width, otherSign) <= b.area;
}

// A pair with a small blob counts only where the other exposure differs weakly on both blobs:
// on the small one everywhere, on its partner (the object's whole place, 2 x 2 samples or more)
// on three quarters of its samples, where only a difference in the blob's own direction counts.
// A lit disc of radius 8 px moved 20 px in the brightest over dark rock left a whole blob of 5
// or 6 samples where it had been; the darkest, which showed the disc there as the reference
// does, read one sample on its rim 4 T darker too (the taps caught the disc's edge apart), and
// the disc was drawn at both places (.29 to .41) at 5 of 32 places on the grid. Texture the
// level mapping missed differs in both exposures alike over most of its crumb.
bool PairAgrees(const Blob &a, const Reading &ra, const Blob &b, const Reading &rb, int32_t width) {
    if (!a.small && !b.small) return true;
    const bool aSmall = a.small;
    const Blob &small = aSmall ? a : b, &partner = aSmall ? b : a;
    const Reading &rs = aSmall ? ra : rb, &rp = aSmall ? rb : ra;
    if (!OtherAgrees(small, rs.sign, rs.otherStrength, width)) return false;
    return partner.small || !rp.otherSign
               ? OtherAgrees(partner, rp.sign, rp.otherStrength, width)
               : OtherMostlyAgrees(partner, rp.sign, rp.otherStrength, width, rp.otherSign);
}

// Whether the other exposure is clipped on half the blob's box grown by a sample, or more.
bool OtherClippedAround(const Blob &b, const uint8_t *otherClipped, int32_t width, int32_t height) {
    int32_t clipped = 0, all = 0;
    for (int32_t y = Max(b.y0 - 1, 0); y <= Min(b.y1 + 1, height - 1); ++y)
        for (int32_t x = Max(b.x0 - 1, 0); x <= Min(b.x1 + 1, width - 1); ++x) {
            clipped += (otherClipped[static_cast<size_t>(y) * width + x] & SAMPLE_CLIPPED) != 0;
            ++all;
        }
    return 2 * clipped >= all;
}

// Whether the brighter blob b and the darker blob d are the two places of one object (not
// poles; see IsPair, PairAgrees and kSeenOncePartnerMean). A weak pair counts only where the
// other exposure is clipped around the weak blob: the darkest alone holds the blown sky or the
// band the brightest clips, and with it the weight that draws the object where it arrived, as
// well as the reference's at its old place. A lit disc of radius 8 px moved in the darkest over
// SecretBeach's rock, whose weights had drawn it once, paired with its weak home as well, and
// its region drew the rock around it 13 to 16 levels off the still merge.
bool BlobsPair(const Blob &b, const Reading &rb, const Blob &d, const Reading &rd,
               const uint8_t *otherClipped, int32_t width, int32_t height, bool strongOnly) {
    if (IsPair(b, d, strongOnly) && PairAgrees(b, rb, d, rd, width)) return true;
    if (strongOnly || !otherClipped || !IsPair(b, d, false, true)) return false;
    const Blob &weaker = d.mean <= b.mean ? d : b;
    return OtherClippedAround(weaker, otherClipped, width, height) &&
           OtherAgrees(b, rb.sign, rb.otherStrength, width) &&
           OtherAgrees(d, rd.sign, rd.otherStrength, width);
}

// Marks the cells of the blob's samples of sign value with seed (a pair's seed overrides a
// lone blob's); with strength, only those of half the blob's peak or more (its core).
void MarkBlob(const Blob &b, const uint8_t *sign, uint8_t value, int32_t width, uint8_t *cells,
              int32_t gridWidth, int32_t gridHeight, uint8_t seed = MOVED_OBJECT_SEED,
              const uint8_t *strength = nullptr) {
    for (int32_t y = b.y0; y <= b.y1; ++y)
        for (int32_t x = b.x0; x <= b.x1; ++x) {
            const int32_t c = x / 4 + 1, r = y / 4 + 1;
            const size_t i = static_cast<size_t>(y) * width + x;
            if (sign[i] != value || c > gridWidth - 2 || r > gridHeight - 2 ||
                (strength && 2 * strength[i] < b.peak))
                continue;
            uint8_t &cell = cells[static_cast<size_t>(r) * gridWidth + c];
            cell = Max(cell, seed);
        }
}

// Whether every cell MarkBlob would mark for the blob is silent (see MarkMovedObjectSeeds) and
// the other exposure agrees on the blob (see OtherAgrees): where it differs too, the object moved
// in both (a walker at three places), and the other's region needs this pair's cells. A figure
// 12 px wide that walked across SeaRock's dark rock, its pair in the darkest left out, was
// drawn faded at two places (.52) by the brightest's region alone.
bool AllSilent(const Blob &b, const Reading &r, uint8_t value, int32_t width, const uint8_t *silent,
               int32_t gridWidth, int32_t gridHeight) {
    if (!silent || !OtherAgrees(b, r.sign, r.otherStrength, width)) return false;
    const uint8_t *sign = r.sign;
    for (int32_t y = b.y0; y <= b.y1; ++y)
        for (int32_t x = b.x0; x <= b.x1; ++x) {
            const int32_t c = x / 4 + 1, r = y / 4 + 1;
            if (sign[static_cast<size_t>(y) * width + x] != value || c > gridWidth - 2 || r > gridHeight - 2)
                continue;
            if (silent[static_cast<size_t>(r) * gridWidth + c] == 0) return false;
        }
    return true;
}

// Whether every cell of a pair (b brighter in reading rb, d darker in reading rd) is silent.
bool PairSilent(const Blob &b, const Reading &rb, const Blob &d, const Reading &rd, int32_t width,
                const uint8_t *silent, int32_t gridWidth, int32_t gridHeight) {
    return AllSilent(b, rb, SAMPLE_BRIGHTER, width, silent, gridWidth, gridHeight) &&
           AllSilent(d, rd, SAMPLE_DARKER, width, silent, gridWidth, gridHeight);
}

// A lone blob must cover as much as a disc of radius 16 px (10 samples) at a mean of four times
// the pixel threshold: on still brackets, water glints one shot caught near the frame's edge
// made lone blobs of 2 to 9 samples, and one of 15 at a mean of 3.3 T; discs and figures that
// left the frame 10 to 32 samples at 4.5 T to 8.4 T.
constexpr int32_t kLoneArea = 10;
constexpr int64_t kLoneMean = 64;

// An object that moved across the frame's edge leaves one blob only: its other place lies
// beyond the edge (a figure 20 px wide moved 44 px out of the frame), or shows a sliver too thin
// for a blob. A strong blob stands for the pair when its partner's place, no farther off than
// twice the blob's narrower side, may lie beyond the edge, and the other exposure agrees on it:
// the object moved in this exposure alone. (Twice its longer side, as IsPair allows, put every
// standing figure in a window 640 px wide near the top or the bottom edge.)
bool PartnerBeyondTheEdge(const Blob &b, int32_t width, int32_t height) {
    if (b.small || b.crescent || b.pole || b.area < kLoneArea || b.mean < kLoneMean || b.peak < kStrongPeak)
        return false;
    const int32_t reach = 2 * (Min(b.x1 - b.x0, b.y1 - b.y0) + 1);
    return b.x0 <= reach || b.y0 <= reach || width - 1 - b.x1 <= reach || height - 1 - b.y1 <= reach;
}

// A lit object that moved in the brightest by less than its size (a disc of radius 24 px moved
// 7 px over dark rock) clips there where it arrived, beside its own clipped body, which the
// reference shows too: the arrival's sliver reads brighter as any sample beside the brightest's
// clipping does, and is taken for it. Only the sliver it left (the brightest darker than the
// reference) is seen, with a sample or two of the arrival, and it pairs with nothing. Such a
// blob stands for the pair when the arrival lies against it: samples whose brighter reading the
// clipping took (hidden), or that read strongly brighter, and some of each. The reference shows
// the object on the blob, not a clipped sky: a dark disc before a blown sky moved a little in
// the brightest leaves the same pattern the other way round (the brightest darker where the
// disc arrived, its clipped sky where the disc left), and the merge drew it once already; taken
// for the lit disc's, the reference drew it with a blot. Only a small object is missed so: a
// lit disc of radius 40 px fills whole quads of samples where it moved, the masks find it and
// the weights drew it once; a lone seed there gave its region to the reference, which drew it
// twice in blocks. And only a sliver counts, filling less than half its box: a pale disc that
// moved clear of its old place in the brightest left a whole disc there, its arrival far off,
// and glints of the foliage beside it, taken for the hidden arrival, gave its region to the
// reference, which drew the disc twice.
// The sliver's mean may be 3.5 T where a lone blob needs 4 T: its hidden partner lies against
// it, and a sliver a sample thick is caught in part by the taps (a lit disc of radius 24 px
// nudged 6 px over SecretBeach's rock left one of 3.5 T, peaking at 6.6 T).
// A small object (a disc of radius 8 px, see kSeenOnceMaxSide) that moved clear of its old
// place leaves a whole blob there; its arrival stands for the pair only where the
// clipping hid two samples or more against it, none merely read brighter: a lit disc moved
// 20 px in the brightest over SeaRock's rock left a blob of 3 x 2 samples at 4.9 T beside the
// clipped disc it arrived as (2 x 2 samples, a column of them against the blob in a window
// 1080 px wide), and was drawn at both places (.45 to .61) at 11 of 48 places on the grid. The
// pale disc's glints above read brighter; the clipping hid none of them. A disc of 12 px over
// SeaRock's water seeded so too, and its region drew the water around it as a block of the
// reference's, where the weights had drawn the disc once.
constexpr int32_t kHiddenSmallPartner = 2;
// The hidden arrival of a small object may lie a sample off the blob it left: moved 20 px, a
// disc of radius 8 px left a sample of rock between the two (a disc of sky over SeaRock's rock).
constexpr int32_t kHiddenSmallReach = 2;
// Only over ground the exposure holds unclipped (clipped on under a quarter of the blob's box
// grown by two, its clipped arrival counted): a dark disc of radius 8 px moved in the brightest
// before Flowers' bright band, which the brightest clips on a third to a half of that box, with
// the brightest shifted by 1.5 px, left the disc it showed as a whole blob beside the clipped
// band where the disc had been; its region drew the band around it with a blot and bleached,
// where the weights had drawn it once. The lit disc over rock clips on 2 of 42.
constexpr int32_t kHiddenPartner = 3;
constexpr int32_t kHiddenMaxSide = 8;
constexpr int64_t kHiddenMean = 56;

bool PartnerHiddenByClipping(const Blob &b, const uint8_t *sign, const uint8_t *strength,
                             const uint8_t *hidden, int32_t width, int32_t height) {
    const bool sliver = b.area >= kLoneArea && 2 * b.area < (b.x1 - b.x0 + 1) * (b.y1 - b.y0 + 1);
    const bool smallWhole = !sliver && !b.crescent && SeenOnceSized(b);
    if (!hidden || b.small || b.pole || b.mean < kHiddenMean || b.peak < kStrongPeak ||
        !Within(b, kHiddenMaxSide) || !(sliver || smallWhole))
        return false;
    int32_t covered = 0, seen = 0, overClipped = 0, clipped = 0, all = 0;
    const int32_t reach = smallWhole ? kHiddenSmallReach : 1;
    for (int32_t y = Max(b.y0 - reach, 0); y <= Min(b.y1 + reach, height - 1); ++y)
        for (int32_t x = Max(b.x0 - reach, 0); x <= Min(b.x1 + reach, width - 1); ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            covered += (hidden[i] & SAMPLE_HIDDEN) != 0;
            seen += sign[i] == SAMPLE_BRIGHTER && strength[i] >= kStrongPeak;
            overClipped += sign[i] == SAMPLE_DARKER && (hidden[i] & SAMPLE_OVER_CLIPPED) != 0;
            clipped += (hidden[i] & SAMPLE_CLIPPED) != 0;
            ++all;
        }
    const bool arrival = smallWhole ? covered >= kHiddenSmallPartner && 4 * clipped < all
                                    : covered + seen >= kHiddenPartner;
    return covered > 0 && arrival && 4 * overClipped <= b.area;
}

// Whether no sample beside the blob (in its box grown by one) differs strongly with the other
// sign: what a subject uncovers, or a sliver of its small move, lies against it.
bool NothingOfTheOtherSignBeside(const Blob &b, const uint8_t *sign, const uint8_t *strength,
                                 uint8_t value, int32_t width, int32_t height) {
    for (int32_t y = Max(b.y0 - 1, 0); y <= Min(b.y1 + 1, height - 1); ++y)
        for (int32_t x = Max(b.x0 - 1, 0); x <= Min(b.x1 + 1, width - 1); ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            if (sign[i] != SAMPLE_SAME && sign[i] != value && strength[i] >= kStrongPeak) return false;
        }
    return true;
}

// Whether a strong blob of the other sign lies within a pair's reach of the lone blob: its
// partner is in the frame, only caught in part (a pale disc the brightest clipped over leaves
// left one sample of it), and the pair was missed for another reason, not for the edge; drawn
// from the reference, the region painted the disc's old place as a blot.
bool StrongBlobWithinReach(const Blob &b, const Blob *others, int32_t count) {
    const int32_t side = Max(b.x1 - b.x0, b.y1 - b.y0) + 1;
    for (int32_t j = 0; j < count; ++j) {
        const Blob &o = others[j];
        if (!o.pole && o.peak >= kStrongPeak && GapX(b, o) <= 2 * side && GapY(b, o) <= 2 * side)
            return true;
    }
    return false;
}

// The blobs of one sign of a reading (see FindBlobs), or -1 out of memory.
int32_t ReadingBlobs(MemoryContext memory, ComponentList *list, const Reading &r, uint8_t value,
                     Blob *blobs) {
    if (LabelComponents(memory, list, r.sign, 8, value, 1) < 0 || list->count < 0) return -1;
    return FindBlobs(*list, r.strength, blobs, kBlobCapacity);
}

}  // namespace

int MarkMovedObjectSeeds(MemoryContext memory, const uint8_t *sign, const uint8_t *strength,
                         const uint8_t *otherStrength, int32_t width, int32_t height,
                         uint8_t *cells, int32_t gridWidth, int32_t gridHeight,
                         const uint8_t *hidden, bool strongPairsOnly, const uint8_t *otherSign,
                         const uint8_t *otherClipped, const uint8_t *silent) {
    if (!sign || !strength || !otherStrength || !cells || width < 1 || height < 1 ||
        gridWidth < 3 || gridHeight < 3)
        return RESULT_INVALID_ARGUMENT;
    ComponentList list;
    CreateComponentList(memory, &list, 0, 0, width, height, width, height, kBlobCapacity);
    Blob *blobs = AllocateZeroed<Blob>(memory, 2 * static_cast<uint64_t>(kBlobCapacity));
    const Reading reading{sign, strength, otherStrength, otherSign};
    int result = blobs ? RESULT_OK : RESULT_OUT_OF_MEMORY;
    int32_t counts[2] = {0, 0};
    for (int k = 0; k < 2 && result == RESULT_OK; ++k) {
        counts[k] = ReadingBlobs(memory, &list, reading, k == 0 ? SAMPLE_BRIGHTER : SAMPLE_DARKER,
                                 blobs + k * kBlobCapacity);
        if (counts[k] < 0) result = RESULT_OUT_OF_MEMORY;
    }
    Blob *brighter = blobs, *darker = blobs ? blobs + kBlobCapacity : nullptr;
    for (int32_t i = 0; result == RESULT_OK && i < counts[0]; ++i)
        for (int32_t j = 0; j < counts[1]; ++j) {
            const Blob &b = brighter[i], &d = darker[j];
            const bool poles = b.pole || d.pole;
            // A pole is a line a sample wide, which the samples' readings see whole; smoothed,
            // a lit pole over Rovinia's rock paired, and its region drew the rock around it
            // 13 levels off the still merge, where the merge had drawn it once without one.
            if (poles && strongPairsOnly) continue;
            if (poles ? !IsPolePair(b, d) ||
                            !OtherMostlyAgrees(b, sign, otherStrength, width, otherSign) ||
                            !OtherMostlyAgrees(d, sign, otherStrength, width, otherSign)
                      : !BlobsPair(b, reading, d, reading, otherClipped, width, height,
                                   strongPairsOnly))
                continue;
            // A silent pair stays paired: neither of its blobs seeds as a lone one either.
            brighter[i].paired = darker[j].paired = true;
            if (PairSilent(b, reading, d, reading, width, silent, gridWidth, gridHeight)) continue;
            const uint8_t seed = poles ? POLE_OBJECT_SEED : MOVED_OBJECT_SEED;
            const uint8_t *core = strongPairsOnly ? strength : nullptr;
            MarkBlob(brighter[i], sign, SAMPLE_BRIGHTER, width, cells, gridWidth, gridHeight, seed, core);
            MarkBlob(darker[j], sign, SAMPLE_DARKER, width, cells, gridWidth, gridHeight, seed, core);
        }
    for (int k = 0; result == RESULT_OK && !strongPairsOnly && k < 2; ++k)
        for (int32_t i = 0; i < counts[k]; ++i) {
            const Blob &b = blobs[k * kBlobCapacity + i];
            const uint8_t value = k == 0 ? SAMPLE_BRIGHTER : SAMPLE_DARKER;
            const bool hiddenPartner =
                k == 1 && PartnerHiddenByClipping(b, sign, strength, hidden, width, height);
            const bool beyondTheEdge =
                PartnerBeyondTheEdge(b, width, height) &&
                !StrongBlobWithinReach(b, blobs + (1 - k) * kBlobCapacity, counts[1 - k]) &&
                NothingOfTheOtherSignBeside(b, sign, strength, value, width, height);
            if (b.paired || !(beyondTheEdge || hiddenPartner) || !OtherAgrees(b, sign, otherStrength, width) ||
                AllSilent(b, reading, value, width, silent, gridWidth, gridHeight))
                continue;
            MarkBlob(b, sign, value, width, cells, gridWidth, gridHeight, LONE_OBJECT_SEED);
        }
    FreeMemory(memory, blobs);
    DestroyComponentList(memory, &list);
    return result;
}

namespace {

// Across the readings only a small object pairs (blobs within 4 x 4 samples, no crescent), and
// only with blobs a sample apart or touching: what it left and where it arrived, each caught
// whole by one reading only. Across the readings, crumbs of SeaRock's water that one allowance
// kept and the other did not paired 8 samples apart, and a crescent of water with the disc
// beside it, and their regions drew the water around them 10 to 16 levels off the still merge.
constexpr int32_t kAcrossMaxGap = 1;

bool PairsAcross(const Blob &b, const Blob &d) {
    return !b.pole && !d.pole && !b.crescent && !d.crescent && b.mean >= kStrongMean &&
           d.mean >= kStrongMean && Within(b, kWeakMaxSide) && Within(d, kWeakMaxSide) &&
           GapX(b, d) <= kAcrossMaxGap && GapY(b, d) <= kAcrossMaxGap;
}

}  // namespace

int MarkMovedObjectSeedsAcross(MemoryContext memory, const MovedObjectReading readings[2],
                               int32_t width, int32_t height, uint8_t *cells, int32_t gridWidth,
                               int32_t gridHeight, const uint8_t *otherClipped, const uint8_t *silent) {
    if (!readings || width < 1 || height < 1 || !cells || gridWidth < 3 || gridHeight < 3)
        return RESULT_INVALID_ARGUMENT;
    for (int k = 0; k < 2; ++k)
        if (!readings[k].sign || !readings[k].strength || !readings[k].otherStrength)
            return RESULT_INVALID_ARGUMENT;
    ComponentList list;
    CreateComponentList(memory, &list, 0, 0, width, height, width, height, kBlobCapacity);
    Blob *blobs = AllocateZeroed<Blob>(memory, 4 * static_cast<uint64_t>(kBlobCapacity));
    // blobs + (2 k + s) kBlobCapacity: reading k's brighter (s = 0) or darker (s = 1) blobs.
    int32_t counts[4] = {0, 0, 0, 0};
    int result = blobs && list.items ? RESULT_OK : RESULT_OUT_OF_MEMORY;
    for (int set = 0; set < 4 && result == RESULT_OK; ++set) {
        counts[set] = ReadingBlobs(memory, &list, readings[set / 2],
                                   set % 2 == 0 ? SAMPLE_BRIGHTER : SAMPLE_DARKER,
                                   blobs + set * kBlobCapacity);
        if (counts[set] < 0) result = RESULT_OUT_OF_MEMORY;
    }
    for (int k = 0; result == RESULT_OK && k < 2; ++k) {
        const Reading &rb = readings[k], &rd = readings[1 - k];
        const Blob *brighter = blobs + 2 * k * kBlobCapacity;
        const Blob *darker = blobs + (2 * (1 - k) + 1) * kBlobCapacity;
        for (int32_t i = 0; i < counts[2 * k]; ++i)
            for (int32_t j = 0; j < counts[2 * (1 - k) + 1]; ++j) {
                const Blob &b = brighter[i], &d = darker[j];
                if (!PairsAcross(b, d) ||
                    !BlobsPair(b, rb, d, rd, otherClipped, width, height, false) ||
                    PairSilent(b, rb, d, rd, width, silent, gridWidth, gridHeight))
                    continue;
                MarkBlob(b, rb.sign, SAMPLE_BRIGHTER, width, cells, gridWidth, gridHeight);
                MarkBlob(d, rd.sign, SAMPLE_DARKER, width, cells, gridWidth, gridHeight);
            }
    }
    FreeMemory(memory, blobs);
    DestroyComponentList(memory, &list);
    return result;
}
