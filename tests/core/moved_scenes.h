// Synthetic brackets in which one exposure moved, shot with sensor noise: textured scenes whose
// merges depend on how the moved exposure was registered, for the tests that compare merges.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bracket_support.h"

namespace moved_scenes {

using bracket_support::Scene;

inline uint32_t Hash(int32_t i, int32_t j, uint32_t seed) {
    uint32_t v = static_cast<uint32_t>(i) * 73856093u ^ static_cast<uint32_t>(j) * 19349663u ^
                 seed * 83492791u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return v;
}

// Smooth value noise on a lattice of 16 pixels, from 0.05 to 2 radiance, with a bright blob in
// about one of four 160-pixel cells.
inline Scene BlobScene(uint32_t textureSeed, uint32_t blobSeed) {
    return [=](int x, int y) {
        auto lattice = [textureSeed](int i, int j) {
            return (Hash(i, j, textureSeed) & 0xffff) / 65535.0;
        };
        const int bx = (x + 4096) / 160, by = (y + 4096) / 160;
        if ((Hash(bx, by, blobSeed) & 3) == 0 &&
            std::hypot(x - (bx * 160 - 4096 + 80), y - (by * 160 - 4096 + 80)) < 40)
            return 5.0;
        const int u = x + 64, v = y + 64, i = u >> 4, j = v >> 4;
        const double fx = (u - i * 16) / 16.0, fy = (v - j * 16) / 16.0;
        const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
        const double top = lattice(i, j) + (lattice(i + 1, j) - lattice(i, j)) * sx;
        const double bottom = lattice(i, j + 1) + (lattice(i + 1, j + 1) - lattice(i, j + 1)) * sx;
        return 0.05 * std::pow(40.0, top + (bottom - top) * sy);
    };
}

// A dark low-key scene: the textured scene at an eighth of its light.
inline Scene LowKeyScene(int w, int h, uint32_t seed) {
    const Scene textured = bracket_support::TexturedScene(w + 128, h + 128, seed);
    return [=](int x, int y) { return 0.12 * textured(x + 64, y + 64); };
}

// The scene at gains 1/4, 1 and 4, exposure `moved` seeing it shifted by (dx, dy), with sensor
// noise of sigma 1.5 levels on the luma.
inline std::vector<bracket_support::PackedImage> Shoot(const Scene &scene, int w, int h, int moved,
                                                       int dx, int dy) {
    const double gains[3] = {0.25, 1, 4};
    std::vector<bracket_support::PackedImage> images;
    for (int e = 0; e < 3; ++e) {
        const int mx = e == moved ? dx : 0, my = e == moved ? dy : 0;
        images.push_back(bracket_support::Expose(
            [&scene, mx, my](int x, int y) { return scene(x - mx, y - my); }, w, h, gains[e]));
        bracket_support::PackedImage &image = images.back();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t &v = image.bytes[size_t(y) * image.pitch + 2 * x];
                // Four uniform draws of +-1.5 sum to a sigma of 1.5 levels.
                const uint32_t r = Hash(x, y, 101 + e);
                double noise = 0;
                for (int k = 0; k < 4; ++k) noise += ((r >> (8 * k)) & 0xff) / 255.0 * 3 - 1.5;
                v = static_cast<uint8_t>(std::clamp(v + static_cast<int>(std::lround(noise)), 0, 255));
            }
    }
    return images;
}

// Three brackets whose merges once depended on the order of the photos: the darkest moved by half
// a thumbnail pixel over texture and over a dark scene, and the brightest by two.
struct MovedBracket {
    const char *name;
    Scene scene;
    int moved, dx, dy;
};

inline std::vector<MovedBracket> OrderSensitiveBrackets(int w, int h) {
    const Scene blobs = BlobScene(2, 12);
    return {{"blobs, darkest moved (4, 4)", blobs, 0, 4, 4},
            {"low-key, darkest moved (4, -4)", LowKeyScene(w, h, 5), 0, 4, -4},
            {"blobs, brightest moved (0, -16)", blobs, 2, 0, -16}};
}

}  // namespace moved_scenes
