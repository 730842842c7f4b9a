#pragma once

#include "document/archives/tavoArchiverDelegate.h"
#include "document/archives/unarBackend.h"

#include <QByteArray>
#include <QMutex>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QObject;
class viewerControllerInterface;

// The base of the archive readers: path, name-encoding setting, stop flag, password state and the
// password hand-shake, in which the listing worker waits on a condition lock until the main
// thread's password sheet answers. The password stays in memory only, wiped when the reader goes.
class tavoDefaultARCArchiver : public std::enable_shared_from_this<tavoDefaultARCArchiver> {
public:
    // Page bytes held in memory at most; a larger entry gives no bytes (a broken page).
    static constexpr qint64 maxPageBytes = qint64(512) * 1024 * 1024;
    // What listing does with an entry's decoded name.
    enum class entryRole { skip, page, nested };
    // Images become pages, archives and PDFs nested sources; hidden names are skipped when asked.
    static entryRole roleOfEntry(const QString& name, bool skipHidden);
    // A nested archive or PDF is copied to a file only up to this size.
    static constexpr qint64 maxNestedBytes = qint64(4) * 1024 * 1024 * 1024;

    tavoDefaultARCArchiver(const QString& path, viewerControllerInterface* viewer);
    virtual ~tavoDefaultARCArchiver();
    tavoDefaultARCArchiver(const tavoDefaultARCArchiver&) = delete;
    tavoDefaultARCArchiver& operator=(const tavoDefaultARCArchiver&) = delete;

    // Lists the archive on the calling thread until it ends; completion goes to the delegate.
    virtual void start() { processParsing(); }
    // Stops the listing; a password question it waits on is answered as a Cancel at once, so a
    // caller waiting for the listing to end never waits on a sheet nobody answers.
    virtual void stop();
    bool abort() const { return m_abort.load(); }
    virtual bool isProgressParsing() const { return m_isProgressParsing.load(); }
    // The window pages are made for when the viewer is not a controller (a document viewer):
    // pages are made only while it exists.
    void setViewerObject(QObject* viewer);

    QString fullPath() const { return m_fullPath; }
    QString normalizedFullPath() const;
    int parseWorkType() const { return 0; }
    qint64 indexNumber() const { return m_indexNumber.load(); }
    // Text encoding number for entry names; 0 lets the reader detect it.
    qint64 defaultEncoding() const { return m_defaultEncoding; }
    void setDefaultEncoding(qint64 encoding) { m_defaultEncoding = encoding; }

    // The page's bytes (null when there are none).
    virtual QByteArray getDataFromItem(const std::shared_ptr<ReadItem>& item);
    QByteArray getDataAtArchiveIndex(qint64 index) { return getDataAtArchiveIndexWithError(index, nullptr); }
    virtual QByteArray getDataAtArchiveIndexWithError(qint64 index, QString* error);

    // The first bytes of entries, for page sizes read without decoding. Streams the start of entry index to
    // sink in chunks of at most chunkBytes until sink answers false or the entry ends; true when the bytes
    // came (a stop by sink included). The readers that keep a place in the archive read these through a
    // handle of their own, so that they and the page reads never move each other's place.
    virtual bool readEntryStart(qint64 index, qint64 chunkBytes, const archiveChunkSink& sink);
    // Whether reading entries out of archive order costs more than one pass over the archive (an earlier
    // entry is reached only from the start, and a solid block is decompressed again up to it): the first
    // bytes of such an archive's entries are then read in archive order, once.
    virtual bool readsEntriesInOrder() const;
    // The archive entry a page stands for.
    virtual qint64 entryIndexOfItem(const ReadItem& item) const;

    virtual void setPassword(const QString& password);
    QString password() const;
    void cancelInputPassword() { m_passwordWasCancelled.store(true); }
    // Decides whether to ask for a password; the base never asks.
    virtual void waitUntilFoundPassword() { }
    // The hand-shake: asks through the delegate on the main thread and waits for the answer.
    // Never waits when called on the main thread (it answers itself Cancel there).
    void inputPasswordFromAlertSheet();

    std::shared_ptr<tavoArchiverDelegate> delegate() const;
    virtual void setDelegate(const std::weak_ptr<tavoArchiverDelegate>& delegate);
    bool hasPassword() const { return m_hasPassword.load(); }
    void setHasPassword(bool value) { m_hasPassword.store(value); }
    bool passwordWasCancelled() const { return m_passwordWasCancelled.load(); }
    void setPasswordWasCancelled(bool value) { m_passwordWasCancelled.store(value); }
    bool notInputPassword() const { return m_notInputPassword.load(); }

protected:
    virtual void processParsing() { }
    // The viewer while it exists; pages are made only then.
    viewerControllerInterface* liveViewer() const;
    // Whether pages may be made: the controller or the viewer object is still there.
    bool canMakePages() const;
    QString archiveRates() const { return m_rates; }
    QByteArray passwordBytes() const;
    void reportFailure(const QString& reason);
    void reportCompletion(bool success);

    // Hands a nested entry to the delegate, which copies it while the call lasts.
    void handOverNestedEntry(const archiveEntryStreamer& streamer, qint64 declaredSize, const QString& name);

    // The subprocess back-end, for what libarchive cannot read.
    bool usesUnar() const { return m_usesUnar.load(); }
    // Lists through lsar with the stored password; false when that failed.
    bool listWithUnar();
    QList<unarBackend::entry> unarEntries() const;
    // An entry's bytes through unar: from the one-pass folder of a solid archive, else one run each.
    unarBackend::readError readWithUnar(qint64 index, qint64 maxBytes, const archiveChunkSink& sink);
    QByteArray readAllWithUnar(qint64 index);

    std::atomic<bool> m_usesUnar { false };

    std::atomic<bool> m_abort { false };
    std::atomic<bool> m_isProgressParsing { false };
    std::atomic<qint64> m_indexNumber { 0 };

private:
    const QString m_fullPath;
    QString m_rates;
    viewerControllerInterface* m_viewer;
    QPointer<QObject> m_viewerObject;
    std::atomic<bool> m_hasViewerObject { false };
    qint64 m_defaultEncoding = 0;
    std::atomic<bool> m_notInputPassword { true };
    std::atomic<bool> m_hasPassword { false };
    std::atomic<bool> m_passwordWasCancelled { false };
    // Releases the worker waiting on the open password question; empty when none waits.
    std::function<void()> m_releasePasswordWait;
    mutable QMutex m_mutex; // password and delegate
    QByteArray m_password;
    std::weak_ptr<tavoArchiverDelegate> m_delegate;
    mutable QMutex m_unarMutex; // the back-end's listing and its solid pass
    unarBackend::listing m_unarListing;
    std::shared_ptr<unarBackend::solidExtraction> m_solidExtraction;
};
