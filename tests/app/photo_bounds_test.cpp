// The application's photo loader judges a JPEG by its markers before the image reader or a
// decoder sees it, by the rules the merge program reads with; and names a photo that is missing
// or may not be read as such.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <grp.h>
#include <tiffio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <initializer_list>
#include <string>

#include "../merge/crafted_jpeg.h"
#include "CBImageSource.h"
#include "jpeg_checks.h"
#include "exif_orientation.h"
#include "photo_file.h"
#include "photo_io.h"
#include "photo_metadata.h"

namespace {

using crafted::Bytes;

const QString kZeroRun = QString::fromStdString(
    tonefold::JpegDataRefusal(tonefold::JpegDataFault::kZeroRun));
const QString kTooLong = QString::fromStdString(
    tonefold::JpegDataRefusal(tonefold::JpegDataFault::kTooLong));
const QString kTooManyMarkers =
    QString::fromStdString(tonefold::CheckJpegMarkerCount(tonefold::kMaxJpegMarkers + 1));

long PeakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class PhotoBoundsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;

    QString Write(const QString &name, const Bytes &bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
        return path;
    }

    // Whether the photo loads; its reason in *reason, and whether its properties were read.
    static bool Load(const QString &path, QString *reason, bool *initialised = nullptr) {
        CBImageSource source;
        const bool read = source.initWithPhoto(path);
        if (initialised) *initialised = read;
        const bool opened = read && source.open();
        *reason = source.failureReason();
        return opened;
    }
};

// Headers followed by a hole up to 3 GiB. A header without a scan is refused before the image
// reader, which would read on through the hole for its size; a scan's data of gigabytes is a
// run of zeros, refused before it is read.
TEST_F(PhotoBoundsTest, HugeSparseJpegsAreRefusedFromTheirMarkers) {
    const Bytes jpeg = crafted::GreyJpeg(160, 120);
    const Bytes end = {0xFF, 0xD9};
    struct Case {
        const char *name;
        Bytes head, tail;
        QString reason;
    };
    const Case cases[] = {
        {"a header, a hole, an end marker", crafted::ThroughFirstScanHeader(jpeg), end, kZeroRun},
        {"a header without a scan, a hole", crafted::BeforeFirstScan(jpeg), {},
         QString::fromLatin1(kReasonCutShort)},
        {"a header claiming 10000 x 10000, a hole, an end marker",
         crafted::WithFrameSize(crafted::ThroughFirstScanHeader(jpeg), 10000, 10000), end,
         kZeroRun},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("sparse.jpg");
        ASSERT_TRUE(crafted::WriteSparseFile(path.toStdString(), c.head, off_t{3} << 30, c.tail));
        const long before = PeakResidentKilobytes();
        QString reason;
        EXPECT_FALSE(Load(path, &reason));
        EXPECT_EQ(reason, c.reason);
        EXPECT_LT(PeakResidentKilobytes() - before, 64 * 1024) << "read the hole";
        QFile::remove(path);
    }
}

// The same bounds as the merge program's: data past them refused before it is read, data short
// of them left to the decoder; a flat picture, whose data is one run of zeros, is inside them.
TEST_F(PhotoBoundsTest, EntropyDataIsBoundedByWhatItsFrameCouldNeed) {
    const Bytes header = crafted::ThroughFirstScanHeader(crafted::GreyJpeg(160, 120));
    const Bytes end = {0xFF, 0xD9};
    const auto filled = [&](size_t count, uint8_t value) {
        return crafted::Joined(crafted::Joined(header, Bytes(count, value)), end);
    };
    struct Case {
        const char *name;
        Bytes file;
        QString reason;  // empty: refused by the decoder for another reason
    };
    const Case cases[] = {
        {"2 MiB of data for 160 x 120", filled(size_t{2} << 20, 0x55), kTooLong},
        {"1000 KiB of data for 160 x 120", filled(size_t{1000} << 10, 0x55), {}},
        {"80 KiB of zeros", filled(size_t{80} << 10, 0x00), kZeroRun},
        {"60 KiB of zeros", filled(size_t{60} << 10, 0x00), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString reason;
        bool initialised = false;
        EXPECT_FALSE(Load(Write("filled.jpg", c.file), &reason, &initialised));
        EXPECT_TRUE(initialised) << "the header alone is sound";
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(reason, c.reason);
        } else {
            EXPECT_NE(reason, kTooLong);
            EXPECT_NE(reason, kZeroRun);
        }
    }
    const Bytes flat = crafted::GreyJpeg(4800, 4000, {}, true, true);
    const tonefold::JpegMarkerScan walk = tonefold::ScanJpegMarkers(flat.data(), flat.size());
    EXPECT_EQ(walk.dataFault, tonefold::JpegDataFault::kNone);
    EXPECT_TRUE(walk.hasEnd);
    QString reason;
    EXPECT_TRUE(Load(Write("flat.jpg", flat), &reason)) << reason.toStdString();
}

// Before the first scan refused before the image reader reads the header, which takes minutes
// for tens of thousands; between the scans of a progressive file, before it is decoded.
// Each bound of the loader's own walk holds just past it, and just short of it the walk goes
// on, as in the merge program's walk: data 100 bytes past the 1 MiB a small frame may have; a
// run of zeros of exactly the 64 KiB bound at the end of the data, with no marker after it (a
// file cut short); and 8 zero bytes a block, in a frame large enough to pass the 64 KiB least
// bound. The loader refuses each file in the merge program's words.
TEST_F(PhotoBoundsTest, EachBoundOfTheWalkHoldsJustPastIt) {
    const Bytes header = crafted::ThroughFirstScanHeader(crafted::GreyJpeg(160, 120));
    const Bytes large = crafted::WithFrameSize(header, 1024, 768);
    const Bytes end = {0xFF, 0xD9};
    const auto data = [](Bytes head, size_t count, uint8_t value, const Bytes &tail) {
        head.insert(head.end(), count, value);
        return crafted::Joined(head, tail);
    };
    const uint64_t largeRun = tonefold::JpegScanBoundsOf(1024, 768, 1).maxZeroRun;
    const Bytes ending = data(header, 100, 0x55, {});
    const Bytes last = {0x55};  // the file's last byte, after the run
    using Fault = tonefold::JpegDataFault;
    struct Case {
        const char *name;
        Bytes file;
        Fault fault;
        bool ends;  // the walk reaches the end-of-image marker
    };
    const Case cases[] = {
        {"1 MiB + 100 bytes of data", data(header, (size_t{1} << 20) + 100, 0x55, end),
         Fault::kTooLong, false},
        {"1 MiB - 100 bytes of data", data(header, (size_t{1} << 20) - 100, 0x55, end),
         Fault::kNone, true},
        {"64 KiB of zeros ending the file", data(ending, size_t{64} << 10, 0x00, last), Fault::kNone,
         false},
        {"64 KiB + 1 of zeros ending the file", data(ending, (size_t{64} << 10) + 1, 0x00, last),
         Fault::kZeroRun, false},
        {"1024 x 768, 100,000 zeros", data(large, 100'000, 0x00, end), Fault::kZeroRun, false},
        {"1024 x 768, a zero past its bound", data(large, largeRun + 1, 0x00, end),
         Fault::kZeroRun, false},
        {"1024 x 768, zeros to its bound", data(large, largeRun, 0x00, end), Fault::kNone, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write("bound.jpg", c.file);
        const tonefold::JpegMarkerScan walk = tonefold::ScanJpegMarkers(c.file.data(), c.file.size());
        EXPECT_EQ(walk.dataFault, c.fault);
        EXPECT_EQ(walk.hasEnd, c.ends);
        QString reason;
        EXPECT_FALSE(Load(path, &reason));
        tonefold::YuyvImage image;
        std::string merged;
        EXPECT_FALSE(tonefold::DecodePhoto(c.file.data(), c.file.size(), &image, &merged));
        EXPECT_EQ(reason, QString::fromStdString(merged));
        if (c.fault != Fault::kNone)
            EXPECT_EQ(reason, QString::fromStdString(tonefold::JpegDataRefusal(c.fault)));
    }
}

TEST_F(PhotoBoundsTest, MarkersOfTablesAndMetadataAreLimited) {
    using crafted::GreyScan;
    const Bytes sequential = crafted::GreyJpeg(64, 48);
    const Bytes progressive = crafted::GreyJpeg(
        64, 48, {GreyScan(0, 0, 0, 0), GreyScan(1, 5, 0, 0), GreyScan(6, 63, 0, 0)});
    for (const int beforeScan : {0, 1, 2}) {
        SCOPED_TRACE(beforeScan);
        const Bytes &jpeg = beforeScan == 2 ? progressive : sequential;
        QString reason;
        // The frame, the tables.
        const int own = tonefold::ScanJpegMarkers(jpeg.data(), jpeg.size()).markers;
        ASSERT_GT(own, 2);
        EXPECT_TRUE(Load(Write("limit.jpg", crafted::WithComments(jpeg, 1000 - own, beforeScan)),
                         &reason))
            << reason.toStdString();
        for (const int comments : {1001 - own, 60000}) {
            SCOPED_TRACE(comments);
            bool initialised = true;
            EXPECT_FALSE(Load(Write("over.jpg", crafted::WithComments(jpeg, comments, beforeScan)),
                              &reason, &initialised));
            EXPECT_EQ(initialised, beforeScan == 2);
            EXPECT_EQ(reason, kTooManyMarkers);
        }
    }
}

// As the merge program's walk stops past the limit, so does the loader's.
TEST_F(PhotoBoundsTest, FillBytesBeforeAMarkerAreLimited) {
    const Bytes jpeg = crafted::GreyJpeg(64, 48);
    const size_t most = tonefold::kMaxJpegFillBytes;
    QString reason;
    EXPECT_TRUE(Load(Write("fill.jpg", crafted::WithFillBytes(jpeg, most)), &reason))
        << reason.toStdString();
    bool initialised = true;
    EXPECT_FALSE(
        Load(Write("fill.jpg", crafted::WithFillBytes(jpeg, most + 1)), &reason, &initialised));
    EXPECT_FALSE(initialised);
    EXPECT_EQ(reason, QString::fromStdString(
                          tonefold::JpegDataRefusal(tonefold::JpegDataFault::kFillRun)));
}

// As the merge program reads them: see its test of the same name.
TEST_F(PhotoBoundsTest, ProgressiveFilesThatNeverSendSomeCoefficientsOpenAndHalfRefinedOnesAreRefused) {
    using crafted::GreyScan;
    struct Case {
        const char *name;
        std::vector<jpeg_scan_info> script;
        bool opens;
    };
    const Case cases[] = {
        {"DC only", {GreyScan(0, 0, 0, 0)}, true},
        {"DC and AC 1 to 5 only", {GreyScan(0, 0, 0, 0), GreyScan(1, 5, 0, 0)}, true},
        {"DC to bit 1 only", {GreyScan(0, 0, 0, 1), GreyScan(1, 63, 0, 0)}, false},
        {"every coefficient", {GreyScan(0, 0, 0, 0), GreyScan(1, 5, 0, 0), GreyScan(6, 63, 0, 0)},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString reason;
        EXPECT_EQ(Load(Write("progressive.jpg", crafted::GreyJpeg(96, 64, c.script)), &reason),
                  c.opens);
        EXPECT_EQ(reason, c.opens ? QString() : QString::fromLatin1(kReasonTruncated));
    }
}

// Bytes past the fourth are zero.
Bytes LittleEndian(uint32_t value, int bytes) {
    Bytes out;
    for (int i = 0; i < bytes; ++i)
        out.push_back(i < 4 ? static_cast<uint8_t>(value >> (8 * i)) : uint8_t{0});
    return out;
}

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// 154 bytes: a BMP header announcing 10000 x 10000 pixels of 24 bits, and a few of them.
Bytes HugeBmp() {
    return Joined({{'B', 'M'}, LittleEndian(154, 4), LittleEndian(0, 4), LittleEndian(54, 4),
                   LittleEndian(40, 4), LittleEndian(10000, 4), LittleEndian(10000, 4),
                   LittleEndian(1, 2), LittleEndian(24, 2), LittleEndian(0, 24), Bytes(100, 0x80)});
}

// 35 bytes: a GIF whose screen and one image announce 10000 x 10000 pixels.
Bytes HugeGif() {
    return Joined({{'G', 'I', 'F', '8', '9', 'a'}, LittleEndian(10000, 2), LittleEndian(10000, 2),
                   {0, 0, 0, ','}, LittleEndian(0, 4), LittleEndian(10000, 2),
                   LittleEndian(10000, 2), {0, 2, 2, 0x4C, 0x01, 0, 0, 0, 0, 0, 0, ';'}});
}

// Every road into the loader takes only JPEG, PNG, TIFF and camera raw, told by the file's first
// bytes whatever its name: another type is refused at once, naming it, before any reader
// allocates the frame it announces.
TEST_F(PhotoBoundsTest, OnlyTheTypesTheApplicationReadsAreLoaded) {
    struct Case {
        const char *name;
        Bytes bytes;
        const char *reason;
    };
    const Case cases[] = {
        {"huge.bmp", HugeBmp(), "is a BMP image, which is not supported"},
        {"huge.gif", HugeGif(), "is a GIF image, which is not supported"},
        {"bmp-named.jpg", HugeBmp(), "is a BMP image, which is not supported"},
        {"words.jpg", {'p', 'l', 'a', 'i', 'n', ' ', 'w', 'o', 'r', 'd', 's', '\n'},
         "is not a JPEG, PNG, TIFF or camera raw photo"},
        // Named as camera raw, so LibRaw's to read: refused in the application's words.
        {"zeros.cr2", Bytes(64, 0), "is not a camera raw photo that can be read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString reason;
        bool initialised = true;
        EXPECT_FALSE(Load(Write(c.name, c.bytes), &reason, &initialised));
        EXPECT_FALSE(initialised);
        EXPECT_TRUE(reason.startsWith(QLatin1String(c.reason))) << reason.toStdString();
    }
    // The same refusal when open() is asked without the properties (the path set directly).
    CBImageSource source;
    source.setImagePath(Write("direct.bmp", HugeBmp()));
    EXPECT_FALSE(source.open());
    EXPECT_TRUE(source.failureReason().startsWith(QLatin1String("is a BMP image")));
}

// A plain RGB TIFF, one of the types the Open panel's roads take, opens with its pixels.
TEST_F(PhotoBoundsTest, APlainTiffPhotoOpens) {
    const QString path = dir.filePath("plain.tif");
    constexpr uint32_t kW = 160, kH = 120;
    TIFF *tiff = TIFFOpen(path.toLocal8Bit().constData(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kW);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kH);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kH);
    Bytes row(3 * kW);
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < kW; ++x) {
            row[3 * x] = static_cast<uint8_t>(x);
            row[3 * x + 1] = static_cast<uint8_t>(y);
            row[3 * x + 2] = 128;
        }
        ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
    }
    TIFFClose(tiff);
    CBImageSource source;
    ASSERT_TRUE(source.initWithPhoto(path)) << source.failureReason().toStdString();
    ASSERT_TRUE(source.open()) << source.failureReason().toStdString();
    const QImage image = source.image();
    ASSERT_EQ(image.size(), QSize(kW, kH));
    EXPECT_EQ(image.pixel(100, 50), qRgb(100, 50, 128));
}

// The reason a photo's properties are refused for, read in a child process as the user nobody:
// the superuser may read any file. "cannot switch" when the child cannot become nobody.
QString ReasonAsNobody(const QString &path) {
    return QString::fromStdString(crafted::InChild([&path]() -> std::string {
        const uid_t nobody = 65534;
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 ||
                               setuid(nobody) != 0))
            return "cannot switch";
        CBImageSource source;
        return source.initWithPhoto(path) ? std::string() : source.failureReason().toStdString();
    }));
}

TEST_F(PhotoBoundsTest, MissingAndForbiddenPhotosAreNamedSo) {
    const Bytes jpeg = crafted::GreyJpeg(64, 48);
    QString reason;
    EXPECT_FALSE(Load(dir.filePath("absent.jpg"), &reason));
    EXPECT_EQ(reason, QString::fromLatin1(kReasonMissing));
    CBImageSource gone;
    const QString path = Write("gone.jpg", jpeg);
    ASSERT_TRUE(gone.initWithPhoto(path));
    QFile::remove(path);
    EXPECT_FALSE(gone.open());
    EXPECT_EQ(gone.failureReason(), QString::fromLatin1(kReasonMissing));
    ASSERT_TRUE(QDir().mkdir(dir.filePath("folder.jpg")));
    EXPECT_FALSE(Load(dir.filePath("folder.jpg"), &reason));
    EXPECT_EQ(reason, QString::fromLatin1(kReasonNotAFile));

    // Both files in a folder that anyone may pass through: only the file's own mode differs.
    const QString readable = Write("readable.jpg", jpeg), locked = Write("locked.jpg", jpeg);
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ExeGroup |
                                                      QFile::ExeOther));
    ASSERT_TRUE(QFile::setPermissions(readable, QFile::ReadOwner | QFile::ReadGroup |
                                                    QFile::ReadOther));
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    if (ReasonAsNobody(readable) == "cannot switch") GTEST_SKIP() << "cannot become nobody";
    EXPECT_EQ(ReasonAsNobody(readable), QString());
    EXPECT_EQ(ReasonAsNobody(locked), QString::fromLatin1(kReasonNoPermission));
}

}  // namespace
