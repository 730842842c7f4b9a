#pragma once

class QWidget;
class viewerControllerInterface;

// The shared effects panel, as the application shell sees it.
class effectsControllerInterface {
public:
    virtual ~effectsControllerInterface() = default;
    virtual QWidget* window() const = 0;
    // When the panel follows that viewer it forgets it and disables its buttons.
    virtual void updateStatusWithResetViewer(viewerControllerInterface* viewer) = 0;
};
