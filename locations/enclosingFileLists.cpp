/*
 * Turns an open book's source into its folder's key, finds or makes the one list cached under that
 * key, and answers previous and next from it. An add takes a use and starts the making; a give-up
 * returns the use only when a timer fires, and the last one takes the list out of the cache. The
 * cache and the use counts change together under this instance's lock, while makings, walks and
 * discards run after it is released. Every lookup by source goes through the same key function, so
 * adds, walks and give-ups of books in one folder meet at one list.
 */
#include "locations/enclosingFileLists.h"

#include "document/readItemSource.h"
#include "ftp/ftpManager.h"
#include "items/FileListItem.h"
#include "locations/enclosingFileListItem.h"
#include "platform/Coalescer.h"
#include "platform/KeyedCoding.h"
#include "support/textcontroller/textController.h"

#include <QUrl>

std::shared_ptr<enclosingFileLists> enclosingFileLists::sharedInstance()
{
    // Left alive at exit, with its FTP client: nothing of it may run after the application is gone.
    static const auto* instance = new std::shared_ptr<enclosingFileLists>(create());
    return *instance;
}

std::shared_ptr<enclosingFileLists> enclosingFileLists::create(std::shared_ptr<platform::Clock> clock)
{
    // The constructor is private, so make_shared could not reach it. Ownership by a shared_ptr is
    // required: the timer and the key-change callback rely on weak_from_this().
    return std::shared_ptr<enclosingFileLists>(new enclosingFileLists(std::move(clock)));
}

enclosingFileLists::enclosingFileLists(std::shared_ptr<platform::Clock> clock)
    : m_ftpQueueManager(ftpManager::create())
    , m_clock(clock ? std::move(clock) : platform::Clock::system())
{ }

enclosingFileLists::~enclosingFileLists()
{
    QHash<QString, std::shared_ptr<enclosingFileListItem>> cache;
    {
        std::lock_guard lock(m_lock);
        // The lists are taken out under the lock and emptied after it is released, so no list's
        // own work runs while the lock is held.
        cache.swap(m_cache);
    }
    for (const auto& list : std::as_const(cache))
        list->removeItemData();
}

std::shared_ptr<ftpManager> enclosingFileLists::ftpQueueManager() const
{
    // Needs no lock: the pointer is set in the constructor and not changed afterwards.
    return m_ftpQueueManager;
}

qsizetype enclosingFileLists::numberOfLists() const
{
    std::lock_guard lock(m_lock);
    return m_cache.size();
}

// ---- Lists

std::shared_ptr<enclosingFileListItem> enclosingFileLists::enclosingFileListItemAtItemSource(
    const std::shared_ptr<readItemSourceInterface>& source) const
{
    if (!source)
        return nullptr;
    return enclosingFileListItemAtPath(enclosingFileListItem::enclosingFolderPathFromItemSource(*source));
}

std::shared_ptr<enclosingFileListItem> enclosingFileLists::enclosingFileListItemAtPath(const QString& path) const
{
    if (path.isEmpty())
        return nullptr;
    // FTP keys are compared exactly as built, with user, host and port, so a caller must pass the
    // full key. A local path is normalized here and may come in unnormalized.
    const QString key = path.startsWith(QStringLiteral("ftp://")) ? path : textController::normalizeString(path);
    std::lock_guard lock(m_lock);
    // Gives null for an unknown key. The returned pointer is a copy, so the list outlives its
    // removal from the cache for as long as the caller holds it, but it takes no use.
    return m_cache.value(key);
}

void enclosingFileLists::addEnclosingFileListItemAtItemSource(const std::shared_ptr<readItemSourceInterface>& source)
{
    if (!source)
        return;
    const enclosingFileListItem::sourceFacts facts = enclosingFileListItem::factsOfItemSource(*source);
    // A source without a folder key takes no use and starts nothing.
    if (facts.key.isEmpty())
        return;
    std::shared_ptr<enclosingFileListItem> toMake;
    std::shared_ptr<enclosingFileListItem> toRemake;
    {
        // Lookup, counting and insertion share one lock. Otherwise two adds could each make a list
        // for the same folder, or a give-up could drop the list between its being found and being
        // counted.
        std::lock_guard lock(m_lock);
        const auto it = m_cache.constFind(facts.key);
        if (it != m_cache.constEnd()) {
            const std::shared_ptr<enclosingFileListItem>& list = *it;
            // One use per add, with entries, while being made or empty alike: the give-up that
            // balances this add comes whatever state the list was in.
            list->beginContentAccess();
            toRemake = list;
        } else {
            // A new list already carries its maker's use, so beginContentAccess() is not called
            // here; doing so would leave the count one too high after the matching give-up.
            toMake = enclosingFileListItem::initWithItemSource(facts, m_ftpQueueManager);
            // Held weakly because the cache owns the list and the list owns this handler: a strong
            // pointer would close a cycle and keep the instance alive.
            std::weak_ptr<enclosingFileLists> weak = weak_from_this();
            toMake->setKeyChangedHandler([weak](const QString& from, const QString& to) {
                if (const auto self = weak.lock())
                    self->changeKeyOfEnclosingFileListItemFrom(from, to);
            });
            m_cache.insert(facts.key, toMake);
        }
    }
    // Started without the instance's lock: an FTP making calls the client at once, and a list's
    // state is read under its own lock.
    if (toMake)
        toMake->makeFileListItems();
    else if (toRemake)
        toRemake->makeFileListItemsIfEmpty();
}

void enclosingFileLists::removeEnclosingFileListItemAtItemSource(const std::shared_ptr<readItemSourceInterface>& source)
{
    if (const std::shared_ptr<enclosingFileListItem> list = enclosingFileListItemAtItemSource(source))
        removeEnclosingFileListItem(list);
}

void enclosingFileLists::removeEnclosingFileListItemAtLocalPath(const QString& folderPath)
{
    if (const std::shared_ptr<enclosingFileListItem> list = enclosingFileListItemAtPath(folderPath))
        removeEnclosingFileListItem(list);
}

void enclosingFileLists::removeEnclosingFileListItem(const std::shared_ptr<enclosingFileListItem>& list)
{
    if (!list)
        return;
    // A making in progress goes on; the use goes a while later, so the next book of the folder
    // finds the list still made.
    std::weak_ptr<enclosingFileLists> weak = weak_from_this();
    // The callback owns the list, so a rename during the wait cannot make the give-up miss it. For
    // example, a book closed at 0 s leaves the count at 1; a neighbour opened at 2 s raises it to
    // 2, and the timer at 5 s lowers it to 1, so the list stays cached.
    m_clock->startTimer(giveUpDelayMs, [weak, list] {
        if (const auto self = weak.lock())
            self->giveUpUse(list);
    });
}

void enclosingFileLists::giveUpUse(const std::shared_ptr<enclosingFileListItem>& list)
{
    bool gone = false;
    {
        std::lock_guard lock(m_lock);
        list->endContentAccess();
        if (list->isContentDiscarded()) {
            // Found by identity: the list's own key may be changing under its lock meanwhile.
            for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
                if (it.value() == list) {
                    m_cache.erase(it);
                    break;
                }
            }
            gone = true;
        }
    }
    // By now the list is out of the cache, so an add arriving here makes a fresh list instead of
    // picking up the one being emptied.
    if (gone)
        list->discardContentIfPossible();
}

// Called back by a list whose folder was renamed. The same list object moves to the new key with
// its entries and uses; a list no longer cached is not put back.
void enclosingFileLists::changeKeyOfEnclosingFileListItemFrom(const QString& oldPath, const QString& newPath)
{
    const QString oldKey = textController::normalizeString(oldPath);
    const QString newKey = textController::normalizeString(newPath);
    if (oldKey.isEmpty() || newKey.isEmpty() || oldKey == newKey)
        return;
    std::lock_guard lock(m_lock);
    const auto it = m_cache.find(oldKey);
    if (it == m_cache.end())
        return;
    // Copied before the erase, which destroys the cache's own pointer and invalidates the
    // iterator.
    std::shared_ptr<enclosingFileListItem> list = it.value();
    m_cache.erase(it);
    m_cache.insert(newKey, std::move(list));
}

void enclosingFileLists::updateEnclosingFileListItemAtItemSource(const std::shared_ptr<readItemSourceInterface>& source)
{
    if (const std::shared_ptr<enclosingFileListItem> list = enclosingFileListItemAtItemSource(source))
        list->updateFileListItems();
}

qint64 enclosingFileLists::numberOfItemsAtItemSource(const std::shared_ptr<readItemSourceInterface>& source)
{
    const std::shared_ptr<enclosingFileListItem> list = enclosingFileListItemAtItemSource(source);
    return list ? qint64(list->numberOfItems()) : 0;
}

// ---- Neighbours

QVariant enclosingFileLists::openableItem(const std::shared_ptr<FileListItem>& item)
{
    if (!item)
        return {};
    // An FTP item travels as the object itself, since a file URL can only name a local path.
    if (item->networkType() == ftpNetworkType)
        return platform::keyedObjectVariant(item);
    return QUrl::fromLocalFile(item->fullPath());
}

QVariant enclosingFileLists::previousItemOfItemSource(const std::shared_ptr<readItemSourceInterface>& source)
{
    const std::shared_ptr<enclosingFileListItem> list = enclosingFileListItemAtItemSource(source);
    // Dereferencing the source is safe here: the lookup returns null for a null source, so a list
    // implies a source. The next-item walk and the removal below rely on the same rule.
    return list ? openableItem(list->previousItemOfItemSource(*source)) : QVariant();
}

QVariant enclosingFileLists::nextItemOfItemSource(const std::shared_ptr<readItemSourceInterface>& source)
{
    const std::shared_ptr<enclosingFileListItem> list = enclosingFileListItemAtItemSource(source);
    return list ? openableItem(list->nextItemOfItemSource(*source)) : QVariant();
}

void enclosingFileLists::removeItemSourceFromEnclosingList(const std::shared_ptr<readItemSourceInterface>& source)
{
    if (const std::shared_ptr<enclosingFileListItem> list = enclosingFileListItemAtItemSource(source))
        list->removeItemAtPath(source->fullPath());
}

QVariantList enclosingFileLists::nextAndPreviousItemsOftemSource(const std::shared_ptr<readItemSourceInterface>& source)
{
    if (!source)
        return {};
    // Both neighbours are found while the vanished book still holds its place.
    const QVariant previous = previousItemOfItemSource(source);
    const QVariant next = nextItemOfItemSource(source);
    removeItemSourceFromEnclosingList(source);
    // Next comes first. With entries A, B, C and B vanished, the result is C, A; with only A and B
    // and A vanished, both places hold B, because the walks wrap round. A missing neighbour is an
    // invalid QVariant, so the list still has two places; only a null source gives an empty one.
    return { next, previous };
}

// ---- The document model's service

void enclosingFileLists::addEnclosingFileListItemAtItemSource(const std::shared_ptr<readItemSource>& source)
{
    // The explicit conversion selects the interface overload. Passing the source unchanged would
    // match this same overload and recurse without end; the forwarding methods below convert for
    // the same reason.
    addEnclosingFileListItemAtItemSource(std::shared_ptr<readItemSourceInterface>(source));
}

void enclosingFileLists::removeEnclosingFileListItemAtItemSource(const std::shared_ptr<readItemSource>& source)
{
    removeEnclosingFileListItemAtItemSource(std::shared_ptr<readItemSourceInterface>(source));
}

void enclosingFileLists::updateEnclosingFileListItemAtItemSource(const std::shared_ptr<readItemSource>& source)
{
    updateEnclosingFileListItemAtItemSource(std::shared_ptr<readItemSourceInterface>(source));
}

qint64 enclosingFileLists::numberOfItemsAtItemSource(const std::shared_ptr<readItemSource>& source)
{
    return numberOfItemsAtItemSource(std::shared_ptr<readItemSourceInterface>(source));
}

QVariant enclosingFileLists::previousItemOfItemSource(const std::shared_ptr<readItemSource>& source)
{
    return previousItemOfItemSource(std::shared_ptr<readItemSourceInterface>(source));
}

QVariant enclosingFileLists::nextItemOfItemSource(const std::shared_ptr<readItemSource>& source)
{
    return nextItemOfItemSource(std::shared_ptr<readItemSourceInterface>(source));
}

void enclosingFileLists::removeItemSourceFromEnclosingList(const std::shared_ptr<readItemSource>& source)
{
    removeItemSourceFromEnclosingList(std::shared_ptr<readItemSourceInterface>(source));
}

QVariantList enclosingFileLists::nextAndPreviousItemsOftemSource(const std::shared_ptr<readItemSource>& source)
{
    return nextAndPreviousItemsOftemSource(std::shared_ptr<readItemSourceInterface>(source));
}

QString enclosingFileLists::enclosingFolderPathFromItemSource(const std::shared_ptr<readItemSource>& source)
{
    // Returns the cache key, not a display path: for an FTP source it includes the user and port.
    // A null source gives an empty string, which the path lookup answers with null.
    return source ? enclosingFileListItem::enclosingFolderPathFromItemSource(*source) : QString();
}
