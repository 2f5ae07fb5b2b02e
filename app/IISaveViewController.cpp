/*
 * Provides the save panel's accessory: a format popup above a stack of option pages, with none for
 * PNG, a quality slider for JPEG and a compression popup for TIFF. The chosen type identifier, the
 * JPEG quality and the TIFF compression are kept in public fields, which writeOptions turns into
 * the writer's options. Each setter stores its value and then calls syncControls, which pushes all
 * three into the widgets under syncing_, so that the widgets' own change signals do not call back
 * into the setters. setSaveType also narrows the enclosing file dialog's filter and default
 * suffix. IISavePanel is a widget-based save dialog that embeds the accessory, corrects the typed
 * name's extension and checks the target on accept, and then runs its writer in done(), so that a
 * failed write keeps it open with a warning.
 */
#include "IISaveViewController.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSlider>
#include <QStackedWidget>
#include <cmath>

#include "localized_string.h"
#include "picture_writer.h"

namespace {

// Identifiers compared against saveUTI; the order PNG, JPEG, TIFF in saveTypes matches the popup's
// rows and the stack's pages, which saveTab's 0, 1 and 2 index.
const char kPNG[] = "public.png";
const char kJPEG[] = "public.jpeg";
const char kTIFF[] = "public.tiff";

struct Compression {
    int code;
    const char *name;
};
// Names are only marked for translation here and translated with tr() when the popup is filled;
// saveCompression accepts only the codes listed.
constexpr Compression kCompressions[] = {
    {IISaveViewController::kCompressionNone, QT_TRANSLATE_NOOP("IISaveViewController", "None")},
    {IISaveViewController::kCompressionLZW, QT_TRANSLATE_NOOP("IISaveViewController", "LZW")},
    {IISaveViewController::kCompressionPackBits,
     QT_TRANSLATE_NOOP("IISaveViewController", "PackBits")},
};

// Builds a filter such as "JPEG (*.jpg *.jpeg *.jpe)"; an identifier missing from saveTypes gives
// an empty string.
QString FilterOfType(const QString &uti) {
    QStringList patterns;
    for (const QString &extension : IISaveViewController::extensionsOfType(uti))
        patterns << QStringLiteral("*.") + extension;
    for (const IISaveType &type : IISaveViewController::saveTypes())
        if (type.uti == uti)
            return QStringLiteral("%1 (%2)").arg(type.localized, patterns.join(QLatin1Char(' ')));
    return {};
}

}  // namespace

IISaveViewController::IISaveViewController(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("saveAccessory"));
    auto *typePopup = new QComboBox;
    typePopup_ = typePopup;
    typePopup->setObjectName(QStringLiteral("saveTypePopup"));
    for (const IISaveType &type : saveTypes()) typePopup->addItem(type.localized, type.uti);

    auto *pages = new QStackedWidget;
    pages_ = pages;
    // Page 0 is kept even though it is empty, so that page indexes keep matching saveTab.
    pages->addWidget(new QWidget);  // PNG has no options

    auto *jpegPage = new QWidget;
    auto *jpegRow = new QHBoxLayout(jpegPage);
    jpegRow->setContentsMargins(0, 0, 0, 0);
    auto *slider = new QSlider(Qt::Horizontal);
    qualitySlider_ = slider;
    slider->setObjectName(QStringLiteral("qualitySlider"));
    slider->setRange(0, 100);
    slider->setMinimumWidth(160);
    auto *value = new QLabel;
    qualityValue_ = value;
    // Room is reserved for the widest value, "100%", so the row does not shift as the value
    // changes.
    value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
    jpegRow->addWidget(new QLabel(tr("Quality:")));
    jpegRow->addWidget(new QLabel(tr("Least")));
    jpegRow->addWidget(slider, 1);
    jpegRow->addWidget(new QLabel(tr("Best")));
    jpegRow->addWidget(value);
    pages->addWidget(jpegPage);

    auto *tiffPage = new QWidget;
    auto *tiffRow = new QHBoxLayout(tiffPage);
    tiffRow->setContentsMargins(0, 0, 0, 0);
    auto *compression = new QComboBox;
    compressionPopup_ = compression;
    compression->setObjectName(QStringLiteral("compressionPopup"));
    // Each row's data holds its code, which syncControls looks up with findData.
    for (const Compression &entry : kCompressions) compression->addItem(tr(entry.name), entry.code);
    tiffRow->addWidget(new QLabel(tr("Compression:")));
    tiffRow->addWidget(compression);
    tiffRow->addStretch();
    pages->addWidget(tiffPage);

    auto *form = new QFormLayout(this);
    form->setContentsMargins(0, 6, 0, 0);
    form->addRow(tr("Format:"), typePopup);
    form->addRow(pages);

    // Each widget's signal reaches its setter only outside syncControls; otherwise setting a
    // widget there would call the setter, which would call syncControls again.
    connect(typePopup, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!syncing_ && index >= 0) setSaveType(typePopup_->itemData(index).toString());
    });
    connect(slider, &QSlider::valueChanged, this, [this](int percent) {
        // The slider's percent becomes a fraction, for example 75 to 0.75.
        if (!syncing_) setSaveQuality(static_cast<float>(percent / 100.0));
    });
    connect(compression, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!syncing_ && index >= 0) setSaveCompression(compressionPopup_->itemData(index).toInt());
    });

    // Defaults are set on the fields directly rather than through setSaveType, so no
    // saveTabChanged is emitted and no panel is restricted while the widget is being built.
    saveUTI = QString::fromLatin1(kPNG);
    jpegQuality = 0.9f;
    tiffCompression = int(kCompressionNone);
    syncControls();
}

// PNG and JPEG are listed only when QImageWriter has plugins for them; TIFF is always listed.
QStringList IISaveViewController::writableTypes() {
    QStringList types;
    const QList<QByteArray> formats = QImageWriter::supportedImageFormats();
    if (formats.contains("png")) types << QString::fromLatin1(kPNG);
    if (formats.contains("jpeg")) types << QString::fromLatin1(kJPEG);
    // TIFF is written through libtiff, which the application links.
    types << QString::fromLatin1(kTIFF);
    return types;
}

QList<IISaveType> IISaveViewController::saveTypes() {
    return {{QString::fromLatin1(kPNG), QStringLiteral("PNG")},
            {QString::fromLatin1(kJPEG), QStringLiteral("JPEG")},
            {QString::fromLatin1(kTIFF), QStringLiteral("TIFF")}};
}

// The first extension is the one that NameWithTypeExtension appends and restrictPanel uses as the
// default suffix; an unknown identifier gives none.
QStringList IISaveViewController::extensionsOfType(const QString &uti) {
    if (uti == QLatin1String(kJPEG))
        return {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("jpe")};
    if (uti == QLatin1String(kTIFF)) return {QStringLiteral("tiff"), QStringLiteral("tif")};
    if (uti == QLatin1String(kPNG)) return {QStringLiteral("png")};
    return {};
}

void IISaveViewController::setSaveType(const QString &uti) {
    // saveTabChanged is emitted only when the page changes; two identifiers that both map to page
    // 0 emit nothing.
    const int before = saveTab();
    saveUTI = uti;
    if (saveTab() != before) emit saveTabChanged();
    syncControls();
    restrictPanel();
}

int IISaveViewController::saveTab() const {
    // Any identifier other than TIFF or JPEG maps to 0, the PNG page.
    if (saveUTI == QLatin1String(kTIFF)) return 2;
    if (saveUTI == QLatin1String(kJPEG)) return 1;
    return 0;
}

void IISaveViewController::setSaveQuality(const QVariant &quality) {
    // The value is stored as given; only syncControls rounds it, for display.
    jpegQuality = quality;
    syncControls();
}

int IISaveViewController::saveCompression() const {
    const int code = tiffCompression.toInt();
    for (const Compression &entry : kCompressions)
        if (entry.code == code) return code;
    // A code outside kCompressions reads as kCompressionNone, both here and in writeOptions.
    return kCompressionNone;
}

void IISaveViewController::setSaveCompression(int compression) {
    tiffCompression = compression;
    syncControls();
}

IISaveOptions IISaveViewController::writeOptions() const {
    IISaveOptions options;
    // Only the current type's option is filled in; PNG gets the options' defaults.
    if (saveUTI == QLatin1String(kJPEG)) options.lossyCompressionQuality = jpegQuality.toDouble();
    if (saveUTI == QLatin1String(kTIFF)) options.tiffCompression = saveCompression();
    return options;
}

void IISaveViewController::syncControls() {
    syncing_ = true;
    if (typePopup_) typePopup_->setCurrentIndex(saveTab());
    if (pages_) pages_->setCurrentIndex(saveTab());
    // Rounded to a whole percent, for example 0.9 gives 90, shown as "90%".
    const int percent = static_cast<int>(std::lround(jpegQuality.toDouble() * 100.0));
    if (qualitySlider_) qualitySlider_->setValue(percent);
    if (qualityValue_) qualityValue_->setText(QStringLiteral("%1%").arg(percent));
    if (compressionPopup_)
        compressionPopup_->setCurrentIndex(compressionPopup_->findData(saveCompression()));
    syncing_ = false;
}

void IISaveViewController::restrictPanel() {
    // The accessory's window is a QFileDialog only once it has been placed in a panel; until then
    // nothing is restricted.
    auto *panel = qobject_cast<QFileDialog *>(window());
    if (!panel) return;
    const QStringList extensions = extensionsOfType(saveUTI);
    // An unknown identifier leaves the panel's filter and suffix as they were.
    if (extensions.isEmpty()) return;
    panel->setNameFilter(FilterOfType(saveUTI));
    panel->setDefaultSuffix(extensions.first());
}

// For JPEG, "photo.JPG" is kept, since the suffix is compared lowercased; "photo.png" becomes
// "photo.jpg"; "photo" and "photo.v2" gain ".jpg".
QString NameWithTypeExtension(const QString &name, const QString &uti) {
    const QStringList own = IISaveViewController::extensionsOfType(uti);
    if (own.isEmpty() || name.isEmpty()) return name;
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (own.contains(suffix)) return name;
    for (const IISaveType &type : IISaveViewController::saveTypes()) {
        if (IISaveViewController::extensionsOfType(type.uti).contains(suffix))
            return name.left(name.size() - suffix.size()) + own.first();
    }
    return name + QLatin1Char('.') + own.first();
}

IISavePanel::IISavePanel(QWidget *parent) : QFileDialog(parent) {
    setObjectName(QStringLiteral("savePanel"));
    // The widget-based dialog is used because setAccessoryView needs its grid layout and the name
    // field is found by its object name.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
}

void IISavePanel::setAccessoryView(IISaveViewController *accessory) {
    accessory_ = accessory;
    auto *grid = qobject_cast<QGridLayout *>(layout());
    if (!accessory || !grid) return;
    // The accessory becomes a new bottom row spanning every column.
    grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
}

QString IISavePanel::nameFieldStringValue() const {
    auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    return edit ? edit->text() : QString();
}

void IISavePanel::setNameFieldStringValue(const QString &name) {
    if (auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) edit->setText(name);
}

QUrl IISavePanel::URL() const {
    const QList<QUrl> urls = selectedUrls();
    // An empty URL when nothing is selected.
    return urls.isEmpty() ? QUrl() : urls.first();
}

void IISavePanel::accept() {
    const QString name = nameFieldStringValue().trimmed();
    // A name ending in "/" is a folder path and is passed through unchanged.
    if (accessory_ && !name.isEmpty() && !name.endsWith(QLatin1Char('/'))) {
        const QString named = NameWithTypeExtension(name, accessory_->saveType());
        // A folder typed into the field is entered, not renamed.
        if (named != name && !QFileInfo(directory().filePath(name)).isDir())
            setNameFieldStringValue(named);
        // A file the user may not write, or a link to a file named for another type, is told
        // here, with the panel left open for another name, rather than after the question
        // whether to replace it.
        const QString path = directory().absoluteFilePath(nameFieldStringValue().trimmed());
        // Folders are not checked; a non-empty problem is shown and returning without accept keeps
        // the panel open.
        if (!QFileInfo(path).isDir()) {
            const QString problem = SaveTargetProblem(path, accessory_->saveType());
            if (!problem.isEmpty()) {
                showRefusal(problem);
                return;
            }
        }
    }
    QFileDialog::accept();
}

// Accepting reaches this with Accepted; a failed write shows its reason and skips the base done(),
// so the panel stays open. Cancelling goes straight to the base.
void IISavePanel::done(int result) {
    const QUrl url = URL();
    if (result == QDialog::Accepted && writer_ && url.isLocalFile()) {
        QString reason;
        if (!writer_(url.toLocalFile(), &reason)) {
            showRefusal(reason);
            return;
        }
    }
    QFileDialog::done(result);
}

void IISavePanel::showRefusal(const QString &reason) {
    auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                LocalizedString("IDS_SAVE_FAILED"), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("saveRefusal"));
    box->setInformativeText(reason);
    // Window-modal and opened without blocking, the box deletes itself when it is closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}
