#pragma once

#include "ui/tavoDefaultTypeWindow.h"

#include <QPointer>

class shellServices;
class browserController;
class QCloseEvent;
class QEvent;
class QKeyEvent;
class QMouseEvent;
class QMoveEvent;
class QResizeEvent;

// The browser's window. Its placement name is "tavoBrowserWindow": the first-time placement and the
// frame saved under "NSWindow Frame tavoBrowserWindow" go by it, and the application recognises
// browser windows by this class. A window made while the application's "open as tab" flag is set
// opens without animation and clears the flag.
class tavoBrowserWindow : public tavoDefaultTypeWindow {
    Q_OBJECT
public:
    static constexpr const char* placementName = "tavoBrowserWindow";

    // owner: the application delegate whose tab flag is read and cleared (may be null).
    explicit tavoBrowserWindow(shellServices* owner = nullptr, QWidget* parent = nullptr);
    ~tavoBrowserWindow() override;

    // NO for a window opened as a tab (the platform's animation behaviour "none").
    bool hasOpenAnimation() const { return m_hasOpenAnimation; }
    browserController* browserCtr() const;

    // Escape: full screen goes back to normal; otherwise with "escToHide" every top-level window is
    // minimised (the application hides). Consumed either way.
    void handleEscape();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_hasOpenAnimation = true;
};
