#pragma once

#include "ui/tavoDefaultTypeWindow.h"

class QAction;
class QToolBar;

// The preferences window: a fixed toolbar of panes over the shown pane. Its first appearance is
// centred at its size; the toolbar can be neither hidden nor rearranged.
class tavoPreferencesWindow : public tavoDefaultTypeWindow {
    Q_OBJECT
public:
    explicit tavoPreferencesWindow(QWidget* parent = nullptr);

    QToolBar* toolbar() const { return m_toolbar; }

    // NO for the toolbar's show/hide and customise commands, YES for every other item.
    static bool validateMenuItem(const QAction* item);

private:
    QToolBar* m_toolbar = nullptr;
};
