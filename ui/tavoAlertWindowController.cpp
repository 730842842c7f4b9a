/*
 * Builds a dialog on demand and ends it with a result code. The first window() call creates the
 * dialog and its layout, then runs windowDidLoad(), where a subclass can call addButtons(). A
 * button then leads through ok() or cancel() to QDialog::done().
 */
#include "ui/tavoAlertWindowController.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

tavoAlertWindowController::tavoAlertWindowController(QObject* parent)
    : QObject(parent)
{ }

tavoAlertWindowController::~tavoAlertWindowController()
{
    // The QPointer is null if the dialog was already destroyed, and deleting null does nothing.
    delete m_window.data();
}

QDialog* tavoAlertWindowController::window()
{
    if (!m_loaded) {
        // Set before the build so that a window() call from within windowDidLoad() returns this
        // dialog instead of starting another. It is never reset, so a destroyed dialog is not
        // rebuilt.
        m_loaded = true;
        m_window = new QDialog;
        m_window->setObjectName(QStringLiteral("tavoAlertWindow"));
        new QVBoxLayout(m_window);
        windowDidLoad();
    }
    return m_window;
}

void tavoAlertWindowController::windowDidLoad() { }

void tavoAlertWindowController::addButtons()
{
    if (!m_window)
        return;
    auto* buttons = new QDialogButtonBox(m_window);
    QPushButton* okButton
        = buttons->addButton(QCoreApplication::translate("Localizable", "OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QCoreApplication::translate("Localizable", "Cancel"), QDialogButtonBox::RejectRole);
    okButton->setDefault(true);
    okButton->setObjectName(QStringLiteral("okButton"));
    // The buttons answer through ok() and cancel() so that a subclass sees both ends; Escape goes
    // through QDialog::reject, which answers 0 as cancel() does.
    connect(buttons, &QDialogButtonBox::accepted, this, &tavoAlertWindowController::ok);
    connect(buttons, &QDialogButtonBox::rejected, this, &tavoAlertWindowController::cancel);
    m_window->layout()->addWidget(buttons);
}

void tavoAlertWindowController::ok()
{
    if (m_window)
        m_window->done(okCode);
}

void tavoAlertWindowController::cancel()
{
    if (m_window)
        m_window->done(cancelCode);
}
