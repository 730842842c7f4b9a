#pragma once

#include <QString>

namespace platform {

// Whether the browser keeps out of path because it belongs to the system alone: on Linux the kernel's
// virtual file systems, "/proc", "/sys", "/dev" and "/run" and everything under them. Folders such as
// "/tmp", "/var" or "/srv" are ordinary places here (an archive unpacked in /tmp, a disk mounted under
// /var). Under "/run", the places where the desktop mounts the user's disks and shares ("/run/media"
// and the gvfs folder of "/run/user/UID") stay open. Hidden names (a leading ".") are not this
// function's concern: folder listings skip them.
bool isSystemOnlyPath(const QString& path);

} // namespace platform
