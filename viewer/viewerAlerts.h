#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class tavoDefaultTypeWindow;

// Answers of a viewer sheet: its buttons in order, or the window ending it.
inline constexpr int alertEndedByWindow = 0;
inline constexpr int alertFirstButton = 1000;
inline constexpr int alertSecondButton = 1001;
inline constexpr int alertThirdButton = 1002;

// Shows a window-modal alert on window (a viewer's or any other base window). The first button answers Return;
// escapeIndex names the button Escape answers (-1: none of them). answered gets the code once the sheet is gone.
QMessageBox* showAlertSheet(tavoDefaultTypeWindow* window, QMessageBox::Icon icon, const QString& message,
    const QString& informative, const QStringList& buttons, int escapeIndex, bool beep,
    std::function<void(int code)> answered);
