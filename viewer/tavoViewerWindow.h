#pragma once

#include "app/tavoDefaultTypeWindow.h"

#include <QList>
#include <QPointer>

#include <functional>

class QDialog;
class QKeyEvent;
class tavoMainView;

// The viewer's top-level window: its content is the main view, it keeps the sheets shown on it and
// tells its controller when a close has been accepted.
class tavoViewerWindow : public tavoDefaultTypeWindow {
    Q_OBJECT
public:
    // Sheets that the window itself ends answer with this code unless told otherwise.
    static constexpr int endedByWindowCode = 0;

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

    // Shows dialog window-modal on this window with open() and keeps it until it finishes.
    void beginSheet(QDialog* dialog);
    bool hasSheet() const;
    // Ends every sheet, each answering code.
    void endSheets(int code = endedByWindowCode);
    QList<QDialog*> sheets() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    tavoMainView* m_mainView = nullptr;
    std::function<void()> m_willClose;
    std::function<bool(QKeyEvent*)> m_keyDown;
    std::function<bool(QKeyEvent*)> m_performKeyEquivalent;
    QList<QPointer<QDialog>> m_sheets;
};
