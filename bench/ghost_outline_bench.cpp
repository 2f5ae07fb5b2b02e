// The ghost outline (BuildGhostSampleMask) on the thumbnails of a 24 MP bracket (750 x 500
// samples) over ground that moves by itself in both other exposures, with a square ghost region
// of 0, 8 or 24 cells a side: near a region each sample weighs the ground around it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/hdr_engine.h"
#include "core/image.h"
#include "core/session.h"
#include "weights/ghost_outline.h"

namespace {

// Matches the header's 750 x 500 thumbnail samples.
constexpr int32_t kWidth = 750, kHeight = 500;

// Exposure 1 is the reference (see referenceIndex below) and stays flat at 100. The other two
// exposures get 100 plus a hash-based offset from -30 to 30, which gives values from 70 to 130.
uint8_t Ripple(int e, int32_t x, int32_t y) {
    const uint32_t hash = (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u) ^
                          (static_cast<uint32_t>(e) * 83492791u);
    return static_cast<uint8_t>(100 + (e == 1 ? 0 : static_cast<int32_t>(hash % 61) - 30));
}

void BM_GhostSampleMask24MP(benchmark::State &state) {
    const int32_t side = static_cast<int32_t>(state.range(0));
    HdrSession *s = nullptr;
    if (CreateHdrSession(nullptr, 0, &s) != RESULT_OK) return state.SkipWithError("no session");
    s->darkIndex = 0;
    s->referenceIndex = 1;
    s->brightIndex = 2;
    for (int e = 0; e < 3; ++e)
        for (ImageDesc **image : {&s->smallImages[e], &s->alignedSmall[e]}) {
            CreateImage(image, kWidth, kHeight, PIXEL_FORMAT_YUV444P, nullptr);
            for (int p = 0; p < 3; ++p)
                for (int32_t y = 0; y < kHeight; ++y)
                    for (int32_t x = 0; x < kWidth; ++x)
                        (*image)->ppu8Plane[p][static_cast<size_t>(y) * (*image)->pi32Pitch[p] + x] =
                            p == 0 ? Ripple(e, x, y) : 128;
        }
    // One grid cell per 4 x 4 samples, rounded up, plus two: 750 x 500 gives 190 x 127 cells.
    const int32_t gw = (kWidth + 3) / 4 + 2, gh = (kHeight + 3) / 4 + 2;
    std::vector<uint8_t> masks(4 * static_cast<size_t>(gw) * gh, 0);
    s->paddedBlocksAcross = gw;
    s->paddedBlocksDown = gh;
    // All four masks are cut from one zeroed vector, and only mask 0 receives the square region.
    for (int k = 0; k < 4; ++k) s->ghostMasks[k] = masks.data() + k * masks.size() / 4;
    // The square covers rows 40 to 40 + side - 1 and columns 60 to 60 + side - 1. With side 0,
    // every mask stays empty.
    for (int32_t r = 40; r < 40 + side; ++r)
        for (int32_t c = 60; c < 60 + side; ++c) s->ghostMasks[0][static_cast<size_t>(r) * gw + c] = 255;
    for (auto _ : state) benchmark::DoNotOptimize(BuildGhostSampleMask(nullptr, s));
    // The masks belong to the local vector, so the session's pointers are cleared before the
    // session is destroyed.
    for (uint8_t *&mask : s->ghostMasks) mask = nullptr;
    for (int e = 0; e < 3; ++e) {
        DestroyImage(&s->smallImages[e], nullptr);
        DestroyImage(&s->alignedSmall[e], nullptr);
    }
    DestroyHdrSession(nullptr, s);
}
BENCHMARK(BM_GhostSampleMask24MP)->Arg(0)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond);

}  // namespace
