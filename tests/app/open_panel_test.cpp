// The open panel: exactly three photos reach the handler; other counts keep it open under an
// alert; cancelling calls nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "CBHDROpenController.h"
#include "localized_string.h"
#include "support/photo_fixtures.h"

namespace {

// Owns a shown parent window, the controller whose panel is opened on it, and a temporary folder
// holding four grey 32x32 JPEGs, and records what the handler receives; members are destroyed in
// reverse order, so the folder goes first and the controller before its window.
struct PanelRun {
    QWidget window;
    CBHDROpenController controller;
    // How many times the handler ran; the tests read zero as proof that a refused or cancelled
    // choice never reached it.
    int calls = 0;
    QList<QUrl> urls;
    std::optional<HdrError> error;
    QTemporaryDir dir;

    PanelRun() {
        window.resize(800, 600);
        window.show();
        QImage photo(32, 32, QImage::Format_RGB32);
        photo.fill(Qt::gray);
        // Four files exist so that both two and four real names can be chosen, and the four-name
        // case is refused for its count rather than for a missing file.
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
            fixtures::WriteFile(dir.filePath(name), fixtures::EncodeJpeg(photo));
        // Each call overwrites urls and error, so after one call they hold exactly what that call
        // passed.
        controller.open(&window, [this](const QList<QUrl> &chosen,
                                        const std::optional<HdrError> &failure) {
            ++calls;
            urls = chosen;
            error = failure;
        });
        // Set after open() so that the bare names Choose types resolve inside the temporary
        // folder.
        controller.panel()->setDirectory(dir.path());
    }

    // Quotes each name and joins them with spaces, the form a file dialog's name field reads as
    // several files: {"a.jpg", "b.jpg"} becomes "a.jpg" "b.jpg", each wrapped in double quotes.
    void Choose(const QStringList &names) {
        QStringList quoted;
        for (const QString &name : names) quoted << '"' + name + '"';
        controller.panel()->findChild<QLineEdit *>("fileNameEdit")->setText(quoted.join(' '));
    }

    // Finds the standard button through the object name of the panel's button box, as Qt's own
    // file dialog names it.
    QPushButton *Button(QDialogButtonBox::StandardButton which) {
        return controller.panel()->findChild<QDialogButtonBox *>("buttonBox")->button(which);
    }
};

TEST(OpenPanel, IsAWindowModalSheetWithItsMessageAndPhotoTypes) {
    PanelRun run;
    CBHDROpenPanel *panel = run.controller.panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(panel->findChild<QLabel *>("panelMessage")->text(), LocalizedString("IDS_MANY_FILES"));
    const QString filter = panel->nameFilters().join(' ');
    for (const char *pattern : {"*.jpg", "*.JPG", "*.jpeg", "*.png", "*.PNG", "*.tif", "*.tiff",
                                "*.cr2", "*.nef", "*.dng"})
        EXPECT_TRUE(filter.contains(QLatin1String(pattern))) << pattern;
    EXPECT_FALSE(filter.contains("*.bmp"));
    EXPECT_FALSE(filter.contains("*.gif"));
    // Closes the panel so nothing is left open when the run is destroyed.
    QTest::mouseClick(run.Button(QDialogButtonBox::Cancel), Qt::LeftButton);
}

TEST(OpenPanel, OtherThanThreeFilesKeepItOpenUnderAnAlert) {
    // One count below three and one above, each in a fresh run so the alert from one pass cannot
    // be found in the next.
    for (const QStringList &names : {QStringList{"a.jpg", "b.jpg"},
                                     QStringList{"a.jpg", "b.jpg", "c.jpg", "d.jpg"}}) {
        SCOPED_TRACE(names.size());
        PanelRun run;
        run.Choose(names);
        QTest::mouseClick(run.Button(QDialogButtonBox::Open), Qt::LeftButton);
        CBHDROpenPanel *panel = run.controller.panel();
        ASSERT_TRUE(panel);
        EXPECT_TRUE(panel->isVisible());
        auto *alert = panel->findChild<QMessageBox *>("tooManyAlert");
        ASSERT_TRUE(alert);
        EXPECT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        EXPECT_EQ(alert->text(), LocalizedString("IDS_TOO_MANY_ERROR"));
        ASSERT_EQ(alert->buttons().size(), 1);  // only OK, no empty second button
        EXPECT_EQ(alert->buttons().front()->text(), LocalizedString("IDS_OK"));
        // Dismissing the alert closes only the alert: the panel stays open for another choice and
        // the handler is still untouched.
        QTest::mouseClick(alert->buttons().front(), Qt::LeftButton);
        EXPECT_FALSE(alert->isVisible());
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(run.calls, 0);
        // Cancelling after a refused choice must also leave the handler uncalled.
        QTest::mouseClick(run.Button(QDialogButtonBox::Cancel), Qt::LeftButton);
        EXPECT_EQ(run.calls, 0);
    }
}

// A typed name that is not there is told by name, not counted as a wrong number of photos.
TEST(OpenPanel, ATypedNameThatIsNotThereIsNamed) {
    PanelRun run;
    // Three names, so the count is right; only the missing file can be the cause of the refusal.
    run.Choose({"a.jpg", "gone.jpg", "c.jpg"});
    QTest::mouseClick(run.Button(QDialogButtonBox::Open), Qt::LeftButton);
    CBHDROpenPanel *panel = run.controller.panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    // findChild gives null when no alert of that name was ever created, so this proves the count
    // check did not fire.
    EXPECT_FALSE(panel->findChild<QMessageBox *>("tooManyAlert"));
    auto *alert = panel->findChild<QMessageBox *>("missingAlert");
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->text(), QStringLiteral("gone.jpg does not exist."));
    QTest::mouseClick(alert->buttons().front(), Qt::LeftButton);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(run.calls, 0);
    QTest::mouseClick(run.Button(QDialogButtonBox::Cancel), Qt::LeftButton);
}

TEST(OpenPanel, ThreeFilesReachTheHandlerAndCancelCallsNothing) {
    PanelRun run;
    run.Choose({"a.jpg", "b.jpg", "c.jpg"});
    QTest::mouseClick(run.Button(QDialogButtonBox::Open), Qt::LeftButton);
    ASSERT_EQ(run.calls, 1);
    EXPECT_FALSE(run.error.has_value());
    ASSERT_EQ(run.urls.size(), 3);
    // The first and last URLs match the typed order, which shows the order of the choice is kept.
    EXPECT_EQ(run.urls[0].toLocalFile(), run.dir.filePath("a.jpg"));
    EXPECT_EQ(run.urls[2].toLocalFile(), run.dir.filePath("c.jpg"));

    PanelRun cancelled;
    cancelled.Choose({"a.jpg", "b.jpg", "c.jpg"});
    // Escape dismisses the panel the way Cancel does, and it must not call the handler either.
    QTest::keyClick(cancelled.controller.panel(), Qt::Key_Escape);
    EXPECT_EQ(cancelled.calls, 0);
}

// Typing a folder's name, or picking a folder in the list, and pressing Return enters the folder
// as in any file dialog, with no alert.
TEST(OpenPanel, ReturnOnAFolderEntersIt) {
    for (bool typed : {true, false}) {
        SCOPED_TRACE(typed ? "typed" : "picked");
        PanelRun run;
        ASSERT_TRUE(QDir(run.dir.path()).mkdir("inner"));
        CBHDROpenPanel *panel = run.controller.panel();
        auto *name = panel->findChild<QLineEdit *>("fileNameEdit");
        if (typed) {
            name->setFocus();
            QTest::keyClicks(name, "inner");
        } else {
            auto *list = panel->findChild<QListView *>("listView");
            // The folder's model fills in asynchronously; five rows means the four JPEGs and
            // "inner" have all appeared.
            ASSERT_TRUE(QTest::qWaitFor([&] {
                return list->model()->rowCount(list->rootIndex()) == 5;
            }));
            QModelIndex folder;
            for (int row = 0; row < 5; ++row) {
                const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
                if (index.data().toString() == QStringLiteral("inner")) folder = index;
            }
            ASSERT_TRUE(folder.isValid());
            list->setFocus();
            list->selectionModel()->setCurrentIndex(folder, QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
        }
        // Return goes to whichever widget holds focus, the name field or the list, so both roads
        // share one key press.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_FALSE(panel->findChild<QMessageBox *>("tooManyAlert"));
        EXPECT_TRUE(panel->isVisible());
        // The panel's directory has changed to "inner" while it stays open, so Return was taken as
        // entering the folder.
        EXPECT_EQ(QDir(panel->directory()).dirName(), QStringLiteral("inner"));
        EXPECT_EQ(run.calls, 0);
        QTest::mouseClick(run.Button(QDialogButtonBox::Cancel), Qt::LeftButton);
    }
}

// Three photos typed with their full paths, in another folder than the panel's, one of them with
// a name that the panel's folder also holds.
TEST(OpenPanel, ThreeFullPathsTypedElsewhereAreChosen) {
    for (bool typed : {true, false}) {
        SCOPED_TRACE(typed ? "typed" : "set");
        PanelRun run;
        QTemporaryDir other;
        QStringList paths;
        QImage photo(32, 32, QImage::Format_RGB32);
        photo.fill(Qt::gray);
        // a.jpg also exists in the panel's own folder, so a wrong result would show up as a path
        // into run.dir instead of the typed full path.
        for (const char *name : {"a.jpg", "y.jpg", "z.jpg"}) {
            paths << QDir(other.path()).filePath(QString::fromLatin1(name));
            ASSERT_TRUE(fixtures::WriteFile(paths.last(), fixtures::EncodeJpeg(photo)));
        }
        auto *name = run.controller.panel()->findChild<QLineEdit *>("fileNameEdit");
        if (typed) {
            // The panel must be the active window before typing, or the key clicks may not reach
            // the name field.
            run.controller.panel()->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(run.controller.panel()));
            name->setFocus();
            QTest::keyClicks(name, '"' + paths.join("\" \"") + '"');
        } else {
            run.Choose(paths);
        }
        QTest::mouseClick(run.Button(QDialogButtonBox::Open), Qt::LeftButton);
        // Waits for the handler rather than checking at once, since it may run only after further
        // events are processed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return run.calls == 1; }));
        EXPECT_FALSE(run.error.has_value());
        ASSERT_EQ(run.urls.size(), 3);
        // Each URL is the typed full path at the same position.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(run.urls[i].toLocalFile(), paths[i]);
    }
}

}  // namespace
