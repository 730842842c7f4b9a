#pragma once

#include "app/tavoDefaultTypeWindow.h"

#include <QList>
#include <QPointer>

#include <functional>

class QKeyEvent;
class tavoMainView;

// The viewer's top-level window: its content is the main view; it tells its controller when a close
// has been accepted (after its sheets have ended).
class tavoViewerWindow : public tavoDefaultTypeWindow {
    Q_OBJECT
public:
    explicit tavoViewerWindow(QWidget* parent = nullptr);
    ~tavoViewerWindow() override;

    tavoMainView* mainView() const { return m_mainView; }
    void setWillClose(std::function<void()> willClose) { m_willClose = std::move(willClose); }
    // The controller's key handling: keyDown answers NO for a key passed to the next responder;
    // performKeyEquivalent answers YES to swallow the menu key equivalents.
    void setKeyHandlers(std::function<bool(QKeyEvent*)> keyDown, std::function<bool(QKeyEvent*)> performKeyEquivalent)
    {
        m_keyDown = std::move(keyDown);
        m_performKeyEquivalent = std::move(performKeyEquivalent);
    }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    tavoMainView* m_mainView = nullptr;
    std::function<void()> m_willClose;
    std::function<bool(QKeyEvent*)> m_keyDown;
    std::function<bool(QKeyEvent*)> m_performKeyEquivalent;
};
