/*
 * Shows a folder's entries as a grid of icon cells on top of QAbstractItemView, with its own
 * layout, painting, hit testing, name editor and drop handling. The flow layout gives cell frames
 * in content coordinates, and subtracting the scroll offset turns them into viewport coordinates.
 * Entries come from the list model, while opening, thumbnails, menus, drags and drops go to the
 * grid's delegate and finished renames to the content controller. The layout must be prepared
 * again after a change of width, row count or cell sizes, which invalidateLayout does together
 * with the scroll range, the editor's place and a repaint.
 */
#include "browser/content/fileThumbIconView.h"

#include "browser/content/browserListModel.h"
#include "browser/content/contentViewController.h"
#include "browser/content/iconDisplayView.h"
#include "browser/content/paneDrops.h"
#include "browser/content/tavoSpinningProgressIndicator.h"
#include "browser/content/titleCellView.h"
#include "items/FileListItem.h"
#include "items/browserControllerInterface.h"
#include "locations/defaultHistoryItem.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionRubberBand>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 thumbViewFtpNetworkType = 2;
constexpr int thumbViewScrollStep = 20;

} // namespace

// The layout receives a callback instead of a browser pointer because the provider is set later;
// each call asks for the browser of that moment.
fileThumbIconView::fileThumbIconView(QWidget* parent)
    : QAbstractItemView(parent)
    , m_layout(std::make_unique<fileThumbViewFlowLayout>([this] { return browser(); }))
    , m_nameField(std::make_unique<iconFileNameField>())
{
    setObjectName(QStringLiteral("fileThumbIconView"));
    setProperty(responderChain::controllerProperty, QVariant::fromValue<QObject*>(this));
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Cells wrap to the viewport's width, so there is nothing to scroll sideways; updateGeometries
    // also pins the horizontal range to 0.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Qt's own item editing stays off because names are edited in a line edit that startEditingRow
    // makes. With Tab navigation off as well, Tab moves the focus out of the grid instead of from
    // cell to cell.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setAutoScroll(true);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Qt's drop indicator is not used: the cell under a drag is highlighted through
    // m_dropTargetRow while it is painted.
    setDropIndicatorShown(false);
    // Cells drag out as the pane base writes them (startDrag).
    setDragEnabled(true);
    viewport()->setBackgroundRole(QPalette::Base);
    rememberFonts();
}

fileThumbIconView::~fileThumbIconView()
{
    // The editor is a child of the viewport and is destroyed later, by the base classes. Removing
    // the filter first keeps its closing events from being routed to a half-destroyed grid.
    if (m_editor)
        m_editor->removeEventFilter(this);
    m_renamingEntry.reset();
}

void fileThumbIconView::setRenameClock(std::shared_ptr<platform::Clock> clock)
{
    // This replaces the whole name field, including what it remembers of earlier clicks, so the
    // clock belongs before the first click or edit.
    m_nameField = std::make_unique<iconFileNameField>(std::move(clock));
}

void fileThumbIconView::setBrowserProvider(std::function<browserControllerInterface*()> provider)
{
    m_browserProvider = std::move(provider);
    invalidateLayout();
}

void fileThumbIconView::setContentViewController(contentViewController* content)
{
    m_contentViewCtr = content;
}

void fileThumbIconView::setListModel(browserListModel* model)
{
    m_model = model;
    setModel(model);
    if (model) {
        // Removals and moves have no item-view hook: the cells are laid out again here.
        const auto relayout = [this] {
            // Inside performBatch the relayout is held back, since the batch ends with a single
            // invalidateLayout for all its steps.
            if (m_batchDepth == 0)
                invalidateLayout();
        };
        connect(model, &QAbstractItemModel::rowsRemoved, this, relayout);
        connect(model, &QAbstractItemModel::rowsMoved, this, relayout);
    }
    invalidateLayout();
}

browserControllerInterface* fileThumbIconView::browser() const
{
    return m_browserProvider ? m_browserProvider() : nullptr;
}

void fileThumbIconView::rememberFonts()
{
    m_fonts = fileThumbViewItem::fontsForSize(m_layout->fileNameFontSize());
}

void fileThumbIconView::invalidateLayout()
{
    // The order matters: frames are computed first, then the scroll range that depends on the
    // content height, then the editor, whose place needs both the frames and the offset.
    m_layout->prepareLayout(float(viewport()->width()), m_model ? m_model->count() : 0);
    updateGeometries();
    placeEditor();
    viewport()->update();
}

fileThumbViewItem::geometry fileThumbIconView::cellGeometry() const
{
    return fileThumbViewItem::geometryFor(m_layout->itemSize(), m_layout->iconSize(), m_layout->fileNameFieldHeight(),
        m_layout->mainInfoFieldHeight(), m_layout->subInfoFieldHeight());
}

QPointF fileThumbIconView::contentOffset() const
{
    return QPointF(horizontalOffset(), verticalOffset());
}

QRectF fileThumbIconView::contentRectOfViewport() const
{
    return QRectF(contentOffset(), QSizeF(viewport()->size()));
}

// ---- Queries

std::pair<qint64, qint64> fileThumbIconView::displayedRange() const
{
    // Both ends are inclusive, and first greater than last means that no cell is displayed.
    // Callers test for that or use loops that then do not run.
    return m_layout->itemsInRect(contentRectOfViewport());
}

QImage fileThumbIconView::pictureOfRow(qint64 row) const
{
    const std::shared_ptr<FileListItem> item = m_model ? m_model->itemAtRow(row) : nullptr;
    if (!item)
        return {};
    // The icon size is rounded to whole pixels and kept at 1 or more, so a tiny size still asks
    // for a valid picture.
    const int side = std::max(1, int(std::lround(m_layout->iconSize())));
    return m_model->pictureOfItem(*item, item->displayThumbnailIcon(), side);
}

QImage fileThumbIconView::hitPictureOfRow(qint64 row) const
{
    const std::shared_ptr<FileListItem> item = m_model ? m_model->itemAtRow(row) : nullptr;
    if (!item)
        return {};
    // Hit testing picks between thumbnail and icon by the window's setting, while pictureOfRow
    // goes by the entry's own flag. Without a browser the icon is used.
    browserControllerInterface* settings = browser();
    const int side = std::max(1, int(std::lround(m_layout->iconSize())));
    return m_model->pictureOfItem(*item, settings && settings->displayThumbnailIcon(), side);
}

qint64 fileThumbIconView::clickableItemAt(const QPoint& viewportPoint) const
{
    // The point is turned into content coordinates, then into coordinates of its cell. With the
    // grid scrolled down by 250, a press at (230, 70) lies at (230, 320); in a cell whose corner
    // is (200, 300) that is (30, 20). The cell decides whether this spot counts as a click, so a
    // press on a cell's blank part answers -1 like a press between cells.
    const QPointF point = QPointF(viewportPoint) + contentOffset();
    const qint64 row = m_layout->itemAtPoint(point);
    if (row < 0)
        return -1;
    const QPointF base = point - m_layout->frameOfItem(row).topLeft();
    return fileThumbViewItem::validateClickAtBasePoint(base, cellGeometry(), hitPictureOfRow(row)) ? row : -1;
}

void fileThumbIconView::scrollToCentre(qint64 row)
{
    scrollToItem(row, scrollCentre);
}

void fileThumbIconView::updateRow(qint64 row)
{
    const QRectF frame = m_layout->frameOfItem(row);
    if (frame.isEmpty())
        return;
    // The repaint is limited to the cell's own rectangle and skipped when the cell is scrolled out
    // of sight, so updating many rows costs little. A row without a frame is ignored.
    const QRectF shown = frame.translated(-contentOffset());
    if (shown.intersects(QRectF(viewport()->rect())))
        viewport()->update(shown.toAlignedRect());
}

qint64 fileThumbIconView::renamingItem() const
{
    if (!m_renamingEntry || !m_model)
        return -1;
    // The displayed rows are searched first because the edited entry is usually among them; the
    // whole list is searched only if that fails. The row is looked up anew each time, as rows can
    // shift during an edit.
    const auto [first, last] = displayedRange();
    const qint64 shown = first <= last ? m_model->rowOfItem(m_renamingEntry, first, last) : -1;
    return shown >= 0 ? shown : m_model->rowOfItem(m_renamingEntry);
}

// ---- Cells' requests

void fileThumbIconView::openItem(qint64 row)
{
    if (m_thumbDelegate)
        m_thumbDelegate->openItemAtViewItem(row);
}

bool fileThumbIconView::canRenameFileName() const
{
    return m_thumbDelegate && m_thumbDelegate->canRenameFileName();
}

void fileThumbIconView::renameItem(const std::shared_ptr<FileListItem>& item, const QString& from, const QString& to)
{
    // Both texts must be non-empty: the rename replaces the old text within the title, which an
    // empty old text cannot do and an empty new text must not.
    if (!item || !m_contentViewCtr || from.isEmpty() || to.isEmpty())
        return;
    m_contentViewCtr->processRenameItem(item, from, to, contentViewController::renameInGrid);
}

void fileThumbIconView::reloadViewItem(qint64 row)
{
    if (m_thumbDelegate)
        m_thumbDelegate->reloadViewItem(row);
}

bool fileThumbIconView::validateActionName(const QString& actionName)
{
    return actionName != QLatin1String("print:");
}

bool fileThumbIconView::respondsToAction(const QString& name) const
{
    // The grid claims the print command so that it can refuse it: validateMenuItem answers false
    // for it and performAction does nothing. Other commands are answered by the command responder.
    if (name == QLatin1String("print:"))
        return true;
    const auto* responder = dynamic_cast<const menuResponder*>(m_commandResponder.data());
    return responder && responder->respondsToAction(name);
}

void fileThumbIconView::performAction(const QString& name, QAction* sender)
{
    if (name == QLatin1String("print:"))
        return;
    if (auto* responder = dynamic_cast<menuResponder*>(m_commandResponder.data()))
        responder->performAction(name, sender);
}

bool fileThumbIconView::validateMenuItem(QAction* item)
{
    if (!item || !validateActionName(item->property(responderChain::actionNameProperty).toString()))
        return false;
    // Only the commands the controller performs are its to judge.
    auto* responder = dynamic_cast<menuResponder*>(m_commandResponder.data());
    const QString name = item->property(responderChain::actionNameProperty).toString();
    // A command the responder does not perform is allowed here, as is any command without a
    // responder; only one it does perform is put to its own validation.
    return !responder || !responder->respondsToAction(name) || responder->validateMenuItem(item);
}

bool fileThumbIconView::renameFileName(qint64 row)
{
    const std::shared_ptr<FileListItem> item = m_model ? m_model->itemAtRow(row) : nullptr;
    if (!item || item->networkType() == thumbViewFtpNetworkType)
        return false;
    // The name field is told of the entry before editing starts. This is the direct way into an
    // edit, without the click timing that mousePressEvent relies on.
    m_nameField->setTimeLagForDoubleClickEditing(item->fullPath());
    startEditingRow(row);
    return m_editor != nullptr;
}

void fileThumbIconView::startEditingRow(qint64 row)
{
    const std::shared_ptr<FileListItem> item = m_model ? m_model->itemAtRow(row) : nullptr;
    // canRenameItem: never for an FTP entry, else the controller's answer.
    if (!item || item->networkType() == thumbViewFtpNetworkType || !canRenameFileName()) {
        m_nameField->setCannotRename();
        return;
    }
    // An edit still open on another entry is finished first, committing its text, because the grid
    // has one editor and one renaming entry at a time.
    if (m_editor)
        endEditing(false);
    m_renamingEntry = item;
    m_nameField->beginEditing(item->fullPath());
    const QString shown = item->imageTitle();
    // The text as shown is kept for two uses: Escape puts it back, and endEditing hands it to the
    // rename as the old text.
    m_originalFileName = shown;
    auto* editor = new QLineEdit(viewport());
    editor->setObjectName(QStringLiteral("fileThumbNameEditor"));
    editor->setFont(m_fonts.fileName);
    editor->setAlignment(Qt::AlignHCenter);
    editor->setText(shown);
    editor->installEventFilter(this);
    // m_editor must be set before the focus moves. The grid's focusOutEvent checks it to stay
    // silent while the editor takes over, and placeEditor does nothing without it.
    m_editor = editor;
    placeEditor();
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    // The preselected length comes from titleCellView, so the grid and the cells that use that
    // helper agree on which part of a name is selected for typing.
    editor->setSelection(0, titleCellView::editSelectionLength(shown));
    updateRow(row);
}

void fileThumbIconView::placeEditor()
{
    if (!m_editor)
        return;
    const qint64 row = renamingItem();
    if (row < 0) {
        // When the entry is not in the list, the editor is parked outside the viewport instead of
        // closed. The typed text survives, and the next placeEditor call brings it back if the
        // entry returns.
        m_editor->setGeometry(QRect(-1000, -1000, 10, 10));
        return;
    }
    const QRectF line = cellGeometry().fileName.translated(m_layout->frameOfItem(row).topLeft() - contentOffset());
    // The editor may be taller than the name line and is then centred on it. For a line from y 100
    // with height 16, the centre is 107; an editor 22 high gets its top at 107 - 11 = 96.
    const int height = std::max(line.toAlignedRect().height(), m_editor->sizeHint().height());
    QRect rect = line.toAlignedRect();
    rect.setTop(rect.center().y() - height / 2);
    rect.setHeight(height);
    m_editor->setGeometry(rect);
}

void fileThumbIconView::endEditing(bool cancel)
{
    // Hiding the editor and the rename itself can move the focus or change the list, which may
    // lead back here. The flag and the cleared m_editor make such a nested call return at once, so
    // one edit cannot rename twice.
    if (!m_editor || m_endingEdit)
        return;
    m_endingEdit = true;
    QLineEdit* editor = m_editor.data();
    const QString text = editor->text();
    // The filter comes off before the editor is hidden, since hiding a focused widget sends it
    // FocusOut, which the filter takes as the end of an edit. Deletion is deferred because this
    // code may be running inside one of the editor's own events.
    editor->removeEventFilter(this);
    editor->hide();
    editor->deleteLater();
    m_editor = nullptr;
    // The entry is taken out of the member before the rename runs, so whatever the rename triggers
    // already finds the grid without an edit, while the local pointer keeps the entry alive.
    const std::shared_ptr<FileListItem> item = std::move(m_renamingEntry);
    m_renamingEntry.reset();
    m_nameField->endEditing();
    const QString original = m_originalFileName;
    // The typed name is compared with the entry's title, not with the shown (maybe short) title.
    if (!cancel && item && !text.isEmpty() && text != item->title()) {
        m_originalFileName.clear();
        renameItem(item, original, text);
    }
    m_endingEdit = false;
    if (item && m_model)
        updateRow(m_model->rowOfItem(item));
    if (m_thumbDelegate)
        m_thumbDelegate->firstResponderDidChange();
}

// ---- collectionViewAccess

platform::IndexSet fileThumbIconView::displayedIndexes() const
{
    const auto [first, last] = displayedRange();
    if (first > last)
        return {};
    // The range is stored as a start and a length, hence the + 1: rows 8 to 19 become 12 indexes
    // from 8.
    return platform::IndexSet(platform::IndexSet::Range { first, last - first + 1 });
}

platform::IndexSet fileThumbIconView::visibleIndexes() const
{
    // Whole rows meet the viewport; a row's cells that lie beside it (none, with equal gaps) are left out.
    platform::IndexSet visible;
    const QRectF area = contentRectOfViewport();
    const auto [first, last] = displayedRange();
    for (qint64 row = first; row <= last; ++row) {
        if (m_layout->frameOfItem(row).intersects(area))
            visible.addIndex(row);
    }
    return visible;
}

void fileThumbIconView::scrollToItem(qint64 index, scrollPosition position)
{
    if (!m_model || index < 0 || index >= m_model->count())
        return;
    // The table is in the order of the scrollPosition values 0 to 3; a value outside them falls
    // back to the smallest scroll that shows the cell.
    static constexpr ScrollHint hints[] = { EnsureVisible, PositionAtTop, PositionAtCenter, PositionAtBottom };
    const int which = int(position) >= 0 && int(position) <= 3 ? int(position) : 0;
    scrollTo(m_model->index(int(index), 0), hints[which]);
}

// ---- QAbstractItemView

QRect fileThumbIconView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != model())
        return {};
    const QRectF frame = m_layout->frameOfItem(index.row());
    if (frame.isEmpty())
        return {};
    return frame.translated(-contentOffset()).toAlignedRect();
}

void fileThumbIconView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    const QRectF frame = m_layout->frameOfItem(index.row());
    if (frame.isEmpty())
        return;
    // Targets are content offsets for the viewport's top edge. To centre a cell whose middle is at
    // 600 in a viewport 400 high, the target is 600 - 200 = 400. The edge cases add the section
    // inset so that the cell does not stick to the border. The scroll bar clamps the result to its
    // range, so targets before the start or past the end need no check here.
    const double height = viewport()->height();
    const double top = verticalOffset();
    double target = top;
    switch (hint) {
    case PositionAtTop:
        target = frame.top() - fileThumbViewFlowLayout::sectionInset;
        break;
    case PositionAtBottom:
        target = frame.bottom() + fileThumbViewFlowLayout::sectionInset - height;
        break;
    case PositionAtCenter:
        target = frame.center().y() - height / 2.0;
        break;
    case EnsureVisible:
    default:
        if (frame.top() < top)
            target = frame.top() - fileThumbViewFlowLayout::sectionInset;
        else if (frame.bottom() > top + height)
            target = frame.bottom() + fileThumbViewFlowLayout::sectionInset - height;
        break;
    }
    verticalScrollBar()->setValue(int(std::lround(target)));
}

QModelIndex fileThumbIconView::indexAt(const QPoint& point) const
{
    if (!m_model)
        return {};
    // m_clickZones is set only while the base class handles a press, move or release. During that
    // time the blank part of a cell counts as no item, so Qt's selection follows the same zones as
    // clickableItemAt; at other times the whole cell counts.
    const qint64 row = m_clickZones ? clickableItemAt(point) : m_layout->itemAtPoint(QPointF(point) + contentOffset());
    if (row < 0)
        return {};
    return m_model->index(int(row), 0);
}

QModelIndex fileThumbIconView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const qint64 count = m_model ? m_model->count() : 0;
    if (count <= 0)
        return {};
    const QModelIndex current = currentIndex();
    qint64 row = current.isValid() ? current.row() : -1;
    const qint64 columns = std::max(1, m_layout->numberOfColumns());
    // A page is the number of whole cell rows that fit, at least 1. If a cell with its spacing
    // takes 200 and the viewport is 650 high, that is 3 rows, so with 5 columns Page Down moves by
    // 15 entries.
    const qint64 rowsPerPage = std::max<qint64>(1,
        qint64(viewport()->height() / (m_layout->itemSize().height() + fileThumbViewFlowLayout::minimumLineSpacing)));
    switch (cursorAction) {
    case MoveLeft:
    case MovePrevious:
        row = row < 0 ? count - 1 : row - 1;
        break;
    case MoveRight:
    case MoveNext:
        row = row + 1;
        break;
    case MoveUp:
        row = row < 0 ? count - 1 : row - columns;
        break;
    case MoveDown:
        row = row < 0 ? 0 : row + columns;
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = count - 1;
        break;
    case MovePageUp:
        row = row - rowsPerPage * columns;
        break;
    case MovePageDown:
        row = row + rowsPerPage * columns;
        break;
    }
    // Clamping handles all the ends at once. In 5 columns with 12 entries, Down from row 9 aims at
    // 14 and lands on 11, and Up from row 3 aims at -2 and lands on 0. The move therefore may
    // change column at the edges.
    row = std::clamp<qint64>(row, 0, count - 1);
    return m_model->index(int(row), 0);
}

int fileThumbIconView::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int fileThumbIconView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool fileThumbIconView::isIndexHidden(const QModelIndex&) const
{
    return false;
}

// The empty body turns off Qt's type-to-find, so typed letters do not move the selection.
void fileThumbIconView::keyboardSearch(const QString&) { }

void fileThumbIconView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    if (!m_model || !selectionModel())
        return;
    // Qt passes viewport coordinates, which are moved into content coordinates. An empty rectangle
    // is widened by 1 so that it can still meet a cell.
    const QRectF area = QRectF(rect.normalized()).translated(contentOffset());
    QItemSelection selection;
    const auto [first, last] = m_layout->itemsInRect(area.isEmpty() ? area.adjusted(0, 0, 1, 1) : area);
    qint64 runStart = -1;
    // Neighbouring hits are joined into ranges, and the loop goes one row past the end to close
    // the last one. In a grid of 4 columns, a band over the middle two columns of two lines hits
    // 1, 2, 5 and 6, giving the ranges 1-2 and 5-6. If nothing is hit, the empty selection is
    // still applied, so a clearing command clears.
    for (qint64 row = first; row <= last + 1; ++row) {
        const bool inside = row <= last && m_layout->frameOfItem(row).intersects(area.adjusted(0, 0, 1, 1));
        if (inside && runStart < 0)
            runStart = row;
        if (!inside && runStart >= 0) {
            selection.select(m_model->index(int(runStart), 0), m_model->index(int(row - 1), 0));
            runStart = -1;
        }
    }
    selectionModel()->select(selection, command);
}

QRegion fileThumbIconView::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    const auto [first, last] = displayedRange();
    if (first > last)
        return region;
    for (const QItemSelectionRange& range : selection) {
        // Each range is cut to the displayed rows, so selecting a whole large folder does not
        // build a region of thousands of rectangles.
        const qint64 top = std::max<qint64>(range.top(), first);
        const qint64 bottom = std::min<qint64>(range.bottom(), last);
        for (qint64 row = top; row <= bottom; ++row)
            region += m_layout->frameOfItem(row).translated(-contentOffset()).toAlignedRect();
    }
    return region;
}

void fileThumbIconView::updateGeometries()
{
    // Qt also calls this on its own, so the layout is prepared here too before its height is read.
    // The range is the part that does not fit: content of 1000 in a viewport of 400 gives 0 to
    // 600, and content that fits gives 0 to 0.
    m_layout->prepareLayout(float(viewport()->width()), m_model ? m_model->count() : 0);
    const int height = viewport()->height();
    const int content = int(std::ceil(m_layout->contentHeight()));
    verticalScrollBar()->setSingleStep(thumbViewScrollStep);
    verticalScrollBar()->setPageStep(std::max(1, height));
    verticalScrollBar()->setRange(0, std::max(0, content - height));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void fileThumbIconView::scrollContentsBy(int dx, int dy)
{
    // The pixels already drawn are moved and only the uncovered strip is repainted. The editor is
    // then placed from its row again, which also brings it in when its cell scrolls into view.
    viewport()->scroll(dx, dy);
    placeEditor();
    if (m_thumbDelegate)
        m_thumbDelegate->viewDidScrollOrResize();
}

void fileThumbIconView::resizeEvent(QResizeEvent* event)
{
    QAbstractItemView::resizeEvent(event);
    updateGeometries();
    placeEditor();
    viewport()->update();
    if (m_thumbDelegate)
        m_thumbDelegate->viewDidScrollOrResize();
}

fileThumbViewItem::content fileThumbIconView::contentOfRow(qint64 row, const QPalette& palette) const
{
    fileThumbViewItem::content shown;
    const std::shared_ptr<FileListItem> item = m_model ? m_model->itemAtRow(row) : nullptr;
    if (!item)
        return shown;
    browserControllerInterface* settings = browser();
    shown.picture = pictureOfRow(row);
    shown.selected = selectionModel() && selectionModel()->isSelected(m_model->index(int(row), 0));
    // The drop highlight belongs to the one row set by setDropTargetRow; other rows keep the
    // default state.
    if (row == m_dropTargetRow)
        shown.highlightState = iconDisplayView::highlightAsDropTarget;
    shown.isFocused = m_isFocused;
    // The edited cell is recognised by its entry, not its row number, so the mark stays on the
    // right cell when rows are inserted or moved during the edit.
    shown.isEdited = m_editor && m_renamingEntry == item;
    shown.title = item->imageTitle();
    shown.mainInformation = item->mainInformation(settings && settings->showFolderSize());
    shown.subInformation = item->subInformation();
    // The record is matched to this row's entry by its path when the row is drawn.
    const std::shared_ptr<defaultHistoryItem> record = m_model->historyRecordAtRow(row);
    const readingProgress progress = readingProgressOf(record, readingProgressGridCategory);
    // Progress is filled in only for a record that has pages; otherwise it stays unset. Where the
    // record brings no colour of its own, the palette's text colour is used.
    if (record && progress.hasPages) {
        shown.progress = std::make_pair(progress.value, progress.maxValue);
        shown.progressColor = progress.color.value_or(palette.color(QPalette::Text));
    }
    return shown;
}

void fileThumbIconView::paintEvent(QPaintEvent* event)
{
    if (!m_model)
        return;
    QPainter painter(viewport());
    const QPointF offset = contentOffset();
    // The dirty area is turned into content coordinates to find the rows, and each frame is turned
    // back when it is painted. The row range may include cells beside a narrow dirty area, which
    // the intersection test leaves out.
    const QRectF dirty = QRectF(event->rect()).translated(offset);
    const auto [first, last] = m_layout->itemsInRect(dirty);
    const fileThumbViewItem::geometry cell = cellGeometry();
    const QPalette& colours = palette();
    browserControllerInterface* settings = browser();
    const bool thumbnails = settings && settings->displayThumbnailIcon();
    // Later cells lie over earlier ones: paint in index order.
    for (qint64 row = first; row <= last; ++row) {
        const QRectF frame = m_layout->frameOfItem(row);
        if (!frame.intersects(dirty))
            continue;
        const std::shared_ptr<FileListItem> item = m_model->itemAtRow(row);
        if (!item)
            continue;
        // Thumbnails are requested from painting, so only cells that come into the repainted area
        // ask for one. The request is made when the picture is missing or marked for remaking;
        // meanwhile the cell is drawn with what it has.
        if (thumbnails && m_thumbDelegate && (item->thumbnailIcon().isNull() || item->remakeThumbnailIcon()))
            m_thumbDelegate->requestThumbnailAtIndex(row);
        fileThumbViewItem::paint(painter, frame.topLeft() - offset, cell, contentOfRow(row, colours), m_fonts, colours);
    }
    if (m_rubberBanding && !m_rubberRect.isEmpty()) {
        QStyleOptionRubberBand band;
        band.initFrom(viewport());
        band.shape = QRubberBand::Rectangle;
        band.opaque = false;
        band.rect = m_rubberRect;
        style()->drawControl(QStyle::CE_RubberBand, &band, &painter, viewport());
    }
}

// ---- Mouse

void fileThumbIconView::mousePressEvent(QMouseEvent* event)
{
    // The clicked row is worked out before the base class sees the press. A right press ends
    // before the base class, so it neither starts a drag nor extends a selection, and the menu
    // then acts on the selection as it stands: a press within a multiple selection keeps it.
    const QPoint position = event->position().toPoint();
    if (browserControllerInterface* settings = browser(); settings && settings->isSandboxPopover())
        settings->toggleSandboxPopover(nullptr);
    const qint64 row = clickableItemAt(position);
    if (event->button() == Qt::RightButton) {
        // A right press on a cell outside the selection makes it the only selection.
        if (row >= 0 && selectionModel() && !selectionModel()->isSelected(m_model->index(int(row), 0)))
            selectionModel()->setCurrentIndex(m_model->index(int(row), 0), QItemSelectionModel::ClearAndSelect);
        if (m_thumbDelegate)
            m_thumbDelegate->contextMenuRequested(position);
        event->accept();
        return;
    }
    m_clickZones = true;
    QAbstractItemView::mousePressEvent(event);
    m_clickZones = false;
    if (event->button() != Qt::LeftButton)
        return;
    // A press that hits no clickable part starts the rubber band. The frame is drawn by this
    // class, while the selection under it comes from the base class through setSelection.
    if (row < 0) {
        m_rubberBanding = true;
        m_rubberOrigin = position;
        m_rubberRect = QRect();
        return;
    }
    const QPointF base = QPointF(position) + contentOffset() - m_layout->frameOfItem(row).topLeft();
    if (fileThumbViewItem::partAtBasePoint(base, cellGeometry(), hitPictureOfRow(row))
        != fileThumbViewItem::fileNamePart)
        return;
    const std::shared_ptr<FileListItem> item = m_model->itemAtRow(row);
    // The name field judges the press by the entry's path and a click count of 1, and answers
    // whether this press should open the editor. Presses on other parts of the cell do not reach
    // it.
    if (item && m_nameField->mouseDown(item->fullPath(), 1) == iconFileNameField::clickResult::startEdit)
        startEditingRow(row);
}

void fileThumbIconView::mouseMoveEvent(QMouseEvent* event)
{
    m_clickZones = true;
    QAbstractItemView::mouseMoveEvent(event);
    m_clickZones = false;
    if (m_rubberBanding && (event->buttons() & Qt::LeftButton)) {
        const QRect old = m_rubberRect;
        m_rubberRect = QRect(m_rubberOrigin, event->position().toPoint()).normalized();
        // The old and new rectangles are repainted together, with a margin of 2 for the frame's
        // line, so no trace of the earlier band remains.
        viewport()->update(old.united(m_rubberRect).adjusted(-2, -2, 2, 2));
    }
}

void fileThumbIconView::mouseReleaseEvent(QMouseEvent* event)
{
    m_clickZones = true;
    QAbstractItemView::mouseReleaseEvent(event);
    m_clickZones = false;
    if (m_rubberBanding) {
        m_rubberBanding = false;
        viewport()->update(m_rubberRect.adjusted(-2, -2, 2, 2));
        m_rubberRect = QRect();
    }
}

void fileThumbIconView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    const qint64 row = event->button() == Qt::LeftButton ? clickableItemAt(position) : -1;
    // A double click that misses, or uses another button, is treated as an ordinary press, so
    // quick repeated clicks on empty space can still start a rubber band.
    if (row < 0) {
        mousePressEvent(event);
        return;
    }
    const std::shared_ptr<FileListItem> item = m_model->itemAtRow(row);
    const QPointF base = QPointF(position) + contentOffset() - m_layout->frameOfItem(row).topLeft();
    const bool onName = fileThumbViewItem::partAtBasePoint(base, cellGeometry(), hitPictureOfRow(row))
        == fileThumbViewItem::fileNamePart;
    // On the name, the name field decides with a click count of 2 between editing and opening; any
    // other result does nothing. Elsewhere on the cell, a rename that an earlier click may have
    // prepared is called off before the item opens.
    if (onName && item) {
        const iconFileNameField::clickResult result = m_nameField->mouseDown(item->fullPath(), 2);
        if (result == iconFileNameField::clickResult::startEdit)
            startEditingRow(row);
        else if (result == iconFileNameField::clickResult::doubleClick)
            openItem(row);
        return;
    }
    m_nameField->setCannotRename();
    openItem(row);
}

// ---- Focus and the editor

void fileThumbIconView::focusInEvent(QFocusEvent* event)
{
    QAbstractItemView::focusInEvent(event);
    // The preview panel follows the pane that has the keys.
    if (browserControllerInterface* window = browser(); window && window->isQuickLook() && m_contentViewCtr)
        m_contentViewCtr->reloadPreviewPanel();
    // A repeated focus-in is not reported again. The preview was refreshed above regardless, as it
    // depends on which pane has the keys.
    if (m_isFocused)
        return;
    m_isFocused = true;
    if (m_thumbDelegate)
        m_thumbDelegate->firstResponderDidChange();
}

void fileThumbIconView::focusOutEvent(QFocusEvent* event)
{
    QAbstractItemView::focusOutEvent(event);
    m_isFocused = false;
    // The editor taking the focus is not news: the selected cells are not redrawn under the edit.
    if (m_thumbDelegate && !m_editor)
        m_thumbDelegate->firstResponderDidChange();
}

bool fileThumbIconView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // The grid takes the focus, which ends the edit.
                setFocus(Qt::OtherFocusReason);
                if (m_editor)
                    endEditing(false);
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                // Escape closes the editor before the focus moves. In the reverse order, the
                // FocusOut would commit the edit instead of cancelling it.
                m_editor->setText(m_originalFileName);
                endEditing(true);
                setFocus(Qt::OtherFocusReason);
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Every loss of focus commits the text, whatever the reason; this includes the window
            // being deactivated.
            endEditing(false);
        }
    }
    return QAbstractItemView::eventFilter(watched, event);
}

void fileThumbIconView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    if (m_thumbDelegate)
        m_thumbDelegate->selectionDidChange(!selected.isEmpty(), !deselected.isEmpty());
}

void fileThumbIconView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    if (m_batchDepth == 0)
        invalidateLayout();
}

void fileThumbIconView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // The rows are still in the model at this point, so only a repaint is asked for. The new
    // layout follows from the rowsRemoved connection or from the end of the batch.
    viewport()->update();
}

// ---- Row steps of a content change

void fileThumbIconView::performBatch(const std::function<void()>& body, std::function<void()> completion)
{
    if (m_model)
        m_model->beginUpdates();
    // While the depth is above 0, row signals do not trigger a layout of their own. The steps for
    // rows are expected inside the body, between the model's beginUpdates and endUpdates.
    ++m_batchDepth;
    if (body)
        body();
    --m_batchDepth;
    if (m_model)
        m_model->endUpdates();
    // A name whose entry went with the batch has nothing left to rename.
    if (m_editor && renamingItem() < 0)
        endEditing(true);
    invalidateLayout();
    if (completion) {
        // After the batch, from the event loop, and only while the grid lives.
        QMetaObject::invokeMethod(this, std::move(completion), Qt::QueuedConnection);
    }
}

void fileThumbIconView::deleteItems(const QSet<IndexPath>& indexPaths)
{
    if (!m_model)
        return;
    // Paths count before the deletion: the highest goes first so the lower ones stay where they are.
    QList<IndexPath> paths(indexPaths.begin(), indexPaths.end());
    // For paths 2 and 5, row 5 is removed first and row 2 after it. In the other order, the entry
    // at 5 would already have moved to 4 and its neighbour would be removed.
    std::sort(paths.begin(), paths.end());
    for (auto path = paths.crbegin(); path != paths.crend(); ++path)
        m_model->removeRow(path->item);
}

void fileThumbIconView::insertItems(
    const QSet<IndexPath>& indexPaths, const QList<std::shared_ptr<FileListItem>>& itemsAfter)
{
    if (!m_model)
        return;
    // Paths count after the insertion: the lowest goes first, so each lands where it ends up.
    QList<IndexPath> paths(indexPaths.begin(), indexPaths.end());
    std::sort(paths.begin(), paths.end());
    for (const IndexPath& path : std::as_const(paths)) {
        // itemsAfter is the finished list, so a path is also the place of its entry in it.
        // Inserting at 1 and 3 into a, b gives a, x, b and then a, x, b, y. A path outside the
        // finished list is skipped.
        if (path.item < 0 || path.item >= itemsAfter.size())
            continue;
        m_model->insertRow(path.item, itemsAfter.at(path.item));
    }
}

void fileThumbIconView::moveItem(const IndexPath& from, const IndexPath& to)
{
    if (m_model)
        m_model->moveRow(from.item, to.item);
}

void fileThumbIconView::reloadItems(const QSet<IndexPath>& indexPaths)
{
    for (const IndexPath& path : indexPaths)
        updateRow(path.item);
}

void fileThumbIconView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    (void)roles;
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    const auto [first, last] = displayedRange();
    // The changed rows are cut to the displayed ones, as cells out of sight are drawn from the
    // model when they scroll in. A change entirely outside leaves top above bottom, and the loop
    // does not run.
    const qint64 top = std::max<qint64>(topLeft.row(), first);
    const qint64 bottom = std::min<qint64>(bottomRight.row(), last);
    for (qint64 row = top; row <= bottom; ++row)
        updateRow(row);
}

void fileThumbIconView::reset()
{
    QAbstractItemView::reset();
    // An edit survives a new list: it follows its entry, found again by path.
    if (m_renamingEntry && m_model && m_model->rowOfItem(m_renamingEntry) < 0) {
        const QString path = m_renamingEntry->fullPath();
        const browserListModel::itemListSnapshot items = m_model->snapshot();
        for (qint64 row = 0; items && row < qint64(items->size()); ++row) {
            if ((*items)[size_t(row)]->fullPath() == path) {
                m_renamingEntry = (*items)[size_t(row)];
                break;
            }
        }
    }
    invalidateLayout();
}

// ---- Drops

int fileThumbIconView::proposeDropAt(
    const QPointF& viewportPoint, const QMimeData* mimeData, Qt::DropActions actions, qint64& index, int& operation)
{
    if (!m_thumbDelegate || !m_model)
        return 0;
    // Drops use the whole cell, not the click zones. In a folder of 12 entries, a point on cell 4
    // proposes index 4 with operation 0, and a point in a gap proposes index 12 with operation 1.
    // The delegate then gives the final answer, where 0 refuses the drop.
    const qint64 row = m_layout->itemAtPoint(viewportPoint + contentOffset());
    // On a cell, a drop on it; between cells, a drop before the place past the last one.
    index = row >= 0 ? row : m_model->count();
    operation = row >= 0 ? 0 : 1;
    return m_thumbDelegate->validateDropAt(mimeData, actions, index, operation);
}

void fileThumbIconView::setDropTargetRow(qint64 row)
{
    // Drag moves arrive in quick succession, so an unchanged target returns at once. On a change,
    // the old and the new cell are repainted; -1 stands for no target.
    if (row == m_dropTargetRow)
        return;
    const qint64 old = m_dropTargetRow;
    m_dropTargetRow = row;
    updateRow(old);
    updateRow(row);
}

void fileThumbIconView::startDrag(Qt::DropActions supportedActions)
{
    (void)supportedActions;
    if (!m_thumbDelegate || !selectionModel())
        return;
    platform::IndexSet indexes;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        indexes.addIndex(index.row());
    paneDrops::execDrag(this, m_thumbDelegate->mimeDataForDragAt(indexes));
}

void fileThumbIconView::dragEnterEvent(QDragEnterEvent* event)
{
    // The drag cache is cleared when a drag enters, leaves or drops, so nothing kept for one drag
    // is used for the next. The entering position is then judged at once like any move.
    paneDrops::resetDragCache();
    dragMoveEvent(event);
}

void fileThumbIconView::dragMoveEvent(QDragMoveEvent* event)
{
    qint64 index = -1;
    int operation = 0;
    const int dragOperation = proposeDropAt(
        event->position(), event->mimeData(), paneDrops::sourceOperationMask(event->modifiers()), index, operation);
    if (dragOperation == 0) {
        // A refused position also removes the highlight, otherwise the last accepted cell would
        // stay marked.
        setDropTargetRow(-1);
        event->ignore();
        return;
    }
    // A drop retargeted past the last cell highlights nothing.
    setDropTargetRow(operation == 0 && m_model && index < m_model->count() ? index : -1);
    // Of the delegate's nonzero answers, 16 becomes a move and the others become a copy; dropEvent
    // uses the same mapping.
    event->setDropAction(dragOperation == 16 ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}

void fileThumbIconView::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropTargetRow(-1);
    paneDrops::resetDragCache();
    event->accept();
}

void fileThumbIconView::dropEvent(QDropEvent* event)
{
    setDropTargetRow(-1);
    qint64 index = -1;
    int operation = 0;
    // The drop is judged afresh instead of relying on the last move, so the modifiers held at the
    // moment of release count.
    const int dragOperation = proposeDropAt(
        event->position(), event->mimeData(), paneDrops::sourceOperationMask(event->modifiers()), index, operation);
    // A missing delegate makes proposeDropAt answer 0, and the first test then keeps the delegate
    // from being used. The cache is cleared only after acceptDropAt has finished.
    const bool accepted = dragOperation != 0 && m_thumbDelegate->acceptDropAt(event->mimeData(), index, operation);
    paneDrops::resetDragCache();
    if (!accepted) {
        event->ignore();
        return;
    }
    event->setDropAction(dragOperation == 16 ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}
