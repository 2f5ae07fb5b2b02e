#include "photo_metadata.h"

#include <QFile>
#include <QImageReader>
#include <libexif/exif-data.h>
#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>

#include <algorithm>
#include <memory>

#include "CBYUVRGB.h"
#include "exif_orientation.h"
#include "free_buffer.h"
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

// PNG photos take their orientation from the reading the merge program shares (mapped, not
// copied); other formats the image reader reads take it from the reader.
int FileOrientation(const QString &path, QImageReader *reader) {
    if (reader->format() != "png") return OrientationFromTransformation(reader->transformation());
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

// A PNG or JPEG opened by the readers both programs share: its header checked, its chunks or
// markers bounded by the file, by the same rules and with the same reasons as the merge
// program's.
bool OpenShared(const QString &path, tonefold::PhotoFile *file, QString *reason) {
    std::string why;
    if (file->Open(QFile::encodeName(path).toStdString(), &why)) return true;
    *reason = QString::fromStdString(why);
    return false;
}

// The JFIF density where the header gave one, then the EXIF fields (their resolution counts
// only where the JFIF header gave none).
void AddDensityAndExif(const QString &path, const tonefold::PhotoHeader &header,
                       QVariantMap *properties) {
    if (header.densityUnits == 1 || header.densityUnits == 2) {
        const double perInch = header.densityUnits == 2 ? 2.54 : 1.0;
        properties->insert(kPhotoDPIWidth, header.densityX * perInch);
        properties->insert(kPhotoDPIHeight, header.densityY * perInch);
    }
    AddExifProperties(path, properties);
}

uint32_t BigEndian32(const uint8_t *bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
           bytes[3];
}

// A PNG's properties: its stored size from its header chunk (the first, checked on opening),
// its orientation as every photo reader of this system reads it, the EXIF fields.
QVariantMap ReadPngProperties(const QString &path, QString *reason) {
    tonefold::PhotoFile file;
    if (!OpenShared(path, &file, reason)) return {};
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
    if (!OpenShared(path, &file, reason)) return {};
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
// for a JPEG whatever its name: no JPEG reaches the image reader, whose decoder would print its
// own words about the file.
bool StartsAsJpeg(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(2) == QByteArray("\xFF\xD8", 2);
}

// The stored (not upright) size of a photo whose header shows it upright.
QSize StoredSize(const tonefold::UprightSize &upright) {
    const bool swap = OrientationSwapsSides(upright.orientation);
    return swap ? QSize(upright.height, upright.width) : QSize(upright.width, upright.height);
}

// A JPEG's properties from its header alone, checked by the reader both programs share, in its
// order and with its reasons, up to the first scan (its scans are judged once it is opened):
// its stored size from its frame header, its orientation and density as that reader reads them,
// the EXIF fields. A size over the limits is refused in the loader's words, as for every type.
QVariantMap ReadJpegProperties(const QString &path, QString *reason) {
    tonefold::PhotoFile file;
    std::string why;
    if (!file.Open(QFile::encodeName(path).toStdString(), &why, true)) {
        const tonefold::PhotoHeader &header = file.Header();
        const QSize stored = StoredSize(header.upright);
        const char *size = header.oversize ? PhotoSizeRefusal(stored.width(), stored.height())
                                           : nullptr;
        *reason = size != nullptr ? QString::fromLatin1(size) : QString::fromStdString(why);
        return {};
    }
    const tonefold::PhotoHeader &header = file.Header();
    const QSize stored = StoredSize(header.upright);
    QVariantMap properties;
    properties.insert(kPhotoPixelWidth, static_cast<qint64>(stored.width()));
    properties.insert(kPhotoPixelHeight, static_cast<qint64>(stored.height()));
    properties.insert(kPhotoOrientation, header.upright.orientation);
    AddDensityAndExif(path, header, &properties);
    return properties;
}

constexpr int kPictureBandRows = 64;

// The packed samples (upright) as B,G,R,X pixels by the full-range matrix the engine reads
// them by, a band of rows at a time through 4:2:2 planes in scratch.
bool SamplesToPixels(const tonefold::YuyvImage &samples, uint8_t *pixels, int stride) {
    const int w = samples.width, cw = (w + 1) / 2;
    std::vector<uint8_t> scratch(static_cast<size_t>(w + 2 * cw) * kPictureBandRows);
    uint8_t *y = scratch.data(), *u = y + static_cast<size_t>(w) * kPictureBandRows;
    uint8_t *v = u + static_cast<size_t>(cw) * kPictureBandRows;
    for (int top = 0; top < samples.height; top += kPictureBandRows) {
        const int rows = std::min(kPictureBandRows, samples.height - top);
        const uint8_t *packed = samples.pixels.get() + static_cast<size_t>(top) * samples.Pitch();
        if (libyuv::YUY2ToI422(packed, samples.Pitch(), y, w, u, cw, v, cw, w, rows) != 0 ||
            libyuv::I422ToARGBMatrix(y, w, u, cw, v, cw, pixels + static_cast<size_t>(top) * stride,
                                     stride, &libyuv::kYuvJPEGConstants, w, rows) != 0)
            return false;
    }
    return true;
}

// A picture of width x height RGB32 pixels on huge pages, as fresh picture-sized blocks should be.
QImage NewPicture(int width, int height) {
    const size_t bytes = static_cast<size_t>(width) * 4 * static_cast<size_t>(height);
    return CBYUVRGB::image(FreeBuffer(static_cast<uint8_t *>(AllocateLarge(bytes))), width, height);
}

// The picture the samples show, as stored: drawn upright, then turned back by the orientation.
QImage StoredPicture(const tonefold::YuyvImage &samples, int orientation) {
    QImage upright = NewPicture(samples.width, samples.height);
    if (upright.isNull() || !SamplesToPixels(samples, upright.bits(), upright.bytesPerLine()))
        return {};
    const int o = ClampOrientation(orientation);
    if (o == 1) return upright;
    // Each orientation undoes itself but for the quarter turns, which undo each other.
    const int back = o == 6 ? 8 : o == 8 ? 6 : o;
    const bool swap = OrientationSwapsSides(o);
    QImage stored = NewPicture(swap ? samples.height : samples.width,
                               swap ? samples.width : samples.height);
    if (stored.isNull() || !DrawUpright(upright, back, stored.bits(), stored.bytesPerLine(),
                                        stored.width(), stored.height()))
        return {};
    return stored;
}

// The JPEG decoded by the shared reader into the merge program's samples, and the picture they
// show; null, with the reason, when it is refused or its size is no longer the header's.
QImage DecodeJpeg(const QString &path, qint64 width, qint64 height, QString *reason,
                  tonefold::YuyvImage *samples) {
    tonefold::PhotoFile file;
    if (!OpenShared(path, &file, reason)) return {};
    if (StoredSize(file.Upright()) != QSize(static_cast<int>(width), static_cast<int>(height))) {
        *reason = QString::fromLatin1(kReasonChanged);
        return {};
    }
    std::string why;
    if (!file.Decode(samples, &why)) {
        *reason = QString::fromStdString(why);
        return {};
    }
    QImage picture = StoredPicture(*samples, file.Upright().orientation);
    if (picture.isNull()) {
        *samples = tonefold::YuyvImage();
        *reason = QStringLiteral("does not fit in memory");
    }
    return picture;
}

}  // namespace

const char *PhotoSizeRefusal(qint64 width, qint64 height) {
    if (width <= 0 || height <= 0) return kReasonUnreadable;
    if (width > kMaxPhotoSide || height > kMaxPhotoSide) return kReasonTooWide;
    if (width * height > kMaxPhotoPixels) return kReasonTooLarge;
    return nullptr;
}

QVariantMap ReadReaderPhotoProperties(const QString &path, QString *reason) {
    if (StartsAsPng(path)) return ReadPngProperties(path, reason);
    if (StartsAsJpeg(path)) return ReadJpegProperties(path, reason);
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
    AddExifProperties(path, &properties);
    return properties;
}

QImage DecodeReaderPhoto(const QString &path, qint64 headerWidth, qint64 headerHeight,
                         QString *reason, tonefold::YuyvImage *samples) {
    tonefold::YuyvImage own;
    if (samples == nullptr) samples = &own;
    *samples = tonefold::YuyvImage();
    if (const char *refusal = PhotoSizeRefusal(headerWidth, headerHeight)) {
        *reason = QString::fromLatin1(refusal);
        return {};
    }
    if (StartsAsPng(path)) return DecodePng(path, headerWidth, headerHeight, reason);
    if (StartsAsJpeg(path)) return DecodeJpeg(path, headerWidth, headerHeight, reason, samples);
    QImageReader reader(path);
    PrepareReader(&reader);
    // The file may have changed since its properties were read.
    if (reader.size() != QSize(static_cast<int>(headerWidth), static_cast<int>(headerHeight))) {
        *reason = QString::fromLatin1(kReasonChanged);
        return {};
    }
    QImage image;
    if (!reader.read(&image) || image.width() != headerWidth || image.height() != headerHeight) {
        *reason = QString::fromLatin1(kReasonUndecodable);
        return {};
    }
    if (image.format() != QImage::Format_RGB32) image.convertTo(QImage::Format_RGB32);
    return image;
}
