/*
 * Builds the viewer's top-level window and turns Qt's window events into signals and callbacks.
 * Moves, resizes and full-screen changes become signals, while closing, key presses and key
 * equivalents go to functions set from outside. A window-state change raises m_stateChanging,
 * which the next resize takes back, so that resize does not count as one made by the user.
 * Commands that need the viewer find it through the window's "tavoController" property and cope
 * with its absence.
 */
#include "viewer/tavoViewerWindow.h"

#include "platform/Coalescer.h"
#include "platform/UndoManager.h"
#include "ui/hideApplication.h"
#include "ui/shellServices.h"
#include "viewer/tavoMainView.h"
#include "viewer/tavoViewerToolbar.h"
#include "viewer/viewerController.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

tavoViewerWindow::tavoViewerWindow(QWidget* parent)
    : tavoDefaultTypeWindow(parent)
{
    setObjectName(QStringLiteral("tavoViewerWindow"));
    // The tab bar is a tool bar and stays out of the column.
    m_contentView = new QWidget(this);
    m_contentView->setObjectName(QStringLiteral("tavoContentView"));
    m_contentLayout = new QVBoxLayout(m_contentView);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    m_mainView = new tavoMainView(m_contentView);
    m_contentLayout->addWidget(m_mainView, 1);
    setCentralWidget(m_contentView);
    m_undoManager = new platform::UndoManager(this);
    QPointer<tavoViewerWindow> self(this);
    // Runs once the resize steps have paused. The flag is cleared before the signal, so a handler
    // that asks inLiveResize() already gets false; the guarded pointer covers a window that has
    // gone by then.
    m_liveResizeEnd = std::make_unique<platform::Coalescer>(
        [self] {
            if (!self || !self->m_inLiveResize)
                return;
            self->m_inLiveResize = false;
            Q_EMIT self->liveResizeEnded();
        },
        liveResizeEndDelay);
    initialPositioning(QStringLiteral("tavoViewerWindow"));
    // A window that opens as a tab is not animated; the flag is used once.
    if (shellServices* delegate = shellServices::shared()) {
        if (delegate->willOpenViewerInTab())
            delegate->setWillOpenViewerInTab(false);
    }
}

tavoViewerWindow::~tavoViewerWindow() = default;

void tavoViewerWindow::addStatusLine(QWidget* line, int height)
{
    // A line that is already in the column keeps its place and its old height.
    if (!line || hasStatusLine(line))
        return;
    line->setFixedHeight(height);
    m_contentLayout->addWidget(line, 0);
    line->show();
}

void tavoViewerWindow::removeStatusLine(QWidget* line)
{
    if (!line || !hasStatusLine(line))
        return;
    m_contentLayout->removeWidget(line);
    line->hide();
    // Leaving the layout does not change a widget's parent. Without this, hasStatusLine() would
    // still find the line, and a later addStatusLine() would refuse it. From here on the window no
    // longer deletes the line.
    line->setParent(nullptr);
}

bool tavoViewerWindow::hasStatusLine(const QWidget* line) const
{
    // Membership is read from the parent, which addWidget() sets to the content view. The main
    // view has the same parent and must be ruled out by name.
    return line && line->parentWidget() == m_contentView && line != m_mainView;
}

void tavoViewerWindow::changeEvent(QEvent* event)
{
    // Raised before the base class handles the event, so a resize delivered during that call
    // already finds it.
    if (event->type() == QEvent::WindowStateChange)
        m_stateChanging = true;
    tavoDefaultTypeWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    // Only a difference in the full-screen bit sends signals: maximised to full screen gives false
    // then true and emits both enter signals, while minimising a normal window gives false twice
    // and emits nothing.
    const bool was = static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowFullScreen;
    const bool is = windowState() & Qt::WindowFullScreen;
    if (!was && is) {
        Q_EMIT willEnterFullScreen();
        Q_EMIT didEnterFullScreen();
    } else if (was && !is) {
        Q_EMIT didExitFullScreen();
    }
}

void tavoViewerWindow::moveEvent(QMoveEvent* event)
{
    tavoDefaultTypeWindow::moveEvent(event);
    Q_EMIT didMove();
}

void tavoViewerWindow::resizeEvent(QResizeEvent* event)
{
    tavoDefaultTypeWindow::resizeEvent(event);
    // Reads the flag and clears it in one step, so one state change exempts one resize. In a drag
    // of three quick steps, liveResizeStarted goes out at the first, the delay restarts three
    // times, and liveResizeEnded follows once, 0.2 seconds after the last.
    if (!std::exchange(m_stateChanging, false)) {
        if (!m_inLiveResize) {
            m_inLiveResize = true;
            Q_EMIT liveResizeStarted();
        }
        m_liveResizeEnd->restart();
    }
    // Queued, so the page area has followed its own resize before the window's handlers run.
    QPointer<tavoViewerWindow> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                Q_EMIT self->didResize();
        },
        Qt::QueuedConnection);
}

void tavoViewerWindow::closeEvent(QCloseEvent* event)
{
    tavoDefaultTypeWindow::closeEvent(event);
    // A refused close keeps the callback for the next attempt.
    if (!event->isAccepted())
        return;
    // The callback is taken out before it is called, so a second close, even one made from inside
    // it, does not run it again.
    if (auto willClose = std::exchange(m_willClose, nullptr))
        willClose();
}

bool tavoViewerWindow::event(QEvent* event)
{
    // A swallowed key equivalent fires no action; its key press then reaches keyDown, which drops it.
    if (event->type() == QEvent::ShortcutOverride && m_performKeyEquivalent
        && m_performKeyEquivalent(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return tavoDefaultTypeWindow::event(event);
}

void tavoViewerWindow::handleEscape()
{
    auto* viewer = qobject_cast<viewerController*>(property("tavoController").value<QObject*>());
    if (viewer && viewer->isSharing()) {
        viewer->cancelSharing();
        return;
    }
    if (viewer && viewer->isGenerateIcon()) {
        viewer->cancelGenerateIcon();
        return;
    }
    // A running slideshow stops, and full screen is left with it; the application is not hidden.
    if (viewer && viewer->isSlideshow()) {
        viewer->toggleSlideshow(nullptr);
        if (isFullScreen())
            leaveFullScreenOrHideApplication(this);
        return;
    }
    leaveFullScreenOrHideApplication(this);
}

void tavoViewerWindow::toggleToolbarShown()
{
    auto* viewer = qobject_cast<viewerController*>(property("tavoController").value<QObject*>());
    if (!viewer)
        return;
    // isHidden() reports the bar's own state, so the toggle also works while the window itself is
    // not on screen.
    if (tavoViewerToolbar* bar = viewer->toolbar())
        bar->setVisible(bar->isHidden());
    viewer->updateTitleBarAndAddressBoxAndDock();
}

void tavoViewerWindow::print()
{
    if (auto* viewer = qobject_cast<viewerController*>(property("tavoController").value<QObject*>()))
        viewer->printPageView(QVariant());
}

void tavoViewerWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape stays with the window; every other key goes to the viewer.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        handleEscape();
        event->accept();
        return;
    }
    // Escape with a modifier is neither handled here nor offered to the viewer; it falls through
    // and is ignored.
    if (event->key() != Qt::Key_Escape && m_keyDown && m_keyDown(event)) {
        event->accept();
        return;
    }
    event->ignore();
}
