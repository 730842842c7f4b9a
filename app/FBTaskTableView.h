#pragma once

#include <QWidget>

class QVBoxLayout;

// The list of task rows, newest at the top; a press on its background moves the window.
class FBTaskTableView : public QWidget {
    Q_OBJECT
public:
    explicit FBTaskTableView(QWidget* parent = nullptr);

    QVBoxLayout* rowLayout() const { return m_rows; }
    bool mouseDownCanMoveWindow() const { return true; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QVBoxLayout* m_rows = nullptr;
};
