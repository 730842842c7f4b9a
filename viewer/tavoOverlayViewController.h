#pragma once

#include "ui/tavoDefaultTypeViewController.h"

#include <QPointer>
#include <QWidget>

class QEvent;

// Base of the overlays over a viewer's main view (the intro panel, the loading overlay, the message
// HUD): each follows the main view it is laid out in, and its view goes with it wherever it was
// placed. Main thread.
class tavoOverlayViewController : public tavoDefaultTypeViewController {
    Q_OBJECT
public:
    explicit tavoOverlayViewController(QObject* parent = nullptr);
    ~tavoOverlayViewController() override;

protected:
    // From now on mainViewDidResize runs after each resize of mainView (null follows none).
    void followMainView(QWidget* mainView);
    QWidget* followedMainView() const { return m_mainView; }
    virtual void mainViewDidResize() { }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_mainView;
};
