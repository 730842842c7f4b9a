#pragma once

#include <QProcessEnvironment>

namespace platform {

// The user's session bus as the toolkit reaches it. The first widget event the accessibility bridge
// hears has the toolkit connect to the bus on the main thread, and where no bus runs yet the bus
// library starts one (X11 autolaunch) in that call: a few hundred milliseconds on the way to a
// program's first window.
class SessionBus {
public:
    // Where the environment names no session bus and the user's bus socket does not exist, the bus
    // library would start a bus through the X server in the first call that needs one, and that start
    // can stall its caller for good (the toolkit's menu bar asks on the main thread). The address is
    // then set to one the library refuses at once: each service that needs the bus finds none and
    // falls back. Call before the application object and before any thread. True when it was set.
    static bool refuseAutolaunch();

    // Whether refuseAutolaunch set the address in this process.
    static bool isAutolaunchRefused();

    // The environment for a program this one starts: this process's own, without the refusing
    // address, so the program finds its bus the way it would have without us.
    static QProcessEnvironment childEnvironment();

    // Starts that connection on a worker thread now, so that the toolkit's own request later finds it
    // made (or waits only for the rest of it). The same connection and the same bus either way; needs
    // the application object.
    static void connectInBackground();
};

} // namespace platform
