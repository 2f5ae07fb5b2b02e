// The properties of a photo read from its header, without decoding its pixels.
#pragma once

#include <QImage>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <memory>

#include "photo_io.h"

// Keys of the property map. Absent properties have no key.
inline constexpr const char *kPhotoPixelWidth = "PixelWidth";    // qint64
inline constexpr const char *kPhotoPixelHeight = "PixelHeight";  // qint64
inline constexpr const char *kPhotoOrientation = "Orientation";  // int, 1..8
inline constexpr const char *kPhotoDPIWidth = "DPIWidth";        // double
inline constexpr const char *kPhotoDPIHeight = "DPIHeight";      // double
inline constexpr const char *kPhotoExif = "Exif";                // QVariantMap of the keys below
inline constexpr const char *kExifExposureBias = "ExposureBiasValue";  // double
inline constexpr const char *kExifISOSpeedRatings = "ISOSpeedRatings";  // QVariantList of qint64
inline constexpr const char *kExifFocalLength = "FocalLength";          // double

// Photos with more pixels than this, or wider or taller than this, are refused before their
// pixels are decoded; the limits of the merge program.
inline constexpr qint64 kMaxPhotoPixels = 100'000'000;
inline constexpr qint64 kMaxPhotoSide = 65535;

// Properties of a JPEG, PNG or TIFF: pixel size from the header (a JPEG's and a PNG's through
// the readers the merge program shares, by its checks and reasons; a TIFF's from the image
// reader), the
// orientation of JPEG and PNG photos as every photo reader of this system reads it (of TIFF
// from the reader), resolution from the JFIF density or else the EXIF resolution, the EXIF
// fields. Empty, with the reason, when the file's header is refused.
QVariantMap ReadReaderPhotoProperties(const QString &path, QString *reason);

// Decodes the photo into RGB32, refusing a photo over the size limit before decoding: a PNG
// through the shared reader (the merge program's pixels, bounds and reasons); a JPEG through
// the shared reader too, into the merge program's own samples, whose colours the picture then
// shows; a TIFF through the image reader. Refuses one whose decoded size differs from the
// header's. Null on failure, with the reason.
// When samples is given, a JPEG leaves there the samples the merge program reads from it
// (upright, packed 4:2:2, as the engine takes them); it is left empty otherwise.
QImage DecodeReaderPhoto(const QString &path, qint64 headerWidth, qint64 headerHeight,
                         QString *reason, tonefold::YuyvImage *samples = nullptr);

// Reasons the loaders give; the shared readers' reasons complete them.
inline constexpr const char *kReasonUnreadable = "not a photo in a format that can be read";
inline constexpr const char *kReasonNotAFile = "not a file that can be read";
inline constexpr const char *kReasonMissing = "does not exist";
inline constexpr const char *kReasonNoPermission = "cannot be read for lack of permission";
inline constexpr const char *kReasonTooLarge = "larger than 100 megapixels";
inline constexpr const char *kReasonTooWide = "wider or taller than 65535 pixels";
inline constexpr const char *kReasonTooManyScans =
    "cannot be decoded (it has more than 500 progressive scans)";
// The photo's markers end before its end-of-image marker, or before its first scan.
inline constexpr const char *kReasonCutShort = "is truncated or not a complete JPEG file";
inline constexpr const char *kReasonTruncated = "is truncated (its image data ends early)";
inline constexpr const char *kReasonChanged = "changed while it was being opened";
inline constexpr const char *kReasonUndecodable = "its pixels could not be decoded";

// Why a photo of the header's size is refused before decoding; null for a size within the limits.
const char *PhotoSizeRefusal(qint64 width, qint64 height);
