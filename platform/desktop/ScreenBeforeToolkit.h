#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>

#include <functional>
#include <optional>

namespace platform {

// The primary screen as the toolkit will see it, asked of the X server directly before the application
// object exists: its size in the toolkit's pixels and its device pixel ratio.
struct ScreenGuess {
    QSize size;
    double devicePixelRatio = 1.0;
};

// nullopt whenever the toolkit might see the screen otherwise: another windowing system, a scale set
// through the environment, a font resolution other than the standard 96 dpi, no primary monitor, or a
// server that does not answer. Any thread. It opens a connection of its own, kept until
// toolkitHasConnected when asked before: a server whose last client leaves resets, which would drop
// the toolkit's connection in its setup.
std::optional<ScreenGuess> screenBeforeToolkit();
// The toolkit's own connection is made: a connection kept by screenBeforeToolkit is closed.
void toolkitHasConnected();

// The same rule over what was read: the environment (a variable's value, empty when unset), the root
// window's resource string, and the monitors' sizes with the primary one's index (-1 for none).
std::optional<ScreenGuess> screenGuessFrom(const std::function<QByteArray(const char*)>& environment,
    const QByteArray& resources, const QList<QSize>& monitors, int primary);

// The X authority file a connection reads when the environment names none: libXau's default in the
// home folder. nullopt when no default is made: the environment names a file (even an empty name), no
// display is named, or there is no home.
std::optional<QByteArray> defaultXAuthorityFile(bool authorityNamed, const QByteArray& display, const QByteArray& home);

// Names the default X authority file in the environment. libXau makes the default name in one buffer
// shared by every connection, freed and written again by each: two connections made at once (the
// screen asked before the toolkit, and the toolkit's own) corrupt the heap. Named in the environment,
// the name is only read. Changes the environment: call it before any thread starts.
void nameDefaultXAuthorityFile();

} // namespace platform
