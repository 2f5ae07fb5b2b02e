// The application and the merge program read a photo alike: the same answer, the same reason and
// the same pixels, for the PNG and JPEG files whose decoding used to differ between them.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <png.h>

#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../merge/crafted_jpeg.h"
#include "CBImageSource.h"
#include "jpeg_checks.h"
#include "photo_io.h"
#include "support/photo_fixtures.h"

namespace {

using crafted::Bytes;

// A PNG as libpng writes it: rows packed as the file stores them (16-bit samples big-endian).
struct PngLayout {
    int width = 0, height = 0, bitDepth = 8, colorType = PNG_COLOR_TYPE_GRAY;
    bool interlaced = false;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;
    bool transparentColour = false;
    png_color_16 transparent{};
    std::vector<Bytes> rows;
};

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto *out = static_cast<Bytes *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void FlushNothing(png_structp) {}

Bytes WritePng(const PngLayout &layout) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendBytes, FlushNothing);
    png_set_IHDR(png, info, layout.width, layout.height, layout.bitDepth, layout.colorType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!layout.palette.empty())
        png_set_PLTE(png, info, layout.palette.data(), static_cast<int>(layout.palette.size()));
    if (!layout.paletteAlpha.empty())
        png_set_tRNS(png, info, layout.paletteAlpha.data(), static_cast<int>(layout.paletteAlpha.size()),
                     nullptr);
    if (layout.transparentColour) png_set_tRNS(png, info, nullptr, 0, &layout.transparent);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    if (layout.interlaced) png_set_interlace_handling(png);
    std::vector<png_bytep> rows;
    for (const Bytes &row : layout.rows) rows.push_back(const_cast<png_bytep>(row.data()));
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The PNG with its palette cut to its first `entries` colours: pixels then index past its end,
// which libpng would not write.
Bytes WithShortPalette(const Bytes &png, int entries) {
    const auto found = std::search(png.begin(), png.end(), std::begin("PLTE"), std::end("PLTE") - 1);
    const size_t type = static_cast<size_t>(found - png.begin());
    const size_t length = size_t{png[type - 4]} << 24 | png[type - 3] << 16 | png[type - 2] << 8 |
                          png[type - 1];
    Bytes out(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(type - 4));
    const uint32_t shortLength = static_cast<uint32_t>(3 * entries);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(shortLength >> shift));
    out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(type),
               png.begin() + static_cast<std::ptrdiff_t>(type + 4 + shortLength));
    const uLong crc = crc32(0, png.data() + type, static_cast<uInt>(4 + shortLength));
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(crc >> shift));
    out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(type + 4 + length + 4),
               png.end());
    return out;
}

// Packs samples of `bits` bits each (1, 2, 4, 8 or 16) into a PNG row.
Bytes PackRow(const std::vector<int> &samples, int bits) {
    Bytes row;
    if (bits >= 8) {
        for (int sample : samples) {
            if (bits == 16) row.push_back(static_cast<uint8_t>(sample >> 8));
            row.push_back(static_cast<uint8_t>(sample));
        }
        return row;
    }
    const int perByte = 8 / bits;
    row.assign((samples.size() + perByte - 1) / perByte, 0);
    for (size_t i = 0; i < samples.size(); ++i)
        row[i / perByte] |= static_cast<uint8_t>(samples[i] << (8 - bits * (1 + i % perByte)));
    return row;
}

// The picture as each program reads it: the application's stored image and the luma it hands
// the engine, the merge program's luma.
struct Reading {
    bool appRead = false, mergeRead = false;
    QString appReason, mergeReason;
    QImage stored, upright;
    std::vector<uint8_t> appLuma, mergeLuma;
    int width = 0, height = 0;
};

std::vector<uint8_t> LumaOf(const uint8_t *pixels, int pitch, int width, int height) {
    std::vector<uint8_t> luma;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) luma.push_back(pixels[y * pitch + 2 * x]);
    return luma;
}

Reading ReadBoth(const QTemporaryDir &dir, const Bytes &bytes, const char *name) {
    Reading reading;
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
    file.close();

    tonefold::YuyvImage merged;
    std::string why;
    reading.mergeRead = tonefold::ReadPhotoFile(QFile::encodeName(path).toStdString(), &merged, &why);
    reading.mergeReason = QString::fromStdString(why);
    if (reading.mergeRead)
        reading.mergeLuma = LumaOf(merged.pixels.get(), merged.Pitch(), merged.width, merged.height);

    CBImageSource source;
    reading.appRead = source.initWithPhoto(path) && source.open();
    reading.appReason = source.failureReason();
    if (!reading.appRead) return reading;
    reading.stored = source.image();
    const int o = source.orientation();
    reading.upright = source.image(o);
    reading.width = reading.upright.width();
    reading.height = reading.upright.height();
    const int paddedWidth = (reading.width + 3) & ~3;
    std::vector<uint8_t> plane(static_cast<size_t>(2) * paddedWidth * reading.height, 0xA5);
    __tag_QELV_OFFSCREEN record{};
    record.u32PixelArrayFormat = PIXEL_FORMAT_YUYV;
    record.i32Width = paddedWidth;
    record.i32Height = reading.height;
    record.ppu8Plane[0] = plane.data();
    record.pi32Pitch[0] = 2 * paddedWidth;
    if (source.image(o, &record))
        reading.appLuma = LumaOf(plane.data(), 2 * paddedWidth, reading.width, reading.height);
    return reading;
}

class ReaderAgreementTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
};

// The cases where the image reader gave other pixels than the merge program's reader, or read
// bytes nobody wrote: each now gives the merge program's luma exactly, and an opaque stored
// image whose upright drawing keeps every colour.
TEST_F(ReaderAgreementTest, PngPhotosGiveTheMergeProgramsPixels) {
    constexpr int kW = 48, kH = 32;
    std::vector<PngLayout> layouts;
    std::vector<std::string> names;
    const auto add = [&](const char *name, PngLayout layout) {
        names.emplace_back(name);
        layouts.push_back(std::move(layout));
    };
    {  // 16-bit RGB with a transparent colour that some pixels have
        PngLayout layout{kW, kH, 16, PNG_COLOR_TYPE_RGB};
        for (int y = 0; y < kH; ++y) {
            std::vector<int> samples;
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c)
                    samples.push_back((x + y) % 5 == 0 ? 0x1234 * (c + 1)
                                                       : (x * 1300 + y * 900 + c * 7000) & 0xFFFF);
            layout.rows.push_back(PackRow(samples, 16));
        }
        layout.transparentColour = true;
        layout.transparent.red = 0x1234, layout.transparent.green = 0x2468,
        layout.transparent.blue = 0x369C;
        add("rgb16-trns.png", layout);
    }
    for (int bits : {1, 2, 4}) {  // low-depth grey with a transparent grey level
        PngLayout layout{kW, kH, bits, PNG_COLOR_TYPE_GRAY};
        const int levels = 1 << bits;
        for (int y = 0; y < kH; ++y) {
            std::vector<int> samples;
            for (int x = 0; x < kW; ++x) samples.push_back((x + y) % levels);
            layout.rows.push_back(PackRow(samples, bits));
        }
        layout.transparentColour = true;
        layout.transparent.gray = static_cast<png_uint_16>(levels - 1);
        add(bits == 1 ? "grey1-trns.png" : bits == 2 ? "grey2-trns.png" : "grey4-trns.png", layout);
    }
    {  // a palette of 4 colours whose pixels index up to 15
        PngLayout layout{kW, kH, 4, PNG_COLOR_TYPE_PALETTE};
        layout.palette = {{200, 30, 40}, {20, 180, 60}, {10, 40, 220}, {250, 250, 250}};
        layout.palette.resize(16, png_color{90, 90, 90});  // cut to 4 once written
        for (int y = 0; y < kH; ++y) {
            std::vector<int> samples;
            for (int x = 0; x < kW; ++x) samples.push_back((x * 3 + y) % 16);
            layout.rows.push_back(PackRow(samples, 4));
        }
        add("palette-past-end.png", layout);
    }
    {  // 16-bit RGBA, transparent in places
        PngLayout layout{kW, kH, 16, PNG_COLOR_TYPE_RGB_ALPHA};
        for (int y = 0; y < kH; ++y) {
            std::vector<int> samples;
            for (int x = 0; x < kW; ++x) {
                for (int c = 0; c < 3; ++c) samples.push_back((x * 2000 + y * 1500 + c * 9000) & 0xFFFF);
                samples.push_back(x < kW / 2 ? 0 : 0xFFFF);
            }
            layout.rows.push_back(PackRow(samples, 16));
        }
        add("rgba16.png", layout);
    }
    {  // interlaced 1-bit grey
        PngLayout layout{kW, kH, 1, PNG_COLOR_TYPE_GRAY, true};
        for (int y = 0; y < kH; ++y) {
            std::vector<int> samples;
            for (int x = 0; x < kW; ++x) samples.push_back((x / 3 + y / 2) % 2);
            layout.rows.push_back(PackRow(samples, 1));
        }
        add("grey1-interlaced.png", layout);
    }
    for (size_t i = 0; i < layouts.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const Bytes written = WritePng(layouts[i]);
        const Bytes png =
            names[i] == "palette-past-end.png" ? WithShortPalette(written, 4) : written;
        ASSERT_FALSE(png.empty());
        const Reading reading = ReadBoth(dir, png, names[i].c_str());
        ASSERT_TRUE(reading.mergeRead) << reading.mergeReason.toStdString();
        ASSERT_TRUE(reading.appRead) << reading.appReason.toStdString();
        ASSERT_EQ(reading.width, kW);
        ASSERT_EQ(reading.height, kH);
        EXPECT_EQ(reading.appLuma, reading.mergeLuma);
        // Stored opaque, and drawn upright with every colour kept.
        bool opaque = true, drawnAlike = true;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const QRgb stored = reading.stored.pixel(x, y);
                opaque = opaque && qAlpha(stored) == 255;
                drawnAlike = drawnAlike && reading.upright.pixel(x, y) == stored;
            }
        }
        EXPECT_TRUE(opaque);
        EXPECT_TRUE(drawnAlike);
    }
}

// A 16-bit PNG of 56 megapixels, whose 16-bit pixels the image reader would not allocate: it
// opens, as the merge program reads it. Written a row at a time, and removed afterwards.
TEST_F(ReaderAgreementTest, SixteenBitPngsOfFiftySixMegapixelsOpen) {
    constexpr int kSide = 7500;
    const QString path = dir.filePath("large16.png");
    FILE *out = std::fopen(QFile::encodeName(path).constData(), "wb");
    ASSERT_NE(out, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes row(static_cast<size_t>(kSide) * 2);
    for (int x = 0; x < kSide; ++x) row[2 * x] = static_cast<uint8_t>(x * 7 / 8);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, out);
        png_set_IHDR(png, info, kSide, kSide, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png, 1);
        png_set_filter(png, 0, PNG_FILTER_UP);
        png_write_info(png, info);
        for (int y = 0; y < kSide; ++y) png_write_row(png, row.data());
        png_write_end(png, info);
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    CBImageSource source;
    ASSERT_TRUE(source.initWithPhoto(path) && source.open()) << source.failureReason().toStdString();
    EXPECT_EQ(source.image().size(), QSize(kSide, kSide));
    EXPECT_EQ(qGray(source.image().pixel(kSide - 1, kSide - 1)), (kSide - 1) * 7 / 8 % 256);
    QFile::remove(path);
}

// The shared reader writes every byte of the rows it is given: a buffer filled with a pattern
// before decoding holds none of it after, for the 16-bit RGB file with a transparent colour that
// the image reader decoded into three quarters of its width, the rest of it unwritten.
TEST_F(ReaderAgreementTest, EveryByteOfTheRowsIsWritten) {
    constexpr int kW = 37, kH = 9;
    PngLayout layout{kW, kH, 16, PNG_COLOR_TYPE_RGB};
    for (int y = 0; y < kH; ++y) {
        std::vector<int> samples;
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 3; ++c) samples.push_back(((x * 31 + y * 17 + c * 5) % 256) << 8);
        layout.rows.push_back(PackRow(samples, 16));
    }
    layout.transparentColour = true;
    layout.transparent.red = layout.transparent.green = layout.transparent.blue = 0;
    const Bytes png = WritePng(layout);
    constexpr size_t kStride = kW * 4 + 12;
    std::vector<uint8_t> rows(kStride * kH, 0xA5);
    int orientation = 0;
    std::string reason;
    ASSERT_TRUE(tonefold::DecodePngBgrx(
        png.data(), png.size(),
        [&](int32_t w, int32_t h, size_t *stride) -> uint8_t * {
            if (w != kW || h != kH) return nullptr;
            *stride = kStride;
            return rows.data();
        },
        &orientation, &reason))
        << reason;
    EXPECT_EQ(orientation, 1);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const uint8_t *p = rows.data() + y * kStride + 4 * x;
            const uint8_t expected[4] = {static_cast<uint8_t>((x * 31 + y * 17 + 10) % 256),
                                         static_cast<uint8_t>((x * 31 + y * 17 + 5) % 256),
                                         static_cast<uint8_t>((x * 31 + y * 17) % 256), 255};
            ASSERT_EQ(std::memcmp(p, expected, 4), 0) << x << "," << y;
        }
    }
}

// Saturated colours, where RGB clips: the luma the application hands the engine is the JPEG's
// own, exactly the merge program's, in every orientation, baseline or progressive (it no longer
// goes through 8-bit RGB).
TEST_F(ReaderAgreementTest, JpegLumaIsTheDecodedLumaInEveryOrientation) {
    QImage picture(96, 64, QImage::Format_RGB32);
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(255, 255, 0), qRgb(0, 255, 0),
                            qRgb(255, 0, 255), qRgb(20, 20, 20), qRgb(0, 255, 255)};
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, colours[(x / 5 + y / 7) % 7]);
    QByteArray progressive;
    {
        QBuffer buffer(&progressive);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(85);
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(picture));
    }
    for (int orientation : {1, 2, 3, 4, 5, 6, 7, 8, 16}) {
        SCOPED_TRACE(orientation);
        fixtures::ExifFields exif;
        exif.orientation = orientation % 10;
        // 16: a progressive photo of orientation 6.
        const QByteArray jpeg = fixtures::WithSegments(
            orientation > 8 ? progressive : fixtures::EncodeJpeg(picture, 85), 1, 72, 72, exif);
        const Bytes bytes(jpeg.begin(), jpeg.end());
        const Reading reading = ReadBoth(dir, bytes, "saturated.jpg");
        ASSERT_TRUE(reading.appRead) << reading.appReason.toStdString();
        ASSERT_TRUE(reading.mergeRead) << reading.mergeReason.toStdString();
        EXPECT_EQ(reading.appLuma, reading.mergeLuma);
    }
}

// JPEG files on which the two programs' readers used to disagree: each accepted or refused by
// both, with the same reason, and decoded to the same luma.
TEST_F(ReaderAgreementTest, JpegPhotosGetTheSameAnswerFromBoth) {
    const Bytes grey = crafted::GreyJpeg(160, 120);
    const size_t end = grey.size() - 2;
    Bytes fillBeforeEnd(grey.begin(), grey.begin() + static_cast<std::ptrdiff_t>(end));
    fillBeforeEnd.insert(fillBeforeEnd.end(), 100'000, 0xFF);
    fillBeforeEnd.insert(fillBeforeEnd.end(), {0xFF, 0xD9});
    Bytes twelveBit = grey;
    twelveBit[crafted::FindMarker(twelveBit, 0xC0) + 4] = 12;
    Bytes cmyk = grey;  // a frame of four components, as a CMYK photo has
    {
        const size_t sof = crafted::FindMarker(cmyk, 0xC0);
        cmyk[sof + 3] = static_cast<uint8_t>(8 + 3 * 4);
        cmyk[sof + 9] = 4;
        const uint8_t components[] = {1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0, 4, 0x11, 0};
        const auto at = cmyk.begin() + static_cast<std::ptrdiff_t>(sof + 10);
        cmyk.erase(at, at + 3);
        cmyk.insert(cmyk.begin() + static_cast<std::ptrdiff_t>(sof + 10), std::begin(components),
                    std::end(components));
    }
    struct Case {
        const char *name;
        Bytes file;
        const char *reason;  // null: both read it
    };
    const Case cases[] = {
        {"100,000 fill bytes before the end marker", fillBeforeEnd, nullptr},
        {"100,000 fill bytes before the first marker", crafted::WithFillBytes(grey, 100'000),
         "is damaged (more than 65536 fill bytes stand before one of its markers)"},
        {"12-bit samples", twelveBit, "is a 12-bit JPEG, which is not supported"},
        {"four components", cmyk, "is a CMYK JPEG, which is not supported"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reading reading = ReadBoth(dir, c.file, "agree.jpg");
        EXPECT_EQ(reading.appRead, c.reason == nullptr) << reading.appReason.toStdString();
        EXPECT_EQ(reading.mergeRead, c.reason == nullptr) << reading.mergeReason.toStdString();
        if (c.reason) {
            EXPECT_EQ(reading.appReason, QString::fromLatin1(c.reason));
            EXPECT_EQ(reading.mergeReason, QString::fromLatin1(c.reason));
        } else {
            EXPECT_EQ(reading.appLuma, reading.mergeLuma);
        }
    }
    // Refused from the header, before the photo is opened.
    for (const Bytes *header : {&twelveBit, &cmyk}) {
        const QString path = dir.filePath("header.jpg");
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(reinterpret_cast<const char *>(header->data()),
                   static_cast<qint64>(header->size()));
        file.close();
        CBImageSource source;
        EXPECT_FALSE(source.initWithPhoto(path));
    }
}

}  // namespace
