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
class FilePresenter : public std::enable_shared_from_this<FilePresenter> {
public:
    using RenamedHandler = std::function<void(const QString& oldPath, const QString& newPath)>;
    using RemovedHandler = std::function<void(const QString& oldPath)>;

    // queue null: a serial queue of the presenter's own.
    static std::shared_ptr<FilePresenter> create(const QString& path, std::shared_ptr<DispatchQueue> queue = nullptr);
    ~FilePresenter();
    FilePresenter(const FilePresenter&) = delete;
    FilePresenter& operator=(const FilePresenter&) = delete;

    // Set before start.
    void setRenamedHandler(RenamedHandler handler);
    void setRemovedHandler(RemovedHandler handler);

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
