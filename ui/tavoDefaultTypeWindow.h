#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <memory>

class QCloseEvent;
class QDialog;
class QEvent;
class tavoDefaultTypeWindowController;
class windowFrameAutosave;

// Base of the viewer, browser, preferences, tutorial and task windows: first placement, the frame
// saved under the window's name, its level, the window notifications and the sheets shown on it.
//
// Posts "NSWindowDidBecomeKeyNotification" when it becomes the active window and
// "NSWindowWillCloseNotification" when a close is accepted, through the default notification
// centre, with the window (as QWidget*) as object.
class tavoDefaultTypeWindow : public QMainWindow {
    Q_OBJECT
public:
    // Window levels: normal, and the status level that floats on top of other windows.
    static constexpr int normalWindowLevel = 0;
    static constexpr int statusWindowLevel = 25;
    // Sheets that the window itself ends answer with this code unless told otherwise.
    static constexpr int endedByWindowCode = 0;

    explicit tavoDefaultTypeWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~tavoDefaultTypeWindow() override;

    // First-time size and placement for the window named name (done once, and not at all when a
    // frame is saved under that name).
    void initialPositioning(const QString& name);
    bool didInitialResize() const { return m_didInitialResize; }
    void setDidInitialResize(bool value) { m_didInitialResize = value; }

    // [true, QPointF origin] when the position saved for the window named name belongs to a screen
    // attached now, else [false, null QVariant].
    static QVariantList checkReposition(const QString& name);

    // Restores the frame saved under name and keeps saving it from now on; NO when none was saved.
    // An empty name stops saving.
    bool setFrameAutosaveName(const QString& name);
    QString frameAutosaveName() const;
    // Writes the frame under the autosave name now (nothing without a name).
    void saveFrameUsingName();

    // 0 normal, 25 on top of other windows; other levels are remembered and change nothing.
    int level() const { return m_level; }
    void setLevel(int level);

    // The controller that owns this window (set by the controller), or null.
    tavoDefaultTypeWindowController* windowController() const;
    void setWindowController(tavoDefaultTypeWindowController* controller);

    // Shows dialog window-modal on this window with open() (made this window's child when it is
    // not yet) and keeps it until it finishes; the dialog is deleted after.
    void beginSheet(QDialog* dialog);
    bool hasSheet() const;
    // Ends every sheet, each answering code. An accepted close does so too.
    void endSheets(int code = endedByWindowCode);
    QList<QDialog*> sheets() const;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_didInitialResize = false;
    int m_level = normalWindowLevel;
    QPointer<tavoDefaultTypeWindowController> m_controller;
    windowFrameAutosave* m_autosave = nullptr;
    QList<QPointer<QDialog>> m_sheets;
};
