/*
 * Builds the application's window around the editing controller's view, sizes it to the screen it
 * opens on, and fills the menu bar with items whose data holds the controller's Action, so that
 * validateMenuItems can enable each one through validateUserInterfaceItem. Every way of quitting
 * passes through terminate(): the Quit item, closing the window and the desktop session's end all
 * ask the controller, which answers at once or later through replyToApplicationShouldTerminate.
 * terminating_ records a quit already decided, so the final close goes through without asking
 * again. Help items look for pages shipped beside the program and open them through a static
 * opener that can be replaced, falling back to a warning shown by the controller.
 */
#include "IIMainWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenuBar>
#include <QEventLoop>
#include <QMessageBox>
#include <QScreen>
#include <QSessionManager>

#include "IIAppDelegate.h"
#include "localized_string.h"

#ifndef TONEFOLD_VERSION
// When the build defines no version, the About box shows "0".
#define TONEFOLD_VERSION "0"
#endif

namespace {

// Size in device-independent pixels; firstWindowGeometry shrinks it when the screen's free area is
// smaller.
constexpr QSize kFirstWindowSize(1000, 680);
// What the desktop adds around a window, its border and title bar, left free on the screen:
// the window's own size does not include them.
constexpr QSize kWindowFrameAllowance(16, 40);

// The application's name, shown in the title and in the About and Quit items.
QString ApplicationName() { return QStringLiteral("Tonefold"); }

// One opener shared by every window, built on first use as a function-local static; while it is
// empty, openHelpPage uses QDesktopServices::openUrl.
IIMainWindow::UrlOpener &UrlOpenerSlot() {
    static IIMainWindow::UrlOpener opener;
    return opener;
}

}  // namespace

IIMainWindow::IIMainWindow(IIEditingViewController *controller, QWidget *parent)
    : QMainWindow(parent),
      editingViewController_(controller ? controller : new IIEditingViewController(this)) {
    // A controller handed in without a parent is adopted, so the window deletes it; one made above
    // already has the window as its parent.
    if (!editingViewController_->parent()) editingViewController_->setParent(this);
    setCentralWidget(editingViewController_->loadView());
    setWindowTitle(ApplicationName());
    buildMenus();
    // The screen it opens on may be small, or scaled so that few device-independent pixels
    // remain: the window fits it.
    if (const QScreen *shown = screen()) {
        // For example, a free area of 1280 x 720 leaves room for 1264 x 680, so the window keeps
        // its 1000 x 680 and is centred.
        const QRect frame = firstWindowGeometry(shown->availableGeometry());
        // Where even the content's least size does not fit, the window keeps to the screen and
        // its content is cut, rather than the window running off the screen.
        const QSize least = minimumSizeHint();
        // Only sizes are compared, both rectangles at the origin. With a least size of 1100 x 700
        // and a frame of 1000 x 680, the minimum becomes 1000 x 680, so that setGeometry below is
        // not pushed back up past the screen by a larger minimum.
        if (least.isValid() && !QRect(QPoint(), frame.size()).contains(QRect(QPoint(), least)))
            setMinimumSize(least.boundedTo(frame.size()));
        setGeometry(frame);
    } else {
        // Without a screen the window takes the first size and is not placed.
        resize(kFirstWindowSize);
    }
    // Menu states follow the picture as soon as it changes, not only when a menu is opened.
    connect(editingViewController_.data(), &IIEditingViewController::pictureChanged, this,
            &IIMainWindow::validateMenuItems);
    // The unsaved-work sheet's later answer reaches the window, which closes itself when the
    // answer is to quit.
    connect(editingViewController_.data(),
            &IIEditingViewController::replyToApplicationShouldTerminate, this,
            &IIMainWindow::replyToApplicationShouldTerminate);
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &manager) {
        // Without interaction allowed no question can be shown, so the session goes ahead unasked.
        if (!manager.allowsInteraction()) return;
        if (!askBeforeSessionEnds()) manager.cancel();
        // release() is called on both paths, so the session manager is never left waiting.
        manager.release();
    });
    validateMenuItems();
}

// The item's text comes from the localized key, and the Action is stored as an int in the item's
// data, where validateMenuItems reads it back.
QAction *IIMainWindow::addItem(QMenu *menu, const char *key, const QKeySequence &keys,
                               IIEditingViewController::Action action) {
    QAction *item = menu->addAction(LocalizedString(key));
    item->setShortcut(keys);
    item->setData(static_cast<int>(action));
    return item;
}

void IIMainWindow::buildMenus() {
    using Action = IIEditingViewController::Action;
    IIEditingViewController *editor = editingViewController_.data();
    const QString name = ApplicationName();

    QMenu *file = menuBar()->addMenu(tr("&File"));
    importTilesMeunItem_ = addItem(file, "IDS_MENU_TILES", QKeySequence(Qt::CTRL | Qt::Key_O), Action::kOpenTile);
    saveMeunItem_ = addItem(file, "IDS_MENU_SAVE", QKeySequence(Qt::CTRL | Qt::Key_S), Action::kSaveAs);
    file->addSeparator();
    pageSetupMeunItem_ = addItem(file, "IDS_MENU_PAGESETUP", {}, Action::kPrintSetup);
    printMeunItem_ = addItem(file, "IDS_MENU_PRINT", QKeySequence(Qt::CTRL | Qt::Key_P), Action::kPrint);
    file->addSeparator();
    // The localized Quit text takes the application's name as %1; QuitRole lets the platform move
    // the item where it keeps its own Quit.
    quitMeunItem_ = addItem(file, "IDS_MENU_QUIT", QKeySequence(Qt::CTRL | Qt::Key_Q), Action::kOther);
    quitMeunItem_->setText(LocalizedString("IDS_MENU_QUIT").arg(name));
    quitMeunItem_->setMenuRole(QAction::QuitRole);

    QMenu *view = menuBar()->addMenu(tr("&View"));
    actualSizeMenuItem_ = addItem(view, "IDS_MENU_ACTUALSIZE", QKeySequence(Qt::CTRL | Qt::Key_0),
                                  Action::kZoomActual);
    fitinMeunItem_ = addItem(view, "IDS_MENU_FITIN", {}, Action::kZoomFit);
    zoomInMeunItem_ = addItem(view, "IDS_MENU_ZOOMIN", QKeySequence(Qt::CTRL | Qt::Key_Plus), Action::kZoomIn);
    // Ctrl+= too, the same keys without Shift on most layouts, and the platform's own.
    QList<QKeySequence> zoomInKeys{QKeySequence(Qt::CTRL | Qt::Key_Plus),
                                   QKeySequence(Qt::CTRL | Qt::Key_Equal)};
    // The platform's zoom-in bindings are appended, skipping any already listed, so no sequence is
    // registered twice.
    for (const QKeySequence &keys : QKeySequence::keyBindings(QKeySequence::ZoomIn))
        if (!zoomInKeys.contains(keys)) zoomInKeys << keys;
    zoomInMeunItem_->setShortcuts(zoomInKeys);
    zoomOutMeunItem_ = addItem(view, "IDS_MENU_ZOOMOUT", QKeySequence(Qt::CTRL | Qt::Key_Minus), Action::kZoomOut);

    QMenu *help = menuBar()->addMenu(tr("&Help"));
    onlineHelpMeunItem_ = addItem(help, "IDS_MENU_HELP", QKeySequence(Qt::Key_F1), Action::kOther);
    faqMeunItem_ = addItem(help, "IDS_MENU_FAQ", {}, Action::kOther);
    ccsMeunItem_ = addItem(help, "IDS_MENU_CCS", {}, Action::kOther);
    help->addSeparator();
    aboutMeunItem_ = addItem(help, "IDS_MENU_ABOUT", {}, Action::kOther);
    aboutMeunItem_->setText(LocalizedString("IDS_MENU_ABOUT").arg(name));
    aboutMeunItem_->setMenuRole(QAction::AboutRole);

    connect(importTilesMeunItem_.data(), &QAction::triggered, editor,
            &IIEditingViewController::openTile);
    connect(actualSizeMenuItem_.data(), &QAction::triggered, editor,
            &IIEditingViewController::zoomActual);
    connect(fitinMeunItem_.data(), &QAction::triggered, editor, &IIEditingViewController::zoomFit);
    connect(zoomInMeunItem_.data(), &QAction::triggered, editor, &IIEditingViewController::zoomIn);
    connect(zoomOutMeunItem_.data(), &QAction::triggered, editor,
            &IIEditingViewController::zoomOut);
    connect(saveMeunItem_.data(), &QAction::triggered, editor, &IIEditingViewController::saveAs);
    connect(pageSetupMeunItem_.data(), &QAction::triggered, editor,
            &IIEditingViewController::printSetup);
    connect(printMeunItem_.data(), &QAction::triggered, editor, &IIEditingViewController::print);
    // Quit closes the window rather than the application, so it asks the same question in
    // closeEvent as the title bar's close button.
    connect(quitMeunItem_.data(), &QAction::triggered, this, &QWidget::close);
    connect(onlineHelpMeunItem_.data(), &QAction::triggered, this, &IIMainWindow::menuHelp);
    connect(faqMeunItem_.data(), &QAction::triggered, this, &IIMainWindow::menuFAQ);
    connect(ccsMeunItem_.data(), &QAction::triggered, this, &IIMainWindow::menuCCS);
    connect(aboutMeunItem_.data(), &QAction::triggered, this, &IIMainWindow::menuAbout);

    QMenu *window = buildWindowItems(help);
    // Every menu is revalidated just before it opens.
    for (QMenu *menu : {file, view, window, help})
        connect(menu, &QMenu::aboutToShow, this, &IIMainWindow::validateMenuItems);
}

QMenu *IIMainWindow::buildWindowItems(QMenu *help) {
    const QString name = ApplicationName();
    auto *window = new QMenu(tr("&Window"), menuBar());
    // Inserting before the Help menu's action places Window between View and Help.
    menuBar()->insertMenu(help->menuAction(), window);
    hideMeunItem_ = addItem(window, "IDS_MENU_HIDE", {}, IIEditingViewController::Action::kOther);
    hideMeunItem_->setText(LocalizedString("IDS_MENU_HIDE").arg(name));
    connect(hideMeunItem_.data(), &QAction::triggered, this, &IIMainWindow::menuHide);

    // Kept out of every menu, so the menus' validation never enables them.
    auto unplaced = [this](const QString &title) {
        // Parented to the window so they live as long as it does; since validateMenuItems walks
        // only actions held by menus, these stay disabled.
        auto *item = new QAction(title, this);
        item->setEnabled(false);
        return item;
    };
    hideOthersMenuItem_ = unplaced(LocalizedString("IDS_MENU_HIDEOTHERS"));
    showAllMenuItem_ = unplaced(LocalizedString("IDS_MENU_SHOWALL"));
    importBackgroundMeunItem_ = unplaced(tr("Import Background…"));
    return window;
}

void IIMainWindow::menuHide() { showMinimized(); }

void IIMainWindow::validateMenuItems() {
    // The controller is held by a QPointer and may be gone during teardown; the items then keep
    // their last states.
    if (!editingViewController_) return;
    for (QMenu *menu : menuBar()->findChildren<QMenu *>()) {
        for (QAction *item : menu->actions()) {
            if (item->isSeparator()) continue;
            // An item's stored int is cast back to the Action it was given in addItem.
            const auto action = static_cast<IIEditingViewController::Action>(item->data().toInt());
            item->setEnabled(editingViewController_->validateUserInterfaceItem(action));
        }
    }
}

int IIMainWindow::terminate() {
    // Without a controller there is nothing to save, so the answer is to quit now.
    return editingViewController_ ? editingViewController_->terminate()
                                   : IIAppDelegate::kTerminateNow;
}

// With unsaved work, terminate() shows the sheet and the close is refused; when the sheet answers
// yes, replyToApplicationShouldTerminate sets terminating_ and calls close() again, which is then
// accepted here without asking.
void IIMainWindow::closeEvent(QCloseEvent *event) {
    // Closing the window is quitting: it asks the same question. A quit decided later by the
    // unsaved-work sheet refuses this close and closes the window again when the sheet says so.
    if (terminating_ ||
        IIAppDelegate::replyForAnswer(terminate()) == IIAppDelegate::kTerminateNow)
        event->accept();
    else
        event->ignore();
}

void IIMainWindow::replyToApplicationShouldTerminate(bool shouldTerminate) {
    // A refusal needs nothing undone: the earlier close was already ignored.
    if (!shouldTerminate) return;
    // Set before close(): the sheet was already dropped, so asking again would show a fresh
    // unsaved-work sheet instead of closing.
    terminating_ = true;
    // The application quits with its last window.
    close();
}

// Waits in a nested event loop for the sheet's answer, since the session manager needs a yes or no
// before this returns.
bool IIMainWindow::askBeforeSessionEnds() {
    if (terminating_) return true;
    QEventLoop loop;
    bool decided = false, quit = false;
    // Connected before terminate() is called, so an answer emitted during that call sets decided
    // and the loop below is never entered.
    const auto connection = connect(editingViewController_.data(),
                                    &IIEditingViewController::replyToApplicationShouldTerminate,
                                    &loop, [&](bool shouldTerminate) {
                                        decided = true;
                                        quit = shouldTerminate;
                                        loop.quit();
                                    });
    const auto answer = IIAppDelegate::replyForAnswer(terminate());
    if (answer == IIAppDelegate::kTerminateLater) {
        if (!decided) loop.exec();
    } else {
        quit = answer == IIAppDelegate::kTerminateNow;
    }
    // Disconnected before returning, so a later answer cannot reach the lambda's captured locals.
    disconnect(connection);
    return quit;
}

QRect IIMainWindow::firstWindowGeometry(const QRect &available) {
    // expandedTo keeps a tiny or empty free area from giving a zero or negative size; for example
    // 800 x 600 leaves room for 784 x 560, which becomes the window's size.
    const QSize room = (available.size() - kWindowFrameAllowance).expandedTo(QSize(1, 1));
    QRect frame(QPoint(0, 0), kFirstWindowSize.boundedTo(room));
    frame.moveCenter(available.center());
    return frame;
}

QUrl IIMainWindow::helpPageUrl(const QString &page) {
    const QDir programDir(QCoreApplication::applicationDirPath());
    // Looked up beside the program first, then in the shared help folder under ../share; the first
    // regular file found wins.
    for (const QString &folder : {QStringLiteral("help"), QStringLiteral("../share/tonefold/help")}) {
        const QFileInfo file(programDir.filePath(folder + QLatin1Char('/') + page));
        // canonicalFilePath resolves ".." and links, so the URL names the real file.
        if (file.isFile()) return QUrl::fromLocalFile(file.canonicalFilePath());
    }
    return {};
}

// Replaces the opener for every window; an empty function brings back the default.
void IIMainWindow::setUrlOpener(UrlOpener opener) { UrlOpenerSlot() = std::move(opener); }

void IIMainWindow::openHelpPage(const QString &page) {
    const QUrl url = helpPageUrl(page);
    const UrlOpener &opener = UrlOpenerSlot();
    // An empty URL is never handed to an opener; a failed open falls through to the warning below.
    if (!url.isEmpty() && (opener ? opener(url) : QDesktopServices::openUrl(url))) return;
    // Without a browser launcher nothing opens: the alert says where the page is instead.
    if (!editingViewController_) return;
    // Two messages: the page was not found, or it was found but nothing opened it, in which case
    // its path is shown with the platform's separators.
    editingViewController_->showFailedWarning(
        url.isEmpty() ? LocalizedString("IDS_HELP_MISSING")
                      : LocalizedString("IDS_HELP_NO_BROWSER")
                            .arg(QDir::toNativeSeparators(url.toLocalFile())));
}

void IIMainWindow::menuHelp() { openHelpPage(QStringLiteral("help.html")); }
void IIMainWindow::menuFAQ() { openHelpPage(QStringLiteral("faq.html")); }
void IIMainWindow::menuCCS() { openHelpPage(QStringLiteral("support.html")); }

void IIMainWindow::menuAbout() {
    QMessageBox about(this);
    // The About item's text already carries the application's name; the plain name is used when
    // the item is gone.
    about.setWindowTitle(aboutMeunItem_ ? aboutMeunItem_->text() : ApplicationName());
    about.setText(QStringLiteral("<b>%1</b>").arg(ApplicationName()));
    about.setInformativeText(tr("Version %1").arg(QStringLiteral(TONEFOLD_VERSION)));
    const QIcon icon = QGuiApplication::windowIcon();
    // The icon is shown only when the application has one, at 64 x 64.
    if (!icon.isNull()) about.setIconPixmap(icon.pixmap(64, 64));
    about.exec();
}
