// Objects planted in the real brackets kept beside the project, moved in one exposure, and a
// measure of how the merge draws them. An object is a disc cut from the bracket's own pixels
// (each exposure its own pixels of the same source area) and laid at one place per exposure.
// The merge should draw it once, whole, at one of its places: presence at a place is how much
// of the object the merge shows there against two still merges, one with the object at home in
// every exposure (B), one with it at the moved place in every exposure (S).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/session.h"
#include "merge/photo_support.h"
#include "photo_io.h"
#include "run/run_driver.h"
#include "run/session_lifecycle.h"

namespace moved_object_support {

// A packed 4:2:2 frame (Y0 U Y1 V), width a multiple of 4, pitch twice the width.
struct Frame {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
    uint8_t Luma(int32_t x, int32_t y) const {
        return bytes[static_cast<size_t>(y) * 2 * width + 2 * x];
    }
    uint8_t &LumaAt(int32_t x, int32_t y) { return bytes[static_cast<size_t>(y) * 2 * width + 2 * x]; }
    uint8_t &Chroma(int32_t pair, int32_t y, int k) {
        return bytes[static_cast<size_t>(y) * 2 * width + 4 * pair + 1 + 2 * k];
    }
};

// The three exposures, darkest first (by mean luma).
using Exposures = std::array<Frame, 3>;

inline double MeanLuma(const Frame &f) {
    double sum = 0;
    for (int32_t y = 0; y < f.height; ++y)
        for (int32_t x = 0; x < f.width; ++x) sum += f.Luma(x, y);
    return sum / (double(f.width) * f.height);
}

// The set's three photos ordered darkest first; empty frames when the set is absent.
inline bool LoadExposures(const std::filesystem::path &folder, Exposures *out) {
    std::string failed;
    std::vector<tonefold::YuyvImage> photos = photo_support::ReadPhotoFolder(folder, &failed);
    if (photos.size() != 3 || !failed.empty()) return false;
    std::vector<Frame> frames;
    for (const tonefold::YuyvImage &p : photos) {
        Frame f;
        f.width = p.paddedWidth & ~3;
        f.height = p.height;
        f.bytes.resize(static_cast<size_t>(f.width) * 2 * f.height);
        for (int32_t y = 0; y < f.height; ++y)
            std::memcpy(&f.bytes[static_cast<size_t>(y) * 2 * f.width],
                        p.pixels.get() + static_cast<size_t>(y) * p.Pitch(), 2 * size_t(f.width));
        frames.push_back(std::move(f));
    }
    std::sort(frames.begin(), frames.end(),
              [](const Frame &a, const Frame &b) { return MeanLuma(a) < MeanLuma(b); });
    for (int k = 0; k < 3; ++k) (*out)[k] = std::move(frames[k]);
    return true;
}

// A window of the frame (x0 even, width a multiple of 4).
inline Frame Crop(const Frame &f, int32_t x0, int32_t y0, int32_t w, int32_t h) {
    Frame c;
    c.width = w;
    c.height = h;
    c.bytes.resize(static_cast<size_t>(w) * 2 * h);
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(&c.bytes[static_cast<size_t>(y) * 2 * w],
                    &f.bytes[static_cast<size_t>(y0 + y) * 2 * f.width + 2 * x0], 2 * size_t(w));
    return c;
}

struct Point {
    int32_t x, y;
};

// A disc of radius r (a soft edge of one pixel), or an upright rounded rectangle w x h (a
// standing person: corners rounded by w / 2.5, a soft edge of three pixels).
struct Shape {
    double r = 0, w = 0, h = 0;
    static Shape Disc(double radius) { return {radius, 0, 0}; }
    static Shape Person(double width, double height) { return {0, width, height}; }
    double HalfWidth() const { return r > 0 ? r : w / 2; }
    double HalfHeight() const { return r > 0 ? r : h / 2; }
    // Coverage 0..1 at an offset from the centre.
    double Coverage(double dx, double dy) const {
        if (r > 0) return std::clamp(-(std::hypot(dx, dy) - r) + 0.5, 0.0, 1.0);
        const double round = w / 2.5, qx = std::abs(dx) - (w / 2 - round), qy = std::abs(dy) - (h / 2 - round);
        const double sd = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - round;
        return std::clamp(-sd / 3 + 0.5, 0.0, 1.0);
    }
    // Whether the offset lies well inside (the object's own pixels), or near it within grow.
    bool Inside(double dx, double dy, double grow = -0.5) const {
        if (r > 0) return std::hypot(dx, dy) <= r + grow;
        return std::abs(dx) <= w / 2 + grow && std::abs(dy) <= h / 2 + grow;
    }
};

// Lays the shape of the source frame around s (frame coordinates) at q (window coordinates) of
// the window. s.x and q.x are even, so chroma pairs line up.
inline void PasteShape(const Frame &source, Point s, Frame *window, Point q, const Shape &shape) {
    const int32_t reachX = static_cast<int32_t>(std::ceil(shape.HalfWidth())) + 4;
    const int32_t reachY = static_cast<int32_t>(std::ceil(shape.HalfHeight())) + 4;
    for (int32_t dy = -reachY; dy <= reachY; ++dy) {
        const int32_t y = q.y + dy;
        if (y < 0 || y >= window->height) continue;
        for (int32_t dx = -reachX & ~1; dx <= reachX; dx += 2) {
            const int32_t x = q.x + dx;
            if (x < 0 || x + 1 >= window->width) continue;
            const double a0 = shape.Coverage(dx, dy), a1 = shape.Coverage(dx + 1, dy);
            if (a0 == 0 && a1 == 0) continue;
            auto blend = [](double a, int src, int dst) {
                return static_cast<uint8_t>(std::lround(a * src + (1 - a) * dst));
            };
            window->LumaAt(x, y) = blend(a0, source.Luma(s.x + dx, s.y + dy), window->Luma(x, y));
            window->LumaAt(x + 1, y) =
                blend(a1, source.Luma(s.x + dx + 1, s.y + dy), window->Luma(x + 1, y));
            Frame &src = const_cast<Frame &>(source);
            for (int k = 0; k < 2; ++k)
                window->Chroma(x / 2, y, k) = blend((a0 + a1) / 2, src.Chroma((s.x + dx) / 2, s.y + dy, k),
                                                    window->Chroma(x / 2, y, k));
        }
    }
}

inline void PasteDisc(const Frame &source, Point s, Frame *window, Point q, double r) {
    PasteShape(source, s, window, q, Shape::Disc(r));
}

// Merges three windows as the merge program does (records in the order of their bytes, its
// default settings) and returns the merged luma, or an empty plane when the merge fails.
inline std::vector<uint8_t> MergeLuma(std::array<Frame, 3> windows, int *status = nullptr) {
    std::array<Frame *, 3> order{&windows[0], &windows[1], &windows[2]};
    std::sort(order.begin(), order.end(), [](const Frame *a, const Frame *b) { return a->bytes < b->bytes; });
    std::array<__tag_QELV_OFFSCREEN, 3> records{};
    for (int k = 0; k < 3; ++k) {
        records[k].u32PixelArrayFormat = PIXEL_FORMAT_YUYV;
        records[k].i32Width = order[k]->width;
        records[k].i32Height = order[k]->height;
        records[k].ppu8Plane[0] = order[k]->bytes.data();
        records[k].pi32Pitch[0] = 2 * order[k]->width;
    }
    HdrSession *s = nullptr;
    std::vector<uint8_t> luma;
    if (CreateHdrSession(nullptr, 0, &s) != RESULT_OK) return luma;
    SetGhostSuppressionLevel(0, s, 6);
    const MergeParams params{45, 10, 40};
    const int result = RunHdrMerge(nullptr, s, records.data(), 3, records.data(), 2, &params, 0,
                                   nullptr, nullptr);
    DestroyHdrSession(nullptr, s);
    if (status) *status = result;
    if (result != RESULT_OK) return luma;
    const Frame &out = *order[2];
    luma.resize(static_cast<size_t>(out.width) * out.height);
    for (int32_t y = 0; y < out.height; ++y)
        for (int32_t x = 0; x < out.width; ++x) luma[static_cast<size_t>(y) * out.width + x] = out.Luma(x, y);
    return luma;
}

// Box means over the frame through an integral image.
class BoxMeans {
public:
    template <typename Value>
    BoxMeans(int32_t w, int32_t h, Value value) : w_(w), h_(h), sum_(size_t(w + 1) * (h + 1), 0) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                sum_[Index(x + 1, y + 1)] = value(x, y) + sum_[Index(x, y + 1)] + sum_[Index(x + 1, y)] -
                                            sum_[Index(x, y)];
    }
    // Mean over the box of half side `half` around (x, y), which must lie inside the frame.
    double Mean(int32_t x, int32_t y, int32_t half) const {
        const int32_t x0 = x - half, y0 = y - half, x1 = x + half + 1, y1 = y + half + 1;
        return (sum_[Index(x1, y1)] - sum_[Index(x0, y1)] - sum_[Index(x1, y0)] + sum_[Index(x0, y0)]) /
               double(int64_t{x1 - x0} * (y1 - y0));
    }

private:
    size_t Index(int32_t x, int32_t y) const { return static_cast<size_t>(y) * (w_ + 1) + x; }
    int32_t w_, h_;
    std::vector<double> sum_;
};

// The scene maps the choices of sources and grounds read.
struct SceneMaps {
    explicit SceneMaps(const Exposures &e)
        : dark(e[0].width, e[0].height, [&](int32_t x, int32_t y) { return double(e[0].Luma(x, y)); }),
          mid(e[1].width, e[1].height, [&](int32_t x, int32_t y) { return double(e[1].Luma(x, y)); }),
          bright(e[2].width, e[2].height, [&](int32_t x, int32_t y) { return double(e[2].Luma(x, y)); }),
          midClipped(e[1].width, e[1].height,
                     [&](int32_t x, int32_t y) { return e[1].Luma(x, y) >= 250 ? 1.0 : 0.0; }),
          brightClipped(e[2].width, e[2].height,
                        [&](int32_t x, int32_t y) { return e[2].Luma(x, y) >= 250 ? 1.0 : 0.0; }),
          texture(e[1].width, e[1].height, [&](int32_t x, int32_t y) {
              const int32_t x1 = std::min(x + 1, e[1].width - 1), y1 = std::min(y + 1, e[1].height - 1);
              return double(std::abs(e[1].Luma(x1, y) - e[1].Luma(x, y)) +
                            std::abs(e[1].Luma(x, y1) - e[1].Luma(x, y)));
          }) {}
    BoxMeans dark, mid, bright, midClipped, brightClipped, texture;
};

// What an object is cut from, and the ground it stands on at its places.
// A sky object is cut from sky the middle exposure clips and the darkest holds blue.
enum class Kind { kDarkBeforeBlownSky, kLitOverDarkRock, kDarkOverMidTexture, kSkyOverDarkRock };

inline bool SuitsSource(const SceneMaps &m, Kind kind, int32_t x, int32_t y, int32_t half) {
    if (kind == Kind::kSkyOverDarkRock)
        return m.midClipped.Mean(x, y, half) > 0.99 && m.dark.Mean(x, y, half) > 110 &&
               m.dark.Mean(x, y, half) < 235;
    if (kind != Kind::kLitOverDarkRock)
        return m.mid.Mean(x, y, half) > 20 && m.mid.Mean(x, y, half) < 70 && m.dark.Mean(x, y, half) >= 4;
    return m.mid.Mean(x, y, half) > 160 && m.mid.Mean(x, y, half) < 235 &&
           m.brightClipped.Mean(x, y, half) > 0.7 && m.midClipped.Mean(x, y, half) < 0.05 &&
           m.dark.Mean(x, y, half) > 40;
}

inline double SourcePreference(const SceneMaps &m, Kind kind, int32_t x, int32_t y, int32_t half) {
    if (kind == Kind::kSkyOverDarkRock) return -std::abs(m.dark.Mean(x, y, half) - 170);
    if (kind != Kind::kLitOverDarkRock) return m.texture.Mean(x, y, half);
    return -std::abs(m.mid.Mean(x, y, half) - 205);
}

inline bool SuitsGround(const SceneMaps &m, Kind kind, int32_t x, int32_t y, int32_t half) {
    if (kind == Kind::kDarkBeforeBlownSky) return m.midClipped.Mean(x, y, half) > 0.95;
    if (kind == Kind::kDarkOverMidTexture)  // foliage, water, walls in the middle tones
        return m.mid.Mean(x, y, half) > 70 && m.mid.Mean(x, y, half) < 180 &&
               m.midClipped.Mean(x, y, half) < 0.01 && m.texture.Mean(x, y, half) > 6;
    return m.mid.Mean(x, y, half) < 70 && m.brightClipped.Mean(x, y, half) < 0.02 &&
           m.bright.Mean(x, y, half) < 235;
}

// The most suitable source centre (x even, 8 px inside the frame), or {-1, -1}, judged over
// a box of half side r (a shape taller than wide: its whole height must suit).
inline Point PickSource(const SceneMaps &m, const Frame &f, Kind kind, int32_t r, int32_t halfHeight = 0) {
    Point best{-1, -1};
    double bestScore = -1e9;
    const int32_t extra = std::max(0, halfHeight - r);
    const int32_t marginX = r + 8, marginY = r + extra + 8;
    for (int32_t y = marginY; y < f.height - marginY; y += 2)
        for (int32_t x = marginX & ~1; x < f.width - marginX; x += 2) {
            bool ok = true;
            for (int32_t oy = -extra; oy <= extra && ok; oy += std::max(1, r))
                ok = SuitsSource(m, kind, x, y + oy, r);
            if (!ok || !SuitsSource(m, kind, x, y + extra, r) || !SuitsSource(m, kind, x, y - extra, r)) continue;
            const double score = SourcePreference(m, kind, x, y, r);
            if (score > bestScore) bestScore = score, best = {x, y};
        }
    return best;
}

// Every offset the places take: the four corners of the 24-px square of positions.
constexpr int32_t kPhaseSpan = 24;

// An anchor (frame coordinates, on a 4-px grid) whose ground suits the kind at the anchor and
// at the anchor moved by `move`, at every position of the square; the one nearest the frame's
// centre, or {-1, -1}.
inline Point PickAnchor(const SceneMaps &m, const Frame &f, Kind kind, int32_t r, Point move) {
    const int32_t half = r + 8, margin = r + 8;
    Point best{-1, -1};
    int64_t bestDistance = INT64_MAX;
    for (int32_t y = 0; y < f.height; y += 4)
        for (int32_t x = 0; x < f.width; x += 4) {
            bool ok = true;
            for (Point place : {Point{x, y}, Point{x + move.x, y + move.y}})
                for (int32_t py : {0, kPhaseSpan})
                    for (int32_t px : {0, kPhaseSpan}) {
                        const int32_t cx = place.x + px, cy = place.y + py;
                        ok = ok && cx >= margin && cy >= margin && cx < f.width - margin &&
                             cy < f.height - margin && SuitsGround(m, kind, cx, cy, half);
                    }
            if (!ok) continue;
            const int64_t dx = 2 * x - f.width, dy = 2 * y - f.height;
            if (dx * dx + dy * dy < bestDistance) bestDistance = dx * dx + dy * dy, best = {x, y};
        }
    return best;
}

// An anchor (frame coordinates, x even) whose ground suits the kind at every offset, 8 pixels
// inside the frame or, where insideX is false, anywhere across; the one nearest the frame's
// centre, or {-1, -1}. half: the half side of the ground's box.
inline Point PickAnchorAt(const SceneMaps &m, const Frame &f, Kind kind, int32_t half,
                          const std::vector<Point> &offsets, int32_t step = 4) {
    Point best{-1, -1};
    int64_t bestDistance = INT64_MAX;
    for (int32_t y = 0; y < f.height; y += step)
        for (int32_t x = 0; x < f.width; x += step) {
            bool ok = true;
            for (Point o : offsets) {
                const int32_t cx = x + o.x, cy = y + o.y;
                ok = ok && cx >= half && cy >= half && cx < f.width - half && cy < f.height - half &&
                     SuitsGround(m, kind, cx, cy, half);
                if (!ok) break;
            }
            if (!ok) continue;
            const int64_t dx = 2 * x - f.width, dy = 2 * y - f.height;
            if (dx * dx + dy * dy < bestDistance) bestDistance = dx * dx + dy * dy, best = {x, y};
        }
    return best;
}

// Presence of an object at its two places in a merge, against the still merges B (at home in
// every exposure) and S (at the moved place in every exposure): 1 drawn whole, 0 not at all.
struct Presence {
    double home = 0, moved = 0;
    double homeContrast = 0, movedContrast = 0;  // |S - B| on each place's own pixels
    double rest = 0;                             // mean |merge - B| away from both places
    double Twice() const { return std::min(home, moved); }
};

inline Presence MeasurePresence(const std::vector<uint8_t> &merge, const std::vector<uint8_t> &still,
                                const std::vector<uint8_t> &stillMoved, int32_t w, int32_t h,
                                Point home, Point moved, double r) {
    Presence p;
    double sums[2][2] = {};  // per place: merge - B, S - B
    double restSum = 0;
    int64_t counts[2] = {}, restCount = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            const double dHome = std::hypot(x - home.x, y - home.y);
            const double dMoved = std::hypot(x - moved.x, y - moved.y);
            const double mb = double(merge[i]) - still[i], sb = double(stillMoved[i]) - still[i];
            if (dHome > r + 64 && dMoved > r + 64) {
                restSum += std::abs(mb);
                ++restCount;
            }
            for (int k = 0; k < 2; ++k) {
                const double own = k == 0 ? dHome : dMoved, other = k == 0 ? dMoved : dHome;
                if (own > r - 0.5 || other <= r + 3) continue;
                sums[k][0] += mb;
                sums[k][1] += sb;
                ++counts[k];
            }
        }
    if (counts[0] && counts[1]) {
        p.home = 1 - sums[0][0] / sums[0][1];
        p.moved = sums[1][0] / sums[1][1];
        p.homeContrast = std::abs(sums[0][1]) / counts[0];
        p.movedContrast = std::abs(sums[1][1]) / counts[1];
    }
    p.rest = restCount ? restSum / restCount : 0;
    return p;
}

inline const char *KindName(Kind kind) {
    switch (kind) {
    case Kind::kDarkBeforeBlownSky: return "DarkBeforeBlownSky";
    case Kind::kLitOverDarkRock: return "LitOverDarkRock";
    case Kind::kDarkOverMidTexture: return "DarkOverMidTexture";
    case Kind::kSkyOverDarkRock: return "SkyOverDarkRock";
    }
    return "";
}

// The merge's luma of the window with the disc of radius r cut around source (frame coordinates)
// planted at home (window coordinates) in every exposure but movedExposure, which holds it at
// moved: -1 plants it at home in all three, 3 at moved in all three.
inline std::vector<uint8_t> MergeWithDisc(const Exposures &e, const std::array<Frame, 3> &window, Point source,
                                          Point home, Point moved, double r, int movedExposure) {
    std::array<Frame, 3> planted = window;
    for (int k = 0; k < 3; ++k) {
        const bool there = movedExposure == 3 || k == movedExposure;
        PasteDisc(e[k], source, &planted[k], there ? moved : home, r);
    }
    return MergeLuma(planted);
}

// A table of moved discs: how many were planted, how many stood far enough off their ground
// (minContrast at both places, the merge away from them within maxRest of the still merge) to
// count, and each counted one drawn at both places (the lesser presence above limit).
struct TwiceTally {
    TwiceTally(double minContrast, double maxRest, double limit)
        : minContrast(minContrast), maxRest(maxRest), limit(limit) {}

    double minContrast, maxRest, limit;
    int32_t counted = 0, planted = 0;
    std::vector<std::string> twice;

    void Add(const Presence &p, const std::string &what) {
        ++planted;
        if (p.homeContrast < minContrast || p.movedContrast < minContrast || p.rest > maxRest) return;
        ++counted;
        if (p.Twice() > limit)
            twice.push_back(what + ": presence " + std::to_string(p.home) + " at home, " +
                            std::to_string(p.moved) + " moved");
    }
    std::string Report() const {
        std::string all = std::to_string(twice.size()) + " of " + std::to_string(counted) + " drawn twice:";
        for (const std::string &line : twice) all += "\n  " + line;
        return all;
    }
};

}  // namespace moved_object_support
