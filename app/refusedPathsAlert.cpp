/*
 * Builds one warning box from a list of refusals: a main line that depends on their number, then
 * the list itself, cut to a fixed length. show puts the parts together and either blocks until the
 * box is closed or leaves it open and returns.
 */
#include "app/refusedPathsAlert.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

QString refusedPathsAlert::windowTitle()
{
    return QCoreApplication::translate("refusedPathsAlert", "Not Opened");
}

QString refusedPathsAlert::messageText(const QStringList& refusals)
{
    if (refusals.size() == 1)
        return QCoreApplication::translate("refusedPathsAlert", "This item cannot be opened.");
    return QCoreApplication::translate("refusedPathsAlert", "These %1 items cannot be opened.").arg(refusals.size());
}

QString refusedPathsAlert::listText(const QStringList& refusals)
{
    QStringList lines = refusals.mid(0, maxListedPaths);
    // With 23 refusals, 20 lines are followed by "and 3 more"; exactly 20 get no extra line.
    if (refusals.size() > maxListedPaths)
        lines.append(
            QCoreApplication::translate("refusedPathsAlert", "and %1 more").arg(refusals.size() - maxListedPaths));
    return lines.join(QLatin1Char('\n'));
}

void refusedPathsAlert::show(const QStringList& refusals, bool wait)
{
    // A message box needs a QApplication; under a plain QCoreApplication nothing is shown.
    if (refusals.isEmpty() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), QString(), QMessageBox::Ok);
    box->setObjectName(QStringLiteral("refusedPathsAlert"));
    // Paths are shown as written, never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(messageText(refusals) + QStringLiteral("\n\n") + listText(refusals));
    // The box deletes itself on both routes, so it must not be used once exec has returned.
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (wait) {
        box->exec();
        return;
    }
    box->show();
    box->raise();
    box->activateWindow();
}
