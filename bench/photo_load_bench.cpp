// Loading a 12-megapixel photo: decode, upright drawing and conversion into a packed 4:2:2
// record, for a JPEG stored upright and one stored turned (orientation 6), and a camera raw.
#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <vector>

#include "CBImageSource.h"
#include "support/photo_fixtures.h"

namespace {

// 4032 x 3024 is about 12.19 megapixels, the size of the landscape frame after any turn.
constexpr int kWidth = 4032, kHeight = 3024;

// A single temporary folder is kept for the whole process, so each fixture is written once and
// then reused by every benchmark and repetition.
const QTemporaryDir &Folder() {
    static const QTemporaryDir folder;
    return folder;
}

// A smooth scene with fine noise, so the JPEG has a camera-like amount of detail.
QImage Scene(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed makes the scene the same on every run.
    QRandomGenerator random(5);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int noise = static_cast<int>(random.bounded(24));
            // Each channel is a gradient plus noise from 0 to 23, masked to 8 bits, so values near
            // 255 wrap around.
            row[x] = qRgb((x * 255 / width + noise) & 0xFF, (y * 255 / height + noise) & 0xFF,
                          ((x + y) * 127 / (width + height) + noise) & 0xFF);
        }
    }
    return image;
}

// Paths are cached per orientation value from 0 to 8. From orientation 5 up, the stored image is
// portrait (3024 x 4032) so that it comes out 4032 x 3024 once turned upright.
QString JpegPath(int orientation) {
    static QString paths[9];
    if (paths[orientation].isEmpty()) {
        const bool turned = orientation >= 5;
        const QImage stored = Scene(turned ? kHeight : kWidth, turned ? kWidth : kHeight);
        paths[orientation] = Folder().filePath(QString("scene%1.jpg").arg(orientation));
        fixtures::ExifFields exif;
        exif.orientation = orientation;
        fixtures::WriteFile(paths[orientation],
                            fixtures::WithSegments(fixtures::EncodeJpeg(stored, 92), 1, 72, 72, exif));
    }
    return paths[orientation];
}

// Each channel is a diagonal ramp that wraps at 50000, with channels 4000 apart: pixel (0, 0)
// holds 0, 4000 and 8000.
QString DngPath() {
    static QString path;
    if (path.isEmpty()) {
        std::vector<uint16_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    rgb[(static_cast<size_t>(y) * kWidth + x) * 3 + c] =
                        static_cast<uint16_t>((x * 9 + y * 5 + c * 4000) % 50000);
        path = Folder().filePath("scene.dng");
        fixtures::WriteLinearDng(path, kWidth, kHeight, rgb, 1);
    }
    return path;
}

// A first source, created outside the timing, sizes the record. Each timed iteration then builds a
// new source, so no decoded state carries over between iterations.
void LoadIntoRecord(benchmark::State &state, const QString &path) {
    CBImageSource probe;
    if (!probe.initWithPhoto(path)) {
        state.SkipWithError("photo not readable");
        return;
    }
    const int o = probe.orientation();
    const QSizeF size = probe.imageSize(o);
    // The width is rounded up to a multiple of 4, for example 4030 becomes 4032; the pitch is two
    // bytes per pixel for YUYV.
    const int w = (static_cast<int>(size.width()) + 3) & ~3, h = static_cast<int>(size.height());
    std::vector<uint8_t> plane(static_cast<size_t>(2) * w * h);
    __tag_QELV_OFFSCREEN record{};
    record.u32PixelArrayFormat = PIXEL_FORMAT_YUYV;
    record.i32Width = w;
    record.i32Height = h;
    record.ppu8Plane[0] = plane.data();
    record.pi32Pitch[0] = 2 * w;
    for (auto _ : state) {
        CBImageSource source;
        // The steps run in order and stop at the first failure, which skips the benchmark.
        const bool ok = source.initWithPhoto(path) && source.open() && source.image(o, &record);
        if (!ok) state.SkipWithError("photo not loaded");
        benchmark::DoNotOptimize(plane.data());
    }
    // For 4032 x 3024 this reports 12.19.
    state.counters["megapixels"] = static_cast<double>(w) * h / 1e6;
}

void BM_LoadJpegIntoRecord(benchmark::State &state) {
    LoadIntoRecord(state, JpegPath(static_cast<int>(state.range(0))));
}
// Argument 1 is the upright JPEG, and argument 6 is the turned one.
BENCHMARK(BM_LoadJpegIntoRecord)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_LoadDngIntoRecord(benchmark::State &state) { LoadIntoRecord(state, DngPath()); }
// The run is fixed at three iterations rather than letting the library pick the count.
BENCHMARK(BM_LoadDngIntoRecord)->Unit(benchmark::kMillisecond)->Iterations(3);

// The three photos of the 12-megapixel phone bracket beside the project (TONEFOLD_BRACKETS names
// another folder of brackets), each loaded into its record as the application loads a bracket.
void BM_LoadPhoneBracketIntoRecords(benchmark::State &state) {
    // A non-empty TONEFOLD_BRACKETS overrides the folder built into the program.
    const QString root = qEnvironmentVariableIsEmpty("TONEFOLD_BRACKETS")
                             ? QStringLiteral(TONEFOLD_BRACKETS_DIR)
                             : qEnvironmentVariable("TONEFOLD_BRACKETS");
    // All three photos are checked before any timing; if one is missing, the whole benchmark is
    // skipped.
    for (const char *name : {"dark.jpg", "mid.jpg", "bright.jpg"}) {
        const QString path = root + QStringLiteral("/phone-12mp/") + QLatin1String(name);
        if (!QFileInfo(path).isFile()) return state.SkipWithError("no phone-12mp bracket");
    }
    // Unlike LoadIntoRecord, the opening, sizing and record allocation of each photo fall inside
    // the timed loop.
    for (auto _ : state) {
        for (const char *name : {"dark.jpg", "mid.jpg", "bright.jpg"}) {
            const QString path = root + QStringLiteral("/phone-12mp/") + QLatin1String(name);
            CBImageSource source;
            if (!source.initWithPhoto(path) || !source.open()) {
                state.SkipWithError("photo not loaded");
                return;
            }
            const int o = source.orientation();
            const QSizeF size = source.imageSize(o);
            const int w = (static_cast<int>(size.width()) + 3) & ~3;
            const int h = static_cast<int>(size.height());
            std::vector<uint8_t> plane(static_cast<size_t>(2) * w * h);
            __tag_QELV_OFFSCREEN record{};
            record.u32PixelArrayFormat = PIXEL_FORMAT_YUYV;
            record.i32Width = w;
            record.i32Height = h;
            record.ppu8Plane[0] = plane.data();
            record.pi32Pitch[0] = 2 * w;
            // A record that fails to fill marks the run as skipped but does not stop the loop over
            // the other photos.
            if (!source.image(o, &record)) state.SkipWithError("record not filled");
            benchmark::DoNotOptimize(plane.data());
        }
    }
}
BENCHMARK(BM_LoadPhoneBracketIntoRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
