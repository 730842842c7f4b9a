#pragma once

#include <QWidget>

class loupePanelView;

// The loupe's own window: frameless, see-through around the rounded plate, never taking the
// focus from the viewer it floats over (a tool window transient for that viewer).
class loupePanelWindow : public QWidget {
    Q_OBJECT
public:
    explicit loupePanelWindow(QWidget* viewerWindow);

    loupePanelView* loupeView() const { return m_view; }
    bool canBecomeMainWindow() const { return true; }
    // The loupe always looks active while the program is, whatever window holds the focus.
    bool isKeyWindow() const;

private:
    loupePanelView* m_view = nullptr;
};
