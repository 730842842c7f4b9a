#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Removes files, links and whole folders without ever following a link: a link is removed as a
// link and its target is never touched, however the tree was built. Folders are opened relative to
// their parent with O_NOFOLLOW, so an entry swapped for a link during the walk is not entered.
class TreeRemover {
public:
    // Deeper trees than this are not walked, so a hostile tree cannot exhaust file descriptors.
    static constexpr int maxDepth = 256;

    struct Options {
        // Gives a folder without owner write or search permission those bits before emptying it
        // (our own temporary trees); otherwise such a folder fails the removal.
        bool makeFoldersWritable = false;
    };

    // Removes the entry name of the open folder parentFd. True when it is gone (or was already).
    static bool removeEntry(int parentFd, const QByteArray& name, const Options& options, int depth = 0);
    // Removes everything inside the open folder folderFd and leaves the folder. True when it is empty.
    static bool removeFolderContent(int folderFd, const Options& options, int depth = 0);
    // Removes the item at path (its parent is opened normally). True when nothing stays.
    static bool removePath(const QString& path, const Options& options);
};

} // namespace platform
