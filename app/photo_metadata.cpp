#include "photo_metadata.h"

#include <QFile>
#include <QImageReader>
#include <libexif/exif-data.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "exif_orientation.h"
#include "jpeg_bands.h"
#include "jpeg_checks.h"
#include "jpeg_layout.h"
#include "photo_file.h"
#include "photo_io.h"
#include "photo_orientation.h"

namespace {

// Room for a 100-megapixel photo of 32-bit pixels; the reader's default refuses ~33 megapixels.
constexpr int kReaderAllocationLimitMB = 400;

struct ExifDataDeleter {
    void operator()(ExifData *data) const { exif_data_unref(data); }
};

bool EntryNumber(ExifEntry *entry, ExifByteOrder order, unsigned index, double *value) {
    if (!entry || !entry->data || index >= entry->components) return false;
    const unsigned char *at = entry->data + index * exif_format_get_size(entry->format);
    switch (entry->format) {
    case EXIF_FORMAT_SHORT: *value = exif_get_short(at, order); return true;
    case EXIF_FORMAT_LONG: *value = exif_get_long(at, order); return true;
    case EXIF_FORMAT_RATIONAL: {
        const ExifRational r = exif_get_rational(at, order);
        if (!r.denominator) return false;
        *value = static_cast<double>(r.numerator) / r.denominator;
        return true;
    }
    case EXIF_FORMAT_SRATIONAL: {
        const ExifSRational r = exif_get_srational(at, order);
        if (!r.denominator) return false;
        *value = static_cast<double>(r.numerator) / r.denominator;
        return true;
    }
    default: return false;
    }
}

void AddExifProperties(const QString &path, QVariantMap *properties) {
    std::unique_ptr<ExifData, ExifDataDeleter> data(
        exif_data_new_from_file(QFile::encodeName(path).constData()));
    if (!data) return;
    const ExifByteOrder order = exif_data_get_byte_order(data.get());
    ExifContent *main = data->ifd[EXIF_IFD_0];
    ExifContent *exif = data->ifd[EXIF_IFD_EXIF];

    double x = 0, y = 0, unit = 2;
    EntryNumber(exif_content_get_entry(main, EXIF_TAG_RESOLUTION_UNIT), order, 0, &unit);
    const double perInch = unit == 3 ? 2.54 : 1.0;
    if (!properties->contains(kPhotoDPIWidth) &&
        EntryNumber(exif_content_get_entry(main, EXIF_TAG_X_RESOLUTION), order, 0, &x) &&
        EntryNumber(exif_content_get_entry(main, EXIF_TAG_Y_RESOLUTION), order, 0, &y)) {
        properties->insert(kPhotoDPIWidth, x * perInch);
        properties->insert(kPhotoDPIHeight, y * perInch);
    }

    QVariantMap fields;
    double value = 0;
    if (EntryNumber(exif_content_get_entry(exif, EXIF_TAG_EXPOSURE_BIAS_VALUE), order, 0, &value))
        fields.insert(kExifExposureBias, value);
    if (EntryNumber(exif_content_get_entry(exif, EXIF_TAG_FOCAL_LENGTH), order, 0, &value))
        fields.insert(kExifFocalLength, value);
    ExifEntry *iso = exif_content_get_entry(exif, EXIF_TAG_ISO_SPEED_RATINGS);
    QVariantList ratings;
    for (unsigned i = 0; iso && i < iso->components; ++i)
        if (EntryNumber(iso, order, i, &value)) ratings << static_cast<qint64>(value);
    if (!ratings.isEmpty()) fields.insert(kExifISOSpeedRatings, ratings);
    properties->insert(kPhotoExif, fields);
}

void PrepareReader(QImageReader *reader) {
    reader->setAutoTransform(false);
    reader->setAllocationLimit(kReaderAllocationLimitMB);
}

int PngFileOrientation(const QString &path);

// JPEG and PNG photos take their orientation from the reading the merge program shares: of a
// JPEG only its header, which holds the orientation, is read; a PNG is mapped, not copied.
// Other formats take it from the image reader.
int FileOrientation(const QString &path, QImageReader *reader) {
    const QByteArray format = reader->format();
    if (format == "jpeg") {
        PhotoFile file;
        QString reason;
        QByteArray header;
        if (!file.open(path, QByteArray("\xFF\xD8", 2), &reason) ||
            !file.read(WalkJpeg(file, 0).headerBytes, &header))
            return 1;
        return tonefold::ReadPhotoOrientation(reinterpret_cast<const uint8_t *>(header.constData()),
                                              static_cast<size_t>(header.size()));
    }
    if (format != "png") return OrientationFromTransformation(reader->transformation());
    return PngFileOrientation(path);
}

int PngFileOrientation(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0) return 1;
    if (uchar *bytes = file.map(0, file.size())) {
        const int orientation =
            tonefold::ReadPhotoOrientation(bytes, static_cast<size_t>(file.size()));
        file.unmap(bytes);
        return orientation;
    }
    const QByteArray bytes = file.readAll();
    return tonefold::ReadPhotoOrientation(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                          static_cast<size_t>(bytes.size()));
}

bool StartsAsPng(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(8) == QByteArray("\x89PNG\r\n\x1A\n", 8);
}

// A PNG opened by the readers both programs share: its header checked, its chunks bounded by the
// file, by the same rules and with the same reasons as the merge program's.
bool OpenSharedPng(const QString &path, tonefold::PhotoFile *file, QString *reason) {
    std::string why;
    if (file->Open(QFile::encodeName(path).toStdString(), &why)) return true;
    *reason = QString::fromStdString(why);
    return false;
}

uint32_t BigEndian32(const uint8_t *bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
           bytes[3];
}

// A PNG's properties: its stored size from its header chunk (the first, checked on opening),
// its orientation as every photo reader of this system reads it, the EXIF fields.
QVariantMap ReadPngProperties(const QString &path, QString *reason) {
    tonefold::PhotoFile file;
    if (!OpenSharedPng(path, &file, reason)) return {};
    constexpr size_t kHeaderEnd = 24;  // signature, chunk length and type, width, height
    std::vector<uint8_t> head;
    if (!file.Head(kHeaderEnd, &head)) {
        *reason = QString::fromLatin1(kReasonChanged);
        return {};
    }
    QVariantMap properties;
    properties.insert(kPhotoPixelWidth, static_cast<qint64>(BigEndian32(head.data() + 16)));
    properties.insert(kPhotoPixelHeight, static_cast<qint64>(BigEndian32(head.data() + 20)));
    properties.insert(kPhotoOrientation, PngFileOrientation(path));
    AddExifProperties(path, &properties);
    return properties;
}

// The PNG decoded by the shared reader into RGB32; null, with the reason, when it is refused or
// its size is no longer the header's.
QImage DecodePng(const QString &path, qint64 width, qint64 height, QString *reason) {
    tonefold::PhotoFile file;
    if (!OpenSharedPng(path, &file, reason)) return {};
    QImage image;
    bool changed = false;
    const auto target = [&](int32_t w, int32_t h, size_t *stride) -> uint8_t * {
        changed = w != width || h != height;
        if (changed) return nullptr;
        image = QImage(w, h, QImage::Format_RGB32);
        if (image.isNull()) return nullptr;
        *stride = static_cast<size_t>(image.bytesPerLine());
        return image.bits();
    };
    int orientation = 1;
    std::string why;
    if (file.DecodePng(target, &orientation, &why)) return image;
    *reason = changed ? QString::fromLatin1(kReasonChanged) : QString::fromStdString(why);
    return {};
}

// Whether the file starts with a start-of-image marker, by which the image reader takes a file
// for a JPEG whatever its name.
bool StartsAsJpeg(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(2) == QByteArray("\xFF\xD8", 2);
}

// Walks a JPEG's markers before the image reader sees the file: the reader reads a header of
// tens of thousands of markers in minutes, and a header without a scan on through the rest of
// the file. Only the header is walked, its frame checked as the merge program checks it: false,
// with the reason, when the walk refuses it.
bool JpegHeaderWalks(const QString &path, QString *reason) {
    PhotoFile file;
    if (!file.open(path, QByteArray("\xFF\xD8", 2), reason)) return false;
    *reason = JpegLayoutRefusal(WalkJpeg(file, 0), false);
    return reason->isEmpty();
}

// The JPEG's bytes up to its end-of-image marker, read once its markers show marker and scan
// counts within the limits, entropy-coded data within the frame's bounds and that marker after
// the last scan; nothing is read or decoded before. Empty, with the reason, when it is refused.
QByteArray ReadCheckedJpeg(const QString &path, QString *reason) {
    // First what the merge program's reader refuses before decoding (markers, data bounds,
    // precision, size, colour components, scans), with its reasons: both programs answer alike.
    tonefold::PhotoFile shared;
    std::string why;
    if (!shared.Open(QFile::encodeName(path).toStdString(), &why)) {
        *reason = QString::fromStdString(why);
        return {};
    }
    PhotoFile file;
    if (!file.open(path, QByteArray("\xFF\xD8", 2), reason)) return {};
    const JpegLayout layout = WalkJpeg(file, tonefold::kMaxJpegScans);
    *reason = JpegLayoutRefusal(layout, true);
    QByteArray bytes;
    if (reason->isEmpty() && !file.read(layout.bytes, &bytes))
        *reason = QString::fromLatin1(kReasonChanged);
    return reason->isEmpty() ? bytes : QByteArray();
}

// The JPEG's checked bytes decoded in bands; null when the bands do not take them, with the
// reason when they are refused. A JPEG that the image reader is to decode is checked first, as
// the reader would fill damaged parts with grey.
QImage DecodeCheckedJpeg(const QByteArray &bytes, qint64 width, qint64 height, QString *reason,
                         LumaPlane *luma) {
    QImage banded = DecodeJpegInBands(bytes, width, height, reason, luma);
    if (banded.isNull() && reason->isEmpty()) *reason = JpegDamage(bytes);
    return banded;
}

}  // namespace

const char *PhotoSizeRefusal(qint64 width, qint64 height) {
    if (width <= 0 || height <= 0) return kReasonUnreadable;
    if (width > kMaxPhotoSide || height > kMaxPhotoSide) return kReasonTooWide;
    if (width * height > kMaxPhotoPixels) return kReasonTooLarge;
    return nullptr;
}

bool ReadJfifDensity(const QString &path, double *dpiX, double *dpiY) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    uchar head[2];
    if (file.read(reinterpret_cast<char *>(head), 2) != 2 || head[0] != 0xFF || head[1] != 0xD8)
        return false;
    // Walks the segments before the first scan; JFIF's APP0 holds units and two densities.
    for (;;) {
        uchar marker[4];
        if (file.read(reinterpret_cast<char *>(marker), 4) != 4 || marker[0] != 0xFF) return false;
        const int length = (marker[2] << 8) | marker[3];
        if (marker[1] == 0xDA || marker[1] == 0xD9 || length < 2) return false;
        if (marker[1] == 0xE0 && length >= 16) {
            uchar app0[14];
            if (file.read(reinterpret_cast<char *>(app0), 14) != 14) return false;
            if (std::memcmp(app0, "JFIF\0", 5) != 0) return false;
            const int unit = app0[7];
            const int x = (app0[8] << 8) | app0[9], y = (app0[10] << 8) | app0[11];
            if ((unit != 1 && unit != 2) || x == 0 || y == 0) return false;
            const double perInch = unit == 2 ? 2.54 : 1.0;
            *dpiX = x * perInch;
            *dpiY = y * perInch;
            return true;
        }
        if (!file.seek(file.pos() + length - 2)) return false;
    }
}

QVariantMap ReadReaderPhotoProperties(const QString &path, QString *reason) {
    if (StartsAsPng(path)) return ReadPngProperties(path, reason);
    if (StartsAsJpeg(path) && !JpegHeaderWalks(path, reason)) return {};
    QImageReader reader(path);
    PrepareReader(&reader);
    if (!reader.canRead()) {
        *reason = QString::fromLatin1(kReasonUnreadable);
        return {};
    }
    const QSize size = reader.size();
    QVariantMap properties;
    if (size.isValid()) {
        properties.insert(kPhotoPixelWidth, static_cast<qint64>(size.width()));
        properties.insert(kPhotoPixelHeight, static_cast<qint64>(size.height()));
    }
    properties.insert(kPhotoOrientation, FileOrientation(path, &reader));
    double x = 0, y = 0;
    if (ReadJfifDensity(path, &x, &y)) {
        properties.insert(kPhotoDPIWidth, x);
        properties.insert(kPhotoDPIHeight, y);
    }
    AddExifProperties(path, &properties);
    return properties;
}

QImage DecodeReaderPhoto(const QString &path, qint64 headerWidth, qint64 headerHeight,
                         QString *reason, LumaPlane *luma) {
    if (luma) luma->reset();
    if (const char *refusal = PhotoSizeRefusal(headerWidth, headerHeight)) {
        *reason = QString::fromLatin1(refusal);
        return {};
    }
    if (StartsAsPng(path)) return DecodePng(path, headerWidth, headerHeight, reason);
    // A JPEG's markers are walked and its bytes read before the image reader sees the file.
    const bool jpeg = StartsAsJpeg(path);
    const QByteArray jpegBytes = jpeg ? ReadCheckedJpeg(path, reason) : QByteArray();
    if (jpeg && jpegBytes.isEmpty()) return {};
    QImageReader reader(path);
    PrepareReader(&reader);
    // The file may have changed since its properties were read.
    if (reader.size() != QSize(static_cast<int>(headerWidth), static_cast<int>(headerHeight))) {
        *reason = QString::fromLatin1(kReasonChanged);
        return {};
    }
    // JPEG photos, the usual case, are decoded in bands of rows side by side when they can be.
    if (reader.format() == "jpeg") {
        QImage banded = DecodeCheckedJpeg(jpegBytes, headerWidth, headerHeight, reason, luma);
        if (!banded.isNull()) return banded;
        if (!reason->isEmpty()) return {};
    }
    QImage image;
    if (!reader.read(&image) || image.width() != headerWidth || image.height() != headerHeight) {
        *reason = QString::fromLatin1(kReasonUndecodable);
        return {};
    }
    if (image.format() != QImage::Format_RGB32) image.convertTo(QImage::Format_RGB32);
    return image;
}
