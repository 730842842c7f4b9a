#pragma once

class QWidget;
class viewerControllerInterface;

// The animation panel as the application delegate sees it: one instance for the program, made on
// first use and kept until quit.
class animationGifControllerInterface {
public:
    virtual ~animationGifControllerInterface() = default;

    // The panel's window, which the delegate shows and hides.
    virtual QWidget* window() const = 0;
    // Forgets viewer when it is the one the panel follows; the delegate calls it when a viewer's
    // window closes.
    virtual void updateStatusWithResetViewer(viewerControllerInterface* viewer) = 0;
};
