#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace platform {

class DispatchQueue;

// Watches one folder and reports when it is moved: a rename in its folder, a move into another
// folder that some presenter watches, or a move into a Trash "files" folder (the home one and the
// folder's volume's). A deletion, a move to an unwatched place and an unmount report nothing.
// Reports run on the presenter's queue; a released presenter gets none.
//
// With its contents watched it also reports what happens to the folder's direct entries (names
// starting with "." are outside, as listings skip them):
// - moved (old, new): a rename inside the folder, or a move between it and another watched folder;
//   a move in from an unwatched place comes with an empty old path;
// - changed (path): an entry written and closed or its attributes changed (a rating is an extended
//   attribute), and an entry deleted or moved to an unwatched place (nothing is then at the path);
// - appeared (path): a new folder or link at once, a new file once first written and closed;
// - needs rescan: events were lost (the kernel's queue overflowed); the folder should be read again.
// Further folders can join that content scope, one level or with every folder below them; a folder
// made inside a deep scope is watched at once and its entries made before the watch are reported as
// appeared. A presenter holds at most maxWatches content watches; folders beyond are not watched.
// A move of any watched folder carries the paths of the watches at and below it along.
// A grandparent's rename is not seen: the paths reported stay those of the folder as last known.
// The deletion of the folder itself is reported as a change of its own path.
class FilePresenter : public std::enable_shared_from_this<FilePresenter> {
public:
    using RenamedHandler = std::function<void(const QString& oldPath, const QString& newPath)>;
    using RemovedHandler = std::function<void(const QString& oldPath)>;
    using SubitemHandler = std::function<void(const QString& path)>;
    using RescanHandler = std::function<void()>;

    // queue null: a serial queue of the presenter's own.
    static std::shared_ptr<FilePresenter> create(const QString& path, std::shared_ptr<DispatchQueue> queue = nullptr);
    ~FilePresenter();
    FilePresenter(const FilePresenter&) = delete;
    FilePresenter& operator=(const FilePresenter&) = delete;

    // Set before start.
    void setRenamedHandler(RenamedHandler handler);
    void setRemovedHandler(RemovedHandler handler);
    // Also reports the folder's direct entries to the handlers below.
    void setWatchesContents(bool watches);
    void setSubitemMovedHandler(RenamedHandler handler);
    void setSubitemChangedHandler(SubitemHandler handler);
    void setSubitemAppearedHandler(SubitemHandler handler);
    void setNeedsRescanHandler(RescanHandler handler);
    // The folder's own attributes changed (a rating is an extended attribute). Needs the contents
    // watched.
    void setItemChangedHandler(RescanHandler handler);
    // Also reports the entries of folder (with deep, of every folder below it, links not followed
    // and hidden folders left out) to the sub-item handlers. Set before start.
    void addContentScope(const QString& folder, bool deep);
    static constexpr int maxWatches = 10000;
    // One more folder whose direct entries are reported, or one less; either may be called before
    // or after start. A folder added twice is watched once and dropped by one removal. They read
    // the disk: call them off the main thread (the presenter's queue does).
    void watchFolder(const QString& folder);
    void unwatchFolder(const QString& folder);
    // The content watches this presenter holds (its own folder's included).
    int contentWatchCount() const;
    // Folders whose contents cannot be watched (the system's watch limit is reached, or they lie on
    // a network file system: cifs, smb3, nfs, sshfs, GVfs) are read again every 2 s instead: a new
    // name or a name now at another inode is reported as appeared, a name gone as changed. A new
    // folder inside a deep scope is read in turn. The folder's own moves are then unseen when even
    // its parent cannot be watched. Of the content watches, those polled:
    int polledFolderCount() const;
    // Makes every new watch fail as when the system's watch limit is reached (tests).
    static void setWatchLimitReached(bool reached);

    // Stops reading the kernel's events while true, so that a test can let its queue overflow.
    static void setReadingPaused(bool paused);

    // Starts watching; false when the folder's parent cannot be watched. After a reported rename
    // the presenter watches the folder at its new path.
    bool start();
    void stop();
    bool isWatching() const;

    // The folder's path as last known.
    QString path() const;
    std::shared_ptr<DispatchQueue> queue() const;

private:
    FilePresenter(const QString& path, std::shared_ptr<DispatchQueue> queue);
    friend class FilePresenterHub;
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
