/*
 * Builds a message box from a list of button titles, attaches it to the window as a sheet and
 * returns at once. The answer arrives later through the callback, as a code worked out from the
 * clicked button's position in the list.
 */
#include "viewer/viewerAlerts.h"

#include "ui/tavoDefaultTypeWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

QMessageBox* showAlertSheet(tavoDefaultTypeWindow* window, QMessageBox::Icon icon, const QString& message,
    const QString& informative, const QStringList& buttons, int escapeIndex, bool beep,
    std::function<void(int code)> answered)
{
    if (!window)
        return nullptr;
    auto* box = new QMessageBox(window);
    box->setObjectName(QStringLiteral("viewerAlert"));
    box->setIcon(icon);
    box->setText(message);
    if (!informative.isEmpty())
        box->setInformativeText(informative);
    QList<QAbstractButton*> added;
    for (const QString& title : buttons)
        added.append(box->addButton(title, QMessageBox::ActionRole));
    if (!added.isEmpty())
        box->setDefaultButton(static_cast<QPushButton*>(added.first()));
    if (escapeIndex >= 0 && escapeIndex < added.size())
        box->setEscapeButton(added.at(escapeIndex));
    QObject::connect(box, &QDialog::finished, box, [box, added, answered](int) {
        // Stays at this value when the window ended the sheet or no listed button was clicked.
        // Otherwise the position is added to the first code: the second button has index 1 and
        // gives 1000 + 1 = 1001.
        int code = alertEndedByWindow;
        if (!box->property("tavoEndedByWindow").toBool()) {
            const qsizetype index = added.indexOf(box->clickedButton());
            if (index >= 0)
                code = alertFirstButton + static_cast<int>(index);
        }
        if (answered)
            answered(code);
    });
    if (beep)
        QApplication::beep();
    window->beginSheet(box);
    return box;
}
