#pragma once

#include "ui/responderChain.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class tavoDefaultTypeWindow;

// Base of the viewer and browser controllers: owns its window, keeps it on top on request and sets
// its opacity. Named by the window as its controller, it answers the window's menu actions.
class tavoDefaultTypeWindowController : public QObject, public menuResponder {
    Q_OBJECT
public:
    explicit tavoDefaultTypeWindowController(QObject* parent = nullptr);
    // Deletes the window when it is still there.
    ~tavoDefaultTypeWindowController() override;

    tavoDefaultTypeWindow* window() const;
    // Takes ownership of window (a previous window is deleted), becomes its controller and runs
    // windowDidLoad.
    void setWindow(tavoDefaultTypeWindow* window);

    // Runs once the window is set; subclasses set their window up here after calling the base.
    virtual void windowDidLoad();

    // Level 0 becomes 25 and 25 becomes 0; other levels stay.
    void toggleFloatOnTop(const QVariant& sender = {});
    double windowAlpha() const;
    // Sets the opacity when it differs (a compositor may ignore it).
    void setWindowAlpha(double alpha);

    // Enters or leaves full screen (F11 in every window).
    void toggleFullScreen(const QVariant& sender = {});

    // The window became or ceased to be the main window (the one the user works in, never a panel).
    // The previous main window's controller is told first. Nothing here.
    virtual void windowDidBecomeMain();
    virtual void windowDidResignMain();

    // Stores the window's origin under prefix + "LastOrigin" (not in full screen, which keeps the
    // last windowed one) and its screen's frame under prefix + "LastScreenFrame"; the next window of
    // the kind is placed from them when that screen is still attached.
    void saveWindowState(const QString& prefix) const;

    bool respondsToAction(const QString& name) const override;
    void performAction(const QString& name, QAction* sender) override;
    // Float on Top: refused in full screen; checked at the status level, unchecked at the normal
    // level, left as it is at any other level. Full screen: titled by what it will do.
    bool validateMenuItem(QAction* item) override;

private:
    QPointer<tavoDefaultTypeWindow> m_window;
};
