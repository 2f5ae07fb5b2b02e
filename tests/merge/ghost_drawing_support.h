// Planting a disc in windows of the bundled brackets, merging the moved bracket and its still
// counterparts, and the measures of how a removed ghost is drawn (shared by the ghost drawing
// tests).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/hdr_engine.h"
#include "merge/photo_support.h"
#include "photo_io.h"

namespace ghost_drawing {

namespace fs = std::filesystem;

// The three photos of a set, darkest first (by mean luma), or none when the set is absent.
inline std::vector<tonefold::YuyvImage> LoadByBrightness(const std::string &name) {
    std::string failed;
    std::vector<tonefold::YuyvImage> photos =
        photo_support::ReadPhotoFolder(fs::path(TONEFOLD_BRACKETS_DIR) / name, &failed);
    if (photos.size() != 3 || !failed.empty()) return {};
    auto mean = [](const tonefold::YuyvImage &p) {
        double sum = 0;
        for (int y = 0; y < p.height; y += 4)
            for (int x = 0; x < p.width; x += 4) sum += p.pixels[size_t(y) * p.Pitch() + 2 * x];
        return sum;
    };
    std::sort(photos.begin(), photos.end(), [&](const auto &a, const auto &b) { return mean(a) < mean(b); });
    return photos;
}

struct Point {
    int x, y;  // full-frame pixels
};

// A disc of radius r cut from each exposure's own pixels around `source`, planted at place[e]
// in exposure e (1-pixel soft edge), in a window of w x h at `corner`.
struct Planted {
    const char *set;
    Point corner;
    int w, h;
    double r;
    Point source;
    Point place[3];
};

// A window (packed 4:2:2) of one photo with the disc at `at` (none when null).
inline std::vector<uint8_t> Window(const tonefold::YuyvImage &photo, const Planted &c, const Point *at) {
    std::vector<uint8_t> out(size_t(c.w) * 2 * c.h);
    const uint8_t *in = photo.pixels.get();
    const int pitch = photo.Pitch();
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; x += 2) {
            const int fx = c.corner.x + x, fy = c.corner.y + y;
            double alpha[2] = {0, 0};
            uint8_t bytes[4];
            for (int k = 0; k < 4; ++k) bytes[k] = in[size_t(fy) * pitch + 2 * fx + k];
            if (at) {
                for (int k = 0; k < 2; ++k)
                    alpha[k] = std::clamp(c.r + 0.5 - std::hypot(fx + k + 0.5 - at->x, fy + 0.5 - at->y), 0.0, 1.0);
            }
            if (alpha[0] > 0 || alpha[1] > 0) {
                const int sx = (c.source.x - at->x + fx) & ~1, sy = c.source.y - at->y + fy;
                const double a[4] = {alpha[0], (alpha[0] + alpha[1]) / 2, alpha[1], (alpha[0] + alpha[1]) / 2};
                for (int k = 0; k < 4; ++k)
                    bytes[k] = static_cast<uint8_t>(std::lround(
                        a[k] * in[size_t(sy) * pitch + 2 * sx + k] + (1 - a[k]) * bytes[k]));
            }
            std::copy(bytes, bytes + 4, out.begin() + size_t(y) * 2 * c.w + 2 * x);
        }
    return out;
}

// The merge (luma and chroma per pixel) of the three windows with the disc at places[e].
struct Picture {
    std::vector<double> y, u, v;
};

inline Picture Merge(const std::vector<tonefold::YuyvImage> &photos, const Planted &c, const Point *const places[3]) {
    std::vector<uint8_t> windows[3];
    __tag_QELV_OFFSCREEN records[3]{};
    for (int e = 0; e < 3; ++e) {
        windows[e] = Window(photos[e], c, places[e]);
        records[e].u32PixelArrayFormat = PIXEL_FORMAT_YUYV;
        records[e].i32Width = c.w;
        records[e].i32Height = c.h;
        records[e].ppu8Plane[0] = windows[e].data();
        records[e].pi32Pitch[0] = 2 * c.w;
    }
    HdrSession *s = nullptr;
    EXPECT_EQ(CreateHdrSession(nullptr, 0, &s), RESULT_OK);
    SetGhostSuppressionLevel(0, s, 6);
    const MergeParams params{45, 10, 40};
    EXPECT_EQ(RunHdrMerge(nullptr, s, records, 3, records, 2, &params, 0, nullptr, nullptr), RESULT_OK);
    DestroyHdrSession(nullptr, s);
    Picture p;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const uint8_t *pair = windows[2].data() + size_t(y) * 2 * c.w + 4 * (x / 2);
            p.y.push_back(pair[2 * (x & 1)]);
            p.u.push_back(pair[1]);
            p.v.push_back(pair[3]);
        }
    return p;
}

// The merge of the moved bracket, and the still merges it is measured against: B (the disc at
// home in all three), S (at the other place in all three) and E (no disc).
struct Merges {
    Planted c;
    Point home, away;
    Picture moved, still, other, empty;
};

inline Merges MergeAll(const std::vector<tonefold::YuyvImage> &photos, const Planted &c) {
    // Home is the place two exposures share.
    const int odd = c.place[0].x == c.place[1].x && c.place[0].y == c.place[1].y ? 2
                    : c.place[1].x == c.place[2].x && c.place[1].y == c.place[2].y ? 0
                                                                                     : 1;
    Merges m{c, c.place[(odd + 1) % 3], c.place[odd], {}, {}, {}, {}};
    const Point home{m.home.x, m.home.y}, away{m.away.x, m.away.y};
    const Point *moved[3] = {&c.place[0], &c.place[1], &c.place[2]};
    const Point *still[3] = {&home, &home, &home}, *other[3] = {&away, &away, &away};
    const Point *none[3] = {nullptr, nullptr, nullptr};
    m.moved = Merge(photos, c, moved);
    m.still = Merge(photos, c, still);
    m.other = Merge(photos, c, other);
    m.empty = Merge(photos, c, none);
    return m;
}

// Merges each case's four pictures and hands them to check; the test is skipped when a case's
// bracket is absent.
template <size_t N, typename Check>
inline void ForEachPlanted(const Planted (&cases)[N], Check check) {
    for (const Planted &c : cases) {
        const std::vector<tonefold::YuyvImage> photos = LoadByBrightness(c.set);
        if (photos.empty()) GTEST_SKIP() << "no " << c.set << " bracket in " << TONEFOLD_BRACKETS_DIR;
        check(c, MergeAll(photos, c));
    }
}

// Distance from window pixel (x, y) to the edge of the disc at p (negative inside).
inline double Outside(const Merges &m, int x, int y, Point p) {
    return std::hypot(m.c.corner.x + x + 0.5 - p.x, m.c.corner.y + y + 0.5 - p.y) - m.c.r;
}

template <typename Visit>
inline void ForPixels(const Merges &m, Visit visit) {
    for (int y = 0; y < m.c.h; ++y)
        for (int x = 0; x < m.c.w; ++x)
            visit(size_t(y) * m.c.w + x, Outside(m, x, y, m.home), Outside(m, x, y, m.away));
}

// Share of the pixels within 64 px of a place that the merge shows clipped where every still
// merge reads under 246 (the pale sky the darkest exposure holds reads 238 to 244 here).
inline double Whiten(const Merges &m) {
    int n = 0, white = 0;
    ForPixels(m, [&](size_t i, double a, double b) {
        if (std::min(a, b) > 64) return;
        ++n;
        white += m.moved.y[i] >= 250 && m.still.y[i] < 246 && m.other.y[i] < 246 && m.empty.y[i] < 246;
    });
    return double(white) / n;
}

// Share of the pixels within 64 px of a place where the merge shows a highlight (luma 200 or
// more) with 8 levels or more less colour than every still merge: a sky turned white.
inline double Bleach(const Merges &m) {
    const auto colour = [](const Picture &p, size_t i) { return std::hypot(p.u[i] - 128, p.v[i] - 128); };
    int n = 0, bleached = 0;
    ForPixels(m, [&](size_t i, double a, double b) {
        if (std::min(a, b) > 64) return;
        ++n;
        const double c = colour(m.moved, i) + 8;
        bleached += m.moved.y[i] >= 200 && c <= colour(m.still, i) && c <= colour(m.other, i) &&
                    c <= colour(m.empty, i);
    });
    return double(bleached) / n;
}

// Mean |merge - the nearer still merge| 13 to 64 px outside the disc at home (or at the other
// place), away from the other place (or from home).
inline double Halo(const Merges &m, bool atHome = true) {
    double still = 0, other = 0;
    int n = 0;
    ForPixels(m, [&](size_t i, double home, double away) {
        const double a = atHome ? home : away, b = atHome ? away : home;
        if (a <= 13 || a > 64 || b <= 13) return;
        still += std::abs(m.moved.y[i] - m.still.y[i]);
        other += std::abs(m.moved.y[i] - m.other.y[i]);
        ++n;
    });
    return std::min(still, other) / n;
}

// Mean |merge - B| more than 64 px from both places: how far the whole picture's tone moved.
inline double Rest(const Merges &m) {
    double sum = 0;
    int n = 0;
    ForPixels(m, [&](size_t i, double a, double b) {
        if (std::min(a, b) <= 64) return;
        sum += std::abs(m.moved.y[i] - m.still.y[i]);
        ++n;
    });
    return sum / n;
}

// How much of the disc the merge shows over its own pixels at a place, 3 px away from the other
// place (1 whole, 0 none): in luma, and in colour (the share of the disc's own chroma shift).
struct Presence {
    double luma, colour;
};

inline Presence PresenceAt(const Merges &m, bool atHome) {
    double dl = 0, sl = 0, du = 0, dv = 0, su = 0, sv = 0;
    // At home the disc is B's and the ground S's; at the other place the other way round.
    const Picture &with = atHome ? m.still : m.other, &without = atHome ? m.other : m.still;
    ForPixels(m, [&](size_t i, double a, double b) {
        if ((atHome ? a : b) >= 0 || (atHome ? b : a) <= 3) return;
        dl += m.moved.y[i] - without.y[i];
        sl += with.y[i] - without.y[i];
        du += m.moved.u[i] - without.u[i];
        dv += m.moved.v[i] - without.v[i];
        su += with.u[i] - without.u[i];
        sv += with.v[i] - without.v[i];
    });
    return {dl / sl, (du * su + dv * sv) / (su * su + sv * sv)};
}

// The disc drawn twice: the lesser of its presences at home and at the other place.
inline double Twice(const Merges &m) { return std::min(PresenceAt(m, true).luma, PresenceAt(m, false).luma); }

// The blot: the disc's colour at a place where its luma is not drawn (presence at most .3).
inline double Blot(const Merges &m) {
    double worst = 0;
    for (bool atHome : {true, false}) {
        const Presence p = PresenceAt(m, atHome);
        if (p.luma <= 0.3) worst = std::max(worst, p.colour);
    }
    return worst;
}

// Each case's disc drawn once: the smaller of its presences at its two places at most .2.
template <size_t N>
inline void ExpectDrawnOnce(const Planted (&cases)[N]) {
    ForEachPlanted(cases, [](const Planted &c, const Merges &m) {
        EXPECT_LE(Twice(m), 0.2) << c.set << " radius " << c.r << ", window " << c.w << " at " << c.corner.x
                                 << ", " << c.corner.y << ", darkest's place " << c.place[0].x << ", "
                                 << c.place[0].y;
    });
}

}  // namespace ghost_drawing
