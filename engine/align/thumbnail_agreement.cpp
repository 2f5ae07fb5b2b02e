#include "align/thumbnail_agreement.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kMaxCandidates = 8;

uint8_t LumaAt(const ImageDesc *image, int32_t x, int32_t y) {
    return image->ppu8Plane[0][static_cast<int64_t>(y) * image->pi32Pitch[0] + x];
}

bool IsClipped(uint8_t v) { return v >= kClippedHigh || v <= kClippedLow; }

// Where one candidate reads the exposure for reference pixel p.
struct Source {
    int32_t x, y;
    double fx, fy;
};

// A candidate that only shifts (two of the three registration weighs) needs no division: with
// a unit matrix and no perspective the general formula gives x + tx and y + ty exactly, as
// 1 * x, 0 * y and the division by 1 are exact.
bool IsShiftOnly(const ProjectiveTransform &t) {
    return t.matrix[0] == 1.0 && t.matrix[1] == 0.0 && t.matrix[2] == 0.0 &&
           t.matrix[3] == 1.0 && t.perspective[0] == 0.0 && t.perspective[1] == 0.0;
}

bool AnyClipped(const ImageDesc *image, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x)
            if (IsClipped(LumaAt(image, x, y))) return true;
    return false;
}

// The candidate's source for p, when it lies inside the frame with its four neighbours and the
// whole 3 x 3 neighbourhood of its nearest pixel unclipped in own. Beside a clipped area the
// thumbnails disagree whatever the motion (decimation and level mapping bend the edge there),
// and a sub-pixel move that happens to follow the bent edge would seem to fit better.
bool FindSource(const ProjectiveTransform &t, bool shiftOnly, const ImageDesc *own, int32_t x,
                int32_t y, Source *source) {
    double X, Y;
    if (shiftOnly) {
        X = x + t.translation[0];
        Y = y + t.translation[1];
    } else {
        const double w = 1.0 - t.perspective[0] * x - t.perspective[1] * y;
        if (!(w > 0.0)) return false;
        X = (t.matrix[0] * x + t.matrix[1] * y + t.translation[0]) / w;
        Y = (t.matrix[2] * x + t.matrix[3] * y + t.translation[1]) / w;
    }
    if (!(X >= 0.0 && Y >= 0.0 && X < own->i32Width - 1 && Y < own->i32Height - 1)) return false;
    source->x = static_cast<int32_t>(X);
    source->y = static_cast<int32_t>(Y);
    source->fx = X - source->x;
    source->fy = Y - source->y;
    const int32_t nx = source->x + (source->fx >= 0.5), ny = source->y + (source->fy >= 0.5);
    if (nx < 1 || ny < 1 || nx > own->i32Width - 2 || ny > own->i32Height - 2) return false;
    return !AnyClipped(own, source->x, source->y, source->x + 1, source->y + 1) &&
           !AnyClipped(own, nx - 1, ny - 1, nx + 1, ny + 1);
}

double SampleBilinear(const ImageDesc *image, const Source &s) {
    const double top = (1.0 - s.fx) * LumaAt(image, s.x, s.y) + s.fx * LumaAt(image, s.x + 1, s.y);
    const double bottom =
        (1.0 - s.fx) * LumaAt(image, s.x, s.y + 1) + s.fx * LumaAt(image, s.x + 1, s.y + 1);
    return (1.0 - s.fy) * top + s.fy * bottom;
}

// The side weight a of a centred three-tap kernel (a, 1 - 2a, a) whose weights' squares add up
// to those of a two-tap bilinear read at fraction f: both then average a sample's noise alike.
double NoiseTwinWeight(double f) {
    const double squares = (1.0 - f) * (1.0 - f) + f * f;
    return (2.0 - std::sqrt(4.0 - 6.0 * (1.0 - squares))) / 6.0;
}

// Pixel p read in place through the separable kernel (ax, 1 - 2ax, ax) x (ay, 1 - 2ay, ay).
double SampleSmoothed(const ImageDesc *image, int32_t x, int32_t y, double ax, double ay) {
    double sum = 0.0;
    for (int32_t dy = -1; dy <= 1; ++dy) {
        const double wy = dy == 0 ? 1.0 - 2.0 * ay : ay;
        const double row = ax * LumaAt(image, x - 1, y + dy) +
                           (1.0 - 2.0 * ax) * LumaAt(image, x, y + dy) +
                           ax * LumaAt(image, x + 1, y + dy);
        sum += wy * row;
    }
    return sum;
}

bool IsNoMotion(const ProjectiveTransform &t, bool shiftOnly) {
    return shiftOnly && t.translation[0] == 0.0 && t.translation[1] == 0.0;
}

// What the measure reads: the three thumbnails, the candidates and how no motion is read.
struct Reading {
    const ImageDesc *reference, *mapped, *own;
    const ProjectiveTransform *candidates;
    int32_t count;
    bool shiftOnly[kMaxCandidates];
    bool twin;
    double ax, ay;
};

// d[k] := each candidate's absolute difference at reference pixel (x, y); false where the
// reference is clipped there or some candidate's source is not usable.
bool Differences(const Reading &g, int32_t x, int32_t y, double *d) {
    const uint8_t r = LumaAt(g.reference, x, y);
    if (IsClipped(r)) return false;
    Source sources[kMaxCandidates];
    for (int32_t k = 0; k < g.count; ++k)
        if (!FindSource(g.candidates[k], g.shiftOnly[k], g.own, x, y, &sources[k])) return false;
    for (int32_t k = 0; k < g.count; ++k) {
        const double v = g.twin && IsNoMotion(g.candidates[k], g.shiftOnly[k])
                             ? SampleSmoothed(g.mapped, x, y, g.ax, g.ay)
                             : SampleBilinear(g.mapped, sources[k]);
        d[k] = std::fabs(v - r);
    }
    return true;
}

// Whether no candidate reads (x, y) within `explained` levels of the reference.
bool Unexplained(const Reading &g, int32_t x, int32_t y, double explained) {
    if (x < 1 || y < 1 || x >= g.reference->i32Width - 1 || y >= g.reference->i32Height - 1)
        return false;
    double d[kMaxCandidates];
    if (!Differences(g, x, y, d)) return false;
    return *std::min_element(d, d + g.count) > explained;
}

// Whether (x, y) or one of its eight neighbours is unexplained: the rim of an object that moved
// is read within a level or two by whichever one-pixel move lays its edge on the background,
// and would count for that move.
bool BesideUnexplained(const Reading &g, int32_t x, int32_t y, double explained) {
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx)
            if (Unexplained(g, x + dx, y + dy, explained)) return true;
    return false;
}

}  // namespace

int64_t MeasureThumbnailDisagreement(const ImageDesc *reference, const ImageDesc *mapped,
                                     const ImageDesc *own,
                                     const ProjectiveTransform *candidates, int32_t count,
                                     double *errors, int32_t noiseTwin, double cap,
                                     double explained) {
    if (count < 1 || count > kMaxCandidates) return 0;
    for (int32_t k = 0; k < count; ++k) errors[k] = 0.0;
    Reading g{reference, mapped, own, candidates, count, {}, false, 0.0, 0.0};
    for (int32_t k = 0; k < count; ++k) g.shiftOnly[k] = IsShiftOnly(candidates[k]);
    g.twin = noiseTwin >= 0 && noiseTwin < count && g.shiftOnly[noiseTwin];
    if (g.twin) {
        const double *tt = candidates[noiseTwin].translation;
        g.ax = NoiseTwinWeight(tt[0] - std::floor(tt[0]));
        g.ay = NoiseTwinWeight(tt[1] - std::floor(tt[1]));
    }
    int64_t measured = 0;
    for (int32_t y = 1; y < reference->i32Height - 1; ++y)
        for (int32_t x = 1; x < reference->i32Width - 1; ++x) {
            double d[kMaxCandidates];
            if (!Differences(g, x, y, d)) continue;
            if (explained > 0.0 && BesideUnexplained(g, x, y, explained)) continue;
            for (int32_t k = 0; k < count; ++k) errors[k] += cap > 0.0 && d[k] > cap ? cap : d[k];
            ++measured;
        }
    if (measured == 0) return 0;
    for (int32_t k = 0; k < count; ++k) errors[k] /= static_cast<double>(measured);
    return measured;
}
