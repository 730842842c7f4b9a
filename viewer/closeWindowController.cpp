/*
 * Builds a window-modal sheet with an icon, a title, a message and up to three buttons, and ends
 * it with a result code. The dialog comes into being on the first call of window(), filled from
 * the reason and the two neighbour items given to the constructor. The buttons lead through
 * openItem or close to endSheet, which finishes the dialog. Opening a neighbour finds its viewer
 * through the dialog's parent widget, so the dialog must have been given its parent window by
 * then.
 */
#include "viewer/closeWindowController.h"

#include "ui/tavoDefaultTypeWindow.h"
#include "viewer/viewerController.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QString closeTr(const char* text)
{
    return QCoreApplication::translate("closeWindowController", text);
}

constexpr int closeIconSide = 64;

} // namespace

// The message is two lines, the cause and then what happens next. For example, reason 1 without
// both neighbours gives the title "Error" and a second line saying that the window will be closed.
vanishedFileTexts vanishedFileTextsFor(int reason, bool bothNeighbours)
{
    const QString closing = bothNeighbours ? closeTr("Please choose close viewer window, or open previous/next file.")
                                           : closeTr("Viewer window will be closed.");
    vanishedFileTexts texts;
    if (reason == 0) {
        texts.title = closeTr("File Was Deleted");
        texts.message = QStringLiteral("%1\n%2").arg(closeTr("Open files were wholly deleted."), closing);
    } else if (reason == 1) {
        texts.title = closeTr("Error");
        // The wording is the program's own, kept as users know it.
        texts.message = QStringLiteral("%1\n%2").arg(closeTr("Unkown error was occurred."), closing);
    }
    return texts;
}

// Reason 0 with two invalid items: the sheet reports deleted files and offers Close alone.
closeWindowController::closeWindowController(QObject* parent)
    : closeWindowController(0, QVariant(), QVariant(), parent)
{ }

closeWindowController::closeWindowController(
    int reason, const QVariant& previousItem, const QVariant& nextItem, QObject* parent)
    : QObject(parent)
    , m_reason(reason)
    , m_previousItem(previousItem)
    , m_nextItem(nextItem)
{ }

closeWindowController::~closeWindowController()
{
    // A dialog with a parent is deleted by that parent, so deleting it here as well is left to the
    // unparented case. The guarded pointer reads null if the dialog is already gone.
    if (m_window && !m_window->parentWidget())
        delete m_window.data();
}

QDialog* closeWindowController::window()
{
    if (!m_loaded) {
        // A flag of its own, rather than a test of m_window, keeps a destroyed dialog from being
        // built a second time.
        m_loaded = true;
        windowDidLoad();
    }
    return m_window;
}

void closeWindowController::windowDidLoad()
{
    // Created without a parent; until a window adopts it, the destructor is responsible for it.
    auto* dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("closeWindowController"));
    dialog->setWindowModality(Qt::WindowModal);
    auto* row = new QHBoxLayout(dialog);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(16);

    auto* icon = new QLabel(dialog);
    icon->setObjectName(QStringLiteral("iconView"));
    QIcon appIcon = QApplication::windowIcon();
    if (appIcon.isNull())
        appIcon = dialog->style()->standardIcon(QStyle::SP_MessageBoxWarning);
    icon->setPixmap(appIcon.pixmap(closeIconSide, closeIconSide));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    row->addWidget(icon);

    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    auto* title = new QLabel(dialog);
    title->setObjectName(QStringLiteral("titleField"));
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    auto* message = new QLabel(dialog);
    message->setObjectName(QStringLiteral("messageField"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    column->addWidget(message);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* previous = new QPushButton(closeTr("Open Previous"), dialog);
    previous->setObjectName(QStringLiteral("openPreviousButton"));
    // Push buttons in a dialog are auto-default, so one with the focus would take over Return.
    // Switching that off here and below leaves Return to Close.
    previous->setAutoDefault(false);
    auto* next = new QPushButton(closeTr("Open Next"), dialog);
    next->setObjectName(QStringLiteral("openNextButton"));
    next->setAutoDefault(false);
    auto* closing = new QPushButton(closeTr("Close"), dialog);
    closing->setObjectName(QStringLiteral("closeButton"));
    closing->setDefault(true);
    buttons->addWidget(previous);
    buttons->addWidget(next);
    buttons->addWidget(closing);
    column->addLayout(buttons);
    row->addLayout(column, 1);

    connect(previous, &QPushButton::clicked, this, &closeWindowController::openPrevious);
    connect(next, &QPushButton::clicked, this, &closeWindowController::openNext);
    connect(closing, &QPushButton::clicked, this, &closeWindowController::close);

    m_window = dialog;
    m_iconView = icon;
    m_titleField = title;
    m_messageField = message;
    m_openPreviousButton = previous;
    m_openNextButton = next;
    m_closeButton = closing;

    // One neighbour alone counts as none: with just a next item both open buttons are hidden and
    // the sheet is 360 wide instead of 480.
    const bool both = m_previousItem.isValid() && m_nextItem.isValid();
    // Without both neighbours there is nothing to offer: only Close, on a narrower sheet.
    previous->setVisible(both);
    next->setVisible(both);
    dialog->adjustSize();
    dialog->resize(both ? wideWidth : narrowWidth, dialog->height());
    if (m_reason == 0 || m_reason == 1) {
        const vanishedFileTexts texts = vanishedFileTextsFor(m_reason, both);
        title->setText(texts.title);
        message->setText(texts.message);
    } else {
        message->clear();
    }
}

void closeWindowController::openPrevious()
{
    openItem(m_previousItem);
}

void closeWindowController::openNext()
{
    openItem(m_nextItem);
}

// Without a parent of the expected window type, or a viewer behind it, nothing is opened, yet the
// sheet still ends with stopCode.
void closeWindowController::openItem(const QVariant& item)
{
    QDialog* dialog = m_window;
    auto* parentWindow = dialog ? qobject_cast<tavoDefaultTypeWindow*>(dialog->parentWidget()) : nullptr;
    if (parentWindow) {
        if (auto* viewer = qobject_cast<viewerController*>(parentWindow->windowController()))
            viewer->openItem(item);
    }
    endSheet(stopCode);
}

void closeWindowController::close()
{
    endSheet(closeCode);
}

// done() hides the dialog and reports the code through its finished signal. The pointer is checked
// because the dialog may have been destroyed with its parent.
void closeWindowController::endSheet(int code)
{
    if (m_window)
        m_window->done(code);
}
