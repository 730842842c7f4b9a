#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

namespace platform {

// Window notifications of the platform, posted with the window (as QWidget*) as object.
inline constexpr char windowDidBecomeKeyNotification[] = "NSWindowDidBecomeKeyNotification";
inline constexpr char windowWillCloseNotification[] = "NSWindowWillCloseNotification";

// The application's top-level windows front to back, by when each was last activated or shown.
//
// A window enters (at the front) when it is shown or activated and leaves when it is closed
// ("NSWindowWillCloseNotification" with the window as object) or destroyed. A hidden window keeps
// its place but is listed only while it is a tab behind a visible member of its tab group, so
// switching tabs does not reorder the windows behind. Main thread only.
class WindowOrder : public QObject {
    Q_OBJECT
public:
    // The program's order, made on first use (windows shown before that are added in no order).
    static WindowOrder& shared();

    // A separate tracker (tests); it follows the same application events as the shared one.
    explicit WindowOrder(QObject* parent = nullptr);
    ~WindowOrder() override;

    // Visible windows and hidden tab members with a visible group member, front to back.
    QList<QWidget*> windowsFrontToBack() const;

    // Moves window to the front (adding it when it is new); the tracker does this itself on
    // activation and showing.
    void bringToFront(QWidget* window);
    // Forgets window; the tracker does this itself on close and destruction.
    void removeWindow(QWidget* window);

    // Windows of kinds the order keeps: normal windows, dialogs, sheets and tool windows.
    static bool isOrderedWindow(const QWidget* widget);

    // The window the user works in: the front-most visible normal window, never a tool panel,
    // dialog, sheet or popup, so clicking a panel does not change it; null while the application
    // is not active.
    QWidget* mainWindow() const;

Q_SIGNALS:
    // mainWindow() now answers window (null included); previous is the one it answered before
    // (null when none, or when that window is already gone).
    void mainWindowChanged(QWidget* window, QWidget* previous);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusWindowChanged(QWindow* window);
    void forgetDestroyed(QObject* object);
    void checkMainWindow();

    QList<QObject*> m_order; // identities only; m_alive says which still live
    QList<QPointer<QWidget>> m_alive;
    quint64 m_closeObservation = 0;
    QPointer<QWidget> m_mainWindow; // as last announced
};

} // namespace platform
