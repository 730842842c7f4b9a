#pragma once

namespace platform {

// The user's session bus as the toolkit reaches it. The first widget event the accessibility bridge
// hears has the toolkit connect to the bus on the main thread, and where no bus runs yet the bus
// library starts one (X11 autolaunch) in that call: a few hundred milliseconds on the way to a
// program's first window.
class SessionBus {
public:
    // Starts that connection on a worker thread now, so that the toolkit's own request later finds it
    // made (or waits only for the rest of it). The same connection and the same bus either way; needs
    // the application object.
    static void connectInBackground();
};

} // namespace platform
