#pragma once

#include "platform/Coalescer.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantList>

#include <memory>

class QWidget;

namespace platform {
class UserDefaults;
}

// Placement rules of the base windows as pure functions, and the frame autosave of named windows.

// First placement: a share of the visible area, at least a minimum size, in single precision.
constexpr float initialPlacementFactor = 0.7f;
constexpr float initialPlacementMinimumWidth = 1024.0f;
constexpr float initialPlacementMinimumHeight = 768.0f;
constexpr float initialPlacementMaximumBrowserWidth = 1500.0f;

// The frame a window named name gets the first time it is shown, centred in visibleFrame (the main
// screen's available area; an empty one counts as 0 × 0 at its origin). The preferences, tutorial and
// task windows keep currentSize; the others are sized from the area.
QRectF initialPlacementFrame(const QString& name, const QRectF& visibleFrame, const QSizeF& currentSize);

// The available area of the main screen (the active window's, else the primary); empty when there
// is no screen.
QRectF mainScreenVisibleFrame();

// The full geometries of the attached screens, in the platform's order.
QList<QRect> attachedScreenFrames();

// The saved-position check against the given screens: [true, QPointF origin] when the position
// saved for name belongs to one of them, else [false, null QVariant]. menuBarHeight corrects the
// screen height of frame texts written by a writer that leaves the menu bar out (ours does not: 0).
QVariantList checkRepositionWithScreens(
    const QString& name, const platform::UserDefaults& defaults, const QList<QRect>& screens, int menuBarHeight = 0);

// The user-defaults key of a window's saved frame.
QString frameAutosaveKey(const QString& name);
// "x y w h sx sy sw sh": the window's geometry, then its screen's full geometry.
QString frameAutosaveString(const QRect& frame, const QRect& screen);
// Reads a frame text; NO when it has fewer than eight words or no positive size. Each word reads as
// its leading integer (garbage as 0).
bool frameFromAutosaveString(const QString& text, QRect* frame, QRect* screen);
// The leading integer of a word (blanks, an optional sign and digits), saturated; 0 when none.
int leadingInteger(const QString& word);

// Where a window of frame goes so that it stays on one of the areas: the area holding most of it
// (the first when none does), with the window's top-left corner moved inside it and as much of the
// window as fits. frame's own position when areas is empty.
QPoint keptOnScreen(const QRect& frame, const QList<QRect>& areas);
// frame as a window manager would let it be on areas: no larger than the area holding most of it
// (the first when none does), then moved as keptOnScreen() moves it. frame itself when areas is empty.
QRect frameKeptOnScreens(const QRect& frame, const QList<QRect>& areas);

// Whether this platform lets a program place its own windows (Wayland does not).
bool platformPlacesWindows();

// Saves a window's frame under "NSWindow Frame " + name after it moves or is resized (the writes of a
// burst coalesced into one, saveDelaySeconds after the last) and when it is closed or hidden, and
// restores it on request. Owned by the window it watches.
class windowFrameAutosave : public QObject {
    Q_OBJECT
public:
    static constexpr double saveDelaySeconds = 0.5;

    windowFrameAutosave(QWidget* window, const QString& name, platform::UserDefaults& defaults,
        std::shared_ptr<platform::Clock> clock = platform::Clock::system());
    ~windowFrameAutosave() override;

    QString name() const { return m_name; }
    // Applies the saved frame: the size always, the position where the platform allows it, kept on
    // an attached screen. NO when nothing usable is saved.
    bool restore();
    // Writes the frame now (a pending coalesced write is dropped).
    void saveNow();
    bool isSavePending() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    QString m_name;
    platform::UserDefaults& m_defaults;
    platform::Coalescer m_coalescer;
};
