#pragma once

#include "platform/Volumes.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace platform {

// Keeps the list of the user's volumes in step with the kernel's mount table (re-read when the
// kernel signals a change) and the GVfs share folder (watched with inotify), and tells its
// subscribers about every difference. Made, used and destroyed on the main thread; subscribers are
// called there.
class Volumes::Monitor {
public:
    struct Options {
        QString mountInfoPath; // empty: the process's own table
        QString gvfsFolder; // null: "$XDG_RUNTIME_DIR/gvfs"; empty: no GVfs shares
        bool watch = true; // false: changes are seen only through reload and feedTable
        ListingPredicate isListed; // null: Volumes::isListedVolume
    };
    using Callback = std::function<void(const VolumeChange& change)>;

    Monitor();
    explicit Monitor(Options options);
    ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    // The listed volumes: table order at first, then renames in place and later mounts appended.
    QList<MountEntry> volumes() const;

    // Returns a token for unsubscribe.
    int subscribe(Callback callback);
    void unsubscribe(int token);

    // Reads the table file and the GVfs folder again and reports the differences.
    void reload();
    // Takes table as the current mount table (the GVfs folder is read again) and reports the differences.
    void feedTable(const QByteArray& table);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
