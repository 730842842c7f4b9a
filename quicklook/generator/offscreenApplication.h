#pragma once

// Text and theme icons need a QGuiApplication; a thumbnailer process has none, so the drawing code makes one
// on the offscreen platform the first time it needs it. The host ends it before it exits.
class offscreenApplication {
public:
    // True when a QGuiApplication runs (made here if no application existed); false when another kind of
    // application (a plain QCoreApplication) already runs, so none can be made.
    static bool ensure();
};
