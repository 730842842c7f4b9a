#pragma once

#include "document/archives/tavoArchiverDelegate.h"
#include "platform/NotificationCenter.h"

#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>

class QObject;
class ReadItem;
class tavoDefaultARCArchiver;
class tavoNormalArchiver;
class tavoRarArchiver;
class tavoZipArchiver;
class viewerControllerInterface;

// The archive reader a read source owns: picks the reader for the archive kind (falling back to
// the multi-format reader when the zip or rar reader cannot open the file), starts and stops its
// listing, and forwards page-data requests and password answers.
class readItemArchiver {
public:
    enum archiverKind : int { normalArchiverType = 0, zipArchiverType = 1, rarArchiverType = 2 };

    static QString parsingEndedNotification() { return QStringLiteral("archiverParsingWasEneded"); }

    readItemArchiver(const QString& path, int archiverType, const std::weak_ptr<tavoArchiverDelegate>& source,
        viewerControllerInterface* viewer);
    ~readItemArchiver();
    readItemArchiver(const readItemArchiver&) = delete;
    readItemArchiver& operator=(const readItemArchiver&) = delete;

    int archiverType() const { return m_archiverType; }
    std::shared_ptr<tavoDefaultARCArchiver> currentArchiver() const;
    // Pages are made for this window while it exists, when no controller was given.
    void setViewerObject(QObject* viewer);

    // Lists on the calling thread until the reader ends; completion goes to the source.
    void makeReadSource();
    // Stops the reader; off the main thread it also waits until a running listing has ended.
    void stopMakeReadSource();
    QByteArray getDataFromItem(const std::shared_ptr<ReadItem>& item) const;
    // The start of the page's entry, and the order such reads are best made in (tavoDefaultARCArchiver's
    // readEntryStart and readsEntriesInOrder).
    bool readItemStart(const ReadItem& item, qint64 chunkBytes, const archiveChunkSink& sink) const;
    bool readsItemsInOrder() const;
    bool hasPassword() const;
    bool passwordWasCancelled() const;
    bool isWaitStopParsing() const;
    void setIsWaitStopParsing(bool value);
    void unlockWaitParsingLock(const platform::Notification& notification);

private:
    void initializeArchiverWithPath(const QString& path, int archiverType, viewerControllerInterface* viewer);

    int m_archiverType = normalArchiverType;
    std::shared_ptr<tavoNormalArchiver> m_normalArchiver;
    std::shared_ptr<tavoZipArchiver> m_zipArchiver;
    std::shared_ptr<tavoRarArchiver> m_rarArchiver;
    std::weak_ptr<tavoArchiverDelegate> m_source;
    mutable std::mutex m_waitMutex; // waitStopParsingLock
    std::condition_variable m_waitStopParsing;
    bool m_isWaitStopParsing = false;
};
