/*
 * Pairs a sidebar entry with a tree folder and carries the pair through keyed archiving. The
 * accessors lock the record's mutex for the time of a pointer copy, so the items themselves are
 * shared with other holders and not protected by it. Archiving and decoding use the same two keys,
 * and an unset item simply has no key.
 */
#include "locations/browserHistoryItem.h"

#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "locations/SidebarItem.h"
#include "platform/DispatchQueue.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

namespace {

const QString historyItemClassName = QStringLiteral("browserHistoryItem");
const QString sideViewItemKey = QStringLiteral("sideViewItem");
const QString treeViewItemKey = QStringLiteral("treeViewItem");

// Registers the class while the program's statics are being set up. It must stay below the name
// constants, since statics of one source file are initialised in the order of their definition and
// the registration uses the class name.
bool browserHistoryItemClassRegistered = browserHistoryItem::registerArchiveClass();

} // namespace

std::shared_ptr<browserHistoryItem> browserHistoryItem::initWithSideViewItem(
    const std::shared_ptr<SidebarItem>& sideViewItem, const std::shared_ptr<FileSystemItem>& treeViewItem)
{
    auto record = std::make_shared<browserHistoryItem>();
    if (treeViewItem) {
        // The task holds its own reference, so the tree item lives until its bookmark is made even
        // if the record is dropped first. The record is returned without waiting for it.
        platform::DispatchQueue::global()->async([treeViewItem] { treeViewItem->makeBookmark(); });
    }
    record->m_sideViewItem = sideViewItem;
    record->m_treeViewItem = treeViewItem;
    return record;
}

std::shared_ptr<browserHistoryItem> browserHistoryItem::copyWithZone() const
{
    auto record = std::make_shared<browserHistoryItem>();
    std::lock_guard lock(m_mutex);
    record->m_sideViewItem = m_sideViewItem;
    record->m_treeViewItem = m_treeViewItem;
    return record;
}

std::shared_ptr<SidebarItem> browserHistoryItem::sideViewItem() const
{
    std::lock_guard lock(m_mutex);
    return m_sideViewItem;
}

void browserHistoryItem::setSideViewItem(const std::shared_ptr<SidebarItem>& item)
{
    std::lock_guard lock(m_mutex);
    m_sideViewItem = item;
}

std::shared_ptr<FileSystemItem> browserHistoryItem::treeViewItem() const
{
    std::lock_guard lock(m_mutex);
    return m_treeViewItem;
}

void browserHistoryItem::setTreeViewItem(const std::shared_ptr<FileSystemItem>& item)
{
    std::lock_guard lock(m_mutex);
    m_treeViewItem = item;
}

QString browserHistoryItem::className() const
{
    return historyItemClassName;
}

bool browserHistoryItem::registerArchiveClass()
{
    SidebarItem::registerArchiveClass();
    FileSystemItem::registerArchiveClass();
    return platform::KeyedUnarchiver::registerClass(
        { historyItemClassName, QStringLiteral("NSObject") }, &browserHistoryItem::initWithCoder);
}

QStringList browserHistoryItem::allowedArchiveClasses()
{
    Q_UNUSED(browserHistoryItemClassRegistered);
    QStringList classes { historyItemClassName, QStringLiteral("SidebarItem") };
    classes.append(FileListItem::allowedArchiveClasses());
    return classes;
}

void browserHistoryItem::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    // Both items are fetched through the locking getters first, so the mutex is not held while
    // they are encoded.
    const std::shared_ptr<SidebarItem> side = sideViewItem();
    const std::shared_ptr<FileSystemItem> tree = treeViewItem();
    if (side)
        coder.encodeObject(platform::keyedObjectVariant(side), sideViewItemKey);
    if (tree)
        coder.encodeObject(platform::keyedObjectVariant(tree), treeViewItemKey);
}

platform::KeyedObject browserHistoryItem::initWithCoder(platform::KeyedUnarchiver& coder)
{
    auto record = std::make_shared<browserHistoryItem>();
    if (coder.containsValueForKey(sideViewItemKey)) {
        const QVariant side = coder.decodeObjectOfClasses({ QStringLiteral("SidebarItem") }, sideViewItemKey);
        record->m_sideViewItem = platform::keyedObjectCast<SidebarItem>(side);
    }
    if (coder.containsValueForKey(treeViewItemKey)) {
        const QVariant tree = coder.decodeObjectOfClasses({ QStringLiteral("FileSystemItem") }, treeViewItemKey);
        record->m_treeViewItem = platform::keyedObjectCast<FileSystemItem>(tree);
    }
    // A missing key is accepted and leaves its field null, but a decoding error rejects the whole
    // record rather than returning half of it.
    if (coder.hasError())
        return nullptr;
    return record;
}
