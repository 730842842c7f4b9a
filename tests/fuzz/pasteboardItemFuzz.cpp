// Items other processes hand over (clipboard, drops, messages) on any bytes: a browser item, a sidebar
// entry and a viewer's page, each decoded as untrusted data, and written again as the program would put it
// back on the pasteboard; and the same bytes as a drop's archive of several items beside two URLs, read by
// the one reader of dropped data.
#include "document/ReadItemArchive.h"
#include "document/pageSaveData.h"
#include "items/FileListItem.h"
#include "items/droppedItems.h"
#include "items/itemMimeData.h"
#include "locations/SidebarItem.h"
#include "platform/desktop/CredentialStore.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QHash>
#include <QMimeData>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// The process's credential store, in memory and off the desktop's keyring, counting what is filed in it.
class countingStore : public platform::CredentialStore {
public:
    int stored = 0;
    bool store(const Key& key, const QString& password) override
    {
        ++stored;
        m_passwords.insert(
            key.host + QLatin1Char('\n') + QString::number(key.port) + QLatin1Char('\n') + key.user, password);
        return true;
    }
    QString lookup(const Key& key) override
    {
        return m_passwords.value(
            key.host + QLatin1Char('\n') + QString::number(key.port) + QLatin1Char('\n') + key.user);
    }
    bool remove(const Key&) override { return true; }
    bool isPersistent() const override { return false; }

private:
    QHash<QString, QString> m_passwords;
};

countingStore* g_store = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    auto store = std::make_unique<countingStore>();
    g_store = store.get();
    platform::CredentialStore::setShared(std::move(store));
    SidebarItem::registerArchiveClass();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const auto item = FileListItem::unarchivedItemFromUntrustedData(bytes, &error);
    const auto entry = SidebarItem::unarchivedItemFromPasteboardData(bytes);
    // Data from another process never files a password.
    if (g_store->stored != 0)
        std::abort();
    if (item)
        (void)FileListItem::archivedData(item);
    if (entry)
        (void)SidebarItem::archivedData(entry);
    // A page keeps to its bounds and never brings a password.
    if (const std::shared_ptr<ReadItemArchive> page = ReadItemArchive::fromUntrustedData(bytes)) {
        if (page->type < 0 || page->type > 5 || page->indexNumber < 0 || page->transformation < 1
            || page->transformation > 8 || page->transformationByMetadata < 1 || page->transformationByMetadata > 8
            || page->fullPath.size() > ReadItemArchive::maxPathLength
            || (page->sourceFtpServer && !page->sourceFtpServer->passwordString().isEmpty()))
            std::abort();
        (void)pageSaveData::defaultSaveFileName(*page, bytes);
        (void)platform::KeyedArchiver::archivedDataWithRootObject(platform::keyedObjectVariant(page));
    }
    // As a drop: an array root reads item by item, matched to the URLs only when the counts agree, and
    // what was read can be written again as the program's own drag data.
    QMimeData drop;
    drop.setUrls(
        { QUrl::fromLocalFile(QStringLiteral("/fuzz/a.cbz")), QUrl::fromLocalFile(QStringLiteral("/fuzz/b.cbz")) });
    drop.setData(fileListItemPasteboardType, bytes);
    const QList<droppedEntry> entries = droppedItems::entriesOf(&drop, ReadItemArchive::allowedArchiveClasses());
    if (entries.size() != 2)
        std::abort();
    QList<std::shared_ptr<FileListItem>> items;
    for (const droppedEntry& dropped : entries) {
        if (dropped.item && !dropped.item->passwordString().isEmpty() && dropped.item->networkType() != ftpNetworkType)
            std::abort();
        if (dropped.item)
            items.append(dropped.item);
    }
    if (g_store->stored != 0)
        std::abort();
    const itemMimeData written(items);
    (void)written.data(fileListItemPasteboardType);
    (void)written.data(QStringLiteral("text/uri-list"));
    g_store->stored = 0;
    return 0;
}
