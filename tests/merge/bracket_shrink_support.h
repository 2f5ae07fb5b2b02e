// A photo shrunk to another size by averaging, for the tests that merge the real brackets at
// the sizes a user resizes them to.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/engine_types.h"
#include "photo_io.h"

namespace bracket_shrink {

// Source columns (or rows) [first, end) that output column i of n covers out of size.
inline void Footprint(int32_t i, int32_t n, int32_t size, int32_t *first, int32_t *end) {
    *first = static_cast<int32_t>(int64_t{i} * size / n);
    *end = std::max(*first + 1, static_cast<int32_t>(int64_t{i + 1} * size / n));
}

// The photo shrunk to w x h by averaging the source pixels each output pixel covers: luma per
// pixel, chroma per output pair; the padding columns repeat the last column as the readers do.
inline tonefold::YuyvImage Shrink(const tonefold::YuyvImage &in, int32_t w, int32_t h) {
    tonefold::YuyvImage out;
    out.width = w;
    out.height = h;
    out.paddedWidth = (w + 3) / 4 * 4;
    out.pixels = tonefold::AllocatePixels(size_t(out.Pitch()) * h);
    for (int32_t y = 0; y < h; ++y) {
        int32_t y0, y1;
        Footprint(y, h, in.height, &y0, &y1);
        uint8_t *row = out.pixels.get() + size_t(out.Pitch()) * y;
        for (int32_t x = 0; x < w; ++x) {
            int32_t x0, x1;
            Footprint(x, w, in.width, &x0, &x1);
            int64_t sum = 0;
            for (int32_t sy = y0; sy < y1; ++sy)
                for (int32_t sx = x0; sx < x1; ++sx)
                    sum += in.pixels[size_t(in.Pitch()) * sy + 2 * sx];
            const int64_t n = int64_t{y1 - y0} * (x1 - x0);
            row[2 * x] = static_cast<uint8_t>((sum + n / 2) / n);
        }
        for (int32_t pair = 0; pair < (w + 1) / 2; ++pair) {
            int32_t x0, x1;
            Footprint(2 * pair, w, in.width, &x0, &x1);
            x1 = std::max(x1, static_cast<int32_t>(int64_t{2 * pair + 2} * in.width / w));
            x1 = std::min(x1, in.width);
            int64_t u = 0, v = 0;
            for (int32_t sy = y0; sy < y1; ++sy)
                for (int32_t sx = x0; sx < x1; ++sx) {
                    const uint8_t *p = &in.pixels[size_t(in.Pitch()) * sy + 4 * (sx / 2)];
                    u += p[1];
                    v += p[3];
                }
            const int64_t n = int64_t{y1 - y0} * (x1 - x0);
            row[4 * pair + 1] = static_cast<uint8_t>((u + n / 2) / n);
            row[4 * pair + 3] = static_cast<uint8_t>((v + n / 2) / n);
        }
        for (int32_t x = w; x < out.paddedWidth; ++x) row[2 * x] = row[2 * (w - 1)];
        const int32_t lastPair = (w - 1) / 2;
        for (int32_t pair = lastPair + 1; pair < out.paddedWidth / 2; ++pair) {
            row[4 * pair + 1] = row[4 * lastPair + 1];
            row[4 * pair + 3] = row[4 * lastPair + 3];
        }
    }
    return out;
}

// A bracket's photos shrunk to one width, the height in proportion, and the engine's records
// of them (which point into the shrunk photos).
struct ShrunkBracket {
    int32_t width = 0, height = 0;
    std::vector<tonefold::YuyvImage> photos;
    std::vector<ImageDesc> images;
};

inline ImageDesc Describe(tonefold::YuyvImage &photo) {
    ImageDesc d{};
    d.u32PixelArrayFormat = PIXEL_FORMAT_YUYV;
    d.i32Width = photo.paddedWidth;
    d.i32Height = photo.height;
    d.ppu8Plane[0] = photo.pixels.get();
    d.pi32Pitch[0] = photo.Pitch();
    return d;
}

inline ShrunkBracket ShrinkBracket(const std::vector<tonefold::YuyvImage> &photos, int32_t w) {
    ShrunkBracket b;
    b.width = w;
    b.height = static_cast<int32_t>(
        (int64_t{w} * photos[0].height + photos[0].width / 2) / photos[0].width);
    for (const tonefold::YuyvImage &photo : photos) b.photos.push_back(Shrink(photo, w, b.height));
    for (tonefold::YuyvImage &photo : b.photos) b.images.push_back(Describe(photo));
    return b;
}

}  // namespace bracket_shrink
