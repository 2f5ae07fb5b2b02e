/*
 * Maps the application's content-type names onto MIME names through a fixed table, widens them
 * with the MIME database's subtypes, and tests files against them. It also builds file-name
 * patterns in both cases for open panels. Photo files are classed as camera raw through the MIME
 * database, otherwise by their first eight bytes through the merge program's signature check.
 * Refusal reasons prefer that program's damaged-signature wording and otherwise name the image
 * type.
 */
#include "content_types.h"

#include <QFile>
#include <QMimeDatabase>
#include <QSet>

#include <cstdint>
#include <string>

#include "photo_type.h"

namespace {

struct ContentTypeEntry {
    const char *contentType;
    const char *mimeType;
};

constexpr ContentTypeEntry kContentTypes[] = {
    {kContentTypePNG, "image/png"},
    {kContentTypeJPEG, "image/jpeg"},
    {kContentTypeTIFF, "image/tiff"},
    {kContentTypeCameraRaw, "image/x-dcraw"},
};

}  // namespace

QString MimeTypeOfContentType(const QString &contentType) {
    for (const ContentTypeEntry &entry : kContentTypes)
        if (contentType == QLatin1String(entry.contentType))
            return QString::fromLatin1(entry.mimeType);
    // An unknown content type gives an empty name, which makes the functions below return an empty
    // list or false.
    return {};
}

QStringList MimeTypesOfContentType(const QString &contentType) {
    const QString base = MimeTypeOfContentType(contentType);
    if (base.isEmpty()) return {};
    QStringList names{base};
    const QMimeDatabase database;
    for (const QMimeType &type : database.allMimeTypes())
        if (type.name() != base && type.inherits(base)) names << type.name();
    return names;
}

bool FileConformsToContentType(const QString &path, const QString &contentType) {
    const QString base = MimeTypeOfContentType(contentType);
    if (base.isEmpty()) return false;
    // Looks at both the file's name and its content, so a raw file is found by either.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    return type.name() == base || type.inherits(base);
}

QStringList NamePatternsOfContentTypes(const QStringList &contentTypes) {
    const QMimeDatabase database;
    QStringList patterns;
    QSet<QString> seen;
    for (const QString &contentType : contentTypes) {
        for (const QString &name : MimeTypesOfContentType(contentType)) {
            for (const QString &pattern : database.mimeTypeForName(name).globPatterns()) {
                // For example "*.png" yields "*.png" and "*.PNG"; the seen set keeps first-seen
                // order and drops patterns shared between types.
                for (const QString &form : {pattern.toLower(), pattern.toUpper()}) {
                    if (seen.contains(form)) continue;
                    seen.insert(form);
                    patterns << form;
                }
            }
        }
    }
    return patterns;
}

PhotoType PhotoTypeOfFile(const QString &path) {
    // Tested before the signature, because a raw file starting with TIFF bytes would otherwise
    // come out as kTiff.
    if (FileConformsToContentType(path, QString::fromLatin1(kContentTypeCameraRaw)))
        return PhotoType::kCameraRaw;
    QFile file(path);
    // A file that cannot be opened counts as unsupported.
    if (!file.open(QIODevice::ReadOnly)) return PhotoType::kUnsupported;
    // A file shorter than 8 bytes passes only the bytes it has.
    const QByteArray head = file.read(8);
    // The signatures as the merge program tells them, so both read the same files.
    switch (tonefold::PhotoSignatureOf(reinterpret_cast<const uint8_t *>(head.constData()),
                                       static_cast<size_t>(head.size()))) {
    case tonefold::PhotoSignature::kJpeg: return PhotoType::kJpeg;
    case tonefold::PhotoSignature::kPng: return PhotoType::kPng;
    case tonefold::PhotoSignature::kTiff: return PhotoType::kTiff;
    default: return PhotoType::kUnsupported;
    }
}

QString UnsupportedTypeReason(const QString &path) {
    // A damaged signature in the merge program's words: the file is damaged, not of a type
    // that is not read.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray head = file.read(static_cast<qint64>(tonefold::kPhotoSignatureBytes));
        const std::string damaged = tonefold::DamagedSignatureReason(
            reinterpret_cast<const uint8_t *>(head.constData()), static_cast<size_t>(head.size()));
        if (!damaged.empty()) return QString::fromStdString(damaged);
    }
    // Content only, ignoring the name, so a renamed file is described by what its bytes are.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent);
    // The subtype without an "x-" prefix, upper-cased below: "image/x-portable-pixmap" becomes
    // PORTABLE-PIXMAP and "image/gif" becomes GIF.
    QString name = type.name().section(u'/', 1);
    if (name.startsWith(QStringLiteral("x-"))) name = name.mid(2);
    // A non-image type such as application/pdf gets the general sentence.
    if (!type.name().startsWith(QStringLiteral("image/")) || name.isEmpty())
        return QStringLiteral("is not a JPEG, PNG, TIFF or camera raw photo");
    return QStringLiteral("is a %1 image, which is not supported (only JPEG, PNG, TIFF and camera "
                          "raw photos are)")
        .arg(name.toUpper());
}
