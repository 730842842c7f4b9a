#pragma once

class commonItemViewControllerInterface;

// The content area of a browser window, as the item model reaches its front view. The real controller
// is the QObject that the browser controller answers as contentViewCtr(); it implements this too.
class contentViewControllerInterface {
public:
    virtual ~contentViewControllerInterface() = default;

    // The front item view (grid or list); null during a switch or when there is none. Main thread.
    virtual commonItemViewControllerInterface* currentViewCtr() const { return nullptr; }
};
