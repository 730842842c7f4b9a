#pragma once

#include "ui/tavoDefaultTypeWindow.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

class QKeyEvent;
class QVBoxLayout;
class tavoMainView;
namespace platform {
class Coalescer;
class UndoManager;
} // namespace platform

// The viewer's top-level window: its content is the main view; it tells its controller when a close
// has been accepted (after its sheets have ended).
class tavoViewerWindow : public tavoDefaultTypeWindow {
    Q_OBJECT
public:
    explicit tavoViewerWindow(QWidget* parent = nullptr);
    ~tavoViewerWindow() override;

    tavoMainView* mainView() const { return m_mainView; }
    // The window's content: a column holding the main view and, below it, the status line.
    QWidget* contentView() const { return m_contentView; }
    // Puts line at the bottom of the column, height fixed, under the main view.
    void addStatusLine(QWidget* line, int height);
    // Takes line out of the column; the main view gets its height back.
    void removeStatusLine(QWidget* line);
    bool hasStatusLine(const QWidget* line) const;
    // The undo manager of the changes made in this window.
    platform::UndoManager* undoManager() const { return m_undoManager; }
    void setWillClose(std::function<void()> willClose) { m_willClose = std::move(willClose); }
    // The controller's key handling: keyDown answers NO for a key passed to the next responder;
    // performKeyEquivalent answers YES to swallow the menu key equivalents.
    void setKeyHandlers(std::function<bool(QKeyEvent*)> keyDown, std::function<bool(QKeyEvent*)> performKeyEquivalent)
    {
        m_keyDown = std::move(keyDown);
        m_performKeyEquivalent = std::move(performKeyEquivalent);
    }

    // Escape: cancels sharing or icon making, else leaves full screen, else with "escToHide" hides the
    // application.
    void handleEscape();
    // Shows or hides the window's toolbar, then refreshes the title bar and the address box.
    void toggleToolbarShown();
    // Prints the shown page through the viewer.
    void print();

    // How long a live resize waits without a further step before it ends, in seconds.
    static constexpr double liveResizeEndDelay = 0.2;
    bool inLiveResize() const { return m_inLiveResize; }

Q_SIGNALS:
    // A resize by the user starts (not one caused by a window-state change).
    void liveResizeStarted();
    // Every resize, delivered after the window's own widgets have followed it.
    void didResize();
    void liveResizeEnded();
    void didMove();
    // Full screen: the window's state gained it (will, then did) or lost it.
    void willEnterFullScreen();
    void didEnterFullScreen();
    void didExitFullScreen();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* m_contentView = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    tavoMainView* m_mainView = nullptr;
    platform::UndoManager* m_undoManager = nullptr;
    std::function<void()> m_willClose;
    std::unique_ptr<platform::Coalescer> m_liveResizeEnd;
    bool m_inLiveResize = false;
    // The next resize comes from a window-state change (maximise, full screen), not from the user.
    bool m_stateChanging = false;
    std::function<bool(QKeyEvent*)> m_keyDown;
    std::function<bool(QKeyEvent*)> m_performKeyEquivalent;
};
