// Saving, printing and sharing the picture, and the unsaved-work sheets, through the real main
// window on the offscreen platform: files read back through Qt and libtiff, failed writes that
// keep the existing file, the save panel with its accessory and its overwrite question, the
// sheets before opening and before quitting, printing to a PDF file and the sharing menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QColor>
#include <QDialogButtonBox>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <cstdlib>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include "CBImageSource.h"
#include "IIEditingViewController.h"
#include "IIMainWindow.h"
#include "IIPrintView.h"
#include "IISaveViewController.h"
#include "IISharingServicePicker.h"
#include "bracket_photos.h"
#include "localized_string.h"
#include "picture_writer.h"

namespace {

// Gives an empty array both when the file cannot be opened and when it is empty, so a comparison
// with known content fails in either case.
QByteArray ReadAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the file opened and every byte went out in one write; WriteOnly truncates an
// existing file first.
bool WriteAll(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A picture with a pattern no codec could guess: every pixel differs from its neighbours.
QImage Pattern(int width, int height) {
    // Format_RGB32 keeps the picture opaque. Example: pixel (2, 3) has red (14 + 9) & 255 = 23,
    // green 6 + 11 = 17 and blue 2 ^ 3 = 1.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7 + y * 3) & 255, (x * y + 11) & 255, (x ^ y) & 255));
    return image;
}

// Readers and libtiff hand back images in various formats; converting both sides of a comparison
// to RGB32 lets the pixels decide equality.
QImage Opaque(const QImage &image) { return image.convertToFormat(QImage::Format_RGB32); }

// Whether every channel of the 5 x 5 pixels around (x, y) is within 3 of the pixel's own.
bool IsFlat(const QImage &image, int x, int y) {
    // The caller must keep (x, y) at least 2 pixels from every edge; the sampling loop below
    // starts at 2 and stops 2 before the end.
    const QRgb centre = image.pixel(x, y);
    for (int v = y - 2; v <= y + 2; ++v)
        for (int u = x - 2; u <= x + 2; ++u) {
            const QRgb c = image.pixel(u, v);
            if (std::abs(qRed(c) - qRed(centre)) > 3 || std::abs(qGreen(c) - qGreen(centre)) > 3 ||
                std::abs(qBlue(c) - qBlue(centre)) > 3)
                return false;
        }
    return true;
}

// The first value of the first quantisation table of a JPEG (16 at quality 50 for libjpeg's
// standard luminance table, 3 at quality 90); -1 when none is found.
int FirstQuantValue(const QByteArray &jpeg) {
    // FF DB is the JPEG marker that defines quantisation tables; after it come a two-byte length
    // and one precision and table byte, so the first table value sits 5 bytes past the marker and
    // is read as one byte.
    const qsizetype at = jpeg.indexOf(QByteArray("\xFF\xDB", 2));
    return at < 0 || at + 5 >= jpeg.size() ? -1 : static_cast<uint8_t>(jpeg[at + 5]);
}

// One TIFF directory's tags as libtiff reports them, plus its pixels when it has three samples per
// pixel.
struct TiffDirectory {
    // Zero defaults leave a field at 0 when libtiff does not find its tag.
    uint32_t width = 0, height = 0;
    uint16_t compression = 0, unit = 0, samples = 0;
    float xres = 0, yres = 0;
    QImage pixels;
};

// Every directory of a TIFF, with its pixels read through libtiff's scanline reader.
std::vector<TiffDirectory> ReadTiff(const QString &path) {
    std::vector<TiffDirectory> directories;
    // A file libtiff cannot open gives an empty list, which the callers' size checks then catch.
    TIFF *tiff = TIFFOpen(path.toLocal8Bit().constData(), "r");
    if (!tiff) return directories;
    do {
        TiffDirectory d;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &d.width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &d.height);
        TIFFGetField(tiff, TIFFTAG_COMPRESSION, &d.compression);
        TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &d.unit);
        TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &d.xres);
        TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &d.yres);
        TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &d.samples);
        // Only three-sample directories get pixels: each scanline is read straight into an RGB888
        // row, so 8-bit interleaved samples are assumed; other directories keep a null image.
        if (d.samples == 3) {
            d.pixels = QImage(static_cast<int>(d.width), static_cast<int>(d.height),
                              QImage::Format_RGB888);
            for (uint32_t row = 0; row < d.height; ++row)
                TIFFReadScanline(tiff, d.pixels.scanLine(static_cast<int>(row)), row, 0);
        }
        // Pushed before the loop condition reads the next directory, so the first directory is
        // kept too.
        directories.push_back(d);
    } while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return directories;
}

// The first page's media box in points, or an empty size when the file has none.
QSizeF PageSizeInPdf(const QByteArray &pdf) {
    // Latin-1 maps each byte to one character, so binary streams elsewhere in the PDF cannot break
    // the conversion; only the first /MediaBox found is used. Example: "/MediaBox [0 0 612 792]"
    // gives 612 x 792.
    const QRegularExpressionMatch box =
        QRegularExpression("/MediaBox \\[([^\\]]*)\\]").match(QString::fromLatin1(pdf));
    if (!box.hasMatch()) return QSizeF();
    const QStringList sides = box.captured(1).simplified().split(' ');
    if (sides.size() != 4) return QSizeF();
    // The first two numbers, the box's lower-left corner, are dropped; the result is the size only
    // for a box that starts at 0 0.
    return QSizeF(sides[2].toDouble(), sides[3].toDouble());
}

// The rectangle the first image drawn on a PDF page covers, in the page's points (y up): the
// page's content stream is inflated and its q, Q and cm operators followed up to the image.
QRectF ImagePlacementInPdf(const QByteArray &pdf) {
    qsizetype at = 0;
    // Each "stream\n" keyword is visited in turn; at is moved past it before any skip, so the
    // search always advances.
    while ((at = pdf.indexOf("stream\n", at)) >= 0) {
        const qsizetype begin = at + 7, end = pdf.indexOf("endstream", begin);
        at = begin;
        if (end < 0) break;
        // The object's dictionary lies between " obj" and the stream; an image's stream holds
        // compressed samples, not drawing operators, so it is passed over.
        const qsizetype object = pdf.lastIndexOf(" obj", begin);
        if (pdf.mid(object, begin - object).contains("/Image")) continue;
        // qUncompress takes zlib data behind a big-endian size hint; it grows past the hint.
        QByteArray packed("\x00\x01\x00\x00", 4);
        packed += pdf.mid(begin, end - begin);
        // Data that is not zlib gives an empty array, which then fails the " Do" test and is
        // skipped.
        const QByteArray content = qUncompress(packed);
        if (!content.contains(" Do")) continue;
        std::vector<QTransform> stack{QTransform()};
        std::vector<double> operands;
        // Numbers pile up as operands until an operator; every operator clears them, so cm sees
        // the six numbers written just before it.
        for (const QByteArray &token : content.simplified().split(' ')) {
            bool number = false;
            const double value = token.toDouble(&number);
            if (number) {
                operands.push_back(value);
                continue;
            }
            // q pushes a copy of the current matrix and Q returns to the one before; the size
            // guard keeps the base identity matrix for an unmatched Q.
            if (token == "q") stack.push_back(stack.back());
            if (token == "Q" && stack.size() > 1) stack.pop_back();
            if (token == "cm" && operands.size() >= 6) {
                const double *m = &operands[operands.size() - 6];
                // cm multiplies onto the current matrix from the left, as PDF prescribes;
                // QTransform's six arguments follow PDF's a b c d e f order.
                stack.back() = QTransform(m[0], m[1], m[2], m[3], m[4], m[5]) * stack.back();
            }
            // An image is drawn into the unit square, so mapping that square through the current
            // matrix gives its place. Example: "576 0 0 288 18 252 cm" followed by a Do gives x 18
            // to 594 and y 252 to 540.
            if (token == "Do") return stack.back().mapRect(QRectF(0, 0, 1, 1));
            operands.clear();
        }
    }
    // Without a content stream that draws an image the result is an empty rectangle, whose zero
    // edges fail the placement checks.
    return {};
}

// A save file whose writes fail once the given number of bytes has been written.
class FailingSaveFile : public QSaveFile {
public:
    // The limit counts bytes over all writes to this one file.
    FailingSaveFile(const QString &path, qint64 limit) : QSaveFile(path), limit_(limit) {}

protected:
    // Every QIODevice write goes through writeData, so the limit holds however the encoder splits
    // its output.
    qint64 writeData(const char *data, qint64 size) override {
        // A write that would cross the limit is refused whole. Example: limit 1000 with 900
        // written: a 200-byte write fails, a 100-byte write passes.
        if (written_ + size > limit_) {
            // This text is what callers read as the failure's reason; the workflow test expects it
            // in the refusal.
            setErrorString(QStringLiteral("disk full"));
            return -1;
        }
        written_ += size;
        return QSaveFile::writeData(data, size);
    }

private:
    qint64 written_ = 0, limit_;
};

// Tests that call the writers directly, each with its own temporary folder.
class WriterTest : public ::testing::Test {
protected:
    // A failing factory installed by a test would otherwise stay in force for the tests after it.
    void TearDown() override { SetSaveFileFactory({}); }
    QString Path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// Writes every writable type, with two JPEG qualities and each TIFF compression, straight to files
// and reads them back through Qt's readers and libtiff rather than the writer's own code.
TEST_F(WriterTest, EachTypeReadsBackWithItsSizeResolutionAndOptions) {
    const QImage picture = Pattern(203, 61);
    struct Case {
        const char *name, *uti;
        IISaveOptions options;
    };
    // IISaveOptions holds the JPEG quality and then the TIFF compression code; the case names give
    // the codes' meaning: 1 none, 5 LZW, 32773 PackBits.
    const Case cases[] = {
        {"p.png", "public.png", {}},
        {"q50.jpg", "public.jpeg", {0.5, std::nullopt}},
        {"q90.jpg", "public.jpeg", {0.9, std::nullopt}},
        {"none.tiff", "public.tiff", {std::nullopt, 1}},
        {"lzw.tiff", "public.tiff", {std::nullopt, 5}},
        {"packbits.tiff", "public.tiff", {std::nullopt, 32773}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path(c.name);
        ASSERT_TRUE(IIEditingViewController::save(picture, nullptr, QUrl::fromLocalFile(path),
                                                  c.uti, c.options));
        if (QString(c.uti) == "public.tiff") {
            const auto dirs = ReadTiff(path);
            ASSERT_EQ(dirs.size(), 1u);
            // The compression tag must hold exactly the requested code.
            EXPECT_EQ(dirs[0].compression, *c.options.tiffCompression);
            EXPECT_EQ(dirs[0].unit, RESUNIT_INCH);
            EXPECT_FLOAT_EQ(dirs[0].xres, 72.0f);
            EXPECT_FLOAT_EQ(dirs[0].yres, 72.0f);
            EXPECT_EQ(dirs[0].samples, 3);
            // Compared pixel for pixel, which each of these three compressions must preserve.
            EXPECT_EQ(Opaque(dirs[0].pixels), picture);
            continue;
        }
        QImageReader reader(path);
        const QImage back = reader.read();
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(back.size(), picture.size());
        // 72 dpi: the JPEG reader turns the JFIF density into 2834 dots per metre.
        EXPECT_EQ(qRound(back.dotsPerMeterX() * 0.0254), 72);
        EXPECT_EQ(qRound(back.dotsPerMeterY() * 0.0254), 72);
        // PNG is compared pixel for pixel, JPEG is not; PNG stores dots per metre as an integer,
        // so the saved constant comes back exactly.
        if (QString(c.uti) == "public.png") {
            EXPECT_EQ(back.dotsPerMeterX(), kSavedPictureDotsPerMeter);
            EXPECT_FALSE(back.hasAlphaChannel());
            EXPECT_EQ(Opaque(back), picture);
        }
    }
    // The two qualities must reach the encoder: the first table entry differs, 16 against 3.
    EXPECT_EQ(FirstQuantValue(ReadAll(Path("q50.jpg"))), 16);
    EXPECT_EQ(FirstQuantValue(ReadAll(Path("q90.jpg"))), 3);
    // The JFIF density is stated in dots per inch.
    const QByteArray jpeg = ReadAll(Path("q50.jpg"));
    // "JFIF" is the APP0 identifier; after "JFIF" and its terminating zero come two version bytes,
    // so +7 is the density unit (1 for dots per inch) and +8, +9 the big-endian horizontal
    // density.
    const qsizetype jfif = jpeg.indexOf("JFIF");
    ASSERT_GT(jfif, 0);
    EXPECT_EQ(jpeg[jfif + 7], 1);
    EXPECT_EQ((uint8_t(jpeg[jfif + 8]) << 8) | uint8_t(jpeg[jfif + 9]), 72);
}

// A picture and a second one written as one TIFF at 300 dpi with LZW, then the same file rewritten
// with the first alone.
TEST_F(WriterTest, TheTiffPairHoldsTwoDirectoriesAt300Dpi) {
    // Two different sizes show that each directory keeps its own dimensions.
    const QImage first = Pattern(40, 30), second = Pattern(17, 9);
    const QString path = Path("pair.tif");
    ASSERT_TRUE(IIEditingViewController::saveTIFF(first, &second, QUrl::fromLocalFile(path),
                                                  IISaveOptions{std::nullopt, 5}));
    const auto dirs = ReadTiff(path);
    ASSERT_EQ(dirs.size(), 2u);
    EXPECT_EQ(Opaque(dirs[0].pixels), first);
    EXPECT_EQ(Opaque(dirs[1].pixels), second);
    for (const TiffDirectory &d : dirs) {
        EXPECT_FLOAT_EQ(d.xres, 300.0f);
        EXPECT_FLOAT_EQ(d.yres, 300.0f);
        EXPECT_EQ(d.compression, 5);
    }
    // Writing over the same file without a second picture must leave one directory, so the earlier
    // pair is replaced, not appended to.
    ASSERT_TRUE(IIEditingViewController::saveTIFF(first, nullptr, QUrl::fromLocalFile(path), {}));
    EXPECT_EQ(ReadTiff(path).size(), 1u);
}

TEST_F(WriterTest, NothingToWriteAnswersNo) {
    // Each call fails: a null picture, a type outside the writable ones (GIF), and a URL that is
    // not a local file.
    EXPECT_FALSE(IIEditingViewController::save(QImage(), nullptr,
                                               QUrl::fromLocalFile(Path("a.png")), "public.png", {}));
    EXPECT_FALSE(IIEditingViewController::saveTIFF(QImage(), nullptr,
                                                   QUrl::fromLocalFile(Path("a.tif")), {}));
    EXPECT_FALSE(IIEditingViewController::save(Pattern(4, 4), nullptr,
                                               QUrl::fromLocalFile(Path("a.gif")), "public.gif", {}));
    EXPECT_FALSE(IIEditingViewController::save(Pattern(4, 4), nullptr,
                                               QUrl("http://example.invalid/a.png"), "public.png", {}));
    // The failed attempts left no file behind, not even a partial one.
    EXPECT_FALSE(QFileInfo::exists(Path("a.png")));
    // A null image passes through resultImage as null.
    EXPECT_TRUE(IIEditingViewController::resultImage(QImage()).isNull());
}

// Each writable type against four ways of failing, each in a fresh folder that already holds the
// user's file.
TEST_F(WriterTest, AFailedWriteLeavesTheExistingFileAsItWas) {
    const QByteArray old("the file the user had before");
    const QImage picture = Pattern(300, 200);
    // The superuser ignores permissions, so the two read-only cases are run for root but not
    // checked.
    const bool root = geteuid() == 0;
    enum Kind { kHalfWay, kNotAFolder, kReadOnlyFolder, kReadOnlyFile };
    for (const char *uti : {"public.png", "public.jpeg", "public.tiff"}) {
        for (Kind kind : {kHalfWay, kNotAFolder, kReadOnlyFolder, kReadOnlyFile}) {
            SCOPED_TRACE(testing::Message() << uti << " case " << kind);
            QTemporaryDir folder;
            QString path = folder.filePath("picture");
            ASSERT_TRUE(WriteAll(path, old));
            // The factory gives the writer a save file that refuses writes past 1000 bytes; the
            // test relies on each type's output of the 300 x 200 pattern being larger, so the
            // encoder fails part way.
            if (kind == kHalfWay) {
                SetSaveFileFactory([](const QString &p) {
                    return std::make_unique<FailingSaveFile>(p, 1000);
                });
            } else if (kind == kNotAFolder) {
                // The existing file "picture" is used as if it were a folder, so nothing can be
                // created inside it.
                path = folder.filePath("picture/inside.png");
            } else if (kind == kReadOnlyFolder) {
                // Without write permission on the folder, no file can be created beside the
                // target.
                QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            } else {
                // The target itself is read-only.
                QFile::setPermissions(path, QFileDevice::ReadOwner);
            }
            const bool saved = IIEditingViewController::save(
                picture, nullptr, QUrl::fromLocalFile(path), uti, IISaveOptions{0.9, 5});
            // Reset at once, so a failed expectation below cannot leave the failing factory in
            // place for the next case.
            SetSaveFileFactory({});
            // Write permission is given back before the checks, so QTemporaryDir can delete the
            // folder at the end of the iteration even after a failure.
            QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner);
            // Permissions do not hold the superuser back: those two cases can only be checked
            // as an ordinary user.
            if (root && (kind == kReadOnlyFolder || kind == kReadOnlyFile)) continue;
            EXPECT_FALSE(saved);
            // The original bytes are still under the original name.
            EXPECT_EQ(ReadAll(folder.filePath("picture")), old);
            // Hidden files included, one entry: no temporary or partial file was left beside the
            // original.
            EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        }
    }
}

TEST(SaveAccessory, TypesTabsQualityAndCompression) {
    // A new accessory starts on the PNG tab.
    IISaveViewController accessory;
    EXPECT_EQ(accessory.saveTab(), 0);
    EXPECT_EQ(accessory.saveType(), "public.png");
    ASSERT_EQ(IISaveViewController::saveTypes().size(), 3);
    EXPECT_EQ(IISaveViewController::saveTypes()[1].uti, "public.jpeg");
    EXPECT_EQ(IISaveViewController::saveTypes()[2].localized, "TIFF");
    for (const IISaveType &type : IISaveViewController::saveTypes())
        EXPECT_TRUE(IISaveViewController::writableTypes().contains(type.uti));
    int changes = 0;
    // The counter sees only real tab changes.
    QObject::connect(&accessory, &IISaveViewController::saveTabChanged, [&] { ++changes; });
    const std::pair<const char *, int> tabs[] = {
        {"public.tiff", 2}, {"public.jpeg", 1}, {"public.png", 0}, {"public.gif", 0}};
    for (const auto &[uti, tab] : tabs) {
        accessory.setSaveType(uti);
        EXPECT_EQ(accessory.saveTab(), tab) << uti;
        EXPECT_EQ(accessory.pages()->currentIndex(), tab) << uti;
    }
    // Three, not four: GIF has no tab of its own and falls back to tab 0, where PNG had already
    // put it, so no signal fires.
    EXPECT_EQ(changes, 3);
    for (const auto &[set, read] :
         std::vector<std::pair<int, int>>{{1, 1}, {5, 5}, {32773, 32773}, {7, 1}, {0, 1}, {-5, 1}}) {
        accessory.setSaveCompression(set);
        EXPECT_EQ(accessory.saveCompression(), read) << set;
    }
    accessory.setSaveType("public.jpeg");
    // The slider runs in percent: 50 reads back as quality 0.5.
    accessory.qualitySlider()->setValue(50);
    EXPECT_DOUBLE_EQ(accessory.saveQuality().toDouble(), 0.5);
    EXPECT_EQ(accessory.writeOptions().lossyCompressionQuality, 0.5);
    // The write options carry only the current type's option, so JPEG has no TIFF compression.
    EXPECT_FALSE(accessory.writeOptions().tiffCompression);
    accessory.setSaveType("public.tiff");
    // Index 2 of the compression popup holds code 32773, so the popup's order matters here.
    accessory.compressionPopup()->setCurrentIndex(2);
    EXPECT_EQ(accessory.writeOptions().tiffCompression, 32773);
    accessory.setSaveType("public.png");
    // PNG carries neither option.
    EXPECT_FALSE(accessory.writeOptions().lossyCompressionQuality);
    EXPECT_FALSE(accessory.writeOptions().tiffCompression);
}

TEST(SaveAccessory, NamesGetTheTypesExtension) {
    // An extension that belongs to the type is kept in any letter case; one of another picture
    // type is replaced by the type's first extension; an unknown one, as in my.shot, stays and
    // gets the extension appended.
    const std::tuple<const char *, const char *, const char *> cases[] = {
        {"shot", "public.png", "shot.png"},        {"shot.png", "public.png", "shot.png"},
        {"shot.PNG", "public.png", "shot.PNG"},    {"shot.png", "public.jpeg", "shot.jpg"},
        {"shot.jpeg", "public.jpeg", "shot.jpeg"}, {"shot.tif", "public.tiff", "shot.tif"},
        {"shot.jpg", "public.tiff", "shot.tiff"},  {"my.shot", "public.png", "my.shot.png"},
    };
    for (const auto &[name, uti, expected] : cases)
        EXPECT_EQ(NameWithTypeExtension(name, uti), expected) << name << " " << uti;
}

TEST(PrintPage, MarginsViewSizeAndFit) {
    // Paper 612 x 792 with printable bounds (18, 18, 576, 756): left 18, right 612 - 594 = 18, top
    // 18, bottom 792 - 774 = 18.
    const QMarginsF margins =
        IIPrintView::pageMargins(QSizeF(612, 792), QRectF(18, 18, 576, 756));
    // In the uneven case that follows, left 10 and right 612 - 590 = 22 give 22 on both sides; top
    // 30 and bottom 792 - 730 = 62 give 62.
    EXPECT_EQ(margins, QMarginsF(18, 18, 18, 18));
    // Uneven strips give the larger one on both sides; bounds beyond the paper give 0.
    EXPECT_EQ(IIPrintView::pageMargins(QSizeF(612, 792), QRectF(10, 30, 580, 700)),
              QMarginsF(22, 62, 22, 62));
    // Bounds (-5, -5, 110, 110) overhang the 100 x 100 paper on every side, and the negative
    // strips become 0.
    EXPECT_EQ(IIPrintView::pageMargins(QSizeF(100, 100), QRectF(-5, -5, 110, 110)),
              QMarginsF(0, 0, 0, 0));
    // A small picture is enlarged to the frame's width and centred the other way.
    const QTransform fit = IIPrintView::fitTransform(QRectF(0, 0, 576, 756), QSizeF(200, 100));
    // The scale is the smaller of 576 / 200 = 2.88 and 756 / 100 = 7.56; the picture is then 288
    // high and centred in 756: (756 - 288) / 2 = 234.
    EXPECT_FLOAT_EQ(fit.m11(), 2.88f);
    EXPECT_FLOAT_EQ(fit.m22(), 2.88f);
    EXPECT_NEAR(fit.dx(), 0.0, 1e-4);
    EXPECT_FLOAT_EQ(fit.dy(), 234.0f);
    // A tall one fits the height.
    const QTransform tall = IIPrintView::fitTransform(QRectF(0, 0, 576, 756), QSizeF(100, 400));
    // 576 / 100 = 5.76 against 756 / 400 = 1.89: the height decides, the width is 189, centred at
    // (576 - 189) / 2 = 193.5.
    EXPECT_FLOAT_EQ(tall.m11(), 1.89f);
    EXPECT_FLOAT_EQ(tall.dx(), static_cast<float>((576 - 189.0) / 2));
    EXPECT_NEAR(tall.dy(), 0.0, 1e-4);
    // Without a picture nothing is drawn.
    QImage page(50, 50, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    // Drawing a view with a null picture must leave the page's centre white.
    IIPrintView(QRectF(0, 0, 50, 50), QImage()).drawRect(painter);
    painter.end();
    EXPECT_EQ(page.pixel(25, 25), qRgb(255, 255, 255));
}

// ---- The window.

class SaveWorkflowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The editor is created first and handed to the window; the test keeps the raw pointer to
        // call the editor directly.
        editor = new IIEditingViewController;
        window = std::make_unique<IIMainWindow>(editor);
        window->resize(900, 600);
        window->show();
        // Waiting for exposure makes geometry and clicks work on the offscreen platform.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // A dialog left open fails its test instead of hanging the program.
        watchdog.setSingleShot(true);
        // One minute for the whole test; the timer also fires from inside a nested modal loop,
        // where closing the modal widgets lets that loop return.
        watchdog.setInterval(60000);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            ADD_FAILURE() << "a dialog was not answered";
            while (QWidget *modal = QApplication::activeModalWidget()) modal->close();
        });
        watchdog.start();
    }

    void TearDown() override {
        // The global hooks go back to the real save file and the default sharing services before
        // the next test.
        SetSaveFileFactory({});
        IISharingServicePicker::setServiceList({});
        // Any dialog still on show is rejected, so its modal loop ends before the window is
        // destroyed.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
                dialog->reject();
        // Lets events queued by the rejections run before the fixture's members are destroyed.
        QTest::qWait(1);
    }

    // Merges a synthetic bracket: the picture is shown and unsaved.
    void ShowPicture(int width = 160, int height = 120) {
        // fixtures::WriteBracket writes the bracket's photos under the test folder and returns
        // their paths; opening them all merges them into one picture.
        QList<QUrl> urls;
        for (const QString &path : fixtures::WriteBracket(dir.filePath("bracket"), width, height))
            urls << QUrl::fromLocalFile(path);
        editor->openURLs(urls);
        ASSERT_TRUE(editor->hasImage());
        ASSERT_TRUE(editor->isDirty());
    }

    IISavePanel *WaitForSavePanel() {
        // Polls with Qt's default timeout; a panel that never appears gives null, which the
        // callers assert on.
        EXPECT_TRUE(QTest::qWaitFor([this] {
            return editor->savePanel() && editor->savePanel()->isVisible();
        }));
        return editor->savePanel();
    }

    // Types the name and presses the panel's Save button.
    void ConfirmSavePanel(IISavePanel *panel, const QString &name) {
        // The folder is set first so the typed name resolves inside the test's temporary folder.
        panel->setDirectory(dir.path());
        panel->setNameFieldStringValue(name);
        auto *box = panel->findChild<QDialogButtonBox *>("buttonBox");
        ASSERT_TRUE(box);
        // A real click on Save goes through the panel's own accept path, with its replace question
        // and its refusal.
        QTest::mouseClick(box->button(QDialogButtonBox::Save), Qt::LeftButton);
    }

    void CancelSavePanel(IISavePanel *panel) {
        auto *box = panel->findChild<QDialogButtonBox *>("buttonBox");
        QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    }

    // The warning sheet on show: its message, then it is ended with the code.
    QString AnswerSheet(int code) {
        // Code 1 answers ok (Save), 0 cancel, and -1 other (Don't Save); any other code only reads
        // the message.
        IIWarningMessageController *sheet = editor->warningMessageController();
        // No sheet, or one not on show, gives an empty string, which fails the callers' comparison
        // with the expected message.
        if (!sheet || !sheet->dialog()->isVisible()) return {};
        const QString text = sheet->warningMessage;
        if (code == 1) sheet->ok();
        if (code == 0) sheet->cancel();
        if (code == -1) sheet->other();
        // Lets the answer's follow-up, such as the save panel opening or the window closing,
        // start.
        QTest::qWait(1);
        return text;
    }

    QTemporaryDir dir;
    IIEditingViewController *editor = nullptr;
    std::unique_ptr<IIMainWindow> window;
    QTimer watchdog;
};

// Save As through the panel in each type, checking the accessory's defaults, the file written and
// the unsaved mark each time.
TEST_F(SaveWorkflowTest, SaveAsThroughThePanelInEachTypeClearsTheMark) {
    ShowPicture();
    // Taken before saving, so each file is compared with what was shown.
    const QImage shown = Opaque(editor->imageView()->image());
    struct Case {
        const char *typed, *uti, *file;
        int quality, compression;
    };
    // Zero means the accessory's default; the JPEG case types "two.png", which the JPEG type turns
    // into two.jpg.
    const Case cases[] = {{"one", "public.png", "one.png", 0, 0},
                          {"two.png", "public.jpeg", "two.jpg", 50, 0},
                          {"three", "public.tiff", "three.tiff", 0, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // The item must be enabled on every pass, since the picture is marked unsaved again at the
        // end of each one.
        ASSERT_TRUE(window->saveMeunItem()->isEnabled());
        window->saveMeunItem()->trigger();
        IISavePanel *panel = WaitForSavePanel();
        ASSERT_TRUE(panel);
        // The accessory always opens on PNG, 0.9 and no compression, whatever was chosen before.
        IISaveViewController *accessory = panel->accessoryView();
        ASSERT_TRUE(accessory);
        EXPECT_TRUE(accessory->isVisible());
        EXPECT_EQ(accessory->saveType(), "public.png");
        EXPECT_FLOAT_EQ(accessory->saveQuality().toFloat(), 0.9f);
        EXPECT_EQ(accessory->saveCompression(), 1);
        EXPECT_EQ(panel->defaultSuffix(), "png");
        EXPECT_TRUE(panel->nameFieldStringValue().isEmpty());
        // Choosing the type by the popup's data must also change the panel's default suffix and
        // its first name filter.
        accessory->typePopup()->setCurrentIndex(accessory->typePopup()->findData(c.uti));
        EXPECT_EQ(panel->defaultSuffix(), IISaveViewController::extensionsOfType(c.uti).first());
        EXPECT_TRUE(panel->nameFilters().first().contains(
            "*." + IISaveViewController::extensionsOfType(c.uti).first()));
        if (c.quality) accessory->qualitySlider()->setValue(c.quality);
        if (c.compression)
            accessory->compressionPopup()->setCurrentIndex(
                accessory->compressionPopup()->findData(c.compression));
        editor->imageView();  // the picture stays on show
        ASSERT_TRUE(editor->isDirty());
        ConfirmSavePanel(panel, c.typed);
        // Once the save completes the panel is gone; only then are the mark and the file checked.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->savePanel(); }));
        EXPECT_FALSE(editor->isDirty());
        EXPECT_FALSE(editor->warningMessageController());
        const QString path = dir.filePath(c.file);
        ASSERT_TRUE(QFileInfo::exists(path)) << c.file;
        if (QString(c.uti) == "public.tiff") {
            const auto dirs = ReadTiff(path);
            ASSERT_EQ(dirs.size(), 1u);
            EXPECT_EQ(dirs[0].compression, 5);
            EXPECT_EQ(Opaque(dirs[0].pixels), shown);
        } else if (QString(c.uti) == "public.jpeg") {
            // Quality 50 from the slider gives first quantisation value 16, the same as 0.5 given
            // to the writer directly.
            EXPECT_EQ(FirstQuantValue(ReadAll(path)), 16);
            EXPECT_EQ(QImage(path).size(), shown.size());
        } else {
            EXPECT_EQ(Opaque(QImage(path)), shown);
        }
        // The next change marks the picture unsaved again.
        editor->effectSettingsChanged(0, 0, 0);
        // The mark may be set by queued work, hence the wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->isDirty(); }));
    }
}

TEST_F(SaveWorkflowTest, ReplacingAFileIsAskedAboutTheNameWithItsExtension) {
    ShowPicture();
    const QByteArray old("old picture");
    ASSERT_TRUE(WriteAll(dir.filePath("shot.jpg"), old));
    // First pass answers No, the second Yes, over the same existing shot.jpg.
    for (const auto button : {QMessageBox::No, QMessageBox::Yes}) {
        editor->saveAs();
        IISavePanel *panel = WaitForSavePanel();
        ASSERT_TRUE(panel);
        // JPEG makes the bare name "shot" take the .jpg extension of the existing file.
        panel->accessoryView()->setSaveType("public.jpeg");
        QString question;
        // The zero timer runs inside the event loop the question box runs while the click below is
        // still being handled, so it can read and answer the box before the click returns.
        QTimer::singleShot(0, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                if (!box || !box->isVisible()) continue;
                question = box->text();
                box->button(button)->click();
            }
        });
        // Typed without an extension: the question is about shot.jpg.
        ConfirmSavePanel(panel, "shot");
        EXPECT_TRUE(question.contains("shot.jpg")) << question.toStdString();
        if (button == QMessageBox::No) {
            // No leaves the panel open for another name and the file untouched.
            EXPECT_TRUE(panel->isVisible());
            EXPECT_EQ(ReadAll(dir.filePath("shot.jpg")), old);
            CancelSavePanel(panel);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->savePanel(); }));
            // Cancelling after a No keeps the picture marked unsaved.
            EXPECT_TRUE(editor->isDirty());
            EXPECT_EQ(ReadAll(dir.filePath("shot.jpg")), old);
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->savePanel(); }));
            // Yes replaces the file's content and clears the mark.
            EXPECT_NE(ReadAll(dir.filePath("shot.jpg")), old);
            EXPECT_FALSE(editor->isDirty());
        }
    }
    // The extensionless name never becomes a file of its own.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("shot")));
}

TEST_F(SaveWorkflowTest, AFailedSaveIsToldInThePanelWithItsReasonAndKeepsTheFileAndTheMark) {
    ShowPicture();
    const QByteArray old("old picture");
    ASSERT_TRUE(WriteAll(dir.filePath("kept.png"), old));
    // 100 bytes: the shown picture's PNG is expected to be larger, so its write fails part way.
    SetSaveFileFactory([](const QString &path) {
        return std::make_unique<FailingSaveFile>(path, 100);
    });
    // The question whether to replace kept.png is answered Yes; the refusal is left alone.
    QTimer::singleShot(0, [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget);
                box && box->isVisible() && box->objectName() != "saveRefusal")
                box->button(QMessageBox::Yes)->click();
    });
    editor->saveAs();
    IISavePanel *panel = WaitForSavePanel();
    ConfirmSavePanel(panel, "kept.png");
    QMessageBox *refusal = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The refusal is a child of the panel, so it is looked for there, not among the top-level
        // widgets.
        refusal = panel->findChild<QMessageBox *>("saveRefusal");
        return refusal && refusal->isVisible();
    }));
    EXPECT_EQ(refusal->text(), LocalizedString("IDS_SAVE_FAILED"));
    // The reason names the full path and the error text that FailingSaveFile sets.
    EXPECT_EQ(refusal->informativeText().toStdString(),
              LocalizedString("IDS_SAVE_WRITE_ERROR")
                  .arg(dir.filePath("kept.png"), "disk full")
                  .toStdString());
    refusal->button(QMessageBox::Ok)->click();
    // The panel stays open for another name; a name that writes closes it.
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(editor->isDirty());
    EXPECT_EQ(ReadAll(dir.filePath("kept.png")), old);
    // kept.png alone: the failed write left no temporary file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // The next attempt writes to the real file system again.
    SetSaveFileFactory({});
    // Typed as a user types it, in the name field, so that the panel's selection (the file
    // that failed) follows the new name.
    auto *name = panel->findChild<QLineEdit *>("fileNameEdit");
    ASSERT_TRUE(name);
    // Key clicks reach the name field only while the panel is the active window.
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    name->setFocus();
    name->clear();
    QTest::keyClicks(name, "other.png");
    QTest::mouseClick(panel->findChild<QDialogButtonBox *>("buttonBox")->button(
                          QDialogButtonBox::Save),
                      Qt::LeftButton);
    // The second name writes, closes the panel and clears the mark.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->savePanel(); }));
    EXPECT_FALSE(editor->isDirty());
    EXPECT_FALSE(editor->warningMessageController());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("other.png")));
    EXPECT_EQ(ReadAll(dir.filePath("kept.png")), old);
}

TEST_F(SaveWorkflowTest, ACancelledPanelChangesNothing) {
    ShowPicture();
    editor->saveAs();
    IISavePanel *panel = WaitForSavePanel();
    panel->setDirectory(dir.path());
    panel->setNameFieldStringValue("never");
    CancelSavePanel(panel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->savePanel(); }));
    EXPECT_TRUE(editor->isDirty());
    EXPECT_FALSE(editor->warningMessageController());
    // Neither "never" nor any file made from it exists.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(SaveWorkflowTest, TheSheetBeforeOpeningPhotos) {
    ShowPicture();
    // Cancel: nothing.
    window->importTilesMeunItem()->trigger();
    EXPECT_EQ(AnswerSheet(0), LocalizedString("IDS_SAVE_WARNING"));
    // After Cancel neither the open panel nor a save panel is on show.
    EXPECT_FALSE(editor->openController()->panel() && editor->openController()->panel()->isVisible());
    EXPECT_FALSE(editor->savePanel());

    // Save: the picture is written, no open panel follows and the picture stays unsaved.
    window->importTilesMeunItem()->trigger();
    IIWarningMessageController *sheet = editor->warningMessageController();
    ASSERT_TRUE(sheet);
    // The sheet's three buttons read Save, Cancel and Don't Save; extendMessage holds the third.
    EXPECT_EQ(sheet->okMessage, LocalizedString("IDS_SAVE"));
    EXPECT_EQ(sheet->cancelMessage, LocalizedString("IDS_CANCEL"));
    EXPECT_EQ(sheet->extendMessage, LocalizedString("IDS_DONT_SAVE"));
    EXPECT_EQ(sheet->promptMessage, LocalizedString("IDS_SAVE_PROMPT"));
    // A second request raises the sheet on show instead of stacking another.
    window->importTilesMeunItem()->trigger();
    EXPECT_EQ(editor->warningMessageController(), sheet);
    // A quit request while this sheet is up returns 0 and leaves the same sheet in place.
    EXPECT_EQ(window->terminate(), 0);
    EXPECT_EQ(editor->warningMessageController(), sheet);
    // Save opens the save panel; the name without extension becomes before-open.png through the
    // default type.
    AnswerSheet(1);
    ConfirmSavePanel(WaitForSavePanel(), "before-open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->savePanel(); }));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("before-open.png")));
    // Saving from this sheet leaves the picture marked unsaved, as checked here.
    EXPECT_TRUE(editor->isDirty());
    // Gives an open panel time to appear if one were going to, so its absence is meaningful.
    QTest::qWait(20);
    EXPECT_FALSE(editor->openController()->panel() && editor->openController()->panel()->isVisible());

    // Don't Save: the open panel.
    window->importTilesMeunItem()->trigger();
    // Don't Save goes straight to the open panel.
    AnswerSheet(-1);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return editor->openController()->panel() && editor->openController()->panel()->isVisible();
    }));
    // Rejected so that no open panel is left for TearDown.
    editor->openController()->panel()->reject();
}

TEST_F(SaveWorkflowTest, QuittingWithUnsavedWork) {
    ShowPicture();
    // Cancel keeps the application running with its window.
    EXPECT_FALSE(window->close());
    EXPECT_EQ(AnswerSheet(0), LocalizedString("IDS_SAVE_WARNING"));
    EXPECT_TRUE(window->isVisible());
    // Cancel also takes the sheet away.
    EXPECT_FALSE(editor->warningMessageController());

    // Save, then a cancelled panel: still running.
    EXPECT_FALSE(window->close());
    // Asking again while the sheet is up brings the same sheet forward.
    IIWarningMessageController *sheet = editor->warningMessageController();
    // A quit request while the sheet is up returns 2 and keeps the same sheet.
    EXPECT_EQ(window->terminate(), 2);
    EXPECT_EQ(editor->warningMessageController(), sheet);
    AnswerSheet(1);
    // Cancelling the panel after Save keeps the window.
    CancelSavePanel(WaitForSavePanel());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->savePanel(); }));
    EXPECT_TRUE(window->isVisible());

    // Save, then a failed write: told in the panel, which is then cancelled; still running.
    SetSaveFileFactory([](const QString &path) {
        return std::make_unique<FailingSaveFile>(path, 10);
    });
    EXPECT_FALSE(window->close());
    AnswerSheet(1);
    IISavePanel *panel = WaitForSavePanel();
    ConfirmSavePanel(panel, "failing");
    QMessageBox *refusal = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        refusal = panel->findChild<QMessageBox *>("saveRefusal");
        return refusal && refusal->isVisible();
    }));
    // After the refusal is dismissed the panel is still open, and it is cancelled.
    refusal->button(QMessageBox::Ok)->click();
    CancelSavePanel(panel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->savePanel(); }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(editor->isDirty());
    SetSaveFileFactory({});

    // Don't Save quits.
    EXPECT_FALSE(window->close());
    // Don't Save hides the window without writing.
    AnswerSheet(-1);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(SaveWorkflowTest, SavingBeforeQuittingQuitsOnceTheFileIsWritten) {
    ShowPicture();
    EXPECT_FALSE(window->close());
    AnswerSheet(1);
    ConfirmSavePanel(WaitForSavePanel(), "at-quit");
    // The window goes only after the file has been written.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("at-quit.png")));
    EXPECT_FALSE(editor->isDirty());
}

TEST_F(SaveWorkflowTest, TheSessionEndingAsksTheSameQuestion) {
    ShowPicture();
    // askBeforeSessionEnds waits for the answer in its own event loop, so the answer is scheduled
    // first and runs inside that loop.
    QTimer::singleShot(0, [this] { AnswerSheet(0); });
    // Cancel makes it return false, and the window stays.
    EXPECT_FALSE(window->askBeforeSessionEnds());
    EXPECT_TRUE(window->isVisible());
    QTimer::singleShot(0, [this] { AnswerSheet(-1); });
    // Don't Save makes it return true.
    EXPECT_TRUE(window->askBeforeSessionEnds());
}

TEST_F(SaveWorkflowTest, PrintingToAPdfFile) {
    ShowPicture(200, 100);
    // Without a page setup, the first print makes the print settings.
    editor->printSetup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->pageLayoutPanel() != nullptr; }));
    QPrinter *printer = editor->imagePrintInfo();
    ASSERT_TRUE(printer);
    // US Letter portrait with 18-point margins: 612 x 792 paper and a 576 x 756 printable frame.
    printer->setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                       QMarginsF(18, 18, 18, 18), QPageLayout::Point));
    const QPageLayout before = printer->pageLayout();
    // A cancelled page setup keeps the layout.
    editor->pageLayoutPanel()->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->pageLayoutPanel(); }));
    EXPECT_TRUE(printer->pageLayout().isEquivalentTo(before));
    EXPECT_EQ(printer->pageLayout().margins(QPageLayout::Point), QMarginsF(18, 18, 18, 18));

    const QString pdf = dir.filePath("page.pdf");
    // PDF output to a file turns printing into bytes the test can read.
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(pdf);
    // A cancelled print dialog prints nothing.
    editor->print();
    ASSERT_TRUE(editor->printPanel());
    editor->printPanel()->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->printPanel(); }));
    // A rejected print dialog leaves no PDF.
    EXPECT_FALSE(QFileInfo::exists(pdf));

    editor->print();
    ASSERT_TRUE(editor->printView());
    // The frame is the printable area inside the margins: 612 - 36 by 792 - 36.
    EXPECT_EQ(editor->printView()->frame(), QRectF(0, 0, 576, 756));
    EXPECT_EQ(printer->docName(), QCoreApplication::applicationName());
    ASSERT_TRUE(editor->printPanel());
    editor->printPanel()->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->printPanel(); }));
    const QByteArray bytes = ReadAll(pdf);
    ASSERT_TRUE(bytes.startsWith("%PDF"));
    const QSizeF pageBox = PageSizeInPdf(bytes);
    EXPECT_NEAR(pageBox.width(), 612, 0.01);
    EXPECT_NEAR(pageBox.height(), 792, 0.01);
    // The picture is embedded as an image object.
    EXPECT_TRUE(bytes.contains("/Subtype /Image"));

    // Where the page puts the picture, in points from the bottom-left corner: 200 x 100 fitted
    // to 576 wide is 288 high, centred on the page.
    const QRectF placed = ImagePlacementInPdf(bytes);
    EXPECT_NEAR(placed.left(), 18, 0.01);
    EXPECT_NEAR(placed.right(), 594, 0.01);
    // In PDF's upward y: 792 - 18 - 234 - 288 = 252 at the bottom and 252 + 288 = 540 at the top;
    // QRectF's top is the smaller y.
    EXPECT_NEAR(placed.top(), 252, 0.01);
    EXPECT_NEAR(placed.bottom(), 540, 0.01);

    // The page rendered, where a renderer is installed.
    const QString renderer = QStandardPaths::findExecutable("pdftoppm");
    // Without pdftoppm the rendering checks are skipped.
    if (renderer.isEmpty()) return;
    // At 72 dpi one page pixel is one point, with y counted from the top of the page.
    ASSERT_EQ(QProcess::execute(renderer, {"-r", "72", "-png", "-singlefile", pdf,
                                           dir.filePath("page")}), 0);
    const QImage page(dir.filePath("page.png"));
    ASSERT_EQ(page.size(), QSize(612, 792));
    // Above the picture, which spans rows 252 to 540, below it and in the left margin the page is
    // white.
    EXPECT_EQ(page.pixel(300, 200), qRgb(255, 255, 255));
    EXPECT_EQ(page.pixel(300, 600), qRgb(255, 255, 255));
    EXPECT_EQ(page.pixel(10, 400), qRgb(255, 255, 255));
    // Each picture pixel covers 2.88 points from (18, 252) down the page. A 72 dpi page pixel
    // blends the picture pixels under it, so only pixels inside flat areas keep their colour:
    // those are compared, at the page pixel under their centre.
    const QImage picture = Opaque(editor->imageView()->image());
    // Per-channel tolerance for the renderer's resampling and colour handling.
    constexpr int kTolerance = 10;
    int sky = 0, ground = 0, tinted = 0, wrong = 0;
    // A step of 3 from 2 to size - 3 keeps IsFlat's 5 x 5 window inside the picture. Example: x =
    // 2 lands on page column int(18 + 2.5 * 2.88) = 25.
    for (int y = 2; y < picture.height() - 2; y += 3) {
        for (int x = 2; x < picture.width() - 2; x += 3) {
            if (!IsFlat(picture, x, y)) continue;
            const QRgb expected = picture.pixel(x, y);
            const QRgb shown = page.pixel(int(18 + (x + 0.5) * 2.88), int(252 + (y + 0.5) * 2.88));
            const bool near = std::abs(qRed(shown) - qRed(expected)) <= kTolerance &&
                              std::abs(qGreen(shown) - qGreen(expected)) <= kTolerance &&
                              std::abs(qBlue(shown) - qBlue(expected)) <= kTolerance;
            // Only the first mismatch is described; wrong still counts every one.
            if (!near && wrong++ == 0)
                ADD_FAILURE() << "picture pixel " << x << "," << y << ": page "
                              << QColor(shown).name().toStdString() << ", picture "
                              << QColor(expected).name().toStdString();
            // Rows in the picture's upper half count as sky, the rest as ground.
            ++(y < picture.height() / 2 ? sky : ground);
            // Counts samples whose red and blue differ by more than 20.
            tinted += std::abs(qRed(expected) - qBlue(expected)) > 2 * kTolerance;
        }
    }
    EXPECT_EQ(wrong, 0);
    // Samples in the bright sky and on the dark ground, many with red and blue far apart: a page
    // drawn upside down, moved, or with red and blue swapped cannot pass.
    EXPECT_GE(sky, 10);
    EXPECT_GE(ground, 10);
    EXPECT_GE(tinted, 10);
}

TEST_F(SaveWorkflowTest, PageSetupChoicesArePrintedToAPdfFile) {
    ShowPicture(200, 100);
    const QString pdf = dir.filePath("landscape.pdf");
    // Landscape A4 chosen through the panel's own controls, as a person would.
    editor->printSetup();
    QDialog *panel = editor->pageLayoutPanel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    QRadioButton *landscape = nullptr;
    for (QRadioButton *button : panel->findChildren<QRadioButton *>())
        if (button->text().remove('&') == "Landscape") landscape = button;
    ASSERT_TRUE(landscape);
    QComboBox *paper = nullptr;
    for (QComboBox *box : panel->findChildren<QComboBox *>())
        if (box->findText("A4") >= 0) paper = box;
    ASSERT_TRUE(paper);
    QTest::mouseClick(landscape, Qt::LeftButton);
    paper->setCurrentIndex(paper->findText("A4"));
    panel->accept();
    // Accepting applies both choices to the editor's printer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->pageLayoutPanel(); }));
    QPrinter *printer = editor->imagePrintInfo();
    ASSERT_TRUE(printer);
    EXPECT_EQ(printer->pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_EQ(printer->pageLayout().pageSize().id(), QPageSize::A4);

    // The print dialog keeps it, and the page comes out landscape A4.
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(pdf);
    editor->print();
    ASSERT_TRUE(editor->printPanel());
    // Accepting the print dialog unchanged must keep the orientation and size chosen in page
    // setup.
    editor->printPanel()->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->printPanel(); }));
    const QByteArray bytes = ReadAll(pdf);
    ASSERT_TRUE(bytes.startsWith("%PDF"));
    const QSizeF pageBox = PageSizeInPdf(bytes);
    // A4 landscape is about 842 x 595 points, hence the one-point tolerance.
    EXPECT_NEAR(pageBox.width(), 842, 1);
    EXPECT_NEAR(pageBox.height(), 595, 1);
    // 200 x 100 fills the printable width of the wide page.
    const QRectF placed = ImagePlacementInPdf(bytes);
    // The 200 x 100 picture keeps its 2:1 ratio.
    EXPECT_NEAR(placed.width(), 2 * placed.height(), 0.5);
    EXPECT_GT(placed.width(), 700);
    EXPECT_NEAR(placed.center().x(), 842 / 2.0, 1);

    // The page as a PDF reader sees it, where one is installed.
    const QString reader = QStandardPaths::findExecutable("pdfinfo");
    // Without pdfinfo the reader's view is not checked.
    if (reader.isEmpty()) return;
    QProcess info;
    info.start(reader, {pdf});
    // A pdfinfo that hangs fails after 30 seconds instead of blocking the test.
    ASSERT_TRUE(info.waitForFinished(30000));
    const QString report = QString::fromLocal8Bit(info.readAllStandardOutput());
    const QRegularExpressionMatch size =
        QRegularExpression("Page size:\\s+([\\d.]+) x ([\\d.]+) pts").match(report);
    ASSERT_TRUE(size.hasMatch()) << report.toStdString();
    EXPECT_NEAR(size.captured(1).toDouble(), 842, 1) << report.toStdString();
    EXPECT_NEAR(size.captured(2).toDouble(), 595, 1) << report.toStdString();
    // Rotation 0 with a wide page size: the landscape page is stored wide, not as a rotated
    // portrait page.
    EXPECT_TRUE(report.contains(QRegularExpression("Page rot:\\s+0\\b"))) << report.toStdString();
}

TEST_F(SaveWorkflowTest, ACancelledPageSetupKeepsTheLayout) {
    // No picture is shown here: page setup opens without one.
    editor->printSetup();
    ASSERT_TRUE(editor->pageLayoutPanel());
    QPrinter *printer = editor->imagePrintInfo();
    const QPageLayout before = printer->pageLayout();
    // Every radio button not already checked is clicked, so the panel's choices change before the
    // reject.
    for (QRadioButton *button : editor->pageLayoutPanel()->findChildren<QRadioButton *>())
        if (!button->isChecked()) QTest::mouseClick(button, Qt::LeftButton);
    editor->pageLayoutPanel()->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->pageLayoutPanel(); }));
    EXPECT_TRUE(printer->pageLayout().isEquivalentTo(before));
}

TEST_F(SaveWorkflowTest, ShareCopiesThePictureAndListsTheServices) {
    // Without a picture, Share and Print do nothing.
    editor->shareAction();
    EXPECT_FALSE(editor->sharingServicePicker());
    editor->print();
    EXPECT_FALSE(editor->printPanel());
    EXPECT_FALSE(editor->shareButn()->isEnabled());
    EXPECT_TRUE(editor->displayImage().isNull());

    ShowPicture();
    QStringList opened;
    // setServiceList takes a function that builds the list, here the default services plus a
    // recording one at the end.
    IISharingServicePicker::setServiceList([&] {
        QList<IISharingService> services = IISharingServicePicker::defaultServices();
        services << IISharingService{"Recorder",
                                     [&](const QImage &picture, const IISharingService::LateFailure &) {
                                         opened << IISharingServicePicker::writeTemporaryPNG(picture);
                                         return true;
                                     },
                                     QString()};
        return services;
    });
    // The click shows the picker, one action per service.
    QTest::mouseClick(editor->shareButn(), Qt::LeftButton);
    IISharingServicePicker *picker = editor->sharingServicePicker();
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->isVisible());
    QStringList titles;
    for (QAction *action : picker->actions()) titles << action->text();
    // Copy comes first; the e-mail entry is listed exactly when xdg-email is on PATH.
    EXPECT_EQ(titles.first(), LocalizedString("IDS_SHARE_COPY"));
    EXPECT_TRUE(titles.contains(LocalizedString("IDS_SHARE_OPEN")));
    EXPECT_EQ(titles.contains(LocalizedString("IDS_SHARE_EMAIL")),
              !QStandardPaths::findExecutable("xdg-email").isEmpty());
    // Above the button.
    EXPECT_LE(picker->geometry().bottom(),
              editor->shareButn()->mapToGlobal(QPoint(0, 0)).y());
    // Cleared first, so the image found afterwards comes from the Copy action.
    QGuiApplication::clipboard()->clear();
    picker->actions().first()->trigger();
    const QImage copied = QGuiApplication::clipboard()->image();
    EXPECT_EQ(Opaque(copied), Opaque(editor->imageView()->image()));
    EXPECT_EQ(Opaque(window->displayImage()), Opaque(editor->imageView()->image()));

    QTest::mouseClick(editor->shareButn(), Qt::LeftButton);
    ASSERT_TRUE(editor->sharingServicePicker());
    // The last action is the recording service added above.
    editor->sharingServicePicker()->actions().last()->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(Opaque(QImage(opened.first())), Opaque(editor->imageView()->image()));
    // Sharing leaves the picture marked unsaved.
    EXPECT_TRUE(editor->isDirty());
}

// Without a launcher, or with an e-mail launcher that finds no mail program, the user is told.
TEST_F(SaveWorkflowTest, ShareFailuresShowAnAlert) {
    ShowPicture();
    // The desktop's launchers as this test makes them: a folder on PATH with only an e-mail
    // launcher, which ends as the real one does when it finds no mail program, or succeeds.
    QTemporaryDir bin;
    const QString email = bin.filePath("xdg-email");
    // Rewrites the launcher with the given exit status; the script stores its arguments in
    // xdg-email.args beside itself, so the test can see what it was handed.
    const auto writeLauncher = [&](int exitCode) {
        QFile script(email);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1.args'\nexit %2\n")
                         .arg(email)
                         .arg(exitCode)
                         .toLocal8Bit());
        script.close();
        // Executable for its owner, so the PATH lookup finds it.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    const QByteArray path = qgetenv("PATH");
    // PATH holds only this folder, so no other launcher can be found; the old value is put back at
    // the end.
    qputenv("PATH", QFile::encodeName(bin.path()));
    // Returns false when no picker appears or none of its actions has the wanted text; the picker
    // is hidden either way.
    const auto choose = [&](const char *key) {
        QTest::mouseClick(editor->shareButn(), Qt::LeftButton);
        IISharingServicePicker *picker = editor->sharingServicePicker();
        if (!picker) return false;
        for (QAction *action : picker->actions()) {
            if (action->text() != LocalizedString(key)) continue;
            action->trigger();
            picker->hide();
            return true;
        }
        picker->hide();
        return false;
    };

    struct Case {
        const char *entry;
        int launcherExit;
        const char *alert;  // null: none
    } const cases[] = {
        {"IDS_SHARE_OPEN", 0, "IDS_SHARE_OPEN_FAILED"},
        {"IDS_SHARE_EMAIL", 3, "IDS_SHARE_EMAIL_FAILED"},
        {"IDS_SHARE_EMAIL", 0, nullptr},
    };
    // Open with no launcher, then e-mail with a launcher that exits 3, then e-mail with one that
    // exits 0.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " " + std::to_string(c.launcherExit));
        writeLauncher(c.launcherExit);
        // Removing the old arguments file lets the success case wait for a fresh one.
        QFile::remove(email + ".args");
        ASSERT_TRUE(choose(c.entry));
        if (c.alert) {
            // A failed share shows the warning sheet with the matching message.
            EXPECT_TRUE(QTest::qWaitFor([&] { return editor->warningMessageController(); }));
            EXPECT_EQ(AnswerSheet(1), LocalizedString(c.alert));
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(email + ".args"); }));
            // A failure reported late would show a sheet; the short wait gives it time before its
            // absence is checked.
            QTest::qWait(300);
            EXPECT_FALSE(editor->warningMessageController());
        }
        if (QByteArray(c.entry) == "IDS_SHARE_EMAIL") {
            // The launcher was handed the picture.
            QFile args(email + ".args");
            ASSERT_TRUE(args.open(QIODevice::ReadOnly));
            // The launcher got --attach followed by an absolute path.
            EXPECT_TRUE(args.readAll().startsWith("--attach /"));
        }
    }
    qputenv("PATH", path);
}

// ---- Files the user may not write, owners, and links to files of another type.

constexpr uid_t kNobody = 65534;

// Runs its scope as the user nobody when the test runs as root, since root may write any file
// and the refusal is for users who may not; the saved ids bring root back when the scope ends.
// Any other user runs the scope as themselves.
class AsUserWhoIsNotRoot {
public:
    // Only root switches; any other user keeps their ids and ok() stays true.
    AsUserWhoIsNotRoot() {
        if (geteuid() != 0) return;
        switched_ = true;
        // The group is set before the user; the saved ids stay 0, so the destructor can return to
        // root.
        ok_ = setresgid(kNobody, kNobody, 0) == 0 && setresuid(kNobody, kNobody, 0) == 0;
    }
    ~AsUserWhoIsNotRoot() {
        if (!switched_) return;
        // The user id is restored first, which gives back root's rights for setting the group.
        EXPECT_EQ(setresuid(0, 0, 0), 0);
        EXPECT_EQ(setresgid(0, 0, 0), 0);
    }
    AsUserWhoIsNotRoot(const AsUserWhoIsNotRoot &) = delete;
    AsUserWhoIsNotRoot &operator=(const AsUserWhoIsNotRoot &) = delete;
    bool ok() const { return ok_; }

private:
    bool switched_ = false;
    bool ok_ = true;
};

// Gives the file or folder to nobody when the test runs as root: the user's own.
void GiveToUser(const QString &path) {
    if (geteuid() == 0) {
        // lchown acts on a link itself, not on what it leads to; on plain files and folders it
        // acts as chown.
        ASSERT_EQ(lchown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
    }
}

TEST_F(WriterTest, SaveTargetProblemNamesAFileTheUserMayNotWriteAndALinkToAnotherType) {
    const QByteArray old("old");
    // The folder belongs to nobody, so nobody may create files there.
    GiveToUser(dir.path());
    for (const char *name : {"t.png", "t3.txt", "t.JPG", "ro.png", "rw.tif"}) {
        ASSERT_TRUE(WriteAll(Path(name), old));
        GiveToUser(Path(name));
    }
    // ro.png may be read by all and written by no one but root.
    ASSERT_TRUE(QFile::setPermissions(Path("ro.png"), QFileDevice::ReadOwner |
                                                          QFileDevice::ReadGroup |
                                                          QFileDevice::ReadOther));
    struct Case {
        const char *name, *leadsTo, *uti;
        const char *target;  // the file named in a link's problem; null: no link problem
    };
    // Each link names its target relative to the folder: a JPEG name leading to a PNG, a PNG name
    // leading to a text file, a dangling link to new.png, a chain ending at t3.txt, and two links
    // whose targets agree with the type, one in capitals, one with .tif.
    const Case cases[] = {
        {"lnk.jpg", "t.png", "public.jpeg", "t.png"},
        {"lnk3.png", "t3.txt", "public.png", "t3.txt"},
        {"dangling.tiff", "new.png", "public.tiff", "new.png"},
        {"chain.png", "lnk3.png", "public.png", "t3.txt"},
        {"agrees.jpeg", "t.JPG", "public.jpeg", nullptr},
        {"to-rw.tiff", "rw.tif", "public.tiff", nullptr},
    };
    // The links are made as root before the switch.
    for (const Case &c : cases) ASSERT_TRUE(QFile::link(c.leadsTo, Path(c.name)));
    AsUserWhoIsNotRoot user;
    // Skipped when the switch to nobody failed.
    if (!user.ok()) GTEST_SKIP() << "cannot run as a user who is not root";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The message names the link, the file it finally reaches and the type: mid(7) drops
        // "public.", so "public.jpeg" gives "JPEG".
        const QString expected =
            c.target ? LocalizedString("IDS_SAVE_LINK_TYPE")
                           .arg(Path(c.name), Path(c.target),
                                QString(c.uti).mid(7).toUpper())
                     : QString();
        EXPECT_EQ(SaveTargetProblem(Path(c.name), c.uti), expected);
    }
    EXPECT_EQ(SaveTargetProblem(Path("ro.png"), "public.png"),
              LocalizedString("IDS_SAVE_NOT_WRITABLE").arg(Path("ro.png")));
    // A name that does not exist yet is no problem.
    EXPECT_EQ(SaveTargetProblem(Path("new.png"), "public.png"), QString());
    // The writers refuse them too, and write nothing.
    EXPECT_FALSE(WritePicture(Pattern(40, 30), Path("lnk.jpg"), "public.jpeg", {}));
    EXPECT_FALSE(WritePicture(Pattern(40, 30), Path("ro.png"), "public.png", {}));
    EXPECT_FALSE(WriteTIFF(Pattern(40, 30), nullptr, Path("dangling.tiff"), {}, kTIFFPairDPI));
    // The targets keep their content, and the dangling link's target is not created.
    for (const char *name : {"t.png", "t3.txt", "ro.png"}) EXPECT_EQ(ReadAll(Path(name)), old);
    EXPECT_FALSE(QFileInfo::exists(Path("new.png")));
    // A link whose target agrees with the type is written through, replacing t.JPG's content.
    EXPECT_TRUE(WritePicture(Pattern(40, 30), Path("agrees.jpeg"), "public.jpeg", {}));
    EXPECT_NE(ReadAll(Path("t.JPG")), old);
}

// Root replaces a file of nobody's in each type; the file's owner, group and mode must come
// through unchanged.
TEST_F(WriterTest, AReplacedFileKeepsItsOwnerGroupAndMode) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to own another user's file";
    for (const char *uti : {"public.png", "public.jpeg", "public.tiff"}) {
        SCOPED_TRACE(uti);
        const QString path = Path(QStringLiteral("private.") +
                                  IISaveViewController::extensionsOfType(uti).first());
        ASSERT_TRUE(WriteAll(path, "old"));
        // The file belongs to nobody with mode 0600, and root replaces it.
        GiveToUser(path);
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        ASSERT_TRUE(WritePicture(Pattern(40, 30), path, uti, {}));
        struct stat info {};
        ASSERT_EQ(stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_uid, kNobody);
        EXPECT_EQ(info.st_gid, kNobody);
        // Owner, group and permission bits all survive, where a file newly created by root would
        // be root's.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_NE(ReadAll(path), "old");
    }
}

TEST_F(SaveWorkflowTest, ASaveTheFileRefusesIsToldInThePanelBeforeAnyReplaceQuestion) {
    ShowPicture();
    const QByteArray old("old picture");
    // The folder and ro.png belong to nobody, and ro.png is read-only even for its owner.
    GiveToUser(dir.path());
    ASSERT_TRUE(WriteAll(dir.filePath("ro.png"), old));
    GiveToUser(dir.filePath("ro.png"));
    ASSERT_TRUE(QFile::setPermissions(dir.filePath("ro.png"), QFileDevice::ReadOwner));
    ASSERT_TRUE(WriteAll(dir.filePath("t.png"), old));
    // lnk.jpg leads to a PNG, which conflicts with a JPEG save.
    ASSERT_TRUE(QFile::link("t.png", dir.filePath("lnk.jpg")));
    struct Case {
        const char *typed, *uti;
        QString detail;
    };
    const Case cases[] = {
        {"ro.png", "public.png",
         LocalizedString("IDS_SAVE_NOT_WRITABLE").arg(dir.filePath("ro.png"))},
        {"lnk.jpg", "public.jpeg",
         LocalizedString("IDS_SAVE_LINK_TYPE")
             .arg(dir.filePath("lnk.jpg"), dir.filePath("t.png"), "JPEG")},
    };
    // The listing proves that the attempts add, remove or rename nothing.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden);
    AsUserWhoIsNotRoot user;
    if (!user.ok()) GTEST_SKIP() << "cannot run as a user who is not root";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        editor->saveAs();
        IISavePanel *panel = WaitForSavePanel();
        ASSERT_TRUE(panel);
        panel->accessoryView()->setSaveType(c.uti);
        // Any other box would be the question whether to replace the file: it is answered No
        // and counted, so that the test ends either way.
        int otherBoxes = 0;
        // Polls every 10 ms; a replace question would run its own modal loop, and answering No
        // lets the test go on.
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&otherBoxes] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(widget);
                    box && box->isVisible() && box->objectName() != "saveRefusal") {
                    ++otherBoxes;
                    box->button(QMessageBox::No)->click();
                }
        });
        watcher.start(10);
        ConfirmSavePanel(panel, c.typed);
        // Told in the panel, which stays open for another name.
        QMessageBox *refusal = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            refusal = panel->findChild<QMessageBox *>("saveRefusal");
            return refusal && refusal->isVisible();
        }));
        watcher.stop();
        // Zero: the refusal came before any replace question.
        EXPECT_EQ(otherBoxes, 0);
        EXPECT_EQ(refusal->text(), LocalizedString("IDS_SAVE_FAILED"));
        EXPECT_EQ(refusal->informativeText(), c.detail);
        refusal->button(QMessageBox::Ok)->click();
        EXPECT_TRUE(panel->isVisible());
        CancelSavePanel(panel);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->savePanel(); }));
        EXPECT_TRUE(editor->isDirty());
    }
    EXPECT_EQ(ReadAll(dir.filePath("ro.png")), old);
    EXPECT_EQ(ReadAll(dir.filePath("t.png")), old);
    // Hidden entries included, nothing changed in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden), before);
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(dir.filePath("ro.png")).constData(), &info), 0);
    // ro.png keeps mode 0400.
    EXPECT_EQ(info.st_mode & 07777, 0400u);
}

// Three ways the system refuses a write, each to be named in the reason with the system's own
// message and to leave no file.
TEST_F(WriterTest, AFailedWriteNamesTheSystemsReason) {
    // Noise, which no codec shrinks below the size limit below.
    QImage picture(300, 200, QImage::Format_RGB32);
    // Fixed seed 7, so the noise is the same on every run.
    QRandomGenerator noise(7);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, noise.generate());
    // dir belongs to nobody so files can be created in it; "ro" belongs to nobody but has no write
    // permission.
    GiveToUser(dir.path());
    ASSERT_TRUE(QDir(dir.path()).mkdir("ro"));
    GiveToUser(Path("ro"));
    ASSERT_TRUE(QFile::setPermissions(Path("ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // A file larger than the process may write: the system stops the write half-way.
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // SIGXFSZ would end the process when a write passes the file size limit; while it is ignored
    // the write fails with EFBIG instead.
    const auto oldSignal = signal(SIGXFSZ, SIG_IGN);
    struct Case {
        QString path;
        int error;
        bool limited;
    };
    // ENOENT for a missing folder, EACCES for a folder without write permission, EFBIG for a file
    // past the limit.
    const Case cases[] = {
        {Path("no-such-folder/p"), ENOENT, false},
        {Path("ro/p"), EACCES, false},
        {Path("big"), EFBIG, true},
    };
    AsUserWhoIsNotRoot user;
    if (!user.ok()) GTEST_SKIP() << "cannot run as a user who is not root";
    for (const Case &c : cases) {
        for (const char *uti : {"public.png", "public.jpeg", "public.tiff"}) {
            // Each case is tried in each type with the type's first extension appended.
            const QString path = c.path + "." + IISaveViewController::extensionsOfType(uti).first();
            SCOPED_TRACE(path.toStdString());
            struct rlimit limit = before;
            // Only the big case lowers the soft limit, to 4096 bytes; the hard limit is left as it
            // was.
            limit.rlim_cur = c.limited ? 4096 : before.rlim_cur;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
            QString reason;
            const bool written = WritePicture(picture, path, uti, IISaveOptions{0.9, 1}, &reason);
            // Restored right after the write, so the test's own file work is not limited.
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
            EXPECT_FALSE(written);
            // The reason is the localized write error with the path and the system's text for the
            // expected error number.
            EXPECT_EQ(reason.toStdString(),
                      LocalizedString("IDS_SAVE_WRITE_ERROR")
                          .arg(path, QString::fromLocal8Bit(std::strerror(c.error)))
                          .toStdString());
            EXPECT_FALSE(QFileInfo::exists(path));
        }
    }
    // The previous handler is put back.
    signal(SIGXFSZ, oldSignal);
    // QDir::Files leaves out the ro folder; no file, hidden or not, remains.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(WriterTest, AnotherUsersOpenFileInAStickyFolderIsRefusedBeforeAnythingIsWritten) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a sticky folder of another user";
    // /tmp's layout: a sticky folder of root's that everyone may write, holding a 0666 file of
    // root's that the user may write in place but not replace by renaming over it.
    const QByteArray old("old");
    ASSERT_TRUE(QDir(dir.path()).mkdir("sticky"));
    // 01777: sticky, and anyone may create files in it.
    ASSERT_EQ(chmod(QFile::encodeName(Path("sticky")).constData(), 01777), 0);
    const QString others = Path("sticky/others.png"), own = Path("sticky/own.png");
    ASSERT_TRUE(WriteAll(others, old));
    // others.png stays root's and writable by all.
    ASSERT_EQ(chmod(QFile::encodeName(others).constData(), 0666), 0);
    ASSERT_TRUE(WriteAll(own, old));
    // own.png belongs to nobody.
    GiveToUser(own);
    GiveToUser(dir.path());
    AsUserWhoIsNotRoot user;
    if (!user.ok()) GTEST_SKIP() << "cannot run as a user who is not root";
    const QString refusal = LocalizedString("IDS_SAVE_STICKY").arg(others);
    EXPECT_EQ(SaveTargetProblem(others, "public.png"), refusal);
    QString reason;
    // The writer refuses with the same text and leaves the old content.
    EXPECT_FALSE(WritePicture(Pattern(40, 30), others, "public.png", {}, &reason));
    EXPECT_EQ(reason, refusal);
    EXPECT_EQ(ReadAll(others), old);
    // The user's own file there is theirs to replace.
    EXPECT_EQ(SaveTargetProblem(own, "public.png"), QString());
    EXPECT_TRUE(WritePicture(Pattern(40, 30), own, "public.png", {}));
    EXPECT_NE(ReadAll(own), old);
}

TEST(FirstWindow, FitsTheScreenItOpensOn) {
    struct Case {
        QRect available;
        QRect expected;
    };
    // The cases expect a 1000 x 680 window centred when it fits, otherwise one inset 8 at each
    // side and 20 at top and bottom: 960 - 16 = 944, 510 - 40 = 470; and 1920 x 1050 gives (1920 -
    // 1000) / 2 = 460, (1050 - 680) / 2 = 185.
    const Case cases[] = {
        {QRect(0, 0, 1920, 1050), QRect(460, 185, 1000, 680)},
        // 1920 x 1080 at a scale of 2, less a panel.
        {QRect(0, 0, 960, 510), QRect(8, 20, 944, 470)},
        // A second screen to the right.
        {QRect(1920, 0, 1280, 800), QRect(2060, 60, 1000, 680)},
        {QRect(0, 0, 800, 600), QRect(8, 20, 784, 560)},
    };
    for (const Case &c : cases) {
        const QRect frame = IIMainWindow::firstWindowGeometry(c.available);
        EXPECT_EQ(frame, c.expected) << c.available.width() << "x" << c.available.height();
        // The frame lies inside the available area in every case.
        EXPECT_TRUE(c.available.contains(frame));
    }
    // The window itself, on the screen it opens on.
    IIMainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect available = window.screen()->availableGeometry();
    EXPECT_LE(window.width(), available.width());
    EXPECT_LE(window.height(), available.height());
    EXPECT_TRUE(available.contains(window.geometry()));
}

// Runs its action whenever a waiting window is shown, from inside the job it waits for.
class OnWaitingWindow : public QObject {
public:
    explicit OnWaitingWindow(std::function<void(QWidget *)> action) : action_(std::move(action)) {
        // Installed on the application, so every object's events pass through it while it exists.
        qApp->installEventFilter(this);
    }
    ~OnWaitingWindow() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Only Show events of widgets named MMWaitingWindowController run the action.
        if (event->type() == QEvent::Show && watched->isWidgetType() &&
            watched->objectName() == QLatin1String("MMWaitingWindowController"))
            action_(static_cast<QWidget *>(watched));
        // Returning false lets the Show event go on to the widget.
        return false;
    }

private:
    std::function<void(QWidget *)> action_;
};

TEST_F(SaveWorkflowTest, QuitInTheWaitingWindowAsksAboutTheUnsavedPictureOnceTheWorkEnds) {
    ShowPicture();
    // 0 answers Cancel, -1 answers Don't Save.
    for (const int answer : {0, -1}) {
        SCOPED_TRACE(answer);
        int asked = 0;
        bool keptDuringWork = false;
        {
            // The filter lives only in this block; it is removed once the work started below has
            // ended.
            OnWaitingWindow quit([&](QWidget *waiting) {
                auto *item = waiting->findChild<QAction *>("waitingQuit");
                // asked++ lets only the first show act; later shows are only counted.
                if (!item || asked++) return;
                // The quit item carries Ctrl+Q.
                EXPECT_TRUE(item->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Q)));
                item->trigger();
                // Lets the quit request be handled while the work is still running.
                QCoreApplication::processEvents();
                // During the work the quit is held back: the window stays and no sheet is shown
                // yet.
                keptDuringWork = window->isVisible() && !editor->warningMessageController();
            });
            // The settings differ between the two passes, 20 and 19; the filter's action runs from
            // inside this call, while the waiting window is on show.
            editor->effectSettingsChanged(20 + answer, 20, 0);
        }
        ASSERT_EQ(asked, 1);
        EXPECT_TRUE(keptDuringWork);
        // The work has ended: the quit goes ahead and asks first about the unsaved picture.
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->warningMessageController() != nullptr; }));
        EXPECT_EQ(AnswerSheet(answer), LocalizedString("IDS_SAVE_WARNING"));
        // Cancel keeps the picture and the window; Don't Save quits.
        EXPECT_EQ(window->isVisible(), answer == 0);
        // Either answer leaves the picture in the editor.
        EXPECT_TRUE(editor->hasImage());
    }
}

}  // namespace
