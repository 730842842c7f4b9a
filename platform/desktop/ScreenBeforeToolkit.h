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
// server that does not answer. Any thread; it opens and closes a connection of its own.
std::optional<ScreenGuess> screenBeforeToolkit();

// The same rule over what was read: the environment (a variable's value, empty when unset), the root
// window's resource string, and the monitors' sizes with the primary one's index (-1 for none).
std::optional<ScreenGuess> screenGuessFrom(const std::function<QByteArray(const char*)>& environment,
    const QByteArray& resources, const QList<QSize>& monitors, int primary);

} // namespace platform
