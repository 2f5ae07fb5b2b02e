/*
 * Builds test input files for photo-loading code: JPEGs with chosen chroma sampling, restart
 * intervals and hand-built JFIF and Exif segments, images rotated or flipped to match an
 * orientation code, and small DNGs in two forms, uncompressed 16-bit strips and 8-bit tiles each
 * holding a JPEG. Byte-level helpers in the anonymous namespaces write little-endian TIFF
 * directories that ExifSegment wraps into an APP1 segment. WithSegments then swaps those segments
 * in for a JPEG's own application segments. JpegTiles produces the tile list that WriteLossyDng
 * expects, in row-major tile order.
 */
#include "photo_fixtures.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace fixtures {

QByteArray EncodeSampledJpeg(const QImage &image, int hSamp, int vSamp, int quality,
                             int restartRows) {
    // RGB888 rows are packed three bytes per pixel, matching input_components = 3, so each
    // scanline can go to libjpeg as is.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *bytes = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer itself and sets bytes and size at finish; it is released
    // with std::free once copied out.
    jpeg_mem_dest(&info, &bytes, &size);
    info.image_width = static_cast<JDIMENSION>(rgb.width());
    info.image_height = static_cast<JDIMENSION>(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // jpeg_set_defaults needs in_color_space already set and overwrites quality and sampling
    // factors, so the overrides below must follow it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Only the first component's factors change; the others keep their defaults, so hSamp = vSamp
    // = 1 against those gives full-resolution chroma.
    info.comp_info[0].h_samp_factor = hSamp;
    info.comp_info[0].v_samp_factor = vSamp;
    info.restart_in_rows = restartRows;
    jpeg_start_compress(&info, TRUE);
    // "Exif", two zeros, a big-endian TIFF header and an IFD of no entries.
    static const unsigned char kExif[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42,
                                          0,   0,   0,   8,   0, 0, 0,   0,   0, 0};
    // libjpeg only accepts markers between jpeg_start_compress and the first scanline.
    jpeg_write_marker(&info, JPEG_APP0 + 1, kExif, sizeof kExif);
    while (info.next_scanline < info.image_height) {
        // The const_cast is only to fit JSAMPROW; the compressor reads the row.
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray jpeg(reinterpret_cast<const char *>(bytes), static_cast<qsizetype>(size));
    std::free(bytes);
    return jpeg;
}


namespace {

// Writes the low 16 bits low byte first, as the "II" byte order in ExifSegment requires.
void Put16(QByteArray *out, int value) {
    out->append(static_cast<char>(value & 0xFF));
    out->append(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(QByteArray *out, uint32_t value) {
    // Low half first keeps the whole 32-bit value little-endian.
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

struct IfdEntry {
    // Values are TIFF tag and field type codes, written as 16-bit fields.
    int tag, type;
    uint32_t count;
    QByteArray value;  // little-endian bytes
};

// Writes one IFD at offset base of the TIFF block: entries, next IFD 0, then the values that do
// not fit in four bytes.
QByteArray Ifd(const std::vector<IfdEntry> &entries, uint32_t base) {
    QByteArray head, data;
    Put16(&head, static_cast<int>(entries.size()));
    const uint32_t dataStart = base + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
    for (const IfdEntry &e : entries) {
        Put16(&head, e.tag);
        Put16(&head, e.type);
        Put32(&head, e.count);
        if (e.value.size() <= 4) {
            // Values of up to four bytes go inline, left-aligned and zero-padded to fill the
            // field.
            head.append(e.value.leftJustified(4, '\0'));
        } else {
            Put32(&head, dataStart + static_cast<uint32_t>(data.size()));
            data.append(e.value);
        }
    }
    Put32(&head, 0);
    return head + data;
}

QByteArray Rational(int64_t numerator, int64_t denominator) {
    QByteArray out;
    // A negative numerator keeps its two's-complement bits through the cast, as a signed rational
    // needs.
    Put32(&out, static_cast<uint32_t>(numerator));
    Put32(&out, static_cast<uint32_t>(denominator));
    return out;
}

QByteArray Short(int value) {
    QByteArray out;
    Put16(&out, value);
    return out;
}

// Field values are scaled to fixed denominators: exposure bias -0.7 becomes -70/100, focal length
// 35.5 becomes 355/10.
QByteArray ExifSegment(const ExifFields &fields) {
    std::vector<IfdEntry> exif;
    if (fields.iso) exif.push_back({0x8827, 3, 1, Short(*fields.iso)});
    if (fields.exposureBias)
        exif.push_back({0x9204, 10, 1, Rational(std::lround(*fields.exposureBias * 100), 100)});
    if (fields.focalLength)
        exif.push_back({0x920A, 5, 1, Rational(std::lround(*fields.focalLength * 10), 10)});
    std::vector<IfdEntry> main;
    if (fields.orientation) main.push_back({0x0112, 3, 1, Short(*fields.orientation)});
    QByteArray pointer;
    Put32(&pointer, 0);
    // The pointer entry starts as four zero bytes so the first Ifd call has its final size; the
    // real offset is filled in after.
    if (!exif.empty()) main.push_back({0x8769, 4, 1, pointer});
    QByteArray mainIfd = Ifd(main, 8);
    if (!exif.empty()) {
        // With orientation and pointer entries, the main IFD is 2 + 24 + 4 = 30 bytes, so the
        // second IFD begins at 38; three entries there put their two rationals at 80 and 88.
        const uint32_t exifOffset = 8 + static_cast<uint32_t>(mainIfd.size());
        QByteArray offset;
        Put32(&offset, exifOffset);
        main.back().value = offset;
        mainIfd = Ifd(main, 8) + Ifd(exif, exifOffset);
    }
    // Byte-order mark plus the offset of the first IFD, which is why the main IFD is built with
    // base 8.
    QByteArray tiff("II*\0", 4);
    Put32(&tiff, 8);
    tiff += mainIfd;
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    // The big-endian segment length counts its own two bytes and the payload, not the marker.
    segment.append(static_cast<char>((payload.size() + 2) >> 8));
    segment.append(static_cast<char>((payload.size() + 2) & 0xFF));
    return segment + payload;
}

QByteArray JfifSegment(int unit, int x, int y) {
    // The 16-byte length covers itself, the identifier, version, unit, both densities and the two
    // zero thumbnail dimensions appended below.
    QByteArray s("\xFF\xE0\x00\x10JFIF\x00\x01\x01", 11);
    s.append(static_cast<char>(unit));
    s.append(static_cast<char>(x >> 8)).append(static_cast<char>(x & 0xFF));
    s.append(static_cast<char>(y >> 8)).append(static_cast<char>(y & 0xFF));
    s.append('\0').append('\0');
    return s;
}

}  // namespace

QByteArray EncodeJpeg(const QImage &image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

QByteArray WithSegments(const QByteArray &jpeg, int jfifUnit, int xDensity, int yDensity,
                        const std::optional<ExifFields> &exif) {
    // Skips SOI and the application segments that follow it.
    qsizetype at = 2;
    // Each APPn length includes its own two bytes, so a 16-byte JFIF segment moves at from 2 to
    // 20; the loop also stops if a header would run past the end.
    while (at + 4 <= jpeg.size() && static_cast<uchar>(jpeg[at]) == 0xFF &&
           (static_cast<uchar>(jpeg[at + 1]) & 0xF0) == 0xE0) {
        const int length = (static_cast<uchar>(jpeg[at + 2]) << 8) | static_cast<uchar>(jpeg[at + 3]);
        at += 2 + length;
    }
    // Every leading application segment is dropped, so the result carries only the new JFIF
    // segment and, if requested, the new Exif one.
    QByteArray out = jpeg.left(2) + JfifSegment(jfifUnit, xDensity, yDensity);
    if (exif) out += ExifSegment(*exif);
    return out + jpeg.mid(at);
}

bool WriteFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    // True only when the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The red square near the top-left and the blue one near the top-right make any flip or rotation
// visible; they stay apart only for width of at least 64 and fit only for height of at least 32.
QImage UprightPattern(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    QPainter painter(&image);
    painter.fillRect(16, 16, 16, 16, QColor(255, 0, 0));
    painter.fillRect(width - 32, 16, 16, 16, QColor(0, 0, 255));
    return image;
}

QImage StoredForOrientation(const QImage &upright, int orientation) {
    const int W = upright.width(), H = upright.height();
    const bool swaps = orientation >= 5 && orientation <= 8;
    // Codes 5 to 8 turn the picture a quarter turn, so the stored image swaps width and height.
    const int w = swaps ? H : W, h = swaps ? W : H;
    QImage stored(w, h, QImage::Format_RGB32);
    // For each stored pixel, the upright pixel it shows, by the orientation codes' meaning: which
    // side of the picture the stored row 0 and column 0 are.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int ux = x, uy = y;
            switch (orientation) {
            case 2: ux = W - 1 - x; break;                   // row 0 top, column 0 right
            case 3: ux = W - 1 - x, uy = H - 1 - y; break;   // row 0 bottom, column 0 right
            case 4: uy = H - 1 - y; break;                   // row 0 bottom, column 0 left
            // Example for code 6 with a 4x2 upright: stored is 2x4 and stored (0,0) shows upright
            // (3,0), its top-right corner.
            case 5: ux = y, uy = x; break;                   // row 0 left, column 0 top
            case 6: ux = W - 1 - y, uy = x; break;           // row 0 right, column 0 top
            case 7: ux = W - 1 - y, uy = H - 1 - x; break;   // row 0 right, column 0 bottom
            case 8: ux = y, uy = H - 1 - x; break;           // row 0 left, column 0 bottom
            default: break;
            }
            stored.setPixel(x, y, upright.pixel(ux, uy));
        }
    }
    return stored;
}

namespace {

// The tags every test DNG shares: LinearRaw R,G,B samples, camera space = linear sRGB (the
// colour matrix maps XYZ to sRGB), a neutral as-shot white balance.
void SetLinearRawTags(TIFF *tiff, int width, int height, int bits) {
    static const uint8_t version[4] = {1, 4, 0, 0};
    static const float xyzToCamera[9] = {3.2406f,  -1.5372f, -0.4986f, -0.9689f, 1.8758f,
                                         0.0415f,  0.0557f,  -0.2040f, 1.0570f};
    static const float neutral[3] = {1, 1, 1};
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, 34892);  // LinearRaw
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_MAKE, "Tonefold");
    TIFFSetField(tiff, TIFFTAG_MODEL, "Test Camera");
    TIFFSetField(tiff, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tiff, TIFFTAG_DNGBACKWARDVERSION, version);
    TIFFSetField(tiff, TIFFTAG_UNIQUECAMERAMODEL, "Tonefold Test Camera");
    TIFFSetField(tiff, TIFFTAG_COLORMATRIX1, 9, xyzToCamera);
    TIFFSetField(tiff, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    TIFFSetField(tiff, TIFFTAG_CALIBRATIONILLUMINANT1, 21);  // D65
}

}  // namespace

bool WriteLinearDng(const QString &path, int width, int height, const std::vector<uint16_t> &rgb,
                    int orientation) {
    // QFile::encodeName gives the path in the local file-system encoding that TIFFOpen expects.
    TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tiff) return false;
    SetLinearRawTags(tiff, width, height, 16);
    const uint32_t white = 65535;
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
    // One strip holds the whole image, so each scanline call just appends to it.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(tiff, TIFFTAG_WHITELEVEL, 1, &white);
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        // rgb must hold width * height * 3 interleaved samples, row-major; each row is copied out
        // because TIFFWriteScanline takes a mutable buffer.
        std::vector<uint16_t> row(rgb.begin() + static_cast<size_t>(y) * width * 3,
                                  rgb.begin() + static_cast<size_t>(y + 1) * width * 3);
        ok = TIFFWriteScanline(tiff, row.data(), y, 0) >= 0;
    }
    TIFFClose(tiff);
    return ok;
}

std::vector<QByteArray> JpegTiles(const QImage &picture, int side) {
    std::vector<QByteArray> tiles;
    // Tiles go row by row, left to right, each always side by side pixels, e.g. 100x60 at side 32
    // gives 4 x 2 = 8 tiles.
    for (int y = 0; y < picture.height(); y += side)
        for (int x = 0; x < picture.width(); x += side)
            tiles.push_back(EncodeJpeg(picture.copy(x, y, side, side), 90));
    return tiles;
}

bool WriteLossyDng(const QString &path, QSize size, int side,
                   const std::vector<QByteArray> &tiles) {
    TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tiff) return false;
    SetLinearRawTags(tiff, size.width(), size.height(), 8);
    const uint32_t white = 255;
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, 34892);  // lossy: each tile a JPEG
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, side);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, side);
    TIFFSetField(tiff, TIFFTAG_WHITELEVEL, 1, &white);
    bool ok = true;
    for (size_t i = 0; i < tiles.size() && ok; ++i) {
        QByteArray tile = tiles[i];
        // Raw writes store each JPEG unchanged; index i must follow JpegTiles' row-major order to
        // land in the right tile.
        ok = TIFFWriteRawTile(tiff, static_cast<uint32_t>(i), tile.data(), tile.size()) >= 0;
    }
    TIFFClose(tiff);
    return ok;
}

}  // namespace fixtures
