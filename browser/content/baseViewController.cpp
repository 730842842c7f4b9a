/*
 * Serves as the common part of the browser's item views: it keeps a snapshot of the file list and
 * works out selection, opening, scrolling, thumbnails and status text from it. Row numbers have a
 * meaning only against the current snapshot, so rearrangeItemView carries the selection across a
 * reload as items and looks them up again in the new list. The file manager, the browser and the
 * content controller are reached through accessors that may answer null, and a missing one turns
 * the operation that needs it into a no-op or an empty answer.
 */
#include "browser/content/baseViewController.h"

#include "access/CanAccessAtSourcePaths.h"
#include "browser/content/contentViewController.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "items/browserControllerInterface.h"
#include "items/fileItemSourceManager.h"
#include "platform/Coalescer.h"
#include "platform/DispatchQueue.h"
#include "platform/KeyedCoding.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "support/kindra/kindra.h"
#include "support/textcontroller/textController.h"
#include "ui/shellServices.h"

#include <QAbstractScrollArea>
#include <QFileInfo>
#include <QScrollBar>
#include <QSet>
#include <QUrl>

#include <unordered_set>
#include <utility>

namespace {

constexpr qint64 baseViewFtpNetworkType = 2;

baseViewController::openFilesHandler& baseViewOpenFilesHandler()
{
    static baseViewController::openFilesHandler handler;
    return handler;
}

void baseViewOpenFiles(const QVariantList& files, int openEvent, int inTab)
{
    // An installed handler takes the files alone; the shell is asked only when none is set.
    if (const auto& handler = baseViewOpenFilesHandler()) {
        handler(files, openEvent, inTab);
        return;
    }
    if (shellServices* delegate = shellServices::shared())
        delegate->openFilesWithOpenEventInTab(files, openEvent, inTab);
}

// A local item counts as a folder when a directory exists at its path or at its alias's target.
bool baseViewItemIsFolder(const FileListItem& item)
{
    // A remote path cannot be looked up on the local disk, so the item's own flag decides; a local
    // item is checked on disk at each call, whatever its flag says.
    if (item.networkType() == baseViewFtpNetworkType)
        return item.isFolder();
    const QString alias = item.aliasOriginalPath();
    return QFileInfo(alias.isEmpty() ? item.fullPath() : alias).isDir();
}

} // namespace

void baseViewController::setOpenFilesHandler(openFilesHandler handler)
{
    baseViewOpenFilesHandler() = std::move(handler);
}

// The browser comes as a plain interface, so its QObject side, if it has one, is kept next to it
// to notice its destruction. The flag records whether there ever was one, since a null
// m_browserObject alone could mean either no QObject or one that is gone.
baseViewController::baseViewController(
    browserControllerInterface* browserCtr, contentViewController* contentViewCtr, QObject* parent)
    : QObject(parent)
    , m_browserCtr(browserCtr)
    , m_browserObject(dynamic_cast<QObject*>(browserCtr))
    , m_browserIsObject(dynamic_cast<QObject*>(browserCtr) != nullptr)
    , m_contentViewCtr(contentViewCtr)
{
    if (contentViewCtr)
        m_itemSourceManager = contentViewCtr->itemSourceManager();
}

baseViewController::~baseViewController() = default;

// ---- Weak links

browserControllerInterface* baseViewController::browserCtr() const
{
    // A browser that is no QObject cannot be tracked and its pointer is handed out as given, so it
    // must outlive its use here.
    if (m_browserIsObject && !m_browserObject)
        return nullptr;
    return m_browserCtr;
}

contentViewController* baseViewController::contentViewCtr() const
{
    return m_contentViewCtr.data();
}

std::shared_ptr<fileItemSourceManager> baseViewController::itemSourceManager() const
{
    // The lock gives callers a share for as long as they hold the result, so the manager cannot go
    // away in the middle of a method that keeps it in a local.
    return m_itemSourceManager.lock();
}

// ---- The view's own list

void baseViewController::reloadData()
{
    const std::shared_ptr<fileItemSourceManager> manager = itemSourceManager();
    // Without a manager the snapshot becomes null, which numberOfItems and itemAtIndex treat as an
    // empty list.
    takeSnapshot(manager ? manager->fileItems() : nullptr);
}

void baseViewController::takeSnapshot(itemListSnapshot snapshot)
{
    m_snapshot = std::move(snapshot);
    reloadDocumentView();
}

qint64 baseViewController::numberOfItems() const
{
    return m_snapshot ? qint64(m_snapshot->size()) : 0;
}

std::shared_ptr<FileListItem> baseViewController::itemAtIndex(qint64 index) const
{
    if (!m_snapshot || index < 0 || index >= qint64(m_snapshot->size()))
        return nullptr;
    return (*m_snapshot)[size_t(index)];
}

qint64 baseViewController::indexOfItem(const std::shared_ptr<FileListItem>& item) const
{
    if (!m_snapshot || !item)
        return noIndex;
    // Compares the shared object, not the path: another object for the same file is not found
    // here, though makeIndexSetFromItems would find it.
    for (size_t i = 0; i < m_snapshot->size(); ++i) {
        if ((*m_snapshot)[i] == item)
            return qint64(i);
    }
    return noIndex;
}

QString baseViewController::foundationPath() const
{
    const std::shared_ptr<fileItemSourceManager> manager = itemSourceManager();
    return manager ? manager->pathOfFoundation() : QString();
}

// ---- Selection

platform::IndexSet baseViewController::getCurrentSelectedIndexSetCompareWithClickedIndex() const
{
    return getCurrentSelectedIndexSet();
}

baseViewController::itemArray baseViewController::currentSelectedItems() const
{
    return makeItemsFromIndexSet(getCurrentSelectedIndexSet());
}

baseViewController::itemArray baseViewController::makeItemsFromIndexSet(const platform::IndexSet& indexes) const
{
    itemArray items;
    if (!itemSourceManager())
        return items;
    std::unordered_set<const FileListItem*> seen;
    // Indexes past the end name nobody's choice: they are skipped, never mapped to the last entry.
    for (const qint64 index : indexes) {
        const std::shared_ptr<FileListItem> item = itemAtIndex(index);
        if (!item)
            break;
        // An entry that stands on two selected rows is returned once, at its first place.
        if (seen.insert(item.get()).second)
            items.append(item);
    }
    return items;
}

platform::IndexSet baseViewController::makeIndexSetFromItems(const itemArray& items) const
{
    platform::IndexSet indexes;
    if (!m_snapshot || items.isEmpty())
        return indexes;
    // Mapping paths to rows first costs one pass over the list instead of one for each item.
    // Matching by path lets items from before a reload find their successors; when rows 2 and 5
    // have the same path, 2 is kept.
    QHash<QString, qint64> rows;
    rows.reserve(qsizetype(m_snapshot->size()));
    for (size_t i = 0; i < m_snapshot->size(); ++i) {
        const QString path = (*m_snapshot)[i]->normalizedFullPath();
        if (!rows.contains(path))
            rows.insert(path, qint64(i));
    }
    for (const std::shared_ptr<FileListItem>& item : items) {
        if (!item)
            continue;
        const auto found = rows.constFind(item->normalizedFullPath());
        if (found != rows.constEnd())
            indexes.addIndex(found.value());
    }
    return indexes;
}

void baseViewController::resetLastSelectedItems()
{
    m_lastSelectedItems.clear();
}

void baseViewController::saveLastSelectedItems()
{
    m_lastSelectedItems = currentSelectedItems();
}

void baseViewController::restoreSelectionOfLastSelectedItems()
{
    if (m_lastSelectedItems.isEmpty())
        return;
    const platform::IndexSet indexes = makeIndexSetFromItems(m_lastSelectedItems);
    if (!indexes.isEmpty())
        chooseFileWithIndexSet(indexes, selectWithoutScroll);
    // The memory serves once: it is cleared even when none of the items is in the list any more.
    m_lastSelectedItems.clear();
}

qint64 baseViewController::selectedIndexAtFirst() const
{
    const platform::IndexSet indexes = getCurrentSelectedIndexSet();
    return indexes.isEmpty() ? noIndex : indexes.firstIndex();
}

bool baseViewController::hasSelectedItem() const
{
    return selectedIndexAtFirst() != noIndex && numberOfItems() > 0;
}

bool baseViewController::selectedItemIsFolder() const
{
    const std::shared_ptr<FileListItem> item = itemAtIndex(selectedIndexAtFirst());
    return item && item->isFolder();
}

std::shared_ptr<FileListItem> baseViewController::currentSelectedItem() const
{
    const qint64 first = selectedIndexAtFirst();
    if (const std::shared_ptr<FileListItem> item = itemAtIndex(first))
        return item;
    // The open folder stands in for the selection only when nothing is selected; a selected row
    // past the end of the list gives null instead.
    if (first != noIndex)
        return nullptr;
    const std::shared_ptr<fileItemSourceManager> manager = itemSourceManager();
    return manager ? std::static_pointer_cast<FileListItem>(manager->foundation()) : nullptr;
}

qint64 baseViewController::findItemInCurrentSelectedItems(const std::shared_ptr<FileListItem>& item) const
{
    if (!item)
        return noIndex;
    const QString path = item->normalizedFullPath();
    for (const qint64 index : getCurrentSelectedIndexSet()) {
        const std::shared_ptr<FileListItem> selected = itemAtIndex(index);
        if (!selected)
            break;
        if (selected == item || selected->normalizedFullPath() == path)
            return index;
    }
    return noIndex;
}

// ---- Opening

void baseViewController::openItemInContextMenu(bool fromContextMenu, int openCategory)
{
    const platform::IndexSet indexes = getCurrentSelectedIndexSetCompareWithClickedIndex();
    if (!indexes.isEmpty()) {
        // Enter folder only navigates; in the other categories the false argument keeps
        // openItemsAtIndexes from navigating.
        if (openCategory == openEnterFolder)
            enterItemsAtIndexes(indexes);
        else
            openItemsAtIndexes(indexes, false, openCategory);
        return;
    }
    if (fromContextMenu || openCategory == openEnterFolder)
        return;
    if (shellServices* delegate = shellServices::shared())
        delegate->openFilesInOpenWindowinTab(openCategory == openInTab || openCategory == openEachInTab ? 1 : 0);
}

bool baseViewController::openItemsAtIndexes(const platform::IndexSet& indexes, bool allowEnterFolder, int openCategory)
{
    // Entering a folder returns false as well: true means that something was handed to a player or
    // viewer.
    if (allowEnterFolder && enterItemsAtIndexes(indexes))
        return false;
    const std::shared_ptr<FileListItem> first = itemAtIndex(indexes.isEmpty() ? noIndex : indexes.firstIndex());
    if (!first)
        return false;
    const bool isFtp = first->networkType() == baseViewFtpNetworkType;
    bool handed = false;
    // A movie (or a subtitle) goes to the window's external player.
    const qint64 movie = findMovieFromIndexes(indexes);
    // The movie and the comics are looked for independently, so a mixed selection can start both;
    // of several movies only the first is opened.
    if (movie != noIndex) {
        if (browserControllerInterface* browser = browserCtr())
            browser->openMovie(itemAtIndex(movie), isFtp);
        handed = true;
    }
    const platform::IndexSet comics = findComicsFromIndexes(indexes);
    if (!comics.isEmpty()) {
        const QVariantList files = getItemsFromIndexes(comics);
        if (!files.isEmpty()) {
            baseViewOpenFiles(files, isFtp ? 1 : 0, openCategory);
            handed = true;
        }
    }
    return handed;
}

bool baseViewController::enterItemsAtIndexes(const platform::IndexSet& indexes)
{
    const std::shared_ptr<FileListItem> first = itemAtIndex(indexes.isEmpty() ? noIndex : indexes.firstIndex());
    if (!first)
        return false;
    const qint64 found = findFolderFromIndexes(indexes);
    const std::shared_ptr<FileListItem> folder = itemAtIndex(found);
    if (!folder)
        return false;
    // The network type is read from the first selected item and applied to the folder found. A
    // local package is a directory on disk but is not entered, and no later folder is tried in its
    // place.
    if (first->networkType() == baseViewFtpNetworkType) {
        if (!folder->isFolder())
            return false;
    } else if (kindra::isPackages(folder->fullPath())) {
        return false;
    }
    contentViewController* content = contentViewCtr();
    if (!content)
        return false;
    content->openFolder(folder);
    return true;
}

QVariantList baseViewController::getItemsFromIndexes(const platform::IndexSet& indexes) const
{
    QVariantList files;
    for (const qint64 index : indexes) {
        const std::shared_ptr<FileListItem> item = itemAtIndex(index);
        if (!item)
            continue;
        // A remote item travels as the object itself, while a local one becomes a file URL. A
        // local item with an empty path is left out, so the result can be shorter than the index
        // set.
        if (item->networkType() == baseViewFtpNetworkType) {
            files.append(QVariant::fromValue(platform::KeyedObject(item)));
            continue;
        }
        const QString path = item->fullPath();
        if (path.isEmpty())
            continue;
        files.append(QUrl::fromLocalFile(path));
    }
    return files;
}

qint64 baseViewController::findFolderFromIndexes(const platform::IndexSet& indexes) const
{
    for (const qint64 index : indexes) {
        const std::shared_ptr<FileListItem> item = itemAtIndex(index);
        if (!item)
            break;
        if (baseViewItemIsFolder(*item))
            return index;
    }
    return noIndex;
}

qint64 baseViewController::findMovieFromIndexes(const platform::IndexSet& indexes) const
{
    for (const qint64 index : indexes) {
        const std::shared_ptr<FileListItem> item = itemAtIndex(index);
        if (!item)
            break;
        const QString path = item->fullPath();
        if (kindra::isMovie(path) || kindra::isSubtitle(path))
            return index;
    }
    return noIndex;
}

platform::IndexSet baseViewController::findComicsFromIndexes(const platform::IndexSet& indexes) const
{
    platform::IndexSet comics;
    for (const qint64 index : indexes) {
        const std::shared_ptr<FileListItem> item = itemAtIndex(index);
        if (!item)
            break;
        // Folders count as comics here, which is how a folder reaches the viewer when it is opened
        // rather than entered.
        if (kindra::isComicsFormats(item->fullPath()) || baseViewItemIsFolder(*item))
            comics.addIndex(index);
    }
    return comics;
}

// ---- View helpers

void baseViewController::chooseFile(const QString& normalizedTitle)
{
    if (!m_snapshot || normalizedTitle.isEmpty())
        return;
    for (size_t i = 0; i < m_snapshot->size(); ++i) {
        // The title is compared as given, so callers have to pass it normalized. Of several
        // entries with the title the first is chosen; with none, the selection stays.
        if ((*m_snapshot)[i]->normalizedTitle() == normalizedTitle) {
            scrollToIndex(qint64(i));
            chooseFileWithIndexSet(platform::IndexSet(qint64(i)), selectWithoutScroll);
            return;
        }
    }
}

void baseViewController::chooseFileWithIndexSet(const platform::IndexSet& indexes, qint64 scrollToIndex)
{
    (void)indexes;
    (void)scrollToIndex;
}

void baseViewController::reloadItemViewWithResetViewPoint(bool resetViewPoint)
{
    reloadData();
    // The parameter hides the method of the same name, hence the call through this.
    if (resetViewPoint)
        this->resetViewPoint();
}

void baseViewController::reloadItemViewWithIndexSet(const platform::IndexSet& indexes, bool scrollToSelectedItem)
{
    // The position is read before the reload can move the scroll bars and put back last, after the
    // selection, so that neither step shifts what the user sees.
    const QPointF point = getCurrentScrollPoint();
    reloadData();
    chooseFileWithIndexSet(indexes, scrollToSelectedItem ? -1 : selectWithoutScroll);
    if (!scrollToSelectedItem)
        noAnimatedScrollToPoint(point);
}

void baseViewController::reloadItemViewWithItems(const itemArray& items)
{
    reloadItemViewWithIndexSet(makeIndexSetFromItems(items), false);
}

void baseViewController::resetViewPoint()
{
    noAnimatedScrollToPoint(getResetViewPoint());
}

QPointF baseViewController::getCurrentScrollPoint() const
{
    const QAbstractScrollArea* area = scrollView();
    if (!area)
        return {};
    return QPointF(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
}

void baseViewController::noAnimatedScrollToPoint(const QPointF& point)
{
    QAbstractScrollArea* area = scrollView();
    if (!area)
        return;
    // The scroll bars take whole numbers and clamp them to their range, so 12.7 becomes 12 and a
    // point past the end of a shorter list stops at its end.
    area->horizontalScrollBar()->setValue(int(point.x()));
    area->verticalScrollBar()->setValue(int(point.y()));
}

void baseViewController::toggleIndicator(bool isOn)
{
    if (browserControllerInterface* browser = browserCtr())
        browser->toggleIndicator(isOn ? 1 : 0);
}

// ---- Thumbnails

void baseViewController::makeThumbnailWithItem(const std::shared_ptr<FileListItem>& item)
{
    makeThumbnailWithItemWithSize(item, targetThumbnailSize(), currentItemViewCategory() == listViewCategory);
}

void baseViewController::makeThumbnailWithItemWithSize(
    const std::shared_ptr<FileListItem>& item, const QSizeF& size, bool asIcon)
{
    if (const std::shared_ptr<fileItemSourceManager> manager = itemSourceManager())
        manager->registerMakeThumbnailWithItem(item, size, asIcon);
}

void baseViewController::renewThumbnails()
{
    if (const std::shared_ptr<fileItemSourceManager> manager = itemSourceManager())
        manager->updateThumbnailsWithDelay();
}

void baseViewController::stopRenewThumbnails()
{
    if (const std::shared_ptr<fileItemSourceManager> manager = itemSourceManager())
        manager->cancelMakeThumbnails();
}

void baseViewController::failedToMakeThumbnailAtItem(const std::shared_ptr<FileListItem>& item)
{
    if (!item || !browserCtr() || targetThumbnailSize().width() <= retryMinimumIconSize)
        return;
    const int failed = item->failedCountToMakeThumbnail();
    if (failed >= retryMaximumFailures)
        return;
    // The item is held strongly and the controller weakly, so a pending retry keeps the entry but
    // not the view. The wait grows with the failure count: at 3 it is three times as long as at 1,
    // and from retryMaximumFailures on there is no further try.
    QPointer<baseViewController> weak(this);
    viewClock()->startTimer(qint64(failed * retryDelayPerFailure * 1000), [weak, item] {
        if (weak)
            weak->makeThumbnailWithItem(item);
    });
}

std::shared_ptr<platform::Clock> baseViewController::viewClock() const
{
    return platform::Clock::system();
}

// ---- Display-setting notifications

quint64 baseViewController::observeOnMain(
    const QString& name, std::function<void(const platform::Notification&)> handler)
{
    QPointer<baseViewController> weak(this);
    return platform::NotificationCenter::defaultCenter().addObserver(
        name, nullptr, [weak, handler](const platform::Notification& notification) {
            // On the main thread the handler runs at once; from another thread it is queued, and
            // the controller is checked only when the queued call runs, since it may be gone by
            // then.
            if (platform::isMainThread()) {
                if (weak)
                    handler(notification);
                return;
            }
            platform::mainQueue()->async([weak, handler, notification] {
                if (weak)
                    handler(notification);
            });
        });
}

bool baseViewController::isNotificationOfOwnBrowser(const platform::Notification& notification) const
{
    browserControllerInterface* browser = browserCtr();
    const void* object = notification.object();
    if (!browser || !object)
        return false;
    // The object may be given as the interface pointer or as the address of the whole object, and
    // with multiple inheritance these can differ; the dynamic_cast to void yields the latter.
    return object == static_cast<const void*>(browser) || object == dynamic_cast<const void*>(browser);
}

void baseViewController::rearrangeItemView()
{
    const std::shared_ptr<fileItemSourceManager> manager = itemSourceManager();
    if (!manager)
        return;
    // Items are kept, not rows, because rearranging can put another entry at the same row. They
    // have to be read before reloadData replaces the snapshot that the selected rows refer to.
    const itemArray remembered = currentSelectedItems();
    manager->rearrangeFileItems();
    reloadData();
    // The remembered items are looked up in the new list, not at their old places.
    chooseFileWithIndexSet(makeIndexSetFromItems(remembered), -1);
}

void baseViewController::rearrangeItemViewWithNotification(const platform::Notification& notification)
{
    if (isNotificationOfOwnBrowser(notification))
        rearrangeItemView();
}

void baseViewController::remakeItemViewWithNotification(const platform::Notification& notification)
{
    if (!isNotificationOfOwnBrowser(notification))
        return;
    // The check above has already turned away a missing browser, so the pointer is not null here.
    browserControllerInterface* browser = browserCtr();
    if (contentViewController* content = contentViewCtr())
        content->updateItemViewSourceWith(browser->searchString(), false, true);
}

QStringList baseViewController::listPathsOfValue(const QVariant& value)
{
    QStringList paths;
    if (!value.isValid())
        return paths;
    // The type has to match exactly: a single QString gives an empty list, and a mixed
    // QVariantList keeps its strings and drops the rest.
    if (value.metaType() == QMetaType::fromType<QStringList>())
        return value.toStringList();
    if (value.metaType() == QMetaType::fromType<QSet<QString>>()) {
        // The set is copied to a local so that both iterators belong to the same container; the
        // order of its paths is unspecified.
        const QSet<QString> set = value.value<QSet<QString>>();
        return QStringList(set.begin(), set.end());
    }
    if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        for (const QVariant& member : value.toList()) {
            if (member.metaType() == QMetaType::fromType<QString>())
                paths.append(member.toString());
        }
    }
    return paths;
}

// ---- Status and titles

QString baseViewController::statusText(
    qint64 selected, qint64 count, const QString& sizeText, const QString& freeSpace)
{
    const QString selectedWord = tr("selected");
    const QString availableWord = tr("available");
    // With 2 of 10 selected, a size of 5 MB and 20 GB free, the untranslated text is 2/10 selected
    // (5 MB), 20 GB available; with nothing selected it is 10 items, 20 GB available. The words
    // and sizes go into one arg call, so a percent sign in one of them is not taken as a marker
    // for the next.
    if (selected > 0) {
        if (!freeSpace.isEmpty() && !sizeText.isEmpty())
            return QStringLiteral("%1/%2 %3 (%4), %5 %6")
                .arg(selected)
                .arg(count)
                .arg(selectedWord, sizeText, freeSpace, availableWord);
        if (!freeSpace.isEmpty())
            return QStringLiteral("%1/%2 %3, %4 %5").arg(selected).arg(count).arg(selectedWord, freeSpace, availableWord);
        return QStringLiteral("%1/%2 %3 (%4)").arg(selected).arg(count).arg(selectedWord, sizeText);
    }
    const QString itemsWord = tr("items");
    if (!freeSpace.isEmpty())
        return QStringLiteral("%1 %2, %3 %4").arg(count).arg(itemsWord, freeSpace, availableWord);
    return QStringLiteral("%1 %2").arg(count).arg(itemsWord);
}

void baseViewController::updateStatusBar()
{
    const std::shared_ptr<fileItemSourceManager> manager = itemSourceManager();
    browserControllerInterface* browser = browserCtr();
    if (!manager || !browser)
        return;
    QString freeSpace;
    const qint64 networkType = manager->networkType();
    const QString folder = manager->pathOfFoundation();
    // The volume is asked only when there is a source and it is not FTP. Otherwise, or when the
    // size is not found, freeSpace stays empty and statusText leaves that part out.
    if (networkType != fileItemSourceManager::noSourceNetworkType && networkType != baseViewFtpNetworkType
        && !folder.isEmpty()) {
        const qint64 free = CanAccessAtSourcePaths::avaliableSizeOfVolumeAtPath(folder);
        if (free != platform::IndexSet::NotFound)
            freeSpace = textController::sizeStringFromSize(free);
    }
    const platform::IndexSet selected = getCurrentSelectedIndexSet();
    const qint64 count = numberOfItems();
    const QString sizeText = selected.isEmpty() ? QString() : getFileSizeStringOfIndexes(selected);
    const QString text = statusText(selected.count(), count, sizeText, freeSpace);
    if (!text.isEmpty())
        browser->displayStringToStatusBar(text);
}

QString baseViewController::getFileSizeStringOfIndexes(const platform::IndexSet& indexes) const
{
    qint64 total = 0;
    for (const qint64 index : indexes) {
        const std::shared_ptr<FileListItem> item = itemAtIndex(index);
        if (!item)
            break;
        const qint64 size = item->fileSize();
        // A size that is zero, negative or NotFound adds nothing, so the total covers just the
        // entries whose size is known.
        if (size > 0 && size != platform::IndexSet::NotFound)
            total += size;
    }
    return textController::sizeStringFromSize(total);
}

void baseViewController::updateTitleBarAndAddressBar()
{
    const std::shared_ptr<fileItemSourceManager> manager = itemSourceManager();
    if (!manager || !manager->itemSource())
        return;
    // Without a selection the first index is noIndex, which itemAtIndex turns into null, so title
    // and address stay as they were.
    const std::shared_ptr<FileListItem> first = itemAtIndex(selectedIndexAtFirst());
    if (!first)
        return;
    if (contentViewController* content = contentViewCtr())
        content->updateTitleBarWithAddress(manager->titleOfFoundation(), textController::checkRoot(first->fullPath()));
}

// ---- Change events

void baseViewController::addOriginItems(
    const itemArray& origin, const std::optional<itemArray>& target, const std::optional<itemArray>& reload)
{
    // The collection is made on the first change and kept until it is taken, so several changes in
    // between merge into one update.
    if (!m_contentViewItemsSets)
        m_contentViewItemsSets.emplace(FBViewItemSets::contentCategory);
    m_contentViewItemsSets->addOriginItems(origin, target, reload);
}

std::optional<FBViewItemSets> baseViewController::takeContentViewItemsSets()
{
    // The exchange leaves the member empty, which a plain move would not do for an optional; the
    // next change then starts a new update from its own origin.
    return std::exchange(m_contentViewItemsSets, std::nullopt);
}
