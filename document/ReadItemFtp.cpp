// The FTP side of a page: downloads into memory for its image, its thumbnail and its own bytes,
// each in a slot of its own. A slot holds the request weakly and the relay that hears its result;
// a result whose relay has left its slot (replaced, cancelled, page removed) is dropped.
#include "document/ReadItem.h"

#include "document/ftpRequestRelay.h"
#include "ftp/ftpManager.h"
#include "ftp/ftpServer.h"
#include "ftp/requestFtp.h"
#include "ftp/requestFtpDownload.h"
#include "platform/DispatchQueue.h"
#include "platform/MainThread.h"
#include "textController.h"

namespace {

QString ftpPageFileName(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

int slotOfMakeType(int makeType)
{
    switch (makeType) {
    case readItemMakeImage:
        return ReadItem::requestImageSlot;
    case readItemMakeThumbnail:
        return ReadItem::requestThumbSlot;
    case readItemMakeSaveData:
    case readItemMakeOriginalData:
        return ReadItem::requestSaveSlot;
    default:
        return -1;
    }
}

} // namespace

std::shared_ptr<ReadItem> ReadItem::initWithFtpItem(const QVariantMap& entry, const QString& path,
    const std::shared_ptr<ftpServer>& server, viewerControllerInterface* viewer)
{
    if (path.isEmpty() || !server)
        return nullptr;
    std::shared_ptr<ReadItem> item(new ReadItem());
    item->initReadItem(viewer);
    item->m_type = readItemKindFtpFile;
    item->m_sourceFtpServer = server;
    item->m_fullPath = path; // not shared yet, so no lock
    item->m_fileSize = std::max<qint64>(entry.value(tavoFtpFileSize).toLongLong(), 0);
    item->m_modificationDate = entry.value(tavoFtpFileModDate).toDateTime();
    item->m_isFolder = true;
    item->m_thumbType.store(readItemThumbFtpFile);
    // Category and writer come from the whole file name, extension included.
    const QStringList parts = textController::getCategoryAndWriterFrom(ftpPageFileName(path));
    item->m_category = parts.value(0);
    item->m_writer = parts.value(1);
    return item;
}

void ReadItem::setFtpContext(
    const std::weak_ptr<ftpManager>& client, const std::weak_ptr<platform::DispatchQueue>& workingQueue)
{
    platform::synchronized(this, [&] {
        m_ftpClient = client;
        m_ftpWorkingQueue = workingQueue;
    });
}

std::shared_ptr<requestFtp> ReadItem::ftpRequest(int slot) const
{
    if (slot < 0 || slot > requestSaveSlot)
        return nullptr;
    return platform::synchronized(this, [&] { return m_ftpRequests[slot].lock(); });
}

bool ReadItem::hasOutstandingFtpRequest(int slot) const
{
    if (slot < 0 || slot > requestSaveSlot)
        return false;
    return platform::synchronized(this, [&] { return m_ftpRelays[slot] != nullptr; });
}

bool ReadItem::makeDataFromFtpFolderServerWithMakeType(int makeType)
{
    const int slot = slotOfMakeType(makeType);
    if (slot < 0)
        return false;
    const std::shared_ptr<ftpServer> pageServer = sourceFtpServer();
    if (!pageServer)
        return false;
    // A one-file record of this page, with the login of the page's server.
    const std::shared_ptr<ftpServer> server = ftpServer::setFtpAddress(fullPath(), pageServer->idString(),
        pageServer->passwordString(), pageServer->port(), pageServer->isPassiveMode(), pageServer->encoding());
    if (!server || server->address().isEmpty())
        return false;
    std::weak_ptr<ReadItem> weakSelf = weak_from_this();
    auto relay = std::make_shared<ftpRequestRelay>(ftpRequestRelay::handlers {
        .listing = {},
        .progress = {},
        .data =
            [weakSelf, makeType](const ftpRequestRelay* relay, const ftpDownloadData& data, bool success) {
                if (std::shared_ptr<ReadItem> self = weakSelf.lock())
                    self->didFinishDownload(relay, data, makeType, success);
            },
        .file = {},
        // A request dropped while it waited ends the waiting handler as "no bytes".
        .dropped =
            [weakSelf, makeType](const ftpRequestRelay* relay) {
                if (std::shared_ptr<ReadItem> self = weakSelf.lock())
                    self->didFinishDownload(relay, std::nullopt, makeType, false);
            },
    });
    const bool queued = platform::synchronized(this, [&] {
        // While one is outstanding, a new request queues nothing: the one on its way answers.
        if (m_ftpRelays[slot])
            return false;
        m_ftpRelays[slot] = relay;
        return true;
    });
    if (!queued)
        return true;
    // Requests start on the main thread, where the client runs them.
    platform::postToMainThread([weakSelf, relay, server, makeType, slot] {
        std::shared_ptr<ReadItem> self = weakSelf.lock();
        if (!self)
            return;
        const std::shared_ptr<ftpManager> client = platform::synchronized(
            self.get(), [&] { return self->m_ftpRelays[slot] == relay ? self->m_ftpClient.lock() : nullptr; });
        if (!client && !platform::synchronized(self.get(), [&] { return self->m_ftpRelays[slot] == relay; }))
            return; // cancelled before it was queued
        std::shared_ptr<requestFtpDownload> download
            = client ? client->addFtpDownloadWithServer(server, true, QString(), makeType, relay) : nullptr;
        if (!download) {
            self->didFinishDownload(relay.get(), std::nullopt, makeType, false);
            return;
        }
        const bool kept = platform::synchronized(self.get(), [&] {
            if (self->m_ftpRelays[slot] != relay)
                return false;
            self->m_ftpRequests[slot] = download;
            return true;
        });
        // Cancelled meanwhile: the request goes too.
        if (!kept)
            client->cancelRequestQueue(download);
    });
    return true;
}

bool ReadItem::cancelFtpRequest(int slot)
{
    if (slot < 0 || slot > requestSaveSlot)
        return false;
    std::shared_ptr<requestFtp> pending;
    std::shared_ptr<ftpManager> client;
    const bool had = platform::synchronized(this, [&] {
        pending = m_ftpRequests[slot].lock();
        client = m_ftpClient.lock();
        const bool outstanding = m_ftpRelays[slot] != nullptr;
        m_ftpRelays[slot].reset();
        m_ftpRequests[slot].reset();
        return outstanding;
    });
    if (pending && client)
        client->cancelRequestQueue(pending);
    return had;
}

void ReadItem::stopFtpImageDownload()
{
    if (!cancelFtpRequest(requestImageSlot))
        return;
    // The cancelled result is dropped as stale, so the decode that waits for it ends here: with
    // the abort flag set, no bytes end it as stopped.
    std::shared_ptr<platform::DispatchQueue> queue
        = platform::synchronized(this, [&] { return m_ftpWorkingQueue.lock(); });
    if (!queue)
        queue = platform::DispatchQueue::global();
    std::weak_ptr<ReadItem> weakSelf = weak_from_this();
    queue->async([weakSelf] {
        if (std::shared_ptr<ReadItem> self = weakSelf.lock())
            self->processImageData(QByteArray());
    });
}

void ReadItem::didFinishDownload(const ftpRequestRelay* relay, const ftpDownloadData& data, int dataType, bool success)
{
    const int slot = slotOfMakeType(dataType);
    if (slot < 0)
        return;
    std::shared_ptr<platform::DispatchQueue> queue;
    const bool current = platform::synchronized(this, [&] {
        if (!relay || m_ftpRelays[slot].get() != relay)
            return false;
        m_ftpRelays[slot].reset();
        m_ftpRequests[slot].reset();
        queue = m_ftpWorkingQueue.lock();
        return true;
    });
    if (!current)
        return;
    // A failed transfer delivers nothing, whatever part of the file came: partial bytes would
    // decode into a torn page or save a cut file.
    const QByteArray bytes = success && data ? *data : QByteArray();
    if (!queue)
        queue = platform::DispatchQueue::global();
    std::shared_ptr<ReadItem> self = shared_from_this();
    queue->async([self, bytes, dataType] {
        switch (dataType) {
        case readItemMakeImage:
            self->processImageData(bytes);
            break;
        case readItemMakeThumbnail:
            self->processThumbImageFromData(bytes);
            break;
        case readItemMakeSaveData:
        case readItemMakeOriginalData:
            self->processOriginalDataHandlerWithData(bytes);
            break;
        default:
            break;
        }
    });
}

// ---- own bytes ----

void ReadItem::getOriginalFileDataFromFTP(const completionHandler& handler)
{
    requestOriginalFileDataFromFTP([handler](const QByteArray& bytes) {
        if (!handler)
            return;
        bool stop = false;
        handler(true, bytes.isEmpty() ? readItemCallbackStopped : readItemCallbackComplete, &stop);
    });
}

void ReadItem::requestOriginalFileDataFromFTP(const originalDataHandler& handler)
{
    const QByteArray kept = platform::synchronized(this, [&] { return m_originalFileData; });
    if (!kept.isEmpty()) {
        if (handler)
            platform::postToMainThread([handler, kept] { handler(kept); });
        return;
    }
    if (handler)
        platform::synchronized(this, [&] { m_originalDataHandlers.append(handler); });
    // While a download is outstanding this queues nothing: the one on its way answers everyone.
    if (!makeDataFromFtpFolderServerWithMakeType(readItemMakeSaveData))
        processOriginalDataHandlerWithData(QByteArray());
}

void ReadItem::processOriginalDataHandlerWithData(const QByteArray& bytes)
{
    QList<originalDataHandler> handlers;
    platform::synchronized(this, [&] {
        m_originalFileData = bytes.size() <= maxKeptOriginalFileBytes ? bytes : QByteArray();
        handlers.swap(m_originalDataHandlers);
    });
    if (handlers.isEmpty())
        return;
    const auto deliver = [handlers, bytes] {
        for (const originalDataHandler& handler : handlers)
            handler(bytes);
    };
    if (platform::isMainThread())
        deliver();
    else
        platform::postToMainThread(deliver);
}

QByteArray ReadItem::originalFileData() const
{
    return platform::synchronized(this, [&] { return m_originalFileData; });
}

int ReadItem::pendingOriginalDataRequests() const
{
    return platform::synchronized(this, [&] { return int(m_originalDataHandlers.size()); });
}
