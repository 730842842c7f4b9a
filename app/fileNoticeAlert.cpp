/*
 * Presents notices as non-modal warning boxes: install() registers show() as the presenter, and
 * each call of show() makes a box of its own, which deletes itself when closed.
 */
#include "app/fileNoticeAlert.h"

#include "platform/UserNotices.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

QString fileNoticeAlert::windowTitle()
{
    return QCoreApplication::translate("fileNoticeAlert", "Tavrin Files");
}

void fileNoticeAlert::show(const QString& text)
{
    // A message box is a widget and needs a QApplication; a plain QCoreApplication fails this cast
    // too.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), QString(), QMessageBox::Ok);
    box->setObjectName(QStringLiteral("fileNoticeAlert"));
    // Reasons and paths are shown as written, never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    box->raise();
}

void fileNoticeAlert::install()
{
    platform::UserNotices::setPresenter(&fileNoticeAlert::show);
}
