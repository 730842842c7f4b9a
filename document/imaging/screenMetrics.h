#pragma once

#include <QMutex>
#include <QSizeF>

#include <optional>

class QObject;

// The screen facts the drawing toolkit needs, readable on any thread: Qt answers screen questions
// only on the GUI thread, so the main thread keeps this snapshot current and workers read it.
class screenMetrics {
public:
    struct snapshot {
        QSizeF mainScreenSize; // points; zero without a screen
        double highResolutionScale = 1.0; // the first device-pixel ratio above 1, else 1
    };

    static screenMetrics& shared();

    // The current snapshot. Before anything was stored, the GUI thread reads the screens once.
    snapshot current();
    void setSnapshot(const snapshot& value);
    // Reads the screens again (GUI thread only) and follows their changes from now on.
    void refreshFromScreens();
    // Fixes the snapshot (tests); clearInjected returns to the screens.
    void inject(const snapshot& value);
    void clearInjected();

private:
    screenMetrics() = default;
    snapshot readScreens() const;
    void trackScreens();

    QMutex m_mutex;
    std::optional<snapshot> m_value;
    bool m_injected = false;
    bool m_tracking = false;
};
