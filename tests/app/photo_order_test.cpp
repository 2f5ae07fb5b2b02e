// The application hands the engine the photos in the order the user picked them: every one of
// the six orders of a bracket gives the same picture, byte for byte, on the real brackets and on
// synthetic ones in which one exposure moved (written as PNG photos of grey).
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <array>

#include "CBImageSource.h"
#include "CBYUVRGB.h"
#include "IHDREngineController.h"
#include "bracket_photos.h"
#include "../core/moved_scenes.h"

namespace {

// The bridge's picture at its default settings, as the application's first merge makes it.
std::vector<uint8_t> AppPicture(const QStringList &paths) {
    auto photos = fixtures::OpenPhotos(paths);
    if (photos.size() != 3) return {};
    QList<const CBImageSource *> list;
    for (const auto &photo : photos) list << photo.get();
    IHDREngineController bridge;
    if (!bridge.convertImages(list)) return {};
    photos.clear();
    std::vector<uint8_t> picture;
    const int result = bridge.run(
        bridge.toneLength(), bridge.brightness(), bridge.toneSaturation(),
        bridge.ghostSuppressionLevel(), [&picture](FreeBuffer bgr, int64_t w, int64_t h, int64_t) {
            if (bgr) picture.assign(bgr.get(), bgr.get() + CBYUVRGB::bgrLineBytes(w) * h);
        });
    if (result != RESULT_OK) picture.clear();
    return picture;
}

// Every order of the photos gives the first order's picture.
void ExpectOnePicture(const char *name, const QStringList &paths) {
    std::array<int, 3> order = {0, 1, 2};
    const std::vector<uint8_t> first = AppPicture(paths);
    ASSERT_FALSE(first.empty()) << name;
    while (std::next_permutation(order.begin(), order.end())) {
        const std::vector<uint8_t> picture =
            AppPicture({paths[order[0]], paths[order[1]], paths[order[2]]});
        EXPECT_TRUE(picture == first)
            << name << ", photos picked in the order " << order[0] << order[1] << order[2];
    }
}

TEST(PhotoOrder, EveryOrderOfARealBracketGivesOnePicture) {
    const QString brackets = QStringLiteral(TONEFOLD_BRACKETS_DIR);
    const struct {
        const char *name;
        QString folder;
        QStringList files;
    } sets[] = {{"Flowers", QStringLiteral(TONEFOLD_SAMPLES_DIR "/flowers"),
                 {"Flowers1.jpg", "Flowers2.jpg", "Flowers3.jpg"}},
                {"SeaRock", brackets + "/SeaRock", {"SeaRock1.jpg", "SeaRock2.jpg", "SeaRock3.jpg"}},
                {"SecretBeach", brackets + "/SecretBeach",
                 {"SecretBeach1.jpg", "SecretBeach2.jpg", "SecretBeach3.jpg"}}};
    int tried = 0;
    for (const auto &set : sets) {
        QStringList paths;
        for (const QString &file : set.files) paths << QDir(set.folder).filePath(file);
        if (!std::all_of(paths.begin(), paths.end(),
                         [](const QString &p) { return QFileInfo(p).isFile(); }))
            continue;
        ++tried;
        ExpectOnePicture(set.name, paths);
    }
    if (tried == 0) GTEST_SKIP() << "no brackets";
}

// The darkest moved by half a thumbnail pixel (4 pixels) over texture and over a dark scene, and
// the brightest by two: listed (middle, dark, bright), the first two merged 12 levels lighter.
TEST(PhotoOrder, EveryOrderOfAMovedBracketGivesOnePicture) {
    const int w = 1024, h = 768;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const moved_scenes::MovedBracket &b : moved_scenes::OrderSensitiveBrackets(w, h)) {
        const auto shot = moved_scenes::Shoot(b.scene, w, h, b.moved, b.dx, b.dy);
        QStringList paths;
        for (size_t e = 0; e < shot.size(); ++e) {
            QImage grey(w, h, QImage::Format_RGB32);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int v = shot[e].Luma(x, y);
                    grey.setPixel(x, y, qRgb(v, v, v));
                }
            paths << dir.filePath(QString("exposure%1.png").arg(e));
            ASSERT_TRUE(grey.save(paths.back()));
        }
        ExpectOnePicture(b.name, paths);
    }
}

}  // namespace
