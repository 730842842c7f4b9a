#pragma once

#include "ui/tavoDefaultTypeWindow.h"

#include <functional>

// The top-level window of the stand-in viewer and browser: it tells its controller when it closes.
class standInWindow : public tavoDefaultTypeWindow {
    Q_OBJECT
public:
    explicit standInWindow(std::function<void()> willClose);
    void detach() { m_willClose = nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> m_willClose;
};
