#pragma once

#include "viewer/tavoOverlayViewController.h"

#include <QLabel>
#include <QPointer>
#include <QString>

class viewerController;

// The intro panel over the page area of a viewer that shows no book: for now one centred line of
// text, the viewer's last status (a failure, an abort) or nothing. It lies over the whole main view
// and lets the pointer through, so clicks and drops still reach the main view. Main thread.
class introController : public tavoOverlayViewController {
    Q_OBJECT
public:
    explicit introController(viewerController* viewer);
    ~introController() override;

    // Lays the view over the whole of mainView and keeps it so as mainView is resized.
    void getConstraintsForMainView(QWidget* mainView);
    // The panel's text, shown as typed (never as markup); a null string clears it.
    void displayString(const QString& text);
    QString string() const;
    QLabel* messageField() const { return m_messageField; }

protected:
    void mainViewDidResize() override;

private:
    QPointer<viewerController> m_viewerCtr;
    QPointer<QLabel> m_messageField;
};
