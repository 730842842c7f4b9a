#pragma once

// What the viewer asks of the remote-control service: the shared controller, when the application
// runs one, and switching its connection off. The service installs itself; until then there is none.
class remoconControllerInterface {
public:
    virtual ~remoconControllerInterface() = default;

    // The running remote control, or null.
    static remoconControllerInterface* sharedInstance() { return shared(); }
    // Installs (or, with null, removes) the shared remote control. Main thread.
    static void setSharedInstance(remoconControllerInterface* instance) { shared() = instance; }

    // Ends the connection and stops listening.
    virtual void VellomirConnectOff() { }

private:
    static remoconControllerInterface*& shared()
    {
        static remoconControllerInterface* instance = nullptr;
        return instance;
    }
};
