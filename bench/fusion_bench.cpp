// Full-resolution fusion of packed 4:2:2: the band pass over a 12-megapixel frame on four
// threads and with its bands in order on one, the three-exposure local-curve kernel on a
// 4096-pixel row in cache and the two fetches, each beside a plain read of the bytes it
// touches.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "../tests/fusion/band_session_support.h"
#include "../tests/fusion/span_kernel_support.h"
#include "fusion/fetch_packed422.h"
#include "fusion/span_local_curve_packed422.h"

namespace {

// 4000 x 3000 gives the 12,000,000 pixels that each band pass counts as processed; kRow is the row
// length used by the kernel and fetch benchmarks.
constexpr int kFrameWidth = 4000, kFrameHeight = 3000;
constexpr int kRow = 4096;

// Built on the first call and then kept to the end of the process, so all the band pass benchmarks
// share one session. The local curve is switched on before the session is first used.
fusion_test::BandSession &Frame() {
    static std::unique_ptr<fusion_test::BandSession> frame = [] {
        auto b = std::make_unique<fusion_test::BandSession>(kFrameWidth, kFrameHeight,
                                                            fusion_test::MeshMotion{3, -2, 2},
                                                            fusion_test::MeshMotion{-2, 1, 2});
        b->SetLocalCurve(true);
        return b;
    }();
    return *frame;
}

// Threads chooses the job runner: RunParallelJobs for the four-thread variant, and
// RunJobsHere<false> to run the bands in order on the calling thread.
template <bool Threads>
void BM_BandPass12MP(benchmark::State &state) {
    fusion_test::BandSession &b = Frame();
    for (auto _ : state) {
        // The pass writes into its inputs, so every iteration restores them first; the restore is
        // kept out of the timing.
        state.PauseTiming();
        b.RestoreInputs();
        state.ResumeTiming();
        const int result = b.RunPass(Threads ? RunParallelJobs : fusion_test::RunJobsHere<false>);
        if (result != RESULT_OK) state.SkipWithError("band pass failed");
    }
    // Items are pixels, so the reported rate is pixels per second over the whole frame.
    state.SetItemsProcessed(state.iterations() * int64_t{kFrameWidth} * kFrameHeight);
}
// Real time is used because the work runs on other threads, which the CPU time of the benchmark
// thread would not show.
BENCHMARK(BM_BandPass12MP<true>)->Name("BandPass12MP/4threads")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BandPass12MP<false>)->Name("BandPass12MP/1thread")->Unit(benchmark::kMillisecond)->UseRealTime();

// The same pass where ghost regions cover the whole frame: every grid node differs from the
// still weights, so each group of every row follows the 1/8-scale outline (blobs on a quarter
// of the samples) and the run lists are laid again from the rows; the worst case of a region.
void BM_BandPass12MPOutline(benchmark::State &state) {
    fusion_test::BandSession &b = Frame();
    HdrSession *s = b.session();
    // The still weights are three grids, each two cells wider and two cells taller than the block
    // grid, stored one after another in a single vector.
    const size_t cells = size_t(s->blocksAcross + 2) * (s->blocksDown + 2);
    std::vector<int16_t> still(3 * cells, 0);
    // Grid 0 holds 200 and grid 1 holds 56; grid 2 stays at 0.
    for (size_t i = 0; i < cells; ++i) still[i] = 200, still[cells + i] = 56;  // reference, dark
    // One outline sample covers an 8 x 8 pixel square, rounded up: 4000 x 3000 gives 500 x 375
    // samples.
    const int w = (kFrameWidth + 7) / 8, h = (kFrameHeight + 7) / 8;
    std::vector<uint8_t> outline(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) outline[size_t(y) * w + x] = ((x / 6) % 2 && (y / 6) % 2) ? 255 : 0;
    // The session only points into the local vectors. These pointers are cleared at the end,
    // before the vectors are freed, because Frame() outlives this function.
    for (int k = 0; k < 3; ++k) s->stillWeights[k] = still.data() + k * cells;
    s->ghostSampleMask = outline.data();
    s->ghostSampleWidth = w;
    s->ghostSampleHeight = h;
    for (auto _ : state) {
        state.PauseTiming();
        b.RestoreInputs();
        state.ResumeTiming();
        if (b.RunPass(RunParallelJobs) != RESULT_OK) state.SkipWithError("band pass failed");
    }
    // Frame() is still used by later benchmarks, so it must not keep pointers to these vectors
    // once they are gone.
    for (int16_t *&grid : s->stillWeights) grid = nullptr;  // owned here, not by the session
    s->ghostSampleMask = nullptr;
    state.SetItemsProcessed(state.iterations() * int64_t{kFrameWidth} * kFrameHeight);
}
BENCHMARK(BM_BandPass12MPOutline)->Name("BandPass12MP/outline/4threads")->Unit(benchmark::kMillisecond)->UseRealTime();

// The bytes the pass must at least touch: the three frames read, the reference written.
void BM_BandPass12MPPlainBytes(benchmark::State &state) {
    fusion_test::BandSession &b = Frame();
    // The size of frame 0 is used for all three frames. Frames 0 and 1 are read in 8-byte words
    // through memcpy, which avoids unaligned loads.
    const size_t bytes = b.frame(0).size();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (int e = 0; e < 2; ++e)
            for (size_t i = 0; i < bytes; i += 8) {
                uint64_t v;
                std::memcpy(&v, b.frame(e).data() + i, 8);
                sum += v;
            }
        std::vector<uint8_t> &ref = b.frame(2);
        // Flipping the low bit makes each write depend on the byte already there, so every byte of
        // the reference is both read and written.
        for (size_t i = 0; i < bytes; ++i) ref[i] = uint8_t(ref[i] ^ 1);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kFrameWidth} * kFrameHeight);
}
BENCHMARK(BM_BandPass12MPPlainBytes)->Name("BandPass12MP/plain-bytes")->Unit(benchmark::kMillisecond);

// One row of input for the kernel: two bytes per pixel for the reference and the output, four
// bytes per pixel for the warp, and constant weights, mask and gain.
struct KernelRow {
    fusion_test::KernelBench tables;
    std::vector<uint8_t> reference = std::vector<uint8_t>(2 * kRow), out = std::vector<uint8_t>(2 * kRow);
    std::vector<uint8_t> warp = std::vector<uint8_t>(4 * kRow);
    KernelRow() {
        auto resize = [](auto &v, auto value) { v.assign(kRow, value); };
        resize(tables.weightReference, int16_t(200));
        resize(tables.weightDark, int16_t(90));
        resize(tables.weightBright, int16_t(60));
        resize(tables.mask, int16_t(255));
        resize(tables.gain, uint16_t(1300));
        for (int k = 0; k < 9; ++k) tables.lines[k].assign(kRow, int16_t(k < 3 ? 250 + k : k - 5));
        // Multiplying by 7 and by 13 and wrapping to a byte gives bytes that change along the row
        // instead of a constant run.
        for (int i = 0; i < 2 * kRow; ++i) reference[i] = uint8_t(i * 7);
        for (int i = 0; i < 4 * kRow; ++i) warp[i] = uint8_t(i * 13);
    }
};

void BM_KernelLocalCurveBoth(benchmark::State &state) {
    KernelRow k;
    const SpanTables tables = k.tables.Tables(true);
    const SpanRows rows = k.tables.Rows();
    for (auto _ : state) {
        // Reset on every iteration so that each call starts from the same running weights.
        RunningWeights w = {{0, 0, kFusionWeightOne}};
        FuseSpanLocalCurveBothPacked422(0, kRow, k.reference.data(), k.warp.data(), tables, rows,
                                        &w, k.out.data());
        benchmark::DoNotOptimize(k.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kRow);
}
BENCHMARK(BM_KernelLocalCurveBoth)->Name("KernelLocalCurveBoth4096/reference");

// Reference row, warp row and the rows read per group, then the output row written.
void BM_KernelPlainBytes(benchmark::State &state) {
    KernelRow k;
    for (auto _ : state) {
        uint32_t sum = 0;
        for (int i = 0; i < 2 * kRow; ++i) sum += k.reference[i];
        for (int i = 0; i < 4 * kRow; ++i) sum += k.warp[i];
        for (int i = 0; i < kRow; ++i) sum += k.tables.gain[i];
        // Each of the nine lines is read once for every group of four pixels, as the kernel reads
        // them.
        for (int x = 0; x < kRow; x += 4)
            for (int line = 0; line < 9; ++line) sum += k.tables.lines[line][x];
        // The fill value comes from the sum, so the reads above cannot be dropped as unused.
        std::memset(k.out.data(), int(sum & 0xff), k.out.size());
        benchmark::DoNotOptimize(k.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kRow);
}
BENCHMARK(BM_KernelPlainBytes)->Name("KernelLocalCurveBoth4096/plain-bytes");

struct FetchRows {
    static constexpr int kRows = 8;
    std::vector<uint8_t> source = std::vector<uint8_t>(2 * kRow * kRows);
    std::vector<uint8_t> warp = std::vector<uint8_t>(4 * kRow);
    FetchRows() { std::iota(source.begin(), source.end(), uint8_t(0)); }
};

void BM_FetchSubpel(benchmark::State &state) {
    FetchRows f;
    for (auto _ : state) {
        // The same eight source rows and the same output row are used on every iteration, so both
        // stay in cache.
        FetchSubpelPacked422(nullptr, kRow, FetchRows::kRows, (3 << 16) + 5000, -(1 << 15), 12, -8, 0,
                             4, kRow, 2 * kRow, f.source.data(), f.warp.data());
        benchmark::DoNotOptimize(f.warp.data());
    }
    state.SetItemsProcessed(state.iterations() * kRow);
}
BENCHMARK(BM_FetchSubpel)->Name("Fetch4096/subpel");

void BM_FetchShifted(benchmark::State &state) {
    FetchRows f;
    const ReferenceLuma luma = {f.source.data(), 2, 2 * kRow};
    for (auto _ : state) {
        FetchShiftedPacked422(nullptr, kRow, FetchRows::kRows, 3 << 16, 1 << 16, 0, 0, 0, 4, kRow,
                              2 * kRow, f.source.data(), &luma, f.warp.data());
        benchmark::DoNotOptimize(f.warp.data());
    }
    state.SetItemsProcessed(state.iterations() * kRow);
}
BENCHMARK(BM_FetchShifted)->Name("Fetch4096/whole-pixel");

// Two source rows read, the quads written 16 bytes apart.
void BM_FetchPlainBytes(benchmark::State &state) {
    FetchRows f;
    for (auto _ : state) {
        // Rows 3 and 4 of the source, where each row is 2 * kRow bytes long.
        const uint8_t *top = f.source.data() + 3 * 2 * kRow, *bot = top + 2 * kRow;
        for (int x = 0; x < kRow; x += 4)
            for (int i = 0; i < 8; ++i) f.warp[4 * x + i] = uint8_t(top[2 * x + i] + bot[2 * x + i]);
        benchmark::DoNotOptimize(f.warp.data());
    }
    state.SetItemsProcessed(state.iterations() * kRow);
}
BENCHMARK(BM_FetchPlainBytes)->Name("Fetch4096/plain-bytes");

}  // namespace
