/*
 * Gives a main window its first placement, a frame saved under a name, an on-top level and a list
 * of the dialogs shown on it. The list holds guarded pointers, since a dialog can be destroyed
 * before it finishes. An accepted close saves the frame, posts the closing notification and then
 * ends the dialogs; a refused close does none of this.
 */
#include "ui/tavoDefaultTypeWindow.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/WindowOrder.h"
#include "ui/responderChain.h"
#include "ui/tavoDefaultTypeWindowController.h"
#include "ui/themeIconsMeanwhile.h"
#include "ui/windowPlacement.h"

#include <QCloseEvent>
#include <QDialog>
#include <QEvent>

tavoDefaultTypeWindow::tavoDefaultTypeWindow(QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags)
{
    // The window's bars ask for themed icons: the icon theme is read by now.
    themeIconsMeanwhile::wait();
    // The order must be following before the first window shows.
    platform::WindowOrder::shared();
}

tavoDefaultTypeWindow::~tavoDefaultTypeWindow() = default;

void tavoDefaultTypeWindow::initialPositioning(const QString& name)
{
    if (m_didInitialResize)
        return;
    // A saved frame wins over the computed one. The flag stays unset on this path, so a later call
    // checks again.
    if (platform::UserDefaults::standard().objectForKey(frameAutosaveKey(name)).isValid())
        return;
    m_didInitialResize = true;
    const QRectF frame = initialPlacementFrame(name, mainScreenVisibleFrame(), QSizeF(size()));
    setGeometry(frame.toRect());
    update();
}

QVariantList tavoDefaultTypeWindow::checkReposition(const QString& name)
{
    return checkRepositionWithScreens(name, platform::UserDefaults::standard(), attachedScreenFrames());
}

bool tavoDefaultTypeWindow::setFrameAutosaveName(const QString& name)
{
    // The previous saver goes first, so one saver at most is held here, and an empty name ends
    // with none.
    delete m_autosave;
    m_autosave = nullptr;
    if (name.isEmpty())
        return false;
    m_autosave = new windowFrameAutosave(this, name, platform::UserDefaults::standard());
    return m_autosave->restore();
}

QString tavoDefaultTypeWindow::frameAutosaveName() const
{
    return m_autosave ? m_autosave->name() : QString();
}

void tavoDefaultTypeWindow::saveFrameUsingName()
{
    if (m_autosave)
        m_autosave->saveNow();
}

void tavoDefaultTypeWindow::setLevel(int level)
{
    const bool onTop = level == statusWindowLevel;
    const bool wasOnTop = m_level == statusWindowLevel;
    m_level = level;
    // The window flag changes only when the on-top state does: 0 to 25 sets it, 25 to 0 clears it,
    // and 25 to 25 stops here.
    if (onTop == wasOnTop || (!onTop && level != normalWindowLevel))
        return;
    // Changing the flags hides a shown window; show it again where it was.
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (wasVisible)
        show();
}

tavoDefaultTypeWindowController* tavoDefaultTypeWindow::windowController() const
{
    return m_controller;
}

void tavoDefaultTypeWindow::setWindowController(tavoDefaultTypeWindowController* controller)
{
    m_controller = controller;
    setProperty(responderChain::controllerProperty, QVariant::fromValue<QObject*>(controller));
}

void tavoDefaultTypeWindow::beginSheet(QDialog* dialog)
{
    if (!dialog)
        return;
    // The flags are passed along because setParent with a parent alone resets them, which would
    // embed the dialog in the window instead of keeping it a separate one.
    if (dialog->parentWidget() != this)
        dialog->setParent(this, dialog->windowFlags() | Qt::Dialog);
    m_sheets.append(dialog);
    dialog->setWindowModality(Qt::WindowModal);
    QPointer<QDialog> guarded(dialog);
    connect(dialog, &QDialog::finished, this, [this, guarded] {
        m_sheets.removeAll(guarded);
        // Guards turn null when a dialog is destroyed without finishing; this sweeps out such
        // leftovers.
        m_sheets.removeAll(QPointer<QDialog>());
        // The dialog is still emitting its signal here, so deletion waits for the event loop.
        if (guarded)
            guarded->deleteLater();
    });
    dialog->open();
}

bool tavoDefaultTypeWindow::hasSheet() const
{
    // Counts only visible dialogs, while sheets() also returns living ones that are hidden.
    for (const QPointer<QDialog>& sheet : m_sheets) {
        if (sheet && sheet->isVisible())
            return true;
    }
    return false;
}

QList<QDialog*> tavoDefaultTypeWindow::sheets() const
{
    QList<QDialog*> result;
    for (const QPointer<QDialog>& sheet : m_sheets) {
        if (sheet)
            result.append(sheet);
    }
    return result;
}

void tavoDefaultTypeWindow::endSheets(int code)
{
    // sheets() returns a separate list, so the finished handler can remove entries from m_sheets
    // while this loop runs.
    for (QDialog* sheet : sheets()) {
        // Set before done(), so code reacting to the dialog's end can already read it.
        sheet->setProperty("tavoEndedByWindow", true);
        sheet->done(code);
    }
}

void tavoDefaultTypeWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // This event arrives on losing activation as well; the second test lets only the gain through.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        platform::NotificationCenter::defaultCenter().post(
            QString::fromLatin1(platform::windowDidBecomeKeyNotification), static_cast<QWidget*>(this));
}

void tavoDefaultTypeWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (!event->isAccepted())
        return;
    saveFrameUsingName();
    platform::NotificationCenter::defaultCenter().post(
        QString::fromLatin1(platform::windowWillCloseNotification), static_cast<QWidget*>(this));
    endSheets();
}
