#pragma once

// The toolkit reads the icon theme's index files the first time a themed icon is asked for: the common
// "hicolor" index alone is nearly 4,000 lines, some 8 ms of the main thread before the first window can
// show. A worker reads them while the application starts instead. The toolkit's icon loader has no lock
// of its own, so the main thread waits for that worker before anything of it asks for an icon: every
// window of ours when it is made, the style's standard icons when they are read, and the event loop
// before it starts. Without start() both calls below do nothing.
namespace themeIconsMeanwhile {

// Starts the worker; called once the application object exists, before anything asks for an icon.
void start();

// Returns once the worker is done (at once when it is, or never started).
void wait();

} // namespace themeIconsMeanwhile
