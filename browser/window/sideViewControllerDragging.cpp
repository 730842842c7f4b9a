// The sidebar as a drag source and a drop target: reordering favourites and headers, folders and
// volumes dropped onto the favourites, and favourites dragged out to go.
//
// Drag data is outside data, even when this window made it: another program or instance, or this
// window after a change during the drag, can name a stale or forged row. A row is acted on only
// when it parses strictly and holds an entry with the dragged entry's uuid, and removals and
// reorders of the stored lists go by uuid.

#include "browser/window/sideViewController.h"

#include "browser/window/sidebarDropRules.h"
#include "browser/window/sidebarOutlineModel.h"
#include "items/FileListItem.h"
#include "locations/SidebarItem.h"
#include "locations/sideViewItems.h"
#include "platform/UserDefaults.h"

#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMimeData>
#include <QPropertyAnimation>
#include <QTreeView>

namespace {

// The title a row position gives for a header row: no header has it.
const QString sidebarHeaderItemTitle = QStringLiteral("sidebarHeaderItem");

// How long the mark of a favourite dragged away takes to fade.
constexpr int poofFadeMs = 250;

} // namespace

// ---- Rows of drag data

qint64 sideViewController::expandedRowCount() const
{
    qint64 rows = 0;
    for (int h = 0; h < m_outline->rowCount(); ++h)
        rows += 1 + m_outline->rowCount(m_outline->index(h, 0));
    return rows;
}

std::optional<QPair<QString, qint64>> sideViewController::getHeaderItemTitleAndChildIndexAtRow(qint64 row) const
{
    if (row < 0)
        return std::nullopt;
    qint64 at = 0;
    for (qsizetype h = 0; h < m_outline->headerCount(); ++h) {
        if (at == row)
            return QPair<QString, qint64>(sidebarHeaderItemTitle, qint64(h));
        ++at;
        const qsizetype children = m_outline->childrenOfHeader(h).size();
        if (row < at + children)
            return QPair<QString, qint64>(m_outline->headerAt(h)->titleString(), row - at);
        at += children;
    }
    return std::nullopt;
}

std::optional<QPair<QString, qint64>> sideViewController::checkedSourceOfDrag(
    const std::shared_ptr<SidebarItem>& dragged, const QByteArray& rowText) const
{
    if (!dragged)
        return std::nullopt;
    const std::optional<qint64> row = sidebarRowFromText(rowText, expandedRowCount());
    if (!row)
        return std::nullopt;
    const auto position = getHeaderItemTitleAndChildIndexAtRow(*row);
    if (!position)
        return std::nullopt;
    const sidebarItemList* list = position->first == sidebarHeaderItemTitle
        ? &m_model->headerItems()
        : m_model->itemsWithHeaderTitle(position->first);
    if (!list || position->second < 0 || position->second >= list->size())
        return std::nullopt;
    const auto& there = list->at(position->second);
    if (!there || there->uuid().isEmpty() || there->uuid() != dragged->uuid())
        return std::nullopt;
    return position;
}

// ---- Drops

int sideViewController::validateDrop(const QMimeData* data, const std::shared_ptr<SidebarItem>& item, qint64 childIndex)
{
    sidebarDropTarget target;
    target.onFavorites
        = item && item->category() == sidebarHeaderCategory && item->titleString() == sidebarFavoritesHeaderKey;
    target.betweenRows = childIndex >= 0;
    target.topLevel = !item;
    for (const sidebarDraggedItem& dragged : sidebarDraggedItems(data)) {
        // The first item that decides answers; later ones (and their files) are not looked at.
        const sidebarDragEntry entry = sidebarDragEntryOf(dragged);
        const int operation = sidebarDropOperation({ entry }, target);
        if (operation != sidebarDropNone || entry.kind == sidebarDragKind::nothing
            || entry.kind == sidebarDragKind::fileUrl)
            return operation;
    }
    return sidebarDropNone;
}

bool sideViewController::acceptDrop(const QMimeData* data, const std::shared_ptr<SidebarItem>& item, qint64 childIndex)
{
    bool accepted = false;
    qint64 added = 0;
    auto add = [&](const std::shared_ptr<SidebarItem>& entry) {
        if (!entry)
            return;
        addSidebarItem(entry, childIndex < 0 ? -1 : childIndex + added);
        ++added;
        accepted = true;
    };
    for (const sidebarDraggedItem& dragged : sidebarDraggedItems(data)) {
        if (!dragged.hasItemData) {
            const QString path = dragged.url.isLocalFile() ? dragged.url.toLocalFile() : QString();
            if (path.isEmpty() || !QFileInfo(path).isDir()) {
                accepted = false;
                continue;
            }
            // A dropped folder gets no grant of its own.
            add(SidebarItem::initWithUrl(QUrl::fromLocalFile(path)));
            continue;
        }
        if (dragged.fileItem) {
            if (dragged.fileItem->isFolder())
                add(SidebarItem::initWithItem(*dragged.fileItem));
            continue;
        }
        if (!dragged.entry)
            continue;
        const auto source = checkedSourceOfDrag(dragged.entry, dragged.rowText);
        if (!source)
            continue;
        const QString& title = source->first;
        if (title == sidebarFavoritesHeaderKey && childIndex < 0)
            return false;
        if (title == sidebarFavoritesHeaderKey || title == sidebarHeaderItemTitle) {
            if (reorderDraggedItem(dragged.entry, title, source->second, childIndex, item))
                accepted = true;
            continue;
        }
        if (title == sidebarVolumesHeaderKey) {
            if (const auto volume = m_model->volumes().value(source->second))
                add(SidebarItem::initLocal(volume->fullPath()));
        }
    }
    return accepted;
}

bool sideViewController::reorderDraggedItem(const std::shared_ptr<SidebarItem>& dragged, const QString& headerTitle,
    qint64 from, qint64 childIndex, const std::shared_ptr<SidebarItem>& target)
{
    const bool headers = headerTitle == sidebarHeaderItemTitle;
    const QString key = headers ? sidebarHeaderDefaultsKey : favoritesListsDefaultsKey;
    if (!m_defaults->objectForKey(key).isValid())
        return false;
    sidebarItemList* list = headers ? &m_model->headerItems() : m_model->itemsWithHeaderTitle(headerTitle);
    if (!list || from < 0 || from >= list->size())
        return false;
    // Headers go between headers, favourites between favourites.
    const bool fits = headers ? !target : isFavoriteEntry(list->at(from)) && target == m_model->favoritesHeaderItem();
    if (!fits)
        return false;
    const qsizetype to = sidebarMovedIndex(qsizetype(from), qsizetype(childIndex), list->size());
    list->move(qsizetype(from), to);

    const std::optional<sidebarItemList> stored = sideViewItems::itemsFromArchivedData(m_defaults->dataForKey(key));
    if (stored) {
        sidebarItemList updated = *stored;
        if (sidebarMoveStoredByUuid(updated, dragged->uuid(), *list)) {
            if (headers)
                m_defaults->setObject(sideViewItems::archivedDataWithItems(updated), key);
            else
                m_model->saveFavoritesToPreferencesTarget(updated);
        }
    }
    const auto sourceParent = headers ? nullptr : m_model->favoritesHeaderItem();
    m_model->moveItemFromIndex(from, to, sourceParent, target);
    return true;
}

// ---- Dragging out

void sideViewController::draggingEnded(const QMimeData* data, Qt::DropAction action, std::optional<QPoint> globalPos)
{
    if (action != Qt::IgnoreAction || !globalPos || !m_sideView)
        return;
    const QRect outline(m_sideView->mapToGlobal(QPoint(0, 0)), m_sideView->size());
    if (outline.contains(*globalPos))
        return;
    bool removed = false;
    for (const sidebarDraggedItem& dragged : sidebarDraggedItems(data)) {
        const auto source = checkedSourceOfDrag(dragged.entry, dragged.rowText);
        if (!source || source->first != sidebarFavoritesHeaderKey)
            continue;
        // By uuid: the favourite the drag carried, wherever it stands now.
        const auto favorite = m_model->favorites().value(source->second);
        if (!favorite)
            continue;
        m_model->deleteFavoriteItem(favorite);
        removed = true;
    }
    if (!removed)
        return;
    // A short fade where the favourite was let go.
    auto* mark = new QLabel(QStringLiteral("\u2601"), nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    mark->setAttribute(Qt::WA_DeleteOnClose);
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    mark->setAttribute(Qt::WA_ShowWithoutActivating);
    mark->move(*globalPos - QPoint(8, 8));
    auto* fade = new QPropertyAnimation(mark, "windowOpacity", mark);
    fade->setDuration(poofFadeMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, mark, &QWidget::close);
    mark->show();
    fade->start();
}

// ---- browserSideViewDelegate

int sideViewController::sideViewValidateDrop(const QMimeData* data, const QModelIndex& item, int childIndex)
{
    return validateDrop(data, m_outline->itemAt(item), childIndex);
}

bool sideViewController::sideViewAcceptDrop(const QMimeData* data, const QModelIndex& item, int childIndex)
{
    return acceptDrop(data, m_outline->itemAt(item), childIndex);
}

void sideViewController::sideViewDragEnded(
    const QMimeData* data, Qt::DropAction action, std::optional<QPoint> globalPos)
{
    draggingEnded(data, action, globalPos);
}
