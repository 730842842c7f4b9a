#include "viewer/tavoViewerWindow.h"

#include "app/AppDelegate.h"
#include "viewer/tavoMainView.h"

#include <QCloseEvent>
#include <QKeyEvent>

tavoViewerWindow::tavoViewerWindow(QWidget* parent)
    : tavoDefaultTypeWindow(parent)
{
    setObjectName(QStringLiteral("tavoViewerWindow"));
    m_mainView = new tavoMainView(this);
    setCentralWidget(m_mainView);
    initialPositioning(QStringLiteral("tavoViewerWindow"));
    // A window that opens as a tab is not animated; the flag is used once.
    if (AppDelegate* delegate = AppDelegate::appDelegate()) {
        if (delegate->willOpenViewerInTab())
            delegate->setWillOpenViewerInTab(false);
    }
}

tavoViewerWindow::~tavoViewerWindow() = default;

void tavoViewerWindow::closeEvent(QCloseEvent* event)
{
    tavoDefaultTypeWindow::closeEvent(event);
    if (!event->isAccepted())
        return;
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

void tavoViewerWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape stays with the window (nothing to do for it yet); every other key goes to the viewer.
    if (event->key() != Qt::Key_Escape && m_keyDown && m_keyDown(event)) {
        event->accept();
        return;
    }
    event->ignore();
}
