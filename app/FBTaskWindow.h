#pragma once

#include "ui/tavoDefaultTypeWindow.h"

#include <functional>

// The task window: placed the first time by the name "FBTaskWindow", its frame saved under it.
// Closing it (not hiding it) tells its controller, which stops every task.
class FBTaskWindow : public tavoDefaultTypeWindow {
    Q_OBJECT
public:
    static constexpr const char* frameName = "FBTaskWindow";

    explicit FBTaskWindow(QWidget* parent = nullptr);

    void setWillClose(std::function<void()> handler) { m_willClose = std::move(handler); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> m_willClose;
};
