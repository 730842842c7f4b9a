/*
 * Joins a list view to its model and turns what happens in the view into actions on the browser's
 * items. The constructor builds the widgets, restores the saved header layout and connects the
 * signals; from then on header clicks re-sort the manager's list, cell clicks feed the rename
 * arming, and notifications redraw or rebuild rows. Rows are plain numbers into the current
 * snapshot, so whatever must outlive a reload, such as the selection to restore or the item being
 * edited, is held as items instead. A new snapshot therefore drops the clicked row and the rows
 * waiting for a thumbnail redraw. Renaming runs from an armed click or a command through one
 * method that opens the editor, and comes back through the committed text when the editor closes.
 */
#include "browser/content/listViewController.h"

#include "browser/content/browserListModel.h"
#include "browser/content/browserListView.h"
#include "browser/content/contentViewController.h"
#include "browser/content/listCellRoles.h"
#include "browser/content/listDropTarget.h"
#include "browser/window/browserNotifications.h"
#include "document/defaultHistoryInterface.h"
#include "items/FileListItem.h"
#include "items/browserControllerInterface.h"
#include "items/fileItemSourceManager.h"
#include "locations/defaultHistoryItem.h"
#include "platform/DispatchQueue.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"

#include "browser/content/listPopUpCellDelegate.h"
#include "browser/content/listTextCellDelegate.h"
#include "browser/content/titleCellView.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSet>
#include <QStyle>

#include <algorithm>
#include <utility>

namespace {

// Keys of the history notification's user info.
const QString listFileRemovePathsKey = QStringLiteral("fileRemovePaths");
const QString listFullPathKey = QStringLiteral("fullPath");

// Where a text starts inside a plain cell, as the style's item views draw it.
constexpr int listCellTextMargin = 3;

// The shared clock sits in a function-local static, so it is built on first use and does not
// depend on the order in which globals are initialised. Null means that no clock was set, and
// callers then take the system clock.
std::shared_ptr<platform::Clock>& listControllerClock()
{
    static std::shared_ptr<platform::Clock> clock;
    return clock;
}

} // namespace

std::shared_ptr<platform::Clock> listViewController::clock()
{
    return listControllerClock() ? listControllerClock() : platform::Clock::system();
}

// Reaches controllers built afterwards: each one copies the clock into m_clock in its constructor,
// so one that already exists keeps its own. Passing null goes back to the system clock.
void listViewController::setClock(std::shared_ptr<platform::Clock> clock)
{
    listControllerClock() = std::move(clock);
}

// m_rename is given m_clock, and members are initialised in the order of their declaration, so
// m_clock must stay declared before m_rename. The callbacks set up here capture this, which is why
// the destructor has to stop them before the members go.
listViewController::listViewController(
    browserControllerInterface* browserCtr, contentViewController* contentViewCtr, QObject* parent)
    : baseViewController(browserCtr, contentViewCtr, parent)
    , m_listView(new browserListView())
    , m_model(new browserListModel(this))
    , m_clock(listControllerClock() ? listControllerClock() : platform::Clock::system())
    , m_rename([this] { setCellViewToRename(); }, m_clock)
{
    // Collects the rows whose thumbnails are done: reloadItem adds a row and restarts this, and
    // reloadThumbIndexes then redraws the gathered rows together.
    m_thumbFlush
        = std::make_unique<platform::Coalescer>([this] { reloadThumbIndexes(); }, thumbnailFlushDelay, m_clock);

    m_model->setBrowserProvider([this] { return this->browserCtr(); });
    m_model->setThumbnailRequestHandler([this](int row) { makeThumbnailIconAtRow(row); });
    m_listView->setModel(m_model);
    m_listView->setBrowserController(browserCtr);
    m_listView->setDragDelegate(std::make_unique<listDropTarget>(this, m_clock));

    QHeaderView* header = m_listView->header();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(40);
    // Widths the optional columns start with, narrow enough to leave the name most of a small window.
    static constexpr std::pair<int, int> startWidths[]
        = { { browserListModel::ratesColumn, 76 }, { browserListModel::categoryColumn, 90 },
              { browserListModel::writerColumn, 110 }, { browserListModel::sizeColumn, 76 },
              { browserListModel::pixelSizeColumn, 84 }, { browserListModel::modDateColumn, 130 } };
    // The start widths come before restoreState, so a saved layout overrides them and they remain
    // where there is none.
    for (const auto& [column, width] : startWidths)
        header->resizeSection(column, width);
    // A value of another type under the key is passed over, and the start widths stay.
    const QVariant layout = platform::UserDefaults::standard().objectForKey(columnLayoutKey);
    if (layout.metaType() == QMetaType::fromType<QByteArray>())
        header->restoreState(layout.toByteArray());
    // The name column is always shown and takes up width changes, whatever a saved layout says.
    header->setSectionHidden(browserListModel::fileNameColumn, false);
    // restoreState also brings back the resize modes that were saved, so the mode is set once more
    // after it.
    header->setSectionResizeMode(QHeaderView::Interactive);
    m_listView->fitFileNameColumn();
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) { headerClicked(section); });
    // The name column follows the window's width; only the widths the user sets are kept.
    connect(header, &QHeaderView::sectionResized, this, [this](int section) {
        // This connection is made after the start widths, the restored state and the first fit, so
        // setting up the header does not write the layout back to the defaults.
        if (section != browserListModel::fileNameColumn)
            saveColumnLayout();
    });
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        if (m_headerMenu && m_listView)
            m_headerMenu->popup(m_listView->header()->mapToGlobal(position));
    });

    connect(m_listView, &browserListView::clicked, this,
        [this](qint64 row, int column, const QPoint& position) { doClick(row, column, position); });
    connect(m_listView, &browserListView::doubleClickedRow, this, [this](qint64 row, int) { doDoubleClickAtRow(row); });
    connect(m_listView, &browserListView::returnPressed, this, [this] {
        if (contentViewController* content = this->contentViewCtr())
            content->openSelectedItemInPane(2);
    });
    connect(m_listView, &browserListView::displayedRowsMayHaveChanged, this, [this] { renewThumbnails(); });
    connect(m_listView, &browserListView::editorClosed, this, [this](bool committed) {
        std::optional<QString> text;
        // The text of an edit arrives earlier through cellTextCommitted and waits in
        // m_committedText. A cancelled edit passes no text, even if some was stored.
        if (committed)
            text = m_committedText;
        // Emptied before the edit is reported, so a text cannot be carried over into the next
        // edit.
        m_committedText.reset();
        controlTextDidEndEditing(text);
    });
    connect(m_model, &browserListModel::cellTextCommitted, this,
        [this](const QModelIndex&, const QString& text) { m_committedText = text; });
    // setModel gives the view a new selection model, so this has to be connected after it; a
    // connection made earlier would hang on the replaced one.
    connect(m_listView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { tableViewSelectionDidChange(); });

    installCellDelegates();
    // Must follow restoreState, which also restores a saved sort indicator; the browser's order
    // replaces that here.
    initializeSortDescriptor();
    // Built after the layout is restored, so the check marks show which columns are really hidden.
    setHeaderMenu();
    m_listView->setCommandResponder(this);
    m_contextMenu = new QMenu();
    m_contextMenu->setTitle(QString::fromLatin1(contextMenuTitle));
    m_contextMenu->setObjectName(QString::fromLatin1(contextMenuTitle));
    fillContextMenu(m_contextMenu);
    initalizeSetRatesSubMenu();
    // The clicked row is looked up when the menu is about to show and not when it is built, since
    // one menu object serves every opening.
    connect(m_contextMenu, &QMenu::aboutToShow, this, [this] { menuWillOpenContextMenu(); });
    connect(m_listView, &browserListView::contextMenuRequested, this,
        [this](const QPoint& position) { showContextMenu(position); });
    observeNotifications();
}

// Whatever can call back into this object stops first: the observers, then the rename timers and
// the thumbnail flush. The widgets follow. The pop-up menu is a child of the list view and is
// deleted before it; the header and context menus have no parent, so nothing else would delete
// them.
listViewController::~listViewController()
{
    for (const platform::NotificationCenter::Token token : std::as_const(m_observers))
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    m_rename.cancelAll();
    m_thumbFlush.reset();
    delete m_popUpMenu.data();
    delete m_headerMenu;
    delete m_contextMenu;
    // The view may sit in a container that outlives this controller; it goes with its controller.
    delete m_listView.data();
}

// A delegate set for a column takes precedence over the view's general one, so the text delegate
// serves the columns not named here. A view does not own its delegates; having the view as parent
// is what deletes them with it.
void listViewController::installCellDelegates()
{
    // The plain text columns; the others have their own cells.
    m_listView->setItemDelegate(new listTextCellDelegate(m_listView));
    m_listView->setItemDelegateForColumn(browserListModel::fileNameColumn, new titleCellView(m_listView));
    for (const int column : { int(browserListModel::ratesColumn), int(browserListModel::categoryColumn) }) {
        const int kind = column == browserListModel::ratesColumn ? listPopUpCellDelegate::ratesKind
                                                                 : listPopUpCellDelegate::categoryKind;
        auto* delegate = new listPopUpCellDelegate(kind, m_listView);
        m_listView->setItemDelegateForColumn(column, delegate);
        connect(delegate, &listPopUpCellDelegate::popUpRequested, this,
            [this](const QModelIndex& index, int kind, const QRect& cellRect) { openPopUp(index, kind, cellRect); });
    }
}

// Opens the rates or category menu under a cell. Selecting the row first makes it the subject of
// the chosen command, because selectIndexes also drops an earlier clicked row. The menu object is
// created once and filled again for each opening.
void listViewController::openPopUp(const QModelIndex& index, int kind, const QRect& cellRect)
{
    if (!m_listView || !index.isValid())
        return;
    const std::shared_ptr<FileListItem> item = m_model->itemAtRow(index.row());
    if (!item)
        return;
    // menuWillOpen: that row alone is selected and the menu is rebuilt for its item.
    selectIndexes(platform::IndexSet(qint64(index.row())), false);
    if (!m_popUpMenu)
        m_popUpMenu = new QMenu(m_listView);
    // Stays empty when there is no manager or the manager has no category list; the menu is still
    // built and shown.
    QList<QVariantMap> categories;
    if (const std::shared_ptr<fileItemSourceManager> manager = itemSourceManager()) {
        if (const std::optional<QList<QVariantMap>> found = manager->categoryItems())
            categories = *found;
    }
    setSubMenu(m_popUpMenu, item, kind, categories);
    m_popUpMenu->setObjectName(
        QString::fromLatin1(kind == listPopUpCellDelegate::ratesKind ? listPopUpCellDelegate::ratesMenuIdentifier
                                                                     : listPopUpCellDelegate::categoryMenuIdentifier));
    // The entries were just rebuilt, so they are connected and validated here, after setSubMenu
    // and before the menu is shown.
    connectMenuEntries(m_popUpMenu);
    validateMenuEntries(m_popUpMenu);
    m_popUpMenu->popup(m_listView->viewport()->mapToGlobal(cellRect.bottomLeft()));
}

void listViewController::menuWillOpenContextMenu()
{
    const qint64 row = clickedIndex();
    const std::shared_ptr<FileListItem> item = itemAtIndex(row);
    // The row is passed on only together with an item. A click beside the rows, or a row that has
    // no item, gives a null item and -1, so the two arguments agree.
    contextMenuWillOpen(item, item ? row : -1);
}

void listViewController::showContextMenu(const QPoint& position)
{
    if (m_contextMenu && m_listView)
        m_contextMenu->popup(m_listView->viewport()->mapToGlobal(position));
}

QMenu* listViewController::popUpMenu() const
{
    return m_popUpMenu.data();
}

// Each token is kept in m_observers, from which the destructor unregisters it. An observer added
// without storing its token would go on calling a deleted controller.
void listViewController::observeNotifications()
{
    m_observers.append(observeOnMain(QString::fromLatin1(viewerHistoryUpdateNotification),
        [this](const platform::Notification& notification) { checkReadingIndicator(notification); }));
    for (const QString& name :
        { browserFolderIsTopIsChangedNotification, browserDisplayShortNameIsChangedNotification })
        m_observers.append(observeOnMain(name,
            [this](const platform::Notification& notification) { rearrangeItemViewWithNotification(notification); }));
    m_observers.append(observeOnMain(browserDisplayOnlyMediaFileIsChangedNotification,
        [this](const platform::Notification& notification) { remakeItemViewWithNotification(notification); }));
    m_observers.append(
        observeOnMain(browserDisplayThumbnailIconIsChangedNotification, [this](const platform::Notification&) {
            // Switching thumbnails on or off changes how cells are painted and not which items are
            // listed, so a repaint is enough and the selection stays.
            if (m_listView)
                m_listView->viewport()->update();
        }));
}

QWidget* listViewController::view() const
{
    return m_listView.data();
}

browserListView* listViewController::listView() const
{
    return m_listView.data();
}

QAbstractScrollArea* listViewController::scrollView() const
{
    return m_listView.data();
}

// ---- Columns and sorting

int listViewController::sortOrderOfColumn(int column)
{
    // Gives the ascending order of a column; the descending one is that value plus one.
    // columnOfSortOrder and headerClicked both rely on ascending orders being even.
    switch (column) {
    case browserListModel::fileNameColumn:
        return sortOrderName;
    case browserListModel::modDateColumn:
        return sortOrderDate;
    case browserListModel::ratesColumn:
        return sortOrderRates;
    case browserListModel::categoryColumn:
        return sortOrderCategory;
    case browserListModel::writerColumn:
        return sortOrderWriter;
    case browserListModel::sizeColumn:
        return sortOrderSize;
    case browserListModel::pixelSizeColumn:
        return sortOrderPixelSize;
    default:
        return -1;
    }
}

int listViewController::columnOfSortOrder(qint64 order)
{
    if (order < 0 || order >= numberOfSortOrders)
        return -1;
    // Rounds down to the even, ascending order of the pair: 5 becomes 4 and 4 stays 4, so both
    // directions find the same column.
    const int ascending = int(order) - int(order) % 2;
    for (int column = 0; column < browserListModel::columnCountValue; ++column) {
        if (sortOrderOfColumn(column) == ascending)
            return column;
    }
    return -1;
}

// Takes the order stored in the browser and falls back to sorting by name when there is no browser
// or the number is out of range. It sets the descriptor and the header arrow but does not re-sort
// the items.
void listViewController::initializeSortDescriptor()
{
    qint64 order = sortOrderName;
    if (browserControllerInterface* browser = browserCtr())
        order = browser->fileSortOrder();
    if (order < 0 || order >= numberOfSortOrders)
        order = sortOrderName;
    m_sortDescriptors = { tavoSortDescriptor::makeSortDescriptorWithOrder(int(order)) };
    applySortIndicator();
}

void listViewController::applySortIndicator()
{
    if (!m_listView)
        return;
    const qint64 order = m_sortDescriptors.isEmpty()
        ? sortOrderNotFound
        : tavoSortDescriptor::findIndexOfDescriptor(m_sortDescriptors.first());
    const int column = columnOfSortOrder(order);
    if (column < 0) {
        // Section -1 matches no column, so the header shows no arrow for an order that belongs to
        // none.
        m_listView->header()->setSortIndicator(-1, Qt::AscendingOrder);
        return;
    }
    m_listView->header()->setSortIndicator(column, order % 2 == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void listViewController::headerClicked(int column)
{
    // For a column whose ascending order is 4, a current order of 4 gives 5, while 5 or the order
    // of another column gives 4. Repeated clicks therefore alternate between the two directions.
    const int ascending = sortOrderOfColumn(column);
    if (ascending < 0)
        return;
    const qint64 current = m_sortDescriptors.isEmpty()
        ? sortOrderNotFound
        : tavoSortDescriptor::findIndexOfDescriptor(m_sortDescriptors.first());
    // The table flips a column that sorts ascending; any other column starts ascending.
    const int order = current == ascending ? ascending + 1 : ascending;
    changeSortOrderWithSortDescriptor(tavoSortDescriptor::makeSortDescriptorWithOrder(order));
}

void listViewController::changeSortOrderWithSortDescriptor(const sortDescriptor& descriptor)
{
    m_sortDescriptors = { descriptor };
    applySortIndicator();
    tableViewSortDescriptorsDidChange();
}

// Applies the first descriptor to the items and then stores its order in the browser. An empty
// list of descriptors is reset from the browser's order without re-sorting.
void listViewController::tableViewSortDescriptorsDidChange()
{
    browserControllerInterface* browser = browserCtr();
    if (!browser)
        return;
    if (m_sortDescriptors.isEmpty()) {
        initializeSortDescriptor();
        return;
    }
    const sortDescriptor descriptor = m_sortDescriptors.first();
    const qint64 order = tavoSortDescriptor::findIndexOfDescriptor(descriptor);
    doReorderWithSortDescriptor(descriptor);
    // A descriptor with no known number has still sorted the list, but there is nothing to store
    // for it, so the browser keeps its previous order.
    if (order != sortOrderNotFound)
        browser->setFileSortOrder(order);
}

// Re-sorts the manager's list and carries the remembered selection across. Rows change their
// meaning in the sort, so they are turned into items before it and back into rows after it: an
// item remembered at row 2 that lands at row 5 is selected at row 5.
void listViewController::doReorderWithSortDescriptor(const sortDescriptor& descriptor)
{
    const std::shared_ptr<fileItemSourceManager> manager = itemSourceManager();
    if (!manager)
        return;
    // The remembered rows name items of the list shown now, before the manager re-sorts.
    const itemArray remembered
        = m_lastSelectedIndexSet.isEmpty() ? itemArray() : makeItemsFromIndexSet(m_lastSelectedIndexSet);
    manager->rearrangeFileItemsWithSortDescriptor(descriptor);
    reloadData();
    if (remembered.isEmpty())
        return;
    const platform::IndexSet indexes = makeIndexSetFromItems(remembered);
    if (!indexes.isEmpty())
        chooseFileWithIndexSet(indexes, -1);
    // Read back from the view, so the remembered rows are numbers in the new order and items that
    // were not found drop out.
    updateLastSelectedIndexSet();
}

// The name column has no tag here, which keeps it out of the header menu and so from being hidden
// by it. A new optional column needs an entry both here and in the list of tags in setHeaderMenu.
int listViewController::columnOfMenuTag(int tag)
{
    switch (tag) {
    case ratesMenuTag:
        return browserListModel::ratesColumn;
    case categoryMenuTag:
        return browserListModel::categoryColumn;
    case writerMenuTag:
        return browserListModel::writerColumn;
    case sizeMenuTag:
        return browserListModel::sizeColumn;
    case pixelSizeMenuTag:
        return browserListModel::pixelSizeColumn;
    case modDateMenuTag:
        return browserListModel::modDateColumn;
    default:
        return -1;
    }
}

void listViewController::setHeaderMenu()
{
    if (!m_headerMenu)
        m_headerMenu = new QMenu();
    // Clearing deletes the menu's own actions along with their connections, so a second call does
    // not leave doubled entries.
    m_headerMenu->clear();
    for (const int tag :
        { ratesMenuTag, categoryMenuTag, writerMenuTag, sizeMenuTag, pixelSizeMenuTag, modDateMenuTag }) {
        const int column = columnOfMenuTag(tag);
        QAction* action = m_headerMenu->addAction(m_model->headerData(column, Qt::Horizontal).toString());
        action->setCheckable(true);
        action->setChecked(m_listView && !m_listView->isColumnHidden(column));
        action->setProperty("tag", tag);
        action->setData(browserListModel::identifierOfColumn(column));
        connect(action, &QAction::triggered, this, [this, action] { toggleColumn(action); });
    }
}

void listViewController::toggleColumn(QAction* action)
{
    if (!action || !m_listView)
        return;
    const int column = columnOfMenuTag(action->property("tag").toInt());
    if (column < 0)
        return;
    // A checkable action has already flipped its mark when triggered arrives, so isChecked is the
    // state the user wants. The name column is refitted afterwards because the space left for it
    // has changed.
    m_listView->setColumnHidden(column, !action->isChecked());
    m_listView->fitFileNameColumn();
    saveColumnLayout();
    renewThumbnails();
}

void listViewController::saveColumnLayout()
{
    if (!m_listView)
        return;
    // The saved state holds the order and the hidden flags of the columns as well as their widths,
    // so one key covers the whole header.
    platform::UserDefaults::standard().setObject(m_listView->header()->saveState(), columnLayoutKey);
}

// ---- Selection

platform::IndexSet listViewController::getCurrentSelectedIndexSet() const
{
    return m_listView ? m_listView->selectedRows() : platform::IndexSet();
}

platform::IndexSet listViewController::getCurrentSelectedIndexSetCompareWithClickedIndex() const
{
    return m_listView ? m_listView->selectedIndexSetCompareWithClickedIndex() : platform::IndexSet();
}

qint64 listViewController::clickedIndex() const
{
    return m_listView ? m_listView->clickedRow() : -1;
}

void listViewController::setClickedRow(qint64 row)
{
    if (m_listView)
        m_listView->setClickedRow(row);
}

// With rows 2 and 5 selected, a click on 5 gives the item at 2, the first of the selection; a
// click on 7, outside the selection, gives the item at 7. Without a clicked row the base class
// decides.
std::shared_ptr<FileListItem> listViewController::currentSelectedItem() const
{
    const qint64 clicked = clickedIndex();
    if (clicked >= 0) {
        const platform::IndexSet selected = getCurrentSelectedIndexSet();
        if (selected.containsIndex(clicked))
            return itemAtIndex(selected.firstIndex());
        return itemAtIndex(clicked);
    }
    return baseViewController::currentSelectedItem();
}

// An empty set leaves the selection as it is, whereas selectIndexes clears it when given one.
// Callers that want to deselect must use the latter.
void listViewController::chooseFileWithIndexSet(const platform::IndexSet& indexes, qint64 scrollToIndex)
{
    if (indexes.isEmpty() || !m_listView)
        return;
    selectIndexes(indexes, scrollToIndex != selectWithoutScroll);
}

// Replaces the selection with whole rows and makes the first of them current. Ranges are cut to
// the rows that exist: with 10 rows, a range starting at 8 and ending before 14 selects 8 and 9.
void listViewController::selectIndexes(const platform::IndexSet& indexes, bool withScroll)
{
    if (!m_listView)
        return;
    QItemSelection selection;
    const int lastColumn = m_model->columnCount() - 1;
    const qint64 count = m_model->rowCount();
    for (const platform::IndexSet::Range& range : indexes.ranges()) {
        // The ranges are taken in ascending order, so the first one that starts past the last row
        // ends the loop.
        if (range.location >= count)
            break;
        const qint64 end = std::min(range.end(), count);
        selection.select(m_model->index(int(range.location), 0), m_model->index(int(end - 1), lastColumn));
    }
    // The rows chosen now are the subject of commands, not the row of an earlier click.
    m_listView->setClickedRow(-1);
    // selectionChanged is emitted from inside this call, so tableViewSelectionDidChange has run,
    // and has disarmed a pending rename, before the next line.
    m_listView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current index, from which the keyboard continues, without touching the
    // selection just made.
    if (!selection.isEmpty())
        m_listView->selectionModel()->setCurrentIndex(selection.first().topLeft(), QItemSelectionModel::NoUpdate);
    if (withScroll && !indexes.isEmpty())
        scrollToIndex(indexes.firstIndex());
}

void listViewController::selectItems(const itemArray& items, bool withScroll)
{
    selectIndexes(makeIndexSetFromItems(items), withScroll);
}

void listViewController::scrollToIndex(qint64 index)
{
    if (!m_listView || index < 0 || index >= m_model->rowCount())
        return;
    m_listView->scrollTo(m_model->index(int(index), 0));
}

QPointF listViewController::getResetViewPoint() const
{
    return m_listView ? QPointF(m_listView->getResetViewPointWithRtl(false)) : QPointF();
}

void listViewController::tableViewSelectionDidChange()
{
    // Disarming comes before the check for the front controller, because a rename armed for the
    // old selection must not start in a list in the background either.
    m_rename.disarm();
    if (!isFront())
        return;
    updateStatusBar();
    if (contentViewController* content = contentViewCtr()) {
        content->updateAddressBarWithReset(false);
        content->reloadPreviewPanel();
    }
}

void listViewController::clearLastSelectedIndexSet()
{
    m_lastSelectedIndexSet.removeAllIndexes();
}

void listViewController::updateLastSelectedIndexSet()
{
    m_lastSelectedIndexSet = getCurrentSelectedIndexSet();
}

// ---- Reloading

void listViewController::reloadData()
{
    baseViewController::reloadData();
}

void listViewController::reloadDocumentView()
{
    // Rows waiting for a thumbnail redraw name rows of the list being replaced.
    if (m_thumbFlush)
        m_thumbFlush->cancel();
    m_reloadThumbIndexes.removeAllIndexes();
    // The clicked row is a number in the old list and could name a different item in the new one.
    if (m_listView)
        m_listView->setClickedRow(-1);
    m_model->setSnapshot(snapshot());
}

void listViewController::reloadDataWithReselect()
{
    saveLastSelectedItems();
    reloadData();
    restoreSelectionOfLastSelectedItems();
}

void listViewController::reloadItems(const itemArray& items)
{
    reloadRowAtIndexes(makeIndexSetFromItems(items), false);
}

void listViewController::remakeItems(const itemArray& items)
{
    reloadRowAtIndexes(makeIndexSetFromItems(items), true);
}

void listViewController::reloadRowAtIndex(qint64 index, bool remakeThumbnail)
{
    if (index >= 0)
        reloadRowAtIndexes(platform::IndexSet(index), remakeThumbnail);
}

// Redraws rows, after marking their items for a new thumbnail if asked. The mark is set before the
// reload so that a cell drawn because of it already finds the mark.
void listViewController::reloadRowAtIndexes(const platform::IndexSet& indexes, bool remakeThumbnail)
{
    if (remakeThumbnail) {
        for (const qint64 index : indexes) {
            const std::shared_ptr<FileListItem> item = m_model->itemAtRow(index);
            // The indexes ascend, so once a row has no item the later ones lie past the end too.
            if (!item)
                break;
            item->setRemakeThumbnailIcon(true);
        }
    }
    m_model->reloadRows(indexes);
}

// ---- Thumbnails

platform::IndexSet listViewController::displayedIndexSet() const
{
    if (!m_listView)
        return {};
    const browserListView::displayedRange range = m_listView->rangeOfDisplayedItems();
    if (range.length < 0)
        return {};
    // The length is the distance from the first displayed row to the last, not a count: location
    // 10 with length 4 covers rows 10 to 14, which are five. That is why one is added here, why 0
    // is a valid length, and why a negative one means that no row is displayed.
    return platform::IndexSet(platform::IndexSet::Range { range.location, range.length + 1 });
}

bool listViewController::isDisplayedRow(qint64 row) const
{
    if (!m_listView || row < 0 || row >= m_model->rowCount())
        return false;
    const browserListView::displayedRange range = m_listView->rangeOfDisplayedItems();
    return range.length >= 0 && range.location <= row && row <= range.location + range.length;
}

QSizeF listViewController::targetThumbnailSize() const
{
    browserControllerInterface* browser = browserCtr();
    const int side = browser ? browser->listViewIconSize() : listIconSize;
    return QSizeF(side, side);
}

// Makes a thumbnail only for a row on screen. A request for another row is dropped, and
// renewThumbnails runs again when the displayed rows may have changed.
void listViewController::makeThumbnailIconAtRow(qint64 row)
{
    // Working out the displayed rows lays the view out, which may ask for this very cell again.
    if (m_inDisplayedQuery)
        return;
    m_inDisplayedQuery = true;
    const bool displayed = isDisplayedRow(row);
    m_inDisplayedQuery = false;
    if (!displayed)
        return;
    if (const std::shared_ptr<FileListItem> item = m_model->itemAtRow(row))
        makeThumbnailWithItem(item);
}

bool listViewController::managerIsBusy() const
{
    const std::shared_ptr<fileItemSourceManager> manager = itemSourceManager();
    return manager && manager->isProgressMaking();
}

void listViewController::reloadItem(const std::shared_ptr<FileListItem>& item)
{
    // While the manager is busy the redraw is dropped and not put off.
    if (!item || !m_listView || managerIsBusy())
        return;
    const browserListView::displayedRange range = m_listView->rangeOfDisplayedItems();
    if (range.length < 0)
        return;
    // Only the rows on screen are searched, and only in the list the view shows.
    const qint64 row = m_model->rowOfItem(item, range.location, range.location + range.length);
    // A row already in the set changes nothing. A new one cancels the waiting flush and restarts
    // it, so items finishing in quick succession share one redraw.
    if (row < 0 || m_reloadThumbIndexes.containsIndex(row))
        return;
    m_thumbFlush->cancel();
    m_reloadThumbIndexes.addIndex(row);
    m_thumbFlush->restart();
}

void listViewController::reloadThumbIndexes()
{
    if (m_reloadThumbIndexes.isEmpty())
        return;
    // The set is copied and emptied before the reload, because redrawing can lead to new requests;
    // rows added meanwhile would be lost if it were emptied afterwards.
    const platform::IndexSet rows = m_reloadThumbIndexes;
    m_reloadThumbIndexes.removeAllIndexes();
    m_model->reloadRows(
        rows, { browserListModel::fileNameColumn, browserListModel::pixelSizeColumn, browserListModel::sizeColumn });
}

void listViewController::cancelReloadThumbIndexes()
{
    m_thumbFlush->cancel();
}

// ---- Reading marks

void listViewController::checkReadingIndicator(const platform::Notification& notification)
{
    if (!isFront() || !m_listView)
        return;
    // The user info decides what is forgotten: an empty one means every record, a list of removed
    // paths means those, and a full path means a single record. The last two are handled one after
    // the other, so one notification may carry both.
    const QVariantMap& info = notification.userInfo();
    const browserListView::displayedRange range = m_listView->rangeOfDisplayedItems();
    // The visible rows whose items have one of the paths; other rows look their record up when drawn.
    const auto reloadVisibleRowsOf = [&](const QSet<QString>& paths) {
        if (range.length < 0)
            return;
        for (qint64 row = range.location; row <= range.location + range.length; ++row) {
            const std::shared_ptr<FileListItem> item = m_model->itemAtRow(row);
            if (item && paths.contains(item->fullPath()))
                reloadReadingIndicatorAtIndex(row);
        }
    };
    if (info.isEmpty()) {
        // The history file went: every record did.
        m_model->forgetAllHistoryRecords();
        if (range.length >= 0)
            m_model->reloadRows(platform::IndexSet(platform::IndexSet::Range { range.location, range.length + 1 }),
                { browserListModel::fileNameColumn });
        return;
    }
    const QStringList removed = baseViewController::listPathsOfValue(info.value(listFileRemovePathsKey));
    if (!removed.isEmpty()) {
        saveLastSelectedItems();
        // The records are forgotten before the rows are reloaded, since a cell redrawn earlier
        // would still show the old mark.
        m_model->forgetHistoryRecords(removed);
        reloadVisibleRowsOf(QSet<QString>(removed.begin(), removed.end()));
        restoreSelectionOfLastSelectedItems();
    }
    const QVariant fullPath = info.value(listFullPathKey);
    if (fullPath.metaType() == QMetaType::fromType<QString>() && !fullPath.toString().isEmpty()) {
        m_model->forgetHistoryRecords({ fullPath.toString() });
        reloadVisibleRowsOf({ fullPath.toString() });
    }
}

void listViewController::reloadReadingIndicatorAtIndex(qint64 index)
{
    if (index >= 0 && index < m_model->rowCount())
        m_model->reloadRows(platform::IndexSet(index), { browserListModel::fileNameColumn });
}

// ---- Click-to-rename

std::shared_ptr<FileListItem> listViewController::renameItemAtIndex(qint64 index) const
{
    const std::shared_ptr<FileListItem> item = m_model->itemAtRow(index);
    // Null is the answer for an item that cannot be renamed now. It is asked at the click and
    // again when the editor is about to open, because the manager may have become busy in between.
    if (!item || managerIsBusy() || item->networkType() == ftpNetworkType)
        return nullptr;
    return item;
}

void listViewController::startRenameTimer(double seconds)
{
    m_rename.startRenameTimer(seconds);
}

void listViewController::stopRenameTimer()
{
    m_rename.stopRenameTimer();
}

bool listViewController::isRenameTimerPending() const
{
    return m_rename.isRenameTimerPending();
}

bool listViewController::isEditStartPending() const
{
    return m_rename.isEditStartPending();
}

// Finds where the text of a cell lies, so that a click on it can be told from one on the empty
// part of the cell. The name column asks its own delegate; the other columns are measured here
// with the cell's font.
QRect listViewController::textRectOfCell(const QModelIndex& index) const
{
    if (!m_listView || !index.isValid())
        return {};
    const QStyleOptionViewItem option = m_listView->viewOptionForIndex(index);
    if (index.column() == browserListModel::fileNameColumn) {
        if (auto* cell = qobject_cast<titleCellView*>(m_listView->itemDelegateForColumn(index.column())))
            return cell->textRectForCell(option, index);
        return {};
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    const int textWidth = QFontMetrics(option.font).horizontalAdvance(text);
    const QRect area = option.rect.adjusted(listCellTextMargin, 0, -listCellTextMargin, 0);
    // An empty text field counts as a whole: a click anywhere on it is on its text.
    if (text.isEmpty())
        return area;
    // In a cell 100 wide starting at 0, the area runs from 3 to 96. A text 40 wide aligned right
    // covers 57 to 96, and one 150 wide is held to the area's 94. The added one is needed because
    // QRect::right is the last column inside the rectangle.
    const int width = std::clamp(textWidth, 0, std::max(0, area.width()));
    const Qt::Alignment alignment = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
    if (alignment & Qt::AlignRight)
        return QRect(area.right() - width + 1, area.top(), width, area.height());
    return QRect(area.left(), area.top(), width, area.height());
}

bool listViewController::mousePointerIsLocatedInTextField(const QModelIndex& index, const QPoint& position) const
{
    return textRectOfCell(index).contains(position);
}

void listViewController::doClick(qint64 row, int column, const QPoint& position)
{
    browserControllerInterface* browser = browserCtr();
    if (browser && browser->isQuickLook())
        return;
    clickRenameArming::click facts;
    facts.row = row;
    facts.column = column;
    facts.rowInRange = row >= 0 && row < m_model->rowCount();
    // This concerns the row armed by an earlier click, which may differ from the row clicked now;
    // -1 means that none is armed.
    facts.armedRowRenamable = m_rename.armedRow() != -1 && renameItemAtIndex(m_rename.armedRow()) != nullptr;
    // Handed over as a function, so the text is measured only if the arming logic needs to know.
    // It captures values, not references to this call's arguments.
    facts.overText = [this, row, column, position] {
        const QModelIndex index = m_model->index(int(row), column);
        return index.isValid() && mousePointerIsLocatedInTextField(index, position);
    };
    m_rename.doClick(facts);
}

void listViewController::doDoubleClickAtRow(qint64 row)
{
    // The first click of the pair may have armed a rename, which must not open an editor on an
    // item that is being opened. It is called off even when the row has no item.
    setCannotRename();
    const std::shared_ptr<FileListItem> item = itemAtIndex(row);
    if (!item)
        return;
    if (m_listView)
        m_listView->setClickedRow(row);
    const platform::IndexSet indexes(row);
    if (item->isFolder())
        enterItemsAtIndexes(indexes);
    else
        openItemsAtIndexes(indexes, false, openInWindow);
}

void listViewController::doDoubleClick(const QModelIndex& index)
{
    if (index.isValid())
        doDoubleClickAtRow(index.row());
}

// Opens the editor on the armed cell, for the rename timer as well as for renameSelectedFile. Time
// may have passed since the click, so the selection, the item and the permission are all looked at
// afresh.
void listViewController::setCellViewToRename()
{
    if (!m_listView || !m_rename.canRename())
        return;
    if (m_rename.armedColumn() != browserListModel::fileNameColumn
        && m_rename.armedColumn() != browserListModel::writerColumn)
        return;
    const platform::IndexSet selected = getCurrentSelectedIndexSet();
    if (selected.isEmpty())
        return;
    // The table's selected row: the armed one when it is selected, else the first.
    const qint64 row = selected.containsIndex(m_rename.armedRow()) ? m_rename.armedRow() : selected.firstIndex();
    const std::shared_ptr<FileListItem> item = renameItemAtIndex(row);
    if (!item)
        return;
    const QModelIndex index = m_model->index(int(row), int(m_rename.armedColumn()));
    m_originalString = index.data(Qt::EditRole).toString();
    // The item and its old text are stored before the editor opens, so they are in place whenever
    // it closes. Holding the item and not its row keeps the rename on the right file if the list
    // is reloaded during the edit.
    m_editingItem = item;
    m_committedText.reset();
    if (!m_listView->editCell(index)) {
        m_editingItem.reset();
        m_originalString.clear();
        return;
    }
    QWidget* editor = m_listView->openEditor();
    // An editor made of several widgets passes its focus to an inner one, and the selection has to
    // be set on that.
    while (editor && editor->focusProxy())
        editor = editor->focusProxy();
    if (auto* field = qobject_cast<QLineEdit*>(editor)) {
        // The name is selected up to its extension: the text before the last dot.
        const qsizetype dot = field->text().lastIndexOf(QLatin1Char('.'));
        // In "photo.tar.gz" the last dot is at 9, so "photo.tar" is selected. A dot at 0, as in
        // ".profile", or no dot at all selects the whole text.
        if (dot > 0)
            field->setSelection(0, int(dot));
        else
            field->selectAll();
    }
}

void listViewController::renameSelectedFile()
{
    const platform::IndexSet indexes = getCurrentSelectedIndexSetCompareWithClickedIndex();
    if (indexes.isEmpty())
        return;
    const qint64 row = indexes.firstIndex();
    if (!renameItemAtIndex(row))
        return;
    const platform::IndexSet selected = getCurrentSelectedIndexSet();
    // The row becomes the sole selected one, unless it is that already, so a rename started from a
    // click outside the selection edits the clicked row.
    if (!(selected.count() == 1 && selected.containsIndex(row)))
        selectIndexes(platform::IndexSet(row), true);
    // Arming has to follow the selection, because a change of selection disarms the rename.
    m_rename.arm(row, browserListModel::fileNameColumn);
    m_rename.setCanRename(true);
    setCellViewToRename();
}

void listViewController::controlTextDidEndEditing(const std::optional<QString>& committedText)
{
    // The item is moved out first, so an edit started while the rename is processed does not meet
    // the old one. If no edit was under way it is null and nothing is reported.
    const std::shared_ptr<FileListItem> item = std::move(m_editingItem);
    m_editingItem.reset();
    const QString before = m_originalString;
    // Without a committed text the old one stands for both: cancelling the edit of "a.jpg" reports
    // "a.jpg" as before and after, while committing "b.jpg" reports the two names.
    const QString after = committedText.value_or(before);
    if (item) {
        if (contentViewController* content = contentViewCtr())
            content->processRenameItem(item, before, after, contentViewController::renameInList);
    }
    m_originalString.clear();
}

// ---- Change events

void listViewController::startProcessEventAnimations()
{
    // Takes the waiting change sets and brings the rows up to date. The flag is cleared at the
    // start and read after the reload, so setting it in between ends the work there.
    m_stopAnimation = false;
    const std::optional<FBViewItemSets> sets = takeContentViewItemsSets();
    if (!sets || sets->numberOfItems() == 0)
        return;
    const auto* group = std::get_if<FBContentViewItemSet>(&sets->itemsSets()->front());
    // A group without target items reloads just the items it names, which keeps the rows and the
    // selection. Any other kind of first set takes the whole list again.
    if (group && !group->targetItems) {
        if (group->reloadItems && !group->reloadItems->isEmpty())
            reloadItems(*group->reloadItems);
    } else {
        reloadDataWithReselect();
    }
    if (m_stopAnimation)
        return;
    renewThumbnails();
    // The rows must name the manager's list as it is now; any difference takes the list again.
    const std::shared_ptr<fileItemSourceManager> manager = itemSourceManager();
    const itemListSnapshot shown = snapshot();
    const auto current = manager ? manager->fileItems() : nullptr;
    // The same list object means that the rows are already current, and without a list from the
    // manager there is nothing to compare with.
    if (!current || shown == current)
        return;
    // A different list object with equal contents is adopted without a reload, so the selection is
    // left alone; the rows would show the same items anyway.
    if (shown && *shown == *current)
        adoptEqualSnapshot(current);
    else
        reloadDataWithReselect();
}
