// The history pane: its views, following the history's changes, selection, removal and clearing.
// Opening a record lives in historyViewControllerOpening.cpp.
#include "browser/window/historyViewController.h"

#include "browser/window/historyButtonBar.h"
#include "browser/window/historyCellView.h"
#include "browser/window/historySnapshotModel.h"
#include "browser/window/tavoHistoryListView.h"
#include "items/browserControllerInterface.h"
#include "locations/defaultHistory.h"
#include "locations/historyItemOpener.h"
#include "platform/VolumeMounter.h"
#include "viewer/recentDocuments.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace {

// Keys read from a history notice: the kind of change, the rows removed, the row updated and the
// path of an added record.
const QString historyResultKey = QStringLiteral("historySaveResult");
const QString historyRemoveIndexesKey = QStringLiteral("fileRemoveIndexes");
const QString historyUpdateIndexKey = QStringLiteral("fileUpdateIndex");
const QString historyFullPathKey = QStringLiteral("fullPath");

// Row numbers of a notice: an index set, or a list of numbers.
QList<qint64> historyRowNumbers(const QVariant& value)
{
    QList<qint64> rows;
    // The exact type is compared as well, because canConvert() can also accept a value of another
    // type that merely converts.
    if (value.canConvert<platform::IndexSet>() && value.userType() == qMetaTypeId<platform::IndexSet>()) {
        for (const qint64 row : value.value<platform::IndexSet>())
            rows.append(row);
        return rows;
    }
    // A value that is no list gives no rows here, which the callers read as nothing to remove. A
    // list of 3 and "x" gives 3 and -1; the model refuses -1, and the pane is then reloaded whole.
    for (const QVariant& element : value.toList()) {
        bool ok = false;
        const qint64 row = element.toLongLong(&ok);
        // A number that is not one cannot name a row: it makes the notice unusable.
        rows.append(ok ? row : -1);
    }
    return rows;
}

// The rows of the pane's context menu, in order; an empty title is a separator.
struct historyMenuRow {
    // The title is the untranslated source text, passed through historyTr() when the menu is
    // built. The action name is the text that performAction() and validateAction() compare.
    const char* title;
    const char* actionName;
};

const QList<historyMenuRow>& historyMenuRows()
{
    static const QList<historyMenuRow> rows {
        { "Open", "openDocument:" },
        { "Open in Tab", "openDocumentInTab:" },
        { "Reveal in File Manager", "revealInFinder:" },
        { "", "" },
        { "Remove from History", "delete:" },
        { "Clear History", "clearHistory:" },
    };
    return rows;
}

QString historyTr(const char* text)
{
    return QCoreApplication::translate("historyViewController", text);
}

} // namespace

// Defaults are taken from m_options because options has already been moved from. m_browserIsObject
// records whether the browser was a QObject at the start: a null m_browserObject then means it has
// been destroyed, while a browser that is no QObject is used without that check.
historyViewController::historyViewController(browserControllerInterface* browser, Options options, QObject* parent)
    : QObject(parent)
    , m_browser(browser)
    , m_browserObject(dynamic_cast<QObject*>(browser))
    , m_browserIsObject(dynamic_cast<QObject*>(browser) != nullptr)
    , m_options(std::move(options))
    , m_history(m_options.history ? m_options.history : &defaultHistory::sharedInstance())
    , m_mounter(m_options.mounter ? m_options.mounter : platform::VolumeMounter::installedOrNew())
    , m_clock(m_options.clock ? m_options.clock : platform::Clock::system())
    , m_batch([this] { startUpdateProcess(); }, batchDelaySeconds, m_clock)
{
    // The views and the model have to exist before updateHistoryListView() fills them. The
    // observer is added before that first load, so a change announced from then on is queued.
    setUpView();
    makeOpener();
    m_observer = platform::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(viewerHistoryUpdateNotification), nullptr,
        [this](const platform::Notification& notification) { updateHistory(notification); });
    updateHistoryListView();
}

historyViewController::~historyViewController()
{
    // Notices stop first, so none can start the batch again after it is cancelled. The redraw
    // timers follow, as their callbacks work on this object.
    platform::NotificationCenter::defaultCenter().removeObserver(m_observer);
    m_batch.cancel();
    for (const platform::Clock::TimerId id : std::as_const(m_redraws))
        m_clock->stopTimer(id);
    // A mount still running belongs to a pane that is gone.
    delete m_opener;
    if (m_alert)
        delete m_alert.data();
    // A view that was placed in another widget belongs to that parent and is deleted with it; one
    // without a parent is deleted here.
    if (m_view && !m_view->parentWidget())
        delete m_view.data();
}

// Builds the widget tree and connects it. The widgets belong to the view while the model belongs
// to this controller, so the model can outlive the view.
void historyViewController::setUpView()
{
    auto* view = new QWidget();
    view->setObjectName(QStringLiteral("historyView"));
    view->setProperty(responderChain::controllerProperty, QVariant::fromValue<QObject*>(this));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_model = new historySnapshotModel(this);
    m_list = new tavoHistoryListView(view);
    m_list->setObjectName(QStringLiteral("historyListView"));
    m_list->setModel(m_model);
    m_cellView = new historyCellView(m_list);
    m_list->setItemDelegateForColumn(historySnapshotModel::fileNameColumn, m_cellView);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(false);
    m_list->setAlternatingRowColors(true);
    m_list->setWordWrap(false);
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have one fixed height, taken from the delegate with a default option. It is at least 40
    // pixels, the icon plus its margins.
    m_list->verticalHeader()->setDefaultSectionSize(
        m_cellView->sizeHint(QStyleOptionViewItem(), QModelIndex()).height());
    // Only the name column follows the pane's width.
    QHeaderView* header = m_list->horizontalHeader();
    // In a header 400 pixels wide the name column gets 400 - 70 - 100 = 230. The other two keep
    // their width until the user drags them.
    header->setSectionResizeMode(historySnapshotModel::fileNameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(historySnapshotModel::lastPageColumn, QHeaderView::Interactive);
    header->setSectionResizeMode(historySnapshotModel::lastOpenDateColumn, QHeaderView::Interactive);
    header->resizeSection(historySnapshotModel::lastPageColumn, 70);
    header->resizeSection(historySnapshotModel::lastOpenDateColumn, 100);
    layout->addWidget(m_list, 1);

    m_buttonBar = new historyButtonBar(view);
    m_buttonBar->setObjectName(QStringLiteral("historyButtonBar"));
    auto* barLayout = new QHBoxLayout(m_buttonBar);
    barLayout->setContentsMargins(6, 4, 6, 4);
    m_clearButton = new QPushButton(historyTr("Clear History"), m_buttonBar);
    m_clearButton->setObjectName(QStringLiteral("clearHistoryButton"));
    barLayout->addStretch(1);
    barLayout->addWidget(m_clearButton);
    layout->addWidget(m_buttonBar);
    connect(m_clearButton, &QPushButton::clicked, this, [this] { clearHistory(); });

    m_menu = new QMenu(view);
    m_menu->setObjectName(QStringLiteral("historyContextMenu"));
    for (const historyMenuRow& row : historyMenuRows()) {
        if (!*row.title) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(historyTr(row.title));
        // The name is stored on the action so that the trigger below and validateMenuItem() read
        // the same value.
        action->setProperty(responderChain::actionNameProperty, QString::fromLatin1(row.actionName));
        connect(action, &QAction::triggered, this,
            [this, action] { performAction(action->property(responderChain::actionNameProperty).toString(), action); });
    }
    // The rows are checked again at each opening, since the selection and the history may have
    // changed since the last one. Separators carry no action name and are left out.
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        for (QAction* action : m_menu->actions()) {
            if (!action->isSeparator())
                action->setEnabled(validateMenuItem(action));
        }
    });
    m_list->setContextMenu(m_menu);

    connect(
        m_list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) { doDoubleClick(index); });
    // With several rows selected, Return opens the topmost one.
    connect(m_list, &tavoHistoryListView::returnPressed, this, [this] {
        if (const auto item = getSelectedHistoryItem())
            openHistoryItem(item, openHere);
    });
    // The widget context limits the key to the time when the list itself has the focus, so Delete
    // and Backspace keep their meaning in a text field elsewhere.
    auto* remove = new QShortcut(QKeySequence::Delete, m_list, nullptr, nullptr, Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, this, [this] { deleteSelection(); });
    auto* backspace = new QShortcut(QKeySequence(Qt::Key_Backspace), m_list, nullptr, nullptr, Qt::WidgetShortcut);
    connect(backspace, &QShortcut::activated, this, [this] { deleteSelection(); });
    // The selection model exists only once setModel() has run. Setting a model again would give
    // the list a new one, and this connection would have to be made again.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { tableViewSelectionDidChange(); });
    m_view = view;
}

// ---- Views

QWidget* historyViewController::view() const
{
    return m_view.data();
}

tavoHistoryListView* historyViewController::historyListView() const
{
    // The list is a child of the view and dies with it, leaving m_list dangling, so m_view is
    // tested instead. The button, the bar and the menu are handled the same way.
    return m_view ? m_list : nullptr;
}

QPushButton* historyViewController::clearHistoryButton() const
{
    return m_view ? m_clearButton : nullptr;
}

historyButtonBar* historyViewController::buttonBar() const
{
    return m_view ? m_buttonBar : nullptr;
}

historySnapshotModel* historyViewController::model() const
{
    return m_model;
}

QMenu* historyViewController::contextMenu() const
{
    return m_view ? m_menu : nullptr;
}

QMessageBox* historyViewController::shownAlert() const
{
    return m_alert.data();
}

bool historyViewController::isMounting() const
{
    return m_opener && m_opener->isMounting();
}

QString historyViewController::searchText() const
{
    // Without a living browser there is no search. A null text is turned into an empty one too, so
    // the callers get a text that is not null.
    if (m_browserIsObject && !m_browserObject)
        return QStringLiteral("");
    const QString text = m_browser ? m_browser->searchString() : QString();
    return text.isNull() ? QStringLiteral("") : text;
}

// ---- Changes of the history

void historyViewController::updateHistory(const platform::Notification& notification)
{
    if (notification.userInfo().isEmpty())
        return;
    // The notice is only queued here; startUpdateProcess() works through the queue when the batch
    // timer fires, so several notices can share one pass.
    m_processItems.append(notification.userInfo());
    m_batch.restart();
}

void historyViewController::startUpdateProcess()
{
    // The queue is emptied before the work starts, so a notice that arrives during it goes to the
    // next batch and does not change the list being walked.
    const QList<QVariantMap> pending = std::exchange(m_processItems, {});
    if (pending.isEmpty())
        return;
    bool fits = true;
    // New records first, then updates, renames and removals, each group in arrival order.
    for (const int result : { int(historySaveResultAdded), int(historySaveResultUpdated), int(historySaveResultRenamed),
             int(historySaveResultRemoved) }) {
        // Notices that arrive as removed, added are applied as added, removed. Once one does not
        // fit, the rest are skipped, because the reload below replaces the rows anyway.
        for (const QVariantMap& info : pending) {
            if (fits && info.value(historyResultKey).toInt() == result)
                fits = doUpdateProcessWithInfo(info);
        }
    }
    // The notices number rows of lists the pane may not show (another search text, or all records
    // sorted by date): whatever does not end equal to the history is reloaded whole.
    if (!fits || !snapshotMatchesHistory()) {
        updateHistoryListView();
        return;
    }
    // updateHistoryListView() refreshes these texts and the button itself; when the edits were
    // enough, it has to be done here.
    updateTitleBarAndAddressBox();
    updateStatusBar();
    if (m_clearButton)
        m_clearButton->setEnabled(m_history->numberOfHistory() > 0);
}

// Applies one notice to the snapshot. False means it did not fit and may be half applied, for
// instance with the new row inserted but no rows removed; startUpdateProcess() then reloads the
// list.
bool historyViewController::doUpdateProcessWithInfo(const QVariantMap& info)
{
    switch (info.value(historyResultKey).toInt()) {
    case historySaveResultAdded: {
        // The record is looked up with the current search text. If nothing comes back, no row is
        // inserted and the caller reloads.
        const auto item = m_history->getHistoryItemAtPath(info.value(historyFullPathKey).toString(), searchText());
        if (!item || !m_model->insertItemAtTop(item))
            return false;
        // These numbers are applied to the list that already has the new row at 0: in the rows N,
        // A, B the number 2 removes B.
        const QList<qint64> removed = historyRowNumbers(info.value(historyRemoveIndexesKey));
        return removed.isEmpty() || m_model->removeRowNumbers(removed);
    }
    case historySaveResultRemoved: {
        const QList<qint64> removed = historyRowNumbers(info.value(historyRemoveIndexesKey));
        return removed.isEmpty() || m_model->removeRowNumbers(removed);
    }
    case historySaveResultRenamed:
    case historySaveResultUpdated: {
        bool ok = false;
        // A missing or unreadable number leaves ok false, so row 0 is not refreshed by mistake.
        const qint64 index = info.value(historyUpdateIndexKey).toLongLong(&ok);
        return ok && updateHistoryAtIndex(index, info.value(historyResultKey).toInt() == historySaveResultUpdated);
    }
    default:
        return true;
    }
}

// An updated record moves to the top, a renamed one stays in its place. For index 3, an update
// moves row 3 to row 0 and redraws it later, while a rename makes the texts of row 3 again at
// once.
bool historyViewController::updateHistoryAtIndex(qint64 index, bool moveToFirst)
{
    const qint64 count = m_model->rowCount();
    if (index < 0 || index >= count)
        return false;
    if (index == 0)
        return m_model->refreshRow(0);
    if (!moveToFirst)
        return m_model->refreshRow(index);
    if (!m_model->moveRowToTop(index))
        return false;
    // The move carries the old texts along, so the row shows its former page and date until the
    // timer fires.
    reloadIndexNumber(0);
    return true;
}

void historyViewController::reloadIndexNumber(qint64 index)
{
    QPointer<historyViewController> self(this);
    // The callback needs the timer's id, which is known only after startTimer() returns. The
    // shared value is filled in then and read when the timer fires.
    const std::shared_ptr<platform::Clock::TimerId> id = std::make_shared<platform::Clock::TimerId>(0);
    *id = m_clock->startTimer(movedRowRedrawMs, [self, index, id] {
        if (!self)
            return;
        self->m_redraws.removeAll(*id);
        // This refreshes whichever row has that number by now; refreshRow() checks the range, so a
        // list that has become shorter does no harm.
        self->m_model->refreshRow(index);
    });
    m_redraws.append(*id);
}

bool historyViewController::snapshotMatchesHistory() const
{
    // Compares record pointers and their order, not the texts. A record whose page or name changed
    // still counts as equal, which is why such notices refresh their row.
    return m_model->items() == m_history->getHistoryDataWithSearchText(searchText());
}

void historyViewController::updateHistoryListView()
{
    // Resetting the model clears the selection. m_lastSelectedItem survives it, and its record is
    // selected again below if it still has a row.
    m_model->resetRows(m_history->getHistoryDataWithSearchText(searchText()), m_mounter->mountRoots());
    updateTitleBarAndAddressBox();
    updateStatusBar();
    // The button depends on the history's count, which is asked for without the search text, and
    // not on the rows shown.
    if (m_clearButton)
        m_clearButton->setEnabled(m_history->numberOfHistory() > 0);
    if (m_lastSelectedItem)
        selectItem(m_lastSelectedItem);
}

void historyViewController::selectItem(const std::shared_ptr<defaultHistoryItem>& item)
{
    const qint64 row = m_model->rowOfItem(item);
    if (row < 0 || !m_list)
        return;
    const QModelIndex index = m_model->index(int(row), 0);
    // The change of selection leads to tableViewSelectionDidChange(), which also puts the record's
    // name in the address box.
    m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// ---- Selection

void historyViewController::tableViewSelectionDidChange()
{
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    // An empty selection leaves m_lastSelectedItem alone, so a reload can bring the selection
    // back.
    if (!rows.isEmpty()) {
        int first = rows.constFirst().row();
        // Qt does not promise selectedRows() in row order, so the topmost row is searched for: 5,
        // 2, 7 gives 2.
        for (const QModelIndex& index : rows)
            first = std::min(first, index.row());
        if (const auto item = m_model->itemAt(first))
            m_lastSelectedItem = item;
    }
    updateTitleBarAndAddressBox();
}

// Returns the record of the topmost selected row, or null without a selection. A clicked row
// outside the selection does not count here, unlike in getSelectedIndexes().
std::shared_ptr<defaultHistoryItem> historyViewController::getSelectedHistoryItem() const
{
    if (!m_list || !m_list->selectionModel())
        return nullptr;
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return nullptr;
    int first = rows.constFirst().row();
    for (const QModelIndex& index : rows)
        first = std::min(first, index.row());
    return m_model->itemAt(first);
}

platform::IndexSet historyViewController::getSelectedIndexes() const
{
    platform::IndexSet indexes;
    if (!m_list || !m_list->selectionModel())
        return indexes;
    const int clicked = m_list->clickedRow();
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    bool clickedIsSelected = false;
    for (const QModelIndex& index : rows)
        clickedIsSelected = clickedIsSelected || index.row() == clicked;
    // A clicked row outside the selection is taken instead of it. With rows 1 and 2 selected, a
    // click on 4 gives 4 alone, while a click on 2 gives 1 and 2.
    if (clicked >= 0 && clicked < m_model->rowCount() && !clickedIsSelected)
        return platform::IndexSet(qint64(clicked));
    for (const QModelIndex& index : rows)
        indexes.addIndex(index.row());
    return indexes;
}

QList<std::shared_ptr<defaultHistoryItem>> historyViewController::getSelectedItems() const
{
    QList<std::shared_ptr<defaultHistoryItem>> items;
    for (const qint64 row : getSelectedIndexes()) {
        // Rows without a record are left out, so the list can be shorter than the index set.
        if (const auto item = m_model->itemAt(row))
            items.append(item);
    }
    return items;
}

void historyViewController::deleteSelection()
{
    removeHistoryAtSelectedIndexes();
}

void historyViewController::removeHistoryAtSelectedIndexes()
{
    // The history is given records, not row numbers, because the rows shown may be filtered and
    // numbered differently from its own list.
    const QList<std::shared_ptr<defaultHistoryItem>> items = getSelectedItems();
    if (items.isEmpty())
        return;
    QVariantList targets;
    for (const auto& item : items)
        targets.append(QVariant::fromValue(item));
    // The rows go when the history announces the removal.
    m_history->removeHistoryItems(targets, removeCategoryRecord);
}

// Asks first and clears later: this returns while the question is still open, and the work is done
// in the callback. If the history supplies no alert, nothing is cleared.
void historyViewController::clearHistory()
{
    std::unique_ptr<QMessageBox> made = m_history->removeAlert();
    if (!made)
        return;
    QApplication::beep();
    QPointer<historyViewController> self(this);
    // Ownership leaves the unique_ptr here; the box deletes itself when it is closed.
    showAlert(made.release(), [self](bool accepted) {
        if (!self || !accepted)
            return;
        // A callback given in the options takes the place of the general clearing of recent
        // documents.
        if (self->m_options.clearRecentDocuments)
            self->m_options.clearRecentDocuments();
        else
            clearRecentDocuments();
        self->m_history->removeHistoryFile();
        // The remembered record is dropped before the reload, so the pane neither keeps it alive
        // nor looks for it in the new rows.
        self->m_lastSelectedItem = nullptr;
        self->updateHistoryListView();
        // The browser may have been destroyed while the question was open, so it is checked again.
        if (self->m_browser && (!self->m_browserIsObject || self->m_browserObject))
            self->m_browser->reloadItemViewWithResetViewPoint(false);
    });
}

void historyViewController::showAlert(QMessageBox* alert, std::function<void(bool accepted)> done)
{
    // One alert is shown at a time: an older one is ended before m_alert is pointed at the new
    // box.
    if (m_alert)
        m_alert->done(QMessageBox::Cancel);
    QWidget* window = m_view ? m_view->window() : nullptr;
    // Setting a parent without flags would make the box an ordinary child widget inside the
    // window, so the dialog flag is passed along.
    alert->setParent(window, alert->windowFlags() | Qt::Dialog);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    m_alert = alert;
    connect(alert, &QMessageBox::finished, this, [alert, done = std::move(done)](int) {
        QAbstractButton* clicked = alert->clickedButton();
        // The clicked button's role decides, not the result number. A box that ends without a
        // clicked button counts as refused.
        const bool accepted = clicked && alert->buttonRole(clicked) == QMessageBox::AcceptRole;
        if (done)
            done(accepted);
    });
    // open() returns at once and blocks just the pane's window, so the answer arrives through the
    // finished signal.
    alert->open();
}

// ---- Window texts

void historyViewController::updateTitleBarAndAddressBox()
{
    if (!m_browser || (m_browserIsObject && !m_browserObject))
        return;
    const auto item = getSelectedHistoryItem();
    const QString title = historyTr("History");
    // For a selected /books/a.zip the address is a.zip; without a selection it is the title,
    // "History".
    const QString address = item ? QFileInfo(item->fullPath()).fileName() : title;
    m_browser->updateTitleBar(title, address);
}

void historyViewController::updateStatusBar()
{
    if (!m_browser || (m_browserIsObject && !m_browserObject))
        return;
    // Counts the rows shown, so a search that leaves three records reads "3 items".
    m_browser->displayStringToStatusBar(QStringLiteral("%1 %2").arg(m_model->rowCount()).arg(historyTr("items")));
}

// ---- Actions

bool historyViewController::respondsToAction(const QString& name) const
{
    // Tells whether the pane knows the action, not whether it can run now. A new action also needs
    // a branch in performAction() and one in validateAction(), which refuses unknown names.
    static const QStringList names { QStringLiteral("openDocument:"), QStringLiteral("openDocumentInTab:"),
        QStringLiteral("revealInFinder:"), QStringLiteral("delete:"), QStringLiteral("clearHistory:") };
    return names.contains(name);
}

void historyViewController::performAction(const QString& name, QAction*)
{
    // Checked here as well, because a call need not come from a menu row that was validated
    // before.
    if (!validateAction(name))
        return;
    if (name == QLatin1String("openDocument:"))
        openDocument();
    else if (name == QLatin1String("openDocumentInTab:"))
        openDocumentInTab();
    else if (name == QLatin1String("revealInFinder:"))
        revealInFinder();
    else if (name == QLatin1String("delete:"))
        deleteSelection();
    else if (name == QLatin1String("clearHistory:"))
        clearHistory();
}

bool historyViewController::validateMenuItem(QAction* item)
{
    // An action without the name property gives an empty name, which validateAction() refuses.
    return item && validateAction(item->property(responderChain::actionNameProperty).toString());
}

bool historyViewController::validateAction(const QString& name) const
{
    // Removal accepts a clicked row outside the selection, as getSelectedIndexes() does. The open
    // and reveal actions need a selected row that has a record.
    if (name == QLatin1String("delete:"))
        return !getSelectedIndexes().isEmpty();
    if (name == QLatin1String("clearHistory:"))
        return m_history->numberOfHistory() > 0;
    if (name == QLatin1String("openDocument:") || name == QLatin1String("openDocumentInTab:"))
        return getSelectedHistoryItem() != nullptr;
    if (name == QLatin1String("revealInFinder:")) {
        const auto item = getSelectedHistoryItem();
        // Network type -1 is what a row starts with; AFP, SMB and FTP records have other values
        // and cannot be revealed.
        return item && item->networkType() == -1;
    }
    return false;
}
