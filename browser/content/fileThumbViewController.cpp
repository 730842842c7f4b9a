/*
 * Runs the thumbnail grid of the content area: it owns the view and its menu, feeds the list
 * model, and carries reports between the grid, the browser's controller, the item-source manager
 * and the notification center. A list change goes either from the controller's snapshot into the
 * model, or from the model's row steps back into the snapshot, and a comparison on both sides ends
 * the exchange once they agree. Selections and cell reloads clamp their row numbers to the model
 * first. Three coalescers delay thumbnail renewal, the rename check and the title. The view can be
 * gone before the controller, so its pointer is tested before most uses.
 */
#include "browser/content/fileThumbViewController.h"

#include "browser/content/browserListModel.h"
#include "browser/content/contentViewController.h"
#include "browser/content/listPopUpCellDelegate.h"
#include "browser/window/browserNotifications.h"
#include "document/defaultHistoryInterface.h"
#include "items/FileListItem.h"
#include "items/browserControllerInterface.h"
#include "items/fileItemSourceManager.h"
#include "ui/collectionViewReordering.h"

#include <QAction>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// Entries of the history notification's user info, read in checkReadingIndicator; the strings must
// match those the sender puts in.
const QString thumbFileRemovePathsKey = QStringLiteral("fileRemovePaths");
const QString thumbFullPathKey = QStringLiteral("fullPath");

// One slot shared by all controllers, made at the first call, so it does not depend on the order
// of static initialisation. It starts out null, which the constructor takes as the system clock.
std::shared_ptr<platform::Clock>& thumbControllerClock()
{
    static std::shared_ptr<platform::Clock> clock;
    return clock;
}

// The content groups of a gathered update, as the grid's reordering takes them.
QList<reorderingItemSet<std::shared_ptr<FileListItem>>> reorderingSetsOf(const FBViewItemSets& sets)
{
    QList<reorderingItemSet<std::shared_ptr<FileListItem>>> groups;
    // An update of another category, or one without sets, gives no groups.
    if (sets.category() != FBViewItemSets::contentCategory || !sets.itemsSets())
        return groups;
    for (const FBViewItemSets::group& group : *sets.itemsSets()) {
        // A group that holds another kind of set is passed over; the rest keep their order.
        if (const auto* set = std::get_if<FBContentViewItemSet>(&group))
            groups.append({ set->originItems, set->targetItems, set->reloadItems });
    }
    return groups;
}

} // namespace

// Reaches only controllers made afterwards, since each copies the pointer in its constructor.
// Passing null brings back the system clock for the next ones.
void fileThumbViewController::setClock(std::shared_ptr<platform::Clock> clock)
{
    thumbControllerClock() = std::move(clock);
}

fileThumbViewController::fileThumbViewController(
    browserControllerInterface* browserCtr, contentViewController* contentViewCtr, QObject* parent)
    : baseViewController(browserCtr, contentViewCtr, parent)
    , m_thumbIconView(new fileThumbIconView())
    , m_model(new browserListModel(this))
    , m_clock(thumbControllerClock() ? thumbControllerClock() : platform::Clock::system())
{
    // The coalescers must exist before the view gets its delegate below: viewDidScrollOrResize and
    // selectionDidChange use m_renameCheck and m_titleUpdate without a null test.
    m_updateItems = std::make_unique<platform::Coalescer>([this] { updateItems(); }, updateItemsDelay, m_clock);
    m_renameCheck
        = std::make_unique<platform::Coalescer>([this] { checkRenamingItemVisibilty(); }, renameCheckDelay, m_clock);
    m_titleUpdate = std::make_unique<platform::Coalescer>(
        [this] { updateTitleBarWithFoundationItem(); }, titleUpdateDelay, m_clock);

    // Given as a function rather than a pointer, so the browser can be asked for at the time it is
    // needed.
    m_model->setBrowserProvider([this] { return this->browserCtr(); });
    m_thumbIconView->setRenameClock(m_clock);
    m_thumbIconView->setBrowserProvider([this] { return this->browserCtr(); });
    m_thumbIconView->setContentViewController(contentViewCtr);
    m_thumbIconView->setListModel(m_model);
    m_thumbIconView->setThumbDelegate(this);
    m_thumbIconView->setCommandResponder(this);
    buildMenu();
    observeNotifications();
    // These two signals share one signature and so fit in one list; rowsMoved has other parameters
    // and needs its own connect.
    for (const auto signal : { &QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved })
        QObject::connect(m_model, signal, this, [this] { followModelRows(); });
    QObject::connect(m_model, &QAbstractItemModel::rowsMoved, this, [this] { followModelRows(); });
}

fileThumbViewController::~fileThumbViewController()
{
    // The observers' callbacks capture this controller, so they are removed before anything they
    // use is taken down.
    for (const platform::NotificationCenter::Token token : std::as_const(m_observers))
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    // The delayed calls also capture this controller; they go while the view and the model still
    // exist.
    m_updateItems.reset();
    m_renameCheck.reset();
    m_titleUpdate.reset();
    // Deleting the view can still change its focus or selection; without a delegate, none of that
    // is reported to a controller half destroyed.
    if (m_thumbIconView)
        m_thumbIconView->setThumbDelegate(nullptr);
    // The menu was made without a parent, so nothing else deletes it. m_openWithMenuItem points
    // into it and is not valid after this.
    delete m_menu;
    // The view may sit in a container that outlives this controller; it goes with its controller.
    delete m_thumbIconView.data();
}

void fileThumbViewController::buildMenu()
{
    m_menu = new QMenu();
    m_menu->setObjectName(QStringLiteral("fileThumbMenu"));
    fillContextMenu(m_menu);
    // The action is known by its tag, not by its text or place, so entries can move in
    // fillContextMenu without a change here.
    for (QAction* action : m_menu->actions()) {
        if (action->property("tag").toInt() == openWithMenuTag)
            m_openWithMenuItem = action;
    }
    initalizeSetRatesSubMenu();
    QObject::connect(m_menu, &QMenu::aboutToShow, this, [this] { menuWillOpen(); });
}

void fileThumbViewController::observeNotifications()
{
    // Each token returned by observeOnMain has to go into m_observers: the destructor removes just
    // those, and a forgotten one would leave a callback with a dangling controller.
    for (const QString& name : { browserFileSortOrderIsChangedNotification, browserFolderIsTopIsChangedNotification,
             browserDisplayShortNameIsChangedNotification })
        m_observers.append(observeOnMain(name,
            [this](const platform::Notification& notification) { rearrangeItemViewWithNotification(notification); }));
    m_observers.append(observeOnMain(browserDisplayOnlyMediaFileIsChangedNotification,
        [this](const platform::Notification& notification) { remakeItemViewWithNotification(notification); }));
    m_observers.append(
        observeOnMain(browserDisplayThumbnailIconIsChangedNotification, [this](const platform::Notification&) {
            // A repaint is enough, as neither the list nor the cell size changes.
            if (m_thumbIconView)
                m_thumbIconView->viewport()->update();
        }));
    m_observers.append(observeOnMain(
        browserThumbnailIconSizeIsChangedNotification, [this](const platform::Notification&) { updateIconSize(); }));
    m_observers.append(observeOnMain(QString::fromLatin1(viewerHistoryUpdateNotification),
        [this](const platform::Notification& notification) { checkReadingIndicator(notification); }));
}

QWidget* fileThumbViewController::view() const
{
    return m_thumbIconView.data();
}

QAbstractScrollArea* fileThumbViewController::scrollView() const
{
    return m_thumbIconView.data();
}

// ---- Updates

void fileThumbViewController::updateItemsWithDelay()
{
    // Calls that follow each other closely end in one updateItems, after the last of them.
    m_updateItems->restart();
}

// Reached both from the coalescer and directly from viewDidScrollOrResize. Thumbnails are renewed
// at once, while the rename check waits, so an edit is not ended by a cell that leaves the screen
// for a moment.
void fileThumbViewController::updateItems()
{
    renewThumbnails();
    checkRenamingItemVisibiltyWithDelay();
}

void fileThumbViewController::updateIconSize()
{
    if (!m_thumbIconView)
        return;
    // The order counts: thumbnails of the old size are stopped first, and the scroll comes after
    // the layout is invalidated, so that it works with the new cell frames.
    stopRenewThumbnails();
    const platform::IndexSet selected = getCurrentSelectedIndexSet();
    m_thumbIconView->invalidateLayout();
    if (!selected.isEmpty())
        scrollToIndex(selected.firstIndex());
    // Cells of the new size ask for thumbnails of the new size as they are painted.
    m_thumbIconView->viewport()->update();
    // The scroll was done above, so the selection is set without a second one.
    if (!selected.isEmpty())
        selectIndexes(selected, false);
}

void fileThumbViewController::reloadData()
{
    baseViewController::reloadData();
}

// Snapshots are compared as pointers, which costs the same for a list of any length; an equal list
// behind another pointer is still set anew.
void fileThumbViewController::reloadDocumentView()
{
    // The model already shows the list when the view's list follows its row steps.
    if (m_model->snapshot() != snapshot())
        m_model->setSnapshot(snapshot());
}

// The opposite way of reloadDocumentView: when the reordering has changed rows in the model, the
// controller takes over the model's list. Without this, row numbers from the grid would be looked
// up in an older list.
void fileThumbViewController::followModelRows()
{
    if (m_model->snapshot() != snapshot())
        takeSnapshot(m_model->snapshot());
}

void fileThumbViewController::reloadDataWithReselect()
{
    // Saved before the reload, because afterwards the same row numbers can stand for other files.
    saveLastSelectedItems();
    reloadData();
    restoreSelectionOfLastSelectedItems();
}

void fileThumbViewController::renameSelectedFile()
{
    const platform::IndexSet selected = getCurrentSelectedIndexSet();
    // With several items selected only the first is renamed: for rows 4 and 7 that is row 4.
    if (!selected.isEmpty())
        renameAtIndex(selected.firstIndex());
}

void fileThumbViewController::renameAtIndex(qint64 index)
{
    if (m_thumbIconView && itemAtIndex(index))
        m_thumbIconView->renameFileName(index);
}

void fileThumbViewController::updateFirstResponderStatus()
{
    reloadAtIndexes(getCurrentSelectedIndexSet());
}

// ---- Selection

platform::IndexSet fileThumbViewController::getCurrentSelectedIndexSet() const
{
    platform::IndexSet indexes;
    if (!m_thumbIconView || !m_thumbIconView->selectionModel())
        return indexes;
    // bottom() is inclusive, so the length needs the extra one: top 3 and bottom 5 give location
    // 3, length 3.
    for (const QItemSelectionRange& range : m_thumbIconView->selectionModel()->selection())
        indexes.addIndexesInRange(platform::IndexSet::Range { range.top(), qint64(range.bottom()) - range.top() + 1 });
    return indexes;
}

// The scrollToIndex argument only switches scrolling on or off. The place scrolled to is the first
// selected row: indexes 5 and 9 with a scrollToIndex of 9 scroll to 5.
void fileThumbViewController::chooseFileWithIndexSet(const platform::IndexSet& indexes, qint64 scrollToIndex)
{
    if (indexes.isEmpty() || !m_thumbIconView)
        return;
    selectIndexes(indexes, scrollToIndex != selectWithoutScroll);
}

void fileThumbViewController::selectIndexes(const platform::IndexSet& indexes, bool withScroll)
{
    if (!m_thumbIconView)
        return;
    const platform::IndexSet valid = checkIndexes(indexes);
    // When no index lies in the list the old selection stays, so this method cannot be used to
    // clear it.
    if (valid.isEmpty())
        return;
    QItemSelection selection;
    // end() is one past the run while a selection range includes its last row: location 2, length
    // 3 selects rows 2 to 4.
    for (const platform::IndexSet::Range& range : valid.ranges())
        selection.select(m_model->index(int(range.location), 0), m_model->index(int(range.end() - 1), 0));
    QItemSelectionModel* model = m_thumbIconView->selectionModel();
    model->select(selection, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves only the keyboard's current cell; another flag could undo the selection made
    // just above.
    model->setCurrentIndex(m_model->index(int(valid.firstIndex()), 0), QItemSelectionModel::NoUpdate);
    if (withScroll)
        scrollToIndex(valid.firstIndex());
}

void fileThumbViewController::selectItems(const itemArray& items, bool withScroll)
{
    if (!items.isEmpty())
        selectIndexes(makeIndexSetFromItems(items), withScroll);
}

void fileThumbViewController::scrollToIndex(qint64 index)
{
    if (m_thumbIconView)
        m_thumbIconView->scrollToCentre(index);
}

void fileThumbViewController::updateTitleBarWithFoundationItem()
{
    // This runs after a delay, and an item may have been selected meanwhile; the title then
    // belongs to that item and not to the folder.
    if (!getCurrentSelectedIndexSet().isEmpty())
        return;
    const std::shared_ptr<fileItemSourceManager> manager = itemSourceManager();
    browserControllerInterface* browser = browserCtr();
    if (manager && browser)
        browser->updateTitleBar(manager->titleOfFoundation(), manager->pathWithCheckRootOfFoundation());
}

// ---- Reloading cells

platform::IndexSet fileThumbViewController::checkIndexes(const platform::IndexSet& indexes) const
{
    platform::IndexSet valid;
    const qint64 count = m_model->count();
    for (const platform::IndexSet::Range& range : indexes.ranges()) {
        // With 10 items, a range from 8 to an end of 13 is cut to rows 8 and 9; one that starts at
        // 12 has its start past the end and is dropped.
        const qint64 first = std::max<qint64>(range.location, 0);
        const qint64 end = std::min(range.end(), count);
        if (first < end)
            valid.addIndexesInRange(platform::IndexSet::Range { first, end - first });
    }
    return valid;
}

void fileThumbViewController::reloadItems(const itemArray& items)
{
    const platform::IndexSet valid = checkIndexes(makeIndexSetFromItems(items));
    // An empty set must not be passed on, as reloadItemAtIndexes takes it as a request to repaint
    // the whole grid.
    if (!valid.isEmpty())
        reloadItemAtIndexes(valid, false);
}

void fileThumbViewController::remakeItems(const itemArray& items)
{
    const platform::IndexSet valid = checkIndexes(makeIndexSetFromItems(items));
    if (!valid.isEmpty())
        reloadItemAtIndexes(valid, true);
}

void fileThumbViewController::reloadItemAtIndex(qint64 index)
{
    if (index >= 0)
        reloadItemAtIndexes(platform::IndexSet(index), false);
}

void fileThumbViewController::reloadItemAtIndexes(const platform::IndexSet& indexes, bool remakeThumbnail)
{
    const platform::IndexSet valid = checkIndexes(indexes);
    if (remakeThumbnail) {
        for (const qint64 index : valid) {
            if (const std::shared_ptr<FileListItem> item = m_model->itemAtRow(index)) {
                // The mark is set before the request, so that the request finds it on the item.
                item->setRemakeThumbnailIcon(true);
                makeThumbnailWithItem(item);
            }
        }
    }
    // The set as given is tested, not the clamped one: an empty request means all cells, while a
    // request whose rows are all outside the list repaints nothing.
    if (indexes.isEmpty()) {
        if (m_thumbIconView)
            m_thumbIconView->viewport()->update();
        return;
    }
    reloadAtIndexes(valid);
}

void fileThumbViewController::reloadAtIndexes(const platform::IndexSet& indexes)
{
    if (!m_thumbIconView)
        return;
    // Cells are painted from the model at each paint: redrawing keeps the selection as it is.
    const auto [first, last] = m_thumbIconView->displayedRange();
    for (const platform::IndexSet::Range& range : indexes.ranges()) {
        // Only the part on screen is redrawn, so a selection of thousands costs no more than the
        // visible cells. With rows 20 to 39 displayed, a range of 0 to 24 redraws 20 to 24; when
        // nothing is displayed, first is above last and the loop does not run.
        const qint64 top = std::max(range.location, first);
        const qint64 bottom = std::min(range.end() - 1, last);
        for (qint64 row = top; row <= bottom; ++row)
            m_thumbIconView->updateRow(row);
    }
}

// ---- The item-source manager's reports

platform::IndexSet fileThumbViewController::displayedIndexSet() const
{
    return m_thumbIconView ? m_thumbIconView->displayedIndexes() : platform::IndexSet();
}

QSizeF fileThumbViewController::targetThumbnailSize() const
{
    browserControllerInterface* browser = browserCtr();
    const int side = browser ? browser->thumbnailIconSize() : int(fileThumbViewFlowLayout::iconSizeWithoutBrowser);
    return QSizeF(side, side);
}

// Without a manager the answer is no. While it is yes, reloadItem drops its redraws and
// canRenameFileName refuses new edits.
bool fileThumbViewController::managerIsBusy() const
{
    const std::shared_ptr<fileItemSourceManager> manager = itemSourceManager();
    return manager && manager->isProgressMaking();
}

void fileThumbViewController::reloadItem(const std::shared_ptr<FileListItem>& item)
{
    if (!item || !m_thumbIconView || managerIsBusy())
        return;
    const auto [first, last] = m_thumbIconView->displayedRange();
    if (first > last)
        return;
    // Only the cells on screen are searched, and only in the list the grid shows.
    const qint64 row = m_model->rowOfItem(item, first, last);
    if (row >= 0)
        m_thumbIconView->updateRow(row);
}

// ---- Reading pies and the rename check

void fileThumbViewController::checkReadingIndicator(const platform::Notification& notification)
{
    // The user info takes three forms: empty for the whole history, a list of removed paths, or a
    // single path. The last two are handled independently and may come together.
    if (!m_thumbIconView)
        return;
    const QVariantMap& info = notification.userInfo();
    const auto [first, last] = m_thumbIconView->displayedRange();
    // Paths are matched on the main thread against the grid's own snapshot: only displayed cells
    // whose entry has one of the paths are redrawn, and each reads its record when painted.
    const auto reloadDisplayedCellsOf = [&](const QSet<QString>& paths) {
        for (qint64 row = first; row <= last; ++row) {
            const std::shared_ptr<FileListItem> item = m_model->itemAtRow(row);
            if (item && paths.contains(item->fullPath()))
                m_thumbIconView->updateRow(row);
        }
    };
    if (info.isEmpty()) {
        // The history file went: every record did.
        m_model->forgetAllHistoryRecords();
        m_thumbIconView->viewport()->update();
        return;
    }
    const QStringList removed = listPathsOfValue(info.value(thumbFileRemovePathsKey));
    if (!removed.isEmpty()) {
        // The record is forgotten before the cell is redrawn, otherwise the paint could still show
        // the old one.
        m_model->forgetHistoryRecords(removed);
        reloadDisplayedCellsOf(QSet<QString>(removed.begin(), removed.end()));
    }
    const QVariant fullPath = info.value(thumbFullPathKey);
    // The type is tested exactly, since toString() would also turn a number into a path.
    if (fullPath.metaType() == QMetaType::fromType<QString>() && !fullPath.toString().isEmpty()) {
        m_model->forgetHistoryRecords({ fullPath.toString() });
        reloadDisplayedCellsOf({ fullPath.toString() });
    }
}

void fileThumbViewController::checkRenamingItemVisibiltyWithDelay()
{
    m_renameCheck->restart();
}

void fileThumbViewController::checkRenamingItemVisibilty()
{
    if (!m_thumbIconView || !m_thumbIconView->renamingEntry())
        return;
    const qint64 row = m_thumbIconView->renamingItem();
    // The edit goes on while its cell is visible. A negative row, for an entry that no longer has
    // a place in the grid, ends it just like a cell scrolled away.
    if (row >= 0 && m_thumbIconView->visibleIndexes().containsIndex(row))
        return;
    // The grid takes the focus, which ends the edit as any other: a changed name is applied.
    m_thumbIconView->setFocus(Qt::OtherFocusReason);
    m_thumbIconView->endEditing(false);
}

// ---- Change events

void fileThumbViewController::startProcessEventAnimations()
{
    using Item = std::shared_ptr<FileListItem>;
    // A stop asked for during an earlier run must not end this one at its first step.
    m_stopAnimation = false;
    const std::optional<FBViewItemSets> sets = takeContentViewItemsSets();
    if (sets && m_thumbIconView) {
        // The handler holds a guarded pointer, so a call that comes after the controller is
        // deleted asks for a stop instead of touching it.
        const QPointer<fileThumbViewController> self(this);
        const reorderingHandler handler = [self](bool finished, bool, bool, bool* stop) {
            if (!self || self->m_stopAnimation) {
                *stop = true;
                return;
            }
            // Thumbnails are renewed once the steps have finished, through the delay, so several
            // updates in a row share one renewal.
            if (finished)
                self->updateItemsWithDelay();
        };
        collectionViewReordering<Item>::reorderingWithViewItemSets(*m_thumbIconView, reorderingSetsOf(*sets), handler);
        // Steps that could not say the change, or that left the grid short of the list (a stop, a
        // batch made against another list), end in the list shown whole.
        if (m_thumbIconView->takeWholeReloadRequest() || !showsManagerList())
            reloadDataWithReselect();
    }
    // Also reached when there was nothing to show, so that each start is matched by a finish.
    finishProcessEventAnimations();
}

std::optional<baseViewController::itemListSnapshot> fileThumbViewController::managerFileItems() const
{
    // No manager gives nullopt, which showsManagerList must tell apart from a manager whose list
    // is null.
    const std::shared_ptr<fileItemSourceManager> manager = itemSourceManager();
    if (!manager)
        return std::nullopt;
    return manager->fileItems();
}

bool fileThumbViewController::showsManagerList() const
{
    const std::optional<itemListSnapshot> managerList = managerFileItems();
    // With no manager there is nothing to differ from, and so no reason for a whole reload.
    if (!managerList)
        return true;
    const itemListSnapshot& list = *managerList;
    const itemListSnapshot shown = snapshot();
    if (list == shown)
        return true;
    // A null list and an empty one count as equal: null against empty is true, null against three
    // items is false. Past this test both pointers can be followed.
    if (!list || !shown)
        return (!list || list->empty()) && (!shown || shown->empty());
    // Compares item by item and in order, so the same files in another order count as a
    // difference. It comes last because it is the only test whose cost grows with the list.
    return *list == *shown;
}

// ---- Menu

void fileThumbViewController::menuWillOpen()
{
    if (m_thumbIconView)
        m_thumbIconView->setFocus(Qt::OtherFocusReason);
    const platform::IndexSet selected = getCurrentSelectedIndexSet();
    const qint64 index = selected.isEmpty() ? -1 : selected.firstIndex();
    // The index is passed only along with an item; in all other cases it is -1, so the two agree.
    contextMenuWillOpen(itemAtIndex(index), itemAtIndex(index) ? index : -1);
}

// ---- Drops

int fileThumbViewController::validateDrop(
    const QMimeData* mimeData, Qt::DropActions sourceOperationMask, dropProposal& proposal)
{
    const FBDraggingInfos infos
        = FBDraggingInfos::initCollectionView(mimeData, sourceOperationMask, proposal.index, proposal.operation);
    bool canDropOnItem = true;
    const int operation = determineDragOperation(infos, &canDropOnItem);
    // A refused drop returns before the proposal is touched, so the caller's index and operation
    // stay as they were.
    if (operation == 0)
        return 0;
    // An item that cannot take the drop passes it on to the folder. With 12 cells and a drop on
    // such an item at 4, the operation becomes dropBefore, then removeInsertionPointAtProposal
    // makes it dropOn at 12, and acceptDrop turns 12 into noIndex.
    if (!canDropOnItem)
        proposal.operation = FBDraggingInfos::dropBefore;
    removeInsertionPointAtProposal(proposal);
    return operation;
}

void fileThumbViewController::removeInsertionPointAtProposal(dropProposal& proposal) const
{
    // A drop between cells lands in the shown folder: on the place past the last cell, where no gap
    // is drawn and no cell is highlighted.
    if (proposal.operation != FBDraggingInfos::dropBefore)
        return;
    proposal.operation = FBDraggingInfos::dropOn;
    proposal.index = numberOfItems();
}

bool fileThumbViewController::acceptDrop(const QMimeData* mimeData, const dropProposal& proposal)
{
    // Valid cells run from 0 to the count less one; the place past the last cell, set during
    // validation, becomes noIndex here.
    const qint64 index = proposal.index >= 0 && proposal.index < numberOfItems() ? proposal.index : noIndex;
    return determineAcceptDrop(mimeData, index, proposal.operation == FBDraggingInfos::dropOn);
}

QStringList fileThumbViewController::namesOfPromisedFiles(
    const QUrl& destination, const QList<QByteArray>& archivedItems)
{
    QStringList names;
    if (!destination.isLocalFile())
        return names;
    for (const QByteArray& data : archivedItems) {
        // Data that does not unarchive and items that are not online are skipped, so the names can
        // be fewer than the archived items and cannot be matched to them by position.
        const std::shared_ptr<FileListItem> item = FileListItem::unarchivedItemFromUntrustedData(data);
        if (!item || !item->isOnline())
            continue;
        const QString path = item->fullPath();
        // Empty sections are skipped, so a folder path with a trailing slash still gives its name:
        // /a/b/ gives b. A path of / alone gives nothing and is left out.
        const QString name = path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

// ---- fileThumbIconViewDelegate

void fileThumbViewController::openItemAtViewItem(qint64 index)
{
    const std::shared_ptr<FileListItem> item = itemAtIndex(index);
    if (!item)
        return;
    // Acts on the given cell alone, whatever else is selected.
    const platform::IndexSet indexes(index);
    if (item->isFolder())
        enterItemsAtIndexes(indexes);
    else
        openItemsAtIndexes(indexes, false, openInWindow);
}

bool fileThumbViewController::canRenameFileName() const
{
    browserControllerInterface* browser = browserCtr();
    if (browser && browser->isQuickLook())
        return false;
    return !managerIsBusy();
}

void fileThumbViewController::reloadViewItem(qint64 index)
{
    if (m_thumbIconView)
        m_thumbIconView->updateRow(index);
}

void fileThumbViewController::requestThumbnailAtIndex(qint64 index)
{
    // The row may have left the list by the time a cell asks; then no thumbnail is made.
    if (const std::shared_ptr<FileListItem> item = m_model->itemAtRow(index))
        makeThumbnailWithItem(item);
}

void fileThumbViewController::viewDidScrollOrResize()
{
    updateItems();
}

void fileThumbViewController::firstResponderDidChange()
{
    // The view's address serves to tell which grid the notification is about.
    platform::NotificationCenter::defaultCenter().post(
        firstResponderNotification, static_cast<const void*>(m_thumbIconView.data()));
    updateFirstResponderStatus();
}

void fileThumbViewController::selectionDidChange(bool added, bool removed)
{
    // Moving from one item to another both adds and removes, and counts as added: the title
    // changes at once and a pending return to the folder's title is cancelled. A removal alone
    // waits, because a new selection may follow directly; updateTitleBarWithFoundationItem then
    // checks that nothing is selected.
    if (added) {
        m_titleUpdate->cancel();
        if (isFront())
            updateTitleBarAndAddressBar();
    } else if (removed) {
        m_titleUpdate->restart();
    }
    // Only the controller in front writes to the status line, as with the title above; otherwise a
    // hidden one would overwrite what the visible one shows.
    if (isFront())
        updateStatusBar();
    // An open preview panel follows the selection.
    if ((added || removed) && contentViewCtr())
        contentViewCtr()->reloadPreviewPanel();
}

void fileThumbViewController::contextMenuRequested(const QPoint& viewportPoint)
{
    // popup() takes screen coordinates and returns at once. Its aboutToShow signal leads to
    // menuWillOpen, which reads the selection at that moment.
    if (m_thumbIconView && m_menu)
        m_menu->popup(m_thumbIconView->viewport()->mapToGlobal(viewportPoint));
}

int fileThumbViewController::validateDropAt(
    const QMimeData* mimeData, Qt::DropActions sourceOperationMask, qint64& index, int& operation)
{
    dropProposal proposal { index, operation };
    const int dragOperation = validateDrop(mimeData, sourceOperationMask, proposal);
    // Written back so that the view marks and later hands to acceptDropAt the corrected place, not
    // the one under the pointer.
    index = proposal.index;
    operation = proposal.operation;
    return dragOperation;
}

bool fileThumbViewController::acceptDropAt(const QMimeData* mimeData, qint64 index, int operation)
{
    return acceptDrop(mimeData, dropProposal { index, operation });
}
