// Content types named as the application names them, mapped onto the desktop's MIME types.
#pragma once

#include <QString>
#include <QStringList>

inline constexpr const char *kContentTypePNG = "public.png";
inline constexpr const char *kContentTypeJPEG = "public.jpeg";
inline constexpr const char *kContentTypeTIFF = "public.tiff";
inline constexpr const char *kContentTypeCameraRaw = "public.camera-raw-image";

// The MIME type a content type stands for, empty for an unknown one.
QString MimeTypeOfContentType(const QString &contentType);

// The MIME type and every type of the MIME database that inherits it (for camera raw, every
// maker's raw type).
QStringList MimeTypesOfContentType(const QString &contentType);

// Whether the file's MIME type (by name, then content) is, or inherits, the content type's.
bool FileConformsToContentType(const QString &path, const QString &contentType);

// File name patterns of the content types, in lower and upper case, for an open panel.
QStringList NamePatternsOfContentTypes(const QStringList &contentTypes);

// The type of a photo file as the loaders read it: camera raw by its name, then its content (the
// makers' own types vary, and many start as a TIFF); the others by their first bytes alone,
// whatever the file is called, since those bytes choose the decoder.
enum class PhotoType { kUnsupported, kJpeg, kPng, kTiff, kCameraRaw };
PhotoType PhotoTypeOfFile(const QString &path);

// Why a file of another type is refused: the type named when the MIME database knows it.
QString UnsupportedTypeReason(const QString &path);
