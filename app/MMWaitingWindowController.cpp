/*
 * Builds the borderless waiting window (a spinner over a wrapping white label) and holds its
 * caller inside a nested event loop while a background job runs. loadWindow makes the widgets and
 * a window-local Quit action, and windowDidLoad installs the spinning cell and any text stored
 * before loading. startAnimation starts a timer that advances the spinner, shows the window
 * application-modal and blocks in a local loop. endAnimation or the destructor leaves that loop
 * through loop_, which points at the stack-local loop only while it runs.
 */
#include "MMWaitingWindowController.h"

#include <QAction>
#include <QEventLoop>
#include <QKeySequence>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "AMIndeterminateProgressIndicatorCell.h"
#include "MMBordlessWindow.h"

namespace {

// Each timer step advances the spinner by one twelfth of a turn.
constexpr int kStepsPerTurn = 12;
// Integer division: 1000 / 12 gives 83 ms, so the spinner turns slightly faster than once a
// second.
constexpr int kStepMilliseconds = 1000 / kStepsPerTurn;

}  // namespace

MMWaitingWindowController::MMWaitingWindowController(QObject *parent)
    : WindowController(parent) {}

MMWaitingWindowController::~MMWaitingWindowController() {
    delete animationTimer_;
    // Lets a startAnimation still blocked in exec return; its guard then sees the controller gone
    // and leaves loop_ alone.
    if (loop_) loop_->exit(0);
}

QWidget *MMWaitingWindowController::loadWindow() {
    auto *window = new MMBordlessWindow;
    window->setObjectName(QStringLiteral("MMWaitingWindowController"));
    window->setWindowController(this);
    window->resize(180, 130);
    auto *background = new MMBordlessWindowBackgroundView(window);
    auto *outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(background);
    auto *column = new QVBoxLayout(background);
    column->setContentsMargins(16, 18, 16, 14);
    waitingIndicator_ = new IndicatorControl(background);
    waitingIndicator_->setFixedSize(48, 48);
    waitingLabel_ = new QLabel(background);
    waitingLabel_->setAlignment(Qt::AlignCenter);
    waitingLabel_->setWordWrap(true);
    QPalette palette = waitingLabel_->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    waitingLabel_->setPalette(palette);
    column->addWidget(waitingIndicator_, 0, Qt::AlignHCenter);
    column->addWidget(waitingLabel_);
    // The window is modal over the main window, whose Quit item never sees the keys meanwhile.
    auto *quit = new QAction(window);
    quitAction_ = quit;
    quit->setObjectName(QStringLiteral("waitingQuit"));
    // Ctrl+Q is always bound, and the platform's own Quit bindings are added unless already
    // present, so no sequence is listed twice.
    QList<QKeySequence> keys{QKeySequence(Qt::CTRL | Qt::Key_Q)};
    for (const QKeySequence &platform : QKeySequence::keyBindings(QKeySequence::Quit))
        if (!keys.contains(platform)) keys << platform;
    quit->setShortcuts(keys);
    // Fires only while the waiting window is the active window.
    quit->setShortcutContext(Qt::WindowShortcut);
    window->addAction(quit);
    connect(quit, &QAction::triggered, this, &MMWaitingWindowController::quitRequested);
    return window;
}

void MMWaitingWindowController::windowDidLoad() {
    auto cell = std::make_unique<AMIndeterminateProgressIndicatorCell>();
    cell->setSpinning(true);
    waitingIndicator_->setCell(std::move(cell));
    waitingIndicator_->setVisible(true);
    waitingIndicator_->setEnabled(false);
    // Text given before the window loaded is stored only, so it is applied here; a never-set
    // (null) text leaves the label as built.
    if (!waitingDescriptor_.isNull()) waitingLabel_->setText(waitingDescriptor_);
}

MMBordlessWindow *MMWaitingWindowController::bordlessWindow() {
    return static_cast<MMBordlessWindow *>(window());
}

void MMWaitingWindowController::setWaitingDesc(const QString &text) {
    // The label exists only after loading; before that the text is just kept.
    if (waitingLabel_) waitingLabel_->setText(text);
    waitingDescriptor_ = text;
}

void MMWaitingWindowController::setCancelAction(const char *action, QObject *target) {
    // A null action empties the name, and cancel then invokes nothing.
    cancelAction_ = action ? QByteArray(action) : QByteArray();
    cancelTarget_ = target;
}

void MMWaitingWindowController::startAnimation(QWidget *parent) {
    // A second call while the loop runs returns at once instead of nesting another loop.
    if (loop_) return;
    MMBordlessWindow *window = bordlessWindow();
    // Passing the current flags keeps the window a separate top-level window rather than turning
    // it into a child widget.
    window->setParent(parent, window->windowFlags());
    window->center(parent);

    // Drops a timer left from an earlier run before making a fresh one.
    delete animationTimer_;
    animationTimer_ = new QTimer(this);
    animationTimer_->setInterval(kStepMilliseconds);
    connect(animationTimer_, &QTimer::timeout, this, &MMWaitingWindowController::animate);
    animationTimer_->start();

    window->setWindowModality(Qt::ApplicationModal);
    QPointer<MMWaitingWindowController> alive(this);
    window->show();
    window->raise();
    window->activateWindow();
    // Showing the window may run events, the step that ends the job among them: then there is
    // nothing to wait for.
    if (!alive || !animationTimer_) return;
    // Timers and main-thread steps of background jobs run inside this loop. The job's end may
    // delete this controller inside it (its destructor ends the loop).
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    // If the job's end deleted the controller inside the loop, its members are gone and must not
    // be written.
    if (alive) loop_ = nullptr;
}

void MMWaitingWindowController::endAnimation() {
    delete animationTimer_;
    // Nulling the timer is what startAnimation checks after showing: an end that arrives during
    // show leaves no loop to start.
    animationTimer_ = nullptr;
    if (loop_) loop_->exit(0);
}

void MMWaitingWindowController::animate() {
    if (!waitingIndicator_ || !waitingIndicator_->cell()) return;
    AMIndeterminateProgressIndicatorCell *cell = waitingIndicator_->cell();
    // fmod keeps the value in 0..1: from 11/12, adding 1/12 gives 1.0, which wraps to 0.
    cell->setDoubleValue(std::fmod(cell->doubleValue() + 1.0 / kStepsPerTurn, 1.0));
    waitingIndicator_->update();
}

void MMWaitingWindowController::cancel() {
    // Invokes by name with no arguments; does nothing once the target is destroyed or no action is
    // set.
    if (cancelTarget_ && !cancelAction_.isEmpty())
        QMetaObject::invokeMethod(cancelTarget_.data(), cancelAction_.constData());
}
