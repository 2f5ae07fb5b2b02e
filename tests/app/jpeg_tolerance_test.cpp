// JPEG photos that every viewer opens whole open in both programs with the same samples, and
// those whose picture is not whole are refused by both, each fault under its own reason; no
// decoder's own words reach the standard error meanwhile.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "CBImageSource.h"
#include "jpeg_checks.h"
#include "photo_io.h"
#include "support/photo_fixtures.h"
#include "support/progressive_jpeg.h"

namespace {

// What the process writes to its standard error while it lives, kept in a file.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = dup(STDERR_FILENO);
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~StderrCapture() { Restore(); }
    std::string Text() {
        Restore();
        std::string text;
        std::rewind(file_);
        char chunk[512];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file_)) > 0;) text.append(chunk, got);
        std::fclose(file_);
        file_ = nullptr;
        return text;
    }

private:
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    std::FILE *file_ = nullptr;
    int saved_ = -1;
};

// Words a JPEG or PNG library prints about a file when left to its own devices.
void ExpectNoDecoderWords(const std::string &text) {
    for (const char *words : {"Corrupt JPEG", "extraneous", "Premature end", "JPEG datastream",
                              "Invalid JPEG", "Bogus", "libpng", "libjpeg"})
        EXPECT_EQ(text.find(words), std::string::npos) << "stderr: " << text;
}

QImage Scene(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7 + y * 3) % 256, (x * x / 5 + y * 11) % 256,
                                      (x * y / 3 + 40) % 256));
    return image;
}

// The offset of the first marker of this code after the start of the file (0 when none).
qsizetype MarkerAt(const QByteArray &jpeg, uint8_t code, qsizetype from = 2) {
    const qsizetype at = jpeg.indexOf(QByteArray("\xFF", 1) + char(code), from);
    return at < 0 ? 0 : at;
}

QByteArray Inserted(QByteArray jpeg, qsizetype at, const QByteArray &bytes) {
    return jpeg.insert(at, bytes);
}

// count stray bytes, none of them 0xFF, as editors leave them.
QByteArray Stray(int count) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i) bytes.append(static_cast<char>((i * 37 + 1) % 255));
    return bytes;
}

// The merge program's samples of the file, or its reason for refusing it.
bool MergeProgramReads(const QByteArray &file, tonefold::YuyvImage *image, std::string *reason) {
    return tonefold::DecodePhoto(reinterpret_cast<const uint8_t *>(file.constData()),
                                 static_cast<size_t>(file.size()), image, reason);
}

class JpegToleranceTest : public ::testing::Test {
protected:
    QString Write(const QString &name, const QByteArray &bytes) {
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(fixtures::WriteFile(path, bytes));
        return path;
    }
    // The application's reason for refusing the file, or empty with its record's rows (packed
    // 4:2:2, upright) in *rows.
    QString AppReads(const QByteArray &file, std::vector<uint8_t> *rows, int *width, int *height) {
        CBImageSource source;
        if (!source.initWithPhoto(Write("photo.jpg", file)) || !source.open())
            return source.failureReason();
        const QSizeF size = source.imageSize(source.orientation());
        *width = static_cast<int>(size.width());
        *height = static_cast<int>(size.height());
        __tag_QELV_OFFSCREEN record{};
        record.u32PixelArrayFormat = PIXEL_FORMAT_YUYV;
        record.i32Width = (*width + 3) / 4 * 4;
        record.i32Height = *height;
        record.pi32Pitch[0] = 2 * record.i32Width;
        rows->assign(static_cast<size_t>(record.pi32Pitch[0]) * *height, 0);
        record.ppu8Plane[0] = rows->data();
        EXPECT_TRUE(source.image(source.orientation(), &record));
        return {};
    }

    QTemporaryDir dir_;
};

TEST_F(JpegToleranceTest, StrayBytesBetweenSegmentsAndAnEmptyCommentOpenWithTheCleanSamples) {
    for (const auto &[hSamp, vSamp] : {std::pair{2, 2}, std::pair{2, 1}}) {
        const QByteArray clean = fixtures::EncodeSampledJpeg(Scene(77, 45), hSamp, vSamp);
        tonefold::YuyvImage expected;
        std::string why;
        ASSERT_TRUE(MergeProgramReads(clean, &expected, &why)) << why;
        const qsizetype tables = MarkerAt(clean, 0xDB), exif = MarkerAt(clean, 0xE1);
        ASSERT_GT(tables, 0);
        ASSERT_GT(exif, 0);
        struct Case {
            std::string name;
            QByteArray file;
        };
        std::vector<Case> cases = {
            {"an empty comment", Inserted(clean, tables, QByteArray("\xFF\xFE\x00\x00", 4))}};
        for (int count : {1, 5, 16}) {
            cases.push_back({std::to_string(count) + " before the tables",
                             Inserted(clean, tables, Stray(count))});
            cases.push_back({std::to_string(count) + " before the EXIF segment",
                             Inserted(clean, exif, Stray(count))});
        }
        StderrCapture capture;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name + (vSamp == 2 ? ", 4:2:0" : ", 4:2:2"));
            tonefold::YuyvImage image;
            ASSERT_TRUE(MergeProgramReads(c.file, &image, &why)) << why;
            ASSERT_EQ(image.Pitch(), expected.Pitch());
            ASSERT_EQ(image.height, expected.height);
            const size_t bytes = static_cast<size_t>(image.Pitch()) * image.height;
            EXPECT_EQ(std::memcmp(image.pixels.get(), expected.pixels.get(), bytes), 0);
            std::vector<uint8_t> rows;
            int width = 0, height = 0;
            ASSERT_EQ(AppReads(c.file, &rows, &width, &height), QString());
            ASSERT_EQ(width, expected.width);
            ASSERT_EQ(height, expected.height);
            ASSERT_EQ(rows.size(), bytes);
            EXPECT_EQ(std::memcmp(rows.data(), expected.pixels.get(), bytes), 0);
        }
        ExpectNoDecoderWords(capture.Text());
    }
}

TEST_F(JpegToleranceTest, DamagedCutAndUnfollowableFilesAreRefusedEachUnderItsOwnReason) {
    const QByteArray clean = fixtures::EncodeSampledJpeg(Scene(96, 64), 2, 2, 92, 1);
    const qsizetype scan = MarkerAt(clean, 0xDA);
    const qsizetype restart = MarkerAt(clean, 0xD0, scan);
    ASSERT_GT(restart, scan + 40);
    // Halfway through the first restart interval's data: what comes after no longer decodes
    // as the blocks it was, before the restart marker or at it.
    const qsizetype inside = (scan + 14 + restart) / 2;
    const qsizetype tables = MarkerAt(clean, 0xDB);
    QByteArray emptyTable = clean;
    emptyTable[tables + 2] = 0;
    emptyTable[tables + 3] = 0;
    struct Case {
        std::string name;
        QByteArray file;
        const char *reason;
    };
    std::vector<Case> cases = {
        {"cut short", clean.left(clean.size() * 2 / 3), "is truncated or not a complete JPEG file"},
        {"cut before its end marker", clean.left(clean.size() - 2),
         "is truncated or not a complete JPEG file"},
        {"a table of length 0", emptyTable, "is not a valid JPEG (its markers cannot be followed)"},
    };
    for (int count : {1, 5, 16})
        cases.push_back({std::to_string(count) + " stray bytes in the scan's data",
                         Inserted(clean, inside, Stray(count)),
                         "is damaged (its compressed image data is corrupt)"});
    StderrCapture capture;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tonefold::YuyvImage image;
        std::string reason;
        EXPECT_FALSE(MergeProgramReads(c.file, &image, &reason));
        EXPECT_EQ(reason, c.reason);
        std::vector<uint8_t> rows;
        int width = 0, height = 0;
        EXPECT_EQ(AppReads(c.file, &rows, &width, &height), QString::fromLatin1(c.reason));
    }
    ExpectNoDecoderWords(capture.Text());
}

// count comments, each after `stray` stray bytes, right after the start marker.
QByteArray WithStrayCommentsAfterStart(const QByteArray &jpeg, int count, int stray) {
    QByteArray comments;
    for (int i = 0; i < count; ++i) comments += Stray(stray) + QByteArray("\xFF\xFE\x00\x03x", 5);
    return Inserted(jpeg, 2, comments);
}

// count stuffed pairs (0xFF 0x00) and a stray byte before the tables.
QByteArray WithStuffedPairs(const QByteArray &jpeg, qsizetype at, int count) {
    QByteArray pairs;
    pairs.reserve(2 * count + 1);
    for (int i = 0; i < count; ++i) pairs.append("\xFF\x00", 2);
    return Inserted(jpeg, at, pairs + QByteArray(1, 'x'));
}

// The merge program's reading of the file, as it opens and decodes it: empty with its samples,
// or its reason.
std::string MergeProgramOpens(const QString &path, tonefold::YuyvImage *image) {
    std::string reason;
    return tonefold::ReadPhotoFile(path.toStdString(), image, &reason) ? std::string() : reason;
}

// Each file of the table in both programs: stray bytes between segments, after the start marker
// and after the last scan open as the clean file; every fault has its own words, the same in
// both; a file that starts as a JPEG and holds nothing valid is damaged, never of a type that is
// not read.
TEST_F(JpegToleranceTest, CraftedFilesOpenWholeOrAreRefusedForTheirFaultAlikeInBothPrograms) {
    const QByteArray clean = fixtures::EncodeSampledJpeg(Scene(96, 64), 2, 2, 92, 1);
    const QByteArray progressive =
        fixtures::ProgressiveJpegWithScans(Scene(80, 48), 128);
    const QByteArray end("\xFF\xD9", 2);
    const qsizetype tables = MarkerAt(clean, 0xDB);
    const qsizetype scan = MarkerAt(clean, 0xDA);
    const qsizetype restart = MarkerAt(clean, 0xD0, scan);
    ASSERT_GT(restart, scan + 40);
    const qsizetype inScan = (scan + 14 + restart) / 2;
    const int gapBound = static_cast<int>(tonefold::kMaxJpegGapBytes);
    const QByteArray header = clean.left(scan);
    QByteArray lossless = clean;
    lossless[MarkerAt(clean, 0xC0) + 1] = static_cast<char>(0xC3);
    struct Case {
        std::string name;
        QByteArray file;
        const QByteArray *opensAs;  // the clean file whose samples it gives, or null
        std::string reason;         // when refused
    };
    const std::string kCorrupt = "is damaged (its compressed image data is corrupt)";
    std::vector<Case> cases;
    for (int count : {1, 3, 100})
        cases.push_back({std::to_string(count) + " stray bytes after the start marker",
                         Inserted(clean, 2, Stray(count)), &clean, {}});
    cases.push_back({"the bound of stray bytes before the tables",
                     Inserted(clean, tables, Stray(gapBound)), &clean, {}});
    cases.push_back({"67 stray bytes before each of 980 comments",
                     WithStrayCommentsAfterStart(clean, 980, 67), &clean, {}});
    cases.push_back({"1000 stray bytes before each of 100 comments",
                     WithStrayCommentsAfterStart(clean, 100, 1000), &clean, {}});
    for (int count : {6, 1000, 65537}) {
        cases.push_back({std::to_string(count) + " stray bytes after the last scan",
                         Inserted(clean, clean.size() - 2, Stray(count)), &clean, {}});
        cases.push_back({std::to_string(count) + " stray bytes after a progressive file's last scan",
                         Inserted(progressive, progressive.size() - 2, Stray(count)), &progressive,
                         {}});
    }
    cases.push_back({"a gap past the bound", Inserted(clean, tables, Stray(gapBound + 1)), nullptr,
                     tonefold::kJpegUnfollowable});
    cases.push_back({"10 MB of stuffed pairs before the tables",
                     WithStuffedPairs(clean, tables, 5'000'000), nullptr,
                     tonefold::kJpegUnfollowable});
    for (int count : {1, 16})
        cases.push_back({std::to_string(count) + " stray bytes inside the scan",
                         Inserted(clean, inScan, Stray(count)), nullptr, kCorrupt});
    cases.push_back({"cut short", clean.left(clean.size() * 2 / 3), nullptr,
                     tonefold::kJpegCutShort});
    cases.push_back({"no scan", header + end, nullptr, tonefold::kJpegNoImage});
    cases.push_back({"the start marker and text", QByteArray("\xFF\xD8") + "hello, world", nullptr,
                     tonefold::kJpegNoMarker});
    cases.push_back({"the start marker and 100 KB of zeros", QByteArray("\xFF\xD8") + QByteArray(100'000, '\0'),
                     nullptr, tonefold::kJpegNoMarker});
    cases.push_back({"an 8-bit lossless frame", lossless, nullptr,
                     "is a lossless JPEG, which is not supported"});
    cases.push_back({"a PNG signature with a changed byte",
                     QByteArray("\x89PNG\r\n\x1A ", 8) + QByteArray(64, '\x11'), nullptr,
                     "is not a valid PNG (its signature is damaged)"});
    cases.push_back({"a PNG signature with changed line ends",
                     QByteArray("\x89PNG\n\x1A\n", 7) + QByteArray(64, '\x11'), nullptr,
                     "is not a valid PNG (its signature is damaged)"});
    StderrCapture capture;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tonefold::YuyvImage image;
        const std::string merged = MergeProgramOpens(Write("photo.jpg", c.file), &image);
        std::vector<uint8_t> rows;
        int width = 0, height = 0;
        const QString app = AppReads(c.file, &rows, &width, &height);
        EXPECT_EQ(app.toStdString(), merged);
        if (c.opensAs == nullptr) {
            EXPECT_EQ(merged, c.reason);
            continue;
        }
        tonefold::YuyvImage expected;
        std::string why;
        ASSERT_TRUE(MergeProgramReads(*c.opensAs, &expected, &why)) << why;
        ASSERT_EQ(merged, "");
        const size_t bytes = static_cast<size_t>(expected.Pitch()) * expected.height;
        ASSERT_EQ(image.Pitch(), expected.Pitch());
        ASSERT_EQ(image.height, expected.height);
        EXPECT_EQ(std::memcmp(image.pixels.get(), expected.pixels.get(), bytes), 0);
        ASSERT_EQ(rows.size(), bytes);
        EXPECT_EQ(std::memcmp(rows.data(), expected.pixels.get(), bytes), 0);
    }
    ExpectNoDecoderWords(capture.Text());
}

// A frame of 65535 x 65535 is refused for its size in both programs, each in its own words for
// a size, before the library (which calls it damaged) reads it.
TEST_F(JpegToleranceTest, AHeaderOfTheLargestSidesIsRefusedForItsSize) {
    QByteArray huge = fixtures::EncodeJpeg(Scene(32, 16));
    const qsizetype frame = MarkerAt(huge, 0xC0);
    for (int i = 5; i <= 8; ++i) huge[frame + i] = static_cast<char>(0xFF);
    tonefold::YuyvImage image;
    EXPECT_EQ(MergeProgramOpens(Write("huge.jpg", huge), &image),
              "is too large (65535x65535, at most 100 megapixels)");
    std::vector<uint8_t> rows;
    int width = 0, height = 0;
    EXPECT_EQ(AppReads(huge, &rows, &width, &height), QStringLiteral("larger than 100 megapixels"));
}

TEST_F(JpegToleranceTest, TheMergeProgramNamesTheTypeItFound) {
    struct Case {
        const char *name;
        QByteArray head;
        const char *reason;
    };
    const Case cases[] = {
        {"BMP", QByteArray("BM\x36\x10\0\0\0\0\0\0\x36\0", 12),
         "is a BMP image, which is not supported (only JPEG and PNG photos are)"},
        {"PPM", QByteArray("P6\n4 4\n255\n"),
         "is a PPM image, which is not supported (only JPEG and PNG photos are)"},
        {"PGM", QByteArray("P5 4 4 255\n"),
         "is a PGM image, which is not supported (only JPEG and PNG photos are)"},
        {"TIFF", QByteArray("II*\0\x08\0\0\0", 8),
         "is a TIFF image, which is not supported (only JPEG and PNG photos are)"},
        {"text", QByteArray("hello, world"), "is not a JPEG or PNG file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray file = c.head + QByteArray(64, '\x11');
        tonefold::PhotoFile photo;
        std::string reason;
        EXPECT_FALSE(photo.Open(Write("photo", file).toStdString(), &reason));
        EXPECT_EQ(reason, c.reason);
    }
}

}  // namespace
