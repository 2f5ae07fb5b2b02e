// Banded decoding of JPEG photos against the image reader's own decoding of the same bytes.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <libyuv/convert_argb.h>

#include "jpeg_bands.h"
#include "support/photo_fixtures.h"

namespace {

// A picture with detail in every row and column, so that a band seam shows.
QImage Detailed(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    uint32_t seed = 7;
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525 + 1013904223;
            row[x] = qRgb((x * 3 + y) & 255, ((seed >> 24) & 0x3F) | (y & 0xC0), (x ^ y) & 255);
        }
    }
    return image;
}

QImage ReaderDecoded(const QByteArray &jpeg) {
    QBuffer buffer;
    buffer.setData(jpeg);
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoTransform(false);
    QImage image;
    if (!reader.read(&image)) return {};
    return image.convertToFormat(QImage::Format_RGB32);
}

QByteArray Encoded(const QImage &image, bool progressive) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image));
    return buffer.data();
}

// The photo as the decompressor gives its samples, never converted (sound photos only): its
// luma, and its colours made from the samples by the full-range matrix, row by row.
struct Samples {
    std::vector<uint8_t> luma;
    QImage colours;
};

Samples DecodedSamples(const QByteArray &jpeg) {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_YCbCr;
    jpeg_start_decompress(&info);
    const int width = static_cast<int>(info.output_width);
    Samples samples{{}, QImage(width, static_cast<int>(info.output_height), QImage::Format_RGB32)};
    std::vector<uint8_t> row(3 * size_t(width)), planes(3 * size_t(width));
    while (info.output_scanline < info.output_height) {
        const int y = static_cast<int>(info.output_scanline);
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        uint8_t *cb = planes.data() + width, *cr = cb + width;
        for (int x = 0; x < width; ++x) {
            samples.luma.push_back(row[3 * x]);
            planes[x] = row[3 * x];
            cb[x] = row[3 * x + 1];
            cr[x] = row[3 * x + 2];
        }
        libyuv::I444ToARGBMatrix(planes.data(), width, cb, width, cr, width,
                                 samples.colours.scanLine(y), 4 * width,
                                 &libyuv::kYuvJPEGConstants, width, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return samples;
}

// The largest difference of any colour channel between two pictures of one size.
int LargestDifference(const QImage &a, const QImage &b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)),
                                std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            largest = std::max(largest, d);
        }
    return largest;
}

TEST(JpegBands, TheLumaRoadKeepsTheDecodedLumaAndTheColours) {
    // Sizes off the blocks put the last block row and column mid-block, where the decoded planes
    // are padded; an odd width takes the interleaved road.
    for (const QSize size : {QSize(1002, 1537), QSize(1001, 1538), QSize(34, 17), QSize(33, 17)})
        for (const bool progressive : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1x%2 %3")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(progressive ? "progressive" : "sequential")
                             .toStdString());
            const QByteArray jpeg = Encoded(Detailed(size.width(), size.height()), progressive);
            QString damage;
            LumaPlane luma;
            const QImage decoded =
                DecodeJpegInBands(jpeg, size.width(), size.height(), &damage, &luma);
            ASSERT_FALSE(decoded.isNull());
            ASSERT_TRUE(luma);
            EXPECT_EQ(damage, QString());
            const Samples expected = DecodedSamples(jpeg);
            EXPECT_TRUE(std::equal(expected.luma.begin(), expected.luma.end(), luma.get()));
            // The chroma is upsampled with the decompressor's weights; only its rounding, which
            // alternates there, may differ.
            EXPECT_LE(LargestDifference(decoded, expected.colours), 2);
            // Cut short, the photo is refused with the reason, and no luma is left.
            EXPECT_TRUE(DecodeJpegInBands(jpeg.left(jpeg.size() * 2 / 3), size.width(),
                                          size.height(), &damage, &luma)
                            .isNull());
            EXPECT_FALSE(damage.isEmpty());
            EXPECT_FALSE(luma);
        }
}

TEST(JpegBands, BandsGiveTheReadersBytes) {
    // Tall enough for several bands; odd sizes put band seams and the last block row mid-block.
    for (const QSize size : {QSize(1001, 1537), QSize(640, 2050), QSize(33, 17)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        const QByteArray jpeg = Encoded(Detailed(size.width(), size.height()), false);
        QString damage;
        const QImage banded = DecodeJpegInBands(jpeg, size.width(), size.height(), &damage);
        ASSERT_FALSE(banded.isNull());
        EXPECT_EQ(damage, QString());
        EXPECT_EQ(JpegDamage(jpeg), QString());
        EXPECT_EQ(banded.format(), QImage::Format_RGB32);
        EXPECT_TRUE(banded == ReaderDecoded(jpeg));
    }
}

TEST(JpegBands, LeavesOtherPhotosToTheReaderAndTellsDamage) {
    const QImage picture = Detailed(300, 1100);
    const QByteArray jpeg = Encoded(picture, false);
    const QByteArray progressive = Encoded(picture, true);
    const QByteArray grey = Encoded(picture.convertToFormat(QImage::Format_Grayscale8), false);
    struct Case {
        const char *name;
        QByteArray file;
        int width;
        bool damaged;
    };
    const Case cases[] = {
        {"another size", jpeg, 301, false},
        {"one channel", grey, 300, false},
        {"cut short", jpeg.left(jpeg.size() / 2), 300, true},
        {"cut in its header", jpeg.left(200), 300, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString damage;
        EXPECT_TRUE(DecodeJpegInBands(c.file, c.width, 1100, &damage).isNull());
        EXPECT_EQ(damage.isEmpty(), !c.damaged) << damage.toStdString();
        EXPECT_EQ(JpegDamage(c.file).isEmpty(), !c.damaged);
    }
    EXPECT_FALSE(JpegDamage(QByteArray("not a photo")).isEmpty());
    // A progressive photo is decoded whole, as one band, and refused when cut short.
    QString damage;
    EXPECT_TRUE(DecodeJpegInBands(progressive, 300, 1100, &damage) == ReaderDecoded(progressive));
    EXPECT_TRUE(DecodeJpegInBands(progressive.left(progressive.size() * 9 / 10), 300, 1100, &damage)
                    .isNull());
    EXPECT_EQ(damage, QStringLiteral("is truncated (its image data ends early)"));
    EXPECT_EQ(JpegDamage(progressive.left(progressive.size() * 9 / 10)),
              QStringLiteral("is truncated (its image data ends early)"));
    // Damage the bands never see, in photos they leave to the reader.
    EXPECT_FALSE(JpegDamage(grey.left(grey.size() / 2)).isEmpty());
}

}  // namespace
