#pragma once

#include <QString>

#include <functional>

class QDBusConnection;
class QUrl;

namespace platform {

// Shows a file selected in the desktop's file manager. The request goes to the file manager's
// "org.freedesktop.FileManager1" service on the user's session bus, asynchronously, with a short
// time-out; without that service, or when it answers with an error, the item's parent folder is
// opened with the desktop's default handler instead. No shell and no command line are involved, so
// nothing in a file name can change what runs.
class FileManagerReveal {
public:
    // How long the file manager may take to answer before the parent folder is opened instead.
    static constexpr int replyTimeoutMs = 2000;

    // The opener of the fallback folder; the default hands the URL to the desktop.
    using folderOpener = std::function<void(const QUrl&)>;

    // Reveals path (an absolute local path) through the session bus; an empty path does nothing.
    static void reveal(const QString& path);
    // The same through the given bus (tests give a private one).
    static void reveal(const QString& path, const QDBusConnection& bus);

    // Replaces the fallback opener (an empty function restores the desktop's); for tests.
    static void setFolderOpener(folderOpener opener);

    // The file URI the file manager is given: every byte outside the unreserved set percent-encoded.
    static QString fileUri(const QString& path);
};

} // namespace platform
