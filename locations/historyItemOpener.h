#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

class FileListItem;
class QMessageBox;
class QWidget;
class defaultHistory;
class defaultHistoryItem;

namespace platform {
class VolumeMounter;
} // namespace platform

// Reopens a record of the reading history, for the browser's history pane and the viewer's intro
// panel alike. An FTP record opens its last page through a fresh FTP item with the stored login. Any
// other record is resolved on a background queue (its path, found again through its bookmark when it
// moved, and its last page when that file is still there): a stat on a dead network mount must not
// block the windows. Then, on the main thread: the found file opens; a local record whose file is
// gone is removed only when the volume that held it is here, else kept with the "Failed to Find
// Volume" alert; an AFP or SMB record whose share is not mounted is mounted in the background (the
// password from the credential store, cancellable) and resolved again. A new request supersedes the
// one still resolving and cancels a mount still running; so does the opener going away. Main thread.
class historyItemOpener : public QObject {
    Q_OBJECT
public:
    static constexpr int networkLocal = -1;
    static constexpr int networkAfp = 0;
    static constexpr int networkSmb = 1;
    static constexpr int networkFtp = 2;
    // Open events: a local file URL, an FTP item.
    static constexpr int openEventLocal = 0;
    static constexpr int openEventFtp = 1;
    // Remove category of a record that no longer leads to a file.
    static constexpr int removeCategoryRecord = 1;

    // What the background step found for a record.
    struct resolution {
        // The book's path (empty: not found) and the path to open (its last page when that exists).
        QString path;
        QString target;
        // A local record: the volume that held it is attached.
        bool volumePresent = false;
        // A network record: the record's URL path exists (its share is mounted).
        bool volumeWasMounted = false;
    };
    // Runs on the background queue; mountRoots are the mounter's, asked on the main thread.
    using Resolver = std::function<resolution(
        defaultHistory& history, const std::shared_ptr<defaultHistoryItem>& item, const QStringList& mountRoots)>;

    struct Options {
        defaultHistory* history = nullptr; // null: the shared history
        std::shared_ptr<platform::VolumeMounter> mounter; // null: an installed one, else its own
        // Opens files: one local file URL with open event 0, or one FTP item (as a keyed object) with 1.
        std::function<void(const QVariantList& files, int openEvent)> openFiles;
        // A movie found for the record (an FTP item, or a local one); null: movies open as files.
        std::function<void(const std::shared_ptr<FileListItem>& movie, bool isFtp)> openMovie;
        // The window the alerts belong to.
        std::function<QWidget*()> window;
        // Shows the missing-volume alert; null: window-modal on window(), deleted once closed.
        std::function<void(QMessageBox* alert)> showAlert;
        // Waiting for a resolve or a mount began (true) or ended (false).
        std::function<void(bool busy)> busyChanged;
        // A share began (true) or ended (false) mounting.
        std::function<void(bool mounting)> mountingChanged;
        // null: resolve().
        Resolver resolver;
    };

    explicit historyItemOpener(Options options, QObject* parent = nullptr);
    // Cancels a mount still running: nothing opens after.
    ~historyItemOpener() override;

    // The background step as the history defines it.
    static resolution resolve(
        defaultHistory& history, const std::shared_ptr<defaultHistoryItem>& item, const QStringList& mountRoots);

    // Nothing happens for a null record, a record without a path, or an FTP record without its item.
    void openHistoryItem(const std::shared_ptr<defaultHistoryItem>& item);
    // Drops the request in progress; a mount still running is cancelled.
    void cancel();
    bool isBusy() const { return m_busy; }
    bool isMounting() const { return m_mounting; }
    defaultHistory* history() const { return m_history; }
    const std::shared_ptr<platform::VolumeMounter>& mounter() const { return m_mounter; }

private:
    void openFtpItem(const std::shared_ptr<defaultHistoryItem>& item);
    // Resolves item on the background queue and hands the answer to then, for this request only.
    void resolveInBackground(const std::shared_ptr<defaultHistoryItem>& item,
        std::function<void(historyItemOpener& self, const resolution& found)> then);
    void resolved(const std::shared_ptr<defaultHistoryItem>& item, const resolution& found);
    void mountNetworkItem(const std::shared_ptr<defaultHistoryItem>& item);
    void mountEnded(const std::shared_ptr<defaultHistoryItem>& item, int status);
    void networkItemNotFound(const std::shared_ptr<defaultHistoryItem>& item, bool volumeWasMounted);
    void showMissingVolumeAlert(const std::shared_ptr<defaultHistoryItem>& item);
    void openFound(const resolution& found);
    QWidget* window() const;
    void setBusy(bool busy);
    void setMounting(bool mounting);

    Options m_options;
    defaultHistory* m_history = nullptr;
    std::shared_ptr<platform::VolumeMounter> m_mounter;
    quint64 m_generation = 0;
    bool m_busy = false;
    bool m_mounting = false;
};
