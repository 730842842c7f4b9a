#pragma once

#include <QString>

// The two path rules of the text utilities the FTP library needs, kept here so the library does
// not wait on them: one trailing "/" removed (NFC form), and a component joined to an address.
namespace ftpPaths {

// The NFC form of path without one trailing "/"; null for null or empty.
QString stripLastSlash(const QString& path);
// address, "/" and component (address keeps its "scheme://" header), without a trailing "/".
QString addComponent(const QString& address, const QString& component);
// The last component of an address or path, ignoring one trailing "/".
QString lastComponent(const QString& path);

} // namespace ftpPaths
