/*
 * Serves a shared list of file items to a Qt table view and announces each change of that list
 * through the model signals. Row look-ups answer from m_snapshot; data() finds the item there and
 * leaves the work to cellText, fileNameDecoration or historyRecordAtRow. The rows change in two
 * ways: setSnapshot swaps the list in one reset, while reorderToSnapshot has the reordering call
 * back the row steps, which edit a working copy that m_snapshot points to as well. History records
 * are cached by path and system icons by name and size, since painting asks for them repeatedly.
 */
#include "browser/content/browserListModel.h"

#include "ui/tableViewReordering.h"

#include "browser/content/listCellRoles.h"
#include "document/defaultHistoryInterface.h"
#include "items/FileListItem.h"
#include "items/browserControllerInterface.h"
#include "locations/defaultHistoryItem.h"
#include "support/textcontroller/textController.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>

#include <QPair>

#include <algorithm>
#include <limits>

namespace {

// The images of system icons by icon name and side; a theme look-up is slow and the names are few.
QHash<QPair<QString, int>, QImage>& browserListIconImages()
{
    static QHash<QPair<QString, int>, QImage> images;
    return images;
}

} // namespace

QStringList browserListModel::columnIdentifiers()
{
    // The position in this list is the column number, so the order must stay that of the column
    // enum: "Size" stands at position 4, which is sizeColumn.
    return { QStringLiteral("FileName"), QStringLiteral("Rates"), QStringLiteral("Category"), QStringLiteral("Writer"),
        QStringLiteral("Size"), QStringLiteral("pixelSize"), QStringLiteral("ModDate") };
}

int browserListModel::columnWithIdentifier(const QString& identifier)
{
    return int(columnIdentifiers().indexOf(identifier));
}

QString browserListModel::identifierOfColumn(int column)
{
    const QStringList identifiers = columnIdentifiers();
    // An unknown column gives a null string, so the -1 of columnWithIdentifier can be passed in
    // without a check.
    return column >= 0 && column < identifiers.size() ? identifiers.at(column) : QString();
}

browserListModel::browserListModel(QObject* parent)
    : QAbstractTableModel(parent)
{ }

browserListModel::~browserListModel() = default;

void browserListModel::setBrowserProvider(std::function<browserControllerInterface*()> provider)
{
    m_browserProvider = std::move(provider);
}

void browserListModel::setThumbnailRequestHandler(std::function<void(int row)> handler)
{
    m_thumbnailRequestHandler = std::move(handler);
}

browserControllerInterface* browserListModel::browser() const
{
    // The provider is asked at each call and its answer is not kept, so a change of controller
    // takes effect at the next cell. Callers must expect null.
    return m_browserProvider ? m_browserProvider() : nullptr;
}

void browserListModel::setSnapshot(itemListSnapshot snapshot)
{
    // The swap has to happen between the two reset calls: views must not read the new rows while
    // they still hold indexes and counts of the old ones.
    beginResetModel();
    m_snapshot = std::move(snapshot);
    m_historyRecords.clear();
    endResetModel();
}

std::shared_ptr<FileListItem> browserListModel::itemAtRow(qint64 row) const
{
    if (!m_snapshot || row < 0 || row >= qint64(m_snapshot->size()))
        return nullptr;
    return (*m_snapshot)[size_t(row)];
}

qint64 browserListModel::count() const
{
    return m_snapshot ? qint64(m_snapshot->size()) : 0;
}

qint64 browserListModel::rowOfItem(const std::shared_ptr<FileListItem>& item, qint64 first, qint64 last) const
{
    if (!m_snapshot || !item)
        return -1;
    // The search covers the rows a view can address, and a last that is negative or too large
    // means the final row. With 10 rows, first 3 and last -1 search rows 3 to 9; with no rows last
    // becomes -1 and the loop does not run.
    const qint64 rows = rowCount();
    if (last < 0 || last >= rows)
        last = rows - 1;
    for (qint64 row = std::max<qint64>(0, first); row <= last; ++row) {
        if ((*m_snapshot)[size_t(row)] == item)
            return row;
    }
    return -1;
}

void browserListModel::reloadRowOfItem(const std::shared_ptr<FileListItem>& item)
{
    // An item that is no longer listed gives -1 and no signal is sent.
    const qint64 row = rowOfItem(item);
    if (row >= 0)
        Q_EMIT dataChanged(index(int(row), 0), index(int(row), columnCount() - 1));
}

void browserListModel::reloadRows(const platform::IndexSet& rows, const QList<int>& columns)
{
    const qint64 limit = rowCount();
    for (const platform::IndexSet::Range& range : rows.ranges()) {
        // Stopping here instead of skipping relies on the ranges coming in ascending order.
        if (range.location >= limit)
            break;
        const int top = int(range.location);
        // The end of a range is exclusive, while dataChanged takes the last row itself. With 10
        // rows, a range from 8 to 13 is cut to 10 and redraws rows 8 and 9.
        const int bottom = int(std::min(range.end(), limit) - 1);
        if (columns.isEmpty()) {
            Q_EMIT dataChanged(index(top, 0), index(bottom, columnCount() - 1));
            continue;
        }
        for (const int column : columns) {
            if (column >= 0 && column < columnCount())
                Q_EMIT dataChanged(index(top, column), index(bottom, column));
        }
    }
}

// ---- Row steps

void browserListModel::reorderToSnapshot(
    itemListSnapshot target, const itemList& reloadItems, const reorderingHandler& handler)
{
    using Item = std::shared_ptr<FileListItem>;
    reorderingItemSet<Item> set;
    // The start state is what the view shows now, so the steps computed from it fit the rows the
    // step methods find.
    set.originItems = m_snapshot ? QList<Item>(m_snapshot->begin(), m_snapshot->end()) : QList<Item>();
    set.targetItems = target ? QList<Item>(target->begin(), target->end()) : QList<Item>();
    set.reloadItems = QList<Item>(reloadItems.begin(), reloadItems.end());
    // Must be set before the reordering runs, because reloadAll reads it when the steps are given
    // up. A null target becomes an empty list, since a null m_reloadTarget tells reloadAll that no
    // reordering is under way.
    m_reloadTarget = target ? target : std::make_shared<const itemList>();
    tableViewReordering<Item>::reorderingWithViewItemSets(*this, { set }, handler);
    m_reloadTarget.reset();
}

browserListModel::itemList& browserListModel::workingRows()
{
    if (!m_working) {
        // The copy keeps the published list unchanged for everyone else who holds it. m_snapshot
        // then shares the copy, so count() and itemAtRow() see each step at once; a snapshot()
        // taken during the bracket changes with the steps too.
        m_working = m_snapshot ? std::make_shared<itemList>(*m_snapshot) : std::make_shared<itemList>();
        m_snapshot = m_working;
    }
    return *m_working;
}

void browserListModel::beginUpdates()
{
    ++m_updateDepth;
}

void browserListModel::endUpdates()
{
    // Only the outermost end closes the bracket, and an end without a begin is ignored. Dropping
    // m_working loses no rows, as m_snapshot still holds the list; the next bracket's first step
    // copies it again.
    if (m_updateDepth > 0 && --m_updateDepth == 0)
        m_working.reset();
}

void browserListModel::reloadRow(qint64 row)
{
    if (row >= 0 && row < count())
        Q_EMIT dataChanged(index(int(row), 0), index(int(row), columnCount() - 1));
}

void browserListModel::insertRow(qint64 row, const std::shared_ptr<FileListItem>& item)
{
    // A row equal to count() is allowed and appends.
    if (row < 0 || row > count())
        return;
    // The begin call comes before the list is touched, because Qt prepares its persistent indexes
    // and views from the old row count.
    beginInsertRows(QModelIndex(), int(row), int(row));
    itemList& rows = workingRows();
    rows.insert(rows.begin() + row, item);
    endInsertRows();
}

void browserListModel::moveRow(qint64 from, qint64 to)
{
    const qint64 rows = count();
    if (from == to || from < 0 || to < 0 || from >= rows || to >= rows)
        return;
    // Qt names the destination by the row it lands before, counted before the move.
    if (!beginMoveRows(QModelIndex(), int(from), int(from), QModelIndex(), int(to > from ? to + 1 : to)))
        return;
    // Here the destination is the row the item has after the move, so the insert uses it unchanged
    // once the item is erased. Moving 1 to 3 in A B C D tells Qt 4, leaves A C D after the erase
    // and ends as A C D B.
    itemList& list = workingRows();
    std::shared_ptr<FileListItem> item = std::move(list[size_t(from)]);
    list.erase(list.begin() + from);
    list.insert(list.begin() + to, std::move(item));
    endMoveRows();
}

void browserListModel::removeRow(qint64 row)
{
    if (row < 0 || row >= count())
        return;
    beginRemoveRows(QModelIndex(), int(row), int(row));
    itemList& rows = workingRows();
    rows.erase(rows.begin() + row);
    endRemoveRows();
}

void browserListModel::reloadAll()
{
    if (m_reloadTarget) {
        // The old working list goes first; otherwise a later step would edit a list that
        // m_snapshot no longer shows.
        m_working.reset();
        setSnapshot(m_reloadTarget);
        // Inside an open bracket a copy is taken at once, so further steps change the copy and
        // leave the target list as it was given.
        if (m_updateDepth > 0)
            workingRows();
        return;
    }
    // Outside a reordering the rows stay the same and the views just read them again. Unlike
    // setSnapshot, this keeps the cached history records.
    beginResetModel();
    endResetModel();
}

// ---- Reading-history records

std::shared_ptr<defaultHistoryItem> browserListModel::historyRecordAtRow(qint64 row) const
{
    const std::shared_ptr<FileListItem> item = itemAtRow(row);
    if (!item)
        return nullptr;
    const QString path = item->fullPath();
    if (path.isEmpty())
        return nullptr;
    const auto cached = m_historyRecords.constFind(path);
    // The test is on the entry, not on its value: a stored null means the book was looked up and
    // has no record, and it must not be looked up at every repaint.
    if (cached != m_historyRecords.constEnd())
        return cached.value();
    std::shared_ptr<defaultHistoryItem> record;
    if (defaultHistoryInterface* history = defaultHistoryInterface::sharedInstance())
        record = history->getHistoryItemAtPath(path, QString());
    m_historyRecords.insert(path, record);
    return record;
}

bool browserListModel::hasCachedHistoryRecordForPath(const QString& fullPath) const
{
    // Also true for a path whose look-up found no record.
    return m_historyRecords.contains(fullPath);
}

void browserListModel::forgetHistoryRecords(const QStringList& fullPaths)
{
    // The cache is keyed by the item's fullPath(), so a path in any other spelling removes
    // nothing.
    for (const QString& path : fullPaths)
        m_historyRecords.remove(path);
}

void browserListModel::forgetAllHistoryRecords()
{
    m_historyRecords.clear();
}

// ---- Cells

QString browserListModel::cellText(const FileListItem& item, int column, bool showFolderSize)
{
    switch (column) {
    case fileNameColumn:
        return item.imageTitle();
    case ratesColumn:
        return item.rates();
    case categoryColumn:
        return item.category();
    case writerColumn:
        return item.writer();
    case sizeColumn: {
        // Returning before fileSize() spares the look-up for folders whose size is not shown.
        if (item.isFolder() && !showFolderSize)
            return QStringLiteral("");
        // The size is looked up once: each look-up goes through the file-information service.
        const qint64 size = item.fileSize();
        if (size == itemSizeNotFound)
            return QStringLiteral("");
        return textController::sizeStringFromSize(size);
    }
    case pixelSizeColumn: {
        const QString text = item.pixelImageSizeString();
        return text.isNull() ? QStringLiteral("") : text;
    }
    case modDateColumn:
        return item.modificationDateString();
    default:
        return QString();
    }
}

QImage browserListModel::pictureOfItem(const FileListItem& item, bool useThumbnail, int side) const
{
    // Keeps the pixmap size within bounds: 0 becomes 1 and 5000 becomes 1024. The clamped value is
    // also the cache key, so all larger requests share one image.
    side = std::clamp(side, 1, 1024);
    itemPicture picture;
    if (useThumbnail)
        picture = item.thumbnailIcon();
    // Reached when thumbnails are off and also when the item has none yet, so a row shows its icon
    // until its thumbnail exists.
    if (picture.image.isNull() && picture.iconName.isEmpty())
        picture = item.icon();
    // An image the item brings itself is returned in its own size; side applies to system icons
    // only.
    if (!picture.image.isNull())
        return picture.image;
    const QString name = picture.iconName;
    QHash<QPair<QString, int>, QImage>& iconImages = browserListIconImages();
    const QPair<QString, int> key(name, side);
    const auto found = iconImages.constFind(key);
    if (found != iconImages.constEnd())
        return found.value();
    QIcon icon = name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
    // The widget style exists only under a QApplication. In a program with another application
    // type the icon stays null.
    if (icon.isNull() && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        icon = QApplication::style()->standardIcon(
            name == itemPicture::folderIconName ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    }
    const QImage image = icon.isNull() ? QImage() : icon.pixmap(side, side).toImage();
    // A null image is stored as well, so a name without an icon costs one look-up and not one per
    // repaint.
    iconImages.insert(key, image);
    return image;
}

QVariant browserListModel::fileNameDecoration(int row, const FileListItem& item) const
{
    browserControllerInterface* settings = browser();
    const bool thumbnails = settings && settings->displayThumbnailIcon();
    if (thumbnails) {
        const itemPicture thumbnail = item.thumbnailIcon();
        const bool has = !thumbnail.isNull();
        // An outdated thumbnail is still drawn while a new one is requested. The handler runs
        // within data(), so it can be called for the same row at each repaint until the item has
        // its thumbnail.
        if ((!has || item.remakeThumbnailIcon()) && m_thumbnailRequestHandler)
            m_thumbnailRequestHandler(row);
    }
    return pictureOfItem(item, thumbnails);
}

int browserListModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no child rows.
    if (parent.isValid())
        return 0;
    // A view counts rows in int; a longer list shows its first INT_MAX rows.
    return int(std::min<qint64>(count(), std::numeric_limits<int>::max()));
}

int browserListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columnCountValue);
}

QVariant browserListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const std::shared_ptr<FileListItem> item = itemAtRow(index.row());
    if (!item)
        return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        browserControllerInterface* settings = browser();
        // Editing starts from the text the cell displays, as both roles share this answer.
        return cellText(*item, column, settings && settings->showFolderSize());
    }
    case Qt::ToolTipRole:
        return column == fileNameColumn ? QVariant(item->title()) : QVariant();
    case Qt::DecorationRole:
        return column == fileNameColumn ? fileNameDecoration(index.row(), *item) : QVariant();
    case listCellRoles::historyRecordRole:
        if (column != fileNameColumn)
            return {};
        if (const std::shared_ptr<defaultHistoryItem> record = historyRecordAtRow(index.row()))
            return QVariant::fromValue(record);
        return {};
    case listCellRoles::isFtpRole:
        // Answered for every column, unlike the history and rates roles, which belong to one
        // column each.
        return item->networkType() == ftpNetworkType;
    case listCellRoles::ratesRole:
        return column == ratesColumn ? QVariant(item->numberOfRates()) : QVariant();
    case Qt::TextAlignmentRole:
        if (column == sizeColumn || column == pixelSizeColumn)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    default:
        return {};
    }
}

bool browserListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !itemAtRow(index.row()))
        return false;
    // These are the two columns flags() marks as editable; the two places must change together.
    if (index.column() != fileNameColumn && index.column() != writerColumn)
        return false;
    // The model never changes an item itself: the rename decides and reloads the row.
    Q_EMIT cellTextCommitted(index, value.toString());
    // True says that the text was passed on, not that the item has changed.
    return true;
}

QVariant browserListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // These titles are translated for display. Code that names a column must use
    // columnIdentifiers(), where the column titled "Name" is "FileName".
    switch (section) {
    case fileNameColumn:
        return tr("Name");
    case ratesColumn:
        return tr("Rates");
    case categoryColumn:
        return tr("Category");
    case writerColumn:
        return tr("Writer");
    case sizeColumn:
        return tr("Size");
    case pixelSizeColumn:
        return tr("Pixel Size");
    case modDateColumn:
        return tr("Date Modified");
    default:
        return {};
    }
}

Qt::ItemFlags browserListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // No drop flag is set, because the list view decides about drops itself. ItemNeverHasChildren
    // spares a tree view the question for child rows.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren | Qt::ItemIsDragEnabled;
    // Edits start only from the list's click-to-rename; the flag lets the view open the editor then.
    if (index.column() == fileNameColumn || index.column() == writerColumn)
        flags |= Qt::ItemIsEditable;
    return flags;
}
