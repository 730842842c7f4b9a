/*
 * Builds a small overlay from labels, a spinner row and a table, and keeps it in step with the
 * reading history. A history notice runs updateHistory(), which first picks the records and fixes
 * the list's height, then fills the model and asks for icons; presence answers that arrive later
 * only redo the icons. Double-click and Return both lead through doDoubleClick() to the opener,
 * which reports back through setLoading(). Changes of text, row count, width or spinner end in
 * layoutPanel(), which does nothing until both the panel and a followed main view exist.
 */
#include "viewer/introController.h"

#include "items/FileListItem.h"
#include "locations/defaultHistory.h"
#include "locations/defaultHistoryItem.h"
#include "platform/DispatchQueue.h"
#include "ui/progressIndicator.h"
#include "ui/tavoEffectView.h"
#include "viewer/tavoViewerWindow.h"
#include "viewer/viewerController.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Built on first use, so options can be installed at any time before a panel is made. A panel
// copies them when it is constructed; installing others later does not touch it.
introController::Options& installedOptions()
{
    static introController::Options options;
    return options;
}

QString introTr(const char* text)
{
    return QCoreApplication::translate("introController", text);
}

QLabel* makeIntroLabel(QWidget* parent, const QString& name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // Names of files and failure texts reach these labels: they are shown as typed, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: white;"));
    return label;
}

} // namespace

void introController::setDefaultOptions(Options options)
{
    installedOptions() = std::move(options);
}

introController::Options introController::defaultOptions()
{
    return installedOptions();
}

introController::introController(viewerController* viewer)
    : introController(viewer, defaultOptions())
{ }

// The history is chosen from m_options, not from the parameter, which has been moved from by then;
// this relies on m_options being declared before m_history.
introController::introController(viewerController* viewer, Options options)
    : tavoOverlayViewController(viewer)
    , m_viewerCtr(viewer)
    , m_options(std::move(options))
    , m_history(m_options.history ? m_options.history : &defaultHistory::sharedInstance())
{
    // There is no panel yet, so this only stores the starting width of 450; the layout call inside
    // returns at once.
    setWidth(minimumWidth);
    m_icons = new historyRecordIcons(this);
    if (m_options.probe)
        m_icons->setProbe(m_options.probe);
    connect(m_icons, &historyRecordIcons::presenceChanged, this, &introController::refreshIcons);

    historyItemOpener::Options opening;
    opening.history = m_history;
    opening.mounter = m_options.mounter;
    opening.resolver = m_options.resolver;
    // The callbacks hold the viewer weakly: the opening runs on a later turn of the loop, and if
    // the viewer has been destroyed by then it is skipped.
    QPointer<viewerController> owner(viewer);
    // Opening releases this panel: it starts on the next turn of the loop, never inside the table's
    // own event.
    opening.openFiles = [owner](const QVariantList& files, int openEvent) {
        platform::mainQueue()->async([owner, files, openEvent] {
            if (owner)
                owner->openFile(files, openEvent);
        });
    };
    opening.window = [owner]() -> QWidget* { return owner ? owner->window() : nullptr; };
    opening.busyChanged = [this](bool busy) { setLoading(busy); };
    m_opener = new historyItemOpener(std::move(opening), this);

    // Comes last because it fills the rows straight away, and that already needs the icon source
    // and the history.
    viewDidLoadPanel();
}

// Removes what could still call into the panel while its members are intact. The opener is deleted
// here by hand because its busy callback holds a plain this; left to the QObject parent, it would
// go only after the members of this class were destroyed.
introController::~introController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(m_historyObserver);
    // A mount still running belongs to a panel that is gone.
    delete m_opener;
    m_opener = nullptr;
}

void introController::viewDidLoadPanel()
{
    auto* panel = new tavoEffectView;
    panel->setObjectName(QStringLiteral("introView"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(20, 20, 20, listBottomGap);
    column->setSpacing(12);

    m_messageField = makeIntroLabel(panel, QStringLiteral("introMessageField"));
    column->addWidget(m_messageField);

    m_loadingRow = new QWidget(panel);
    m_loadingRow->setObjectName(QStringLiteral("introLoadingRow"));
    auto* loadingLine = new QHBoxLayout(m_loadingRow);
    loadingLine->setContentsMargins(0, 0, 0, 0);
    loadingLine->addStretch(1);
    m_spinner = new progressIndicator(m_loadingRow);
    m_spinner->setObjectName(QStringLiteral("introSpinner"));
    m_spinner->setStyle(progressIndicator::spinningStyle);
    m_spinner->setIndeterminate(true);
    m_spinner->setFixedSize(spinnerSide, spinnerSide);
    loadingLine->addWidget(m_spinner);
    m_loadingField = makeIntroLabel(m_loadingRow, QStringLiteral("introLoadingField"));
    m_loadingField->setWordWrap(false);
    m_loadingField->setText(introTr("Now Loading..."));
    loadingLine->addWidget(m_loadingField);
    loadingLine->addStretch(1);
    // A hidden row takes no room in the column, so the panel grows only while something is
    // loading.
    m_loadingRow->hide();
    column->addWidget(m_loadingRow);

    m_historyMessageField = makeIntroLabel(panel, QStringLiteral("historyMessageField"));
    column->addWidget(m_historyMessageField);
    // The column's own 12 px spacing also falls between the heading and the list, so the spacer
    // holds just the difference to the wanted gap: 8 - 12 = -4.
    column->addSpacing(listTopGap - column->spacing());

    m_model = new QStandardItemModel(0, 1, this);
    // The column's identifier.
    m_model->setHorizontalHeaderLabels({ QStringLiteral("FileName") });
    auto* list = new QTableView(panel);
    list->setObjectName(QStringLiteral("historyListView"));
    list->setModel(m_model);
    list->horizontalHeader()->hide();
    list->horizontalHeader()->setStretchLastSection(true);
    list->verticalHeader()->hide();
    // The minimum is set before the default size because a style's own minimum may exceed 21 px.
    // Taller rows would not fit the list, whose height is fixed at rowHeight times the number of
    // rows and which shows no scroll bars.
    list->verticalHeader()->setMinimumSectionSize(rowHeight);
    list->verticalHeader()->setDefaultSectionSize(rowHeight);
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list->setShowGrid(false);
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setWordWrap(false);
    list->setTextElideMode(Qt::ElideMiddle);
    // The panel's material shows through the list.
    list->setAttribute(Qt::WA_TranslucentBackground);
    list->viewport()->setAutoFillBackground(false);
    list->setStyleSheet(QStringLiteral("QTableView { background: transparent; color: white; }"));
    list->setAccessibleName(introTr("Last open files..."));
    list->installEventFilter(this);
    m_keyTarget = list;
    connect(list, &QTableView::doubleClicked, this,
        [this](const QModelIndex& index) { doDoubleClick(index.isValid() ? index.row() : -1); });
    m_historyListView = list;
    column->addWidget(list);
    m_panel = panel;
    setView(panel);

    m_historyObserver = platform::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(viewerHistoryUpdateNotification), nullptr,
        [this](const platform::Notification&) { updateHistory(); });
    // The timer cannot be cancelled from here, so it holds the panel weakly and does nothing if
    // the panel is gone when it fires.
    QPointer<introController> self(this);
    platform::after(redrawDelaySeconds, platform::mainQueue(), [self] {
        if (self)
            self->redrawIntroView();
    });
    displayString(introTr("Drag and drop file onto viewer window,\nor double click file in history"));
    updateHistory();
    // Tidies the stored records (renames found through bookmarks, books gone from volumes that are
    // here); the history's notice then refreshes the list.
    m_history->renewHistory();
}

void introController::getConstraintsForMainView(QWidget* mainView)
{
    if (!mainView)
        return;
    // Must come first: the width and the placement are both computed from the followed main view.
    followMainView(mainView);
    changeWidth();
    // Needed even after changeWidth(). A main view 1125 px wide asks for 0.4 x 1125 = 450, which
    // the panel already has, so setWidth() returns without placing it.
    layoutPanel();
}

void introController::displayString(const QString& text)
{
    if (text.isEmpty() || !m_messageField)
        return;
    m_messageField->setText(text);
    // The text wraps, so a new one can change the height of the panel.
    layoutPanel();
}

QString introController::string() const
{
    return m_messageField ? m_messageField->text() : QString();
}

void introController::setWidth(float width)
{
    // The request is compared before it is clamped: asking for 400 while the width is 450 passes
    // this test, is raised to 450 and merely lays the panel out again.
    if (width == m_width)
        return;
    m_width = std::max(width, minimumWidth);
    layoutPanel();
}

void introController::changeWidth()
{
    if (QWidget* main = followedMainView())
        setWidth(float(widthRatio * main->width()));
}

void introController::redrawIntroView()
{
    if (m_panel)
        m_panel->update();
}

void introController::mainViewDidResize()
{
    changeWidth();
    layoutPanel();
}

void introController::layoutPanel()
{
    QWidget* main = followedMainView();
    if (!m_panel || !main)
        return;
    const int panelWidth = int(std::lround(m_width));
    QLayout* column = m_panel->layout();
    // Drops the cached size hints, so that a text, list height or spinner row changed just before
    // is counted in the new height.
    column->invalidate();
    // Wrapped labels get taller as the panel gets narrower, so the height is asked for this exact
    // width; the plain size hint serves when no item depends on width.
    const int height
        = column->hasHeightForWidth() ? column->totalHeightForWidth(panelWidth) : column->totalSizeHint().height();
    // A main view 1500 px wide gives a panel of 600 at x = 450. One of 400 px gives 450 at x =
    // -25, so a panel wider than its main view sticks out evenly on both sides.
    m_panel->setGeometry((main->width() - panelWidth) / 2, topMargin, panelWidth, height);
}

void introController::updateHistory()
{
    // The list's fixed height stands for the row count. The heading changes only when the count
    // goes to or from zero, which changes this height as well, so comparing it is enough to decide
    // on a new layout.
    const int before = m_historyListView ? m_historyListView->maximumHeight() : -1;
    checkHistoryOfImages();
    reloadRows();
    // A page turn in another viewer changes a row's text, rarely the panel's size.
    if (!m_historyListView || m_historyListView->maximumHeight() != before)
        layoutPanel();
}

void introController::checkHistoryOfImages()
{
    // One copy of the records, of which the first image records (category 0) are kept: the heading,
    // the height and the rows agree with each other. This runs after every page turn in any viewer.
    const QList<std::shared_ptr<defaultHistoryItem>> all = m_history->getHistoryData();
    QList<std::shared_ptr<defaultHistoryItem>> images;
    images.reserve(maxRows);
    for (const std::shared_ptr<defaultHistoryItem>& item : all) {
        if (images.size() == maxRows)
            break;
        if (item && item->category() == 0)
            images.append(item);
    }
    m_items = std::move(images);
    const QString heading = m_items.isEmpty() ? introTr("No history") : introTr("Last open files...");
    if (m_historyMessageField && m_historyMessageField->text() != heading)
        m_historyMessageField->setText(heading);
    // Read after m_items is replaced, since it counts those records: 3 books give 63 px, 10 give
    // 210 and none gives 0. The size is set only when it differs, which spares a relayout on most
    // notices.
    const int height = historyListHeight();
    if (m_historyListView
        && (m_historyListView->minimumHeight() != height || m_historyListView->maximumHeight() != height))
        m_historyListView->setFixedHeight(height);
}

int introController::historyListHeight() const
{
    return rowHeight * numberOfRows();
}

std::shared_ptr<defaultHistoryItem> introController::itemAtRow(int row) const
{
    return row >= 0 && row < m_items.size() ? m_items.at(row) : nullptr;
}

void introController::reloadRows()
{
    QStringList localPaths;
    // Cuts surplus rows or appends empty ones. An appended row has no cell yet, so the loop
    // creates one; existing cells are reused and keep their icon until refreshIcons().
    m_model->setRowCount(int(m_items.size()));
    for (int row = 0; row < m_items.size(); ++row) {
        const std::shared_ptr<defaultHistoryItem>& item = m_items.at(row);
        QStandardItem* cell = m_model->item(row, 0);
        if (!cell) {
            cell = new QStandardItem;
            cell->setEditable(false);
            m_model->setItem(row, 0, cell);
        }
        const QString path = item ? item->fullPath() : QString();
        // Each change redraws the list: only what differs is set.
        const QString name = item ? item->fileName() : QString();
        if (cell->text() != name)
            cell->setText(name);
        if (cell->toolTip() != path)
            cell->setToolTip(path);
        // FTP records have no local path to look for, so they are left out of the presence check.
        if (item && item->networkType() != historyItemOpener::networkFtp)
            localPaths.append(path);
    }
    // Answers still on their way describe the rows before this reload: they are dropped.
    m_icons->refresh(localPaths);
    // A row may now hold another record, so icons are set at once from what is known;
    // presenceChanged runs this again as answers come in.
    refreshIcons();
}

void introController::refreshIcons()
{
    // Bounded by both counts because checkHistoryOfImages() can replace the records without the
    // model being resized, and a presence answer may arrive in between.
    for (int row = 0; row < m_items.size() && row < m_model->rowCount(); ++row) {
        const std::shared_ptr<defaultHistoryItem>& item = m_items.at(row);
        QStandardItem* cell = m_model->item(row, 0);
        if (!item || !cell)
            continue;
        const bool ftp = item->networkType() == historyItemOpener::networkFtp;
        // Null when the record carries no file item or one of another type; the icon lookup is
        // told of that separately from whether the item is a folder.
        const auto ftpItem = ftp ? std::dynamic_pointer_cast<FileListItem>(item->fileItem()) : nullptr;
        const QIcon icon = m_icons->iconFor(
            item->fullPath(), item->networkType(), ftpItem != nullptr, ftpItem && ftpItem->isFolder());
        // Copies of one icon share a cache key, so an unchanged icon is not set again and causes
        // no redraw.
        if (cell->icon().cacheKey() != icon.cacheKey())
            cell->setIcon(icon);
    }
}

void introController::doDoubleClick(int row)
{
    // Clicks outside the rows and rows no longer listed do nothing.
    if (row < 0 || row >= numberOfRows())
        return;
    openHistoryItem(m_items.at(row));
}

void introController::openHistoryItem(const std::shared_ptr<defaultHistoryItem>& item)
{
    if (item)
        m_opener->openHistoryItem(item);
}

bool introController::eventFilter(QObject* watched, QEvent* event)
{
    // The list's own events come here while it is being destroyed too: compare addresses only.
    if (event->type() == QEvent::KeyPress && watched == m_keyTarget && m_historyListView) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const QModelIndex current = m_historyListView->currentIndex();
            doDoubleClick(current.isValid() ? current.row() : -1);
            // The key is consumed even when no row is current, so the table never acts on Return
            // itself. Other keys and events go on to the base filter.
            return true;
        }
    }
    return tavoOverlayViewController::eventFilter(watched, event);
}

bool introController::isLoading() const
{
    // Asks for the row's own hidden flag rather than isVisible(), which would also be false
    // whenever the panel or its window is not on screen.
    return m_loadingRow && !m_loadingRow->isHidden();
}

void introController::setLoading(bool loading)
{
    if (!m_loadingRow || !m_spinner)
        return;
    m_loadingRow->setVisible(loading);
    if (loading)
        m_spinner->startAnimation();
    else
        m_spinner->stopAnimation();
    // Showing or hiding the row changes the column's height, so the panel is sized again.
    layoutPanel();
}
