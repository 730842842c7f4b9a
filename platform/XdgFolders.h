#pragma once

#include <QString>

namespace platform {

// The per-user base folders of the XDG rules: the variable's value when it is an absolute path (a
// relative value is ignored, as the rules say), else the default under the home folder.
QString xdgDataHome(); // $XDG_DATA_HOME, else ~/.local/share
QString xdgCacheHome(); // $XDG_CACHE_HOME, else ~/.cache

// The program's own data folder, $XDG_DATA_HOME/tavrin (the reading history lives there). Nothing is
// created. Callable from any thread.
QString applicationDataFolder();

} // namespace platform
