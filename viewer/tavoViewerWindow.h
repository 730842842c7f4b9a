#pragma once

#include "app/tavoDefaultTypeWindow.h"

#include <QList>
#include <QPointer>

#include <functional>

class QDialog;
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

    // Shows dialog window-modal on this window with open() and keeps it until it finishes.
    void beginSheet(QDialog* dialog);
    bool hasSheet() const;
    // Ends every sheet, each answering code.
    void endSheets(int code = endedByWindowCode);
    QList<QDialog*> sheets() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    tavoMainView* m_mainView = nullptr;
    std::function<void()> m_willClose;
    QList<QPointer<QDialog>> m_sheets;
};
