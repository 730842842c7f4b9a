/*
 * Turns history records into rows of finished texts and serves them to the view. makeRow() is the
 * one place where a row is built; resetRows(), insertItemAtTop() and refreshRow() go through it,
 * the later two with the mount roots kept from the last reset. Row edits check their numbers, then
 * change m_rows between Qt's begin and end calls so that views and selections keep up. Icons take
 * another path: local paths are handed to m_icons, whose presenceChanged signal makes the name
 * column redraw.
 */
#include "browser/window/historySnapshotModel.h"

#include "items/FileListItem.h"
#include "locations/defaultHistory.h"
#include "locations/defaultHistoryItem.h"
#include "locations/historyRecordIcons.h"
#include "platform/VolumePresence.h"
#include "support/kindra/kindra.h"
#include "support/textcontroller/textController.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace {

constexpr int historyNetworkAfp = 0;
constexpr int historyNetworkSmb = 1;
constexpr int historyNetworkFtp = 2;

// Whatever is not AFP becomes smb here, so the caller has to let through AFP and SMB records
// alone.
QString historySchemeHeader(int networkType)
{
    return networkType == historyNetworkAfp ? QStringLiteral("afp://") : QStringLiteral("smb://");
}

// The path after the share's mount folder below a mount root; null when path is not below one.
QString historyPathBelowMountFolder(const QString& path, const QStringList& mountRoots)
{
    const QString normal = platform::normalizedPath(path);
    // The first root that contains the path decides, so the order of the roots matters when one
    // lies inside another.
    for (const QString& root : mountRoots) {
        const QString normalRoot = platform::normalizedPath(root);
        if (normal == normalRoot || !platform::pathIsInside(normal, normalRoot))
            continue;
        // The root "/" already ends in the slash, so one character is skipped instead of the
        // root's length plus one. With root /Volumes, the path /Volumes/Share/docs/a.zip leaves
        // Share/docs/a.zip here and docs/a.zip in the end.
        const QString rest = normal.mid(normalRoot == QLatin1String("/") ? 1 : normalRoot.size() + 1);
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        // The mount folder itself gives an empty text that is not null, because the caller takes
        // null to mean "not below a root".
        return slash < 0 ? QStringLiteral("") : rest.mid(slash + 1);
    }
    return QString();
}

} // namespace

historySnapshotModel::historySnapshotModel(QObject* parent)
    : QAbstractTableModel(parent)
    , m_icons(new historyRecordIcons(this))
{
    connect(m_icons, &historyRecordIcons::presenceChanged, this, &historySnapshotModel::redrawIcons);
}

historySnapshotModel::~historySnapshotModel() = default;

QStringList historySnapshotModel::columnIdentifiers()
{
    return { QStringLiteral("FileName"), QStringLiteral("LastPage"), QStringLiteral("LastOpenDate") };
}

QString historySnapshotModel::locationText(const defaultHistoryItem& item, const QStringList& mountRoots)
{
    const QString path = item.fullPath();
    const int networkType = item.networkType();
    const QUrl url = item.fileURL();
    if ((networkType != historyNetworkAfp && networkType != historyNetworkSmb) || url.isEmpty())
        return path;
    QString text = historySchemeHeader(networkType) + url.host();
    const QString below = historyPathBelowMountFolder(path, mountRoots);
    if (below.isNull()) {
        // Not under a mount folder: the whole path follows the host.
        if (!path.isEmpty())
            text += path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
        return text;
    }
    // The share's name comes from the URL, since the mount folder's name was cut off above and may
    // differ from it.
    const QString share = url.path().section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty);
    if (!share.isEmpty())
        text += QLatin1Char('/') + share;
    if (!below.isEmpty())
        text += QLatin1Char('/') + below;
    return text;
}

// Page indexes count from 0, so index 4 reads "p.5". NotFound is tested beside the negative values
// as a marker of its own.
QString historySnapshotModel::lastPageText(const defaultHistoryItem& item)
{
    const qint64 index = item.currentIndex();
    if (index < 0 || index == platform::IndexSet::NotFound || kindra::isMovie(item.fullPath()))
        return QStringLiteral("");
    return QStringLiteral("p.%1").arg(index + 1);
}

historySnapshotModel::row historySnapshotModel::makeRow(
    const std::shared_ptr<defaultHistoryItem>& item, const QStringList& mountRoots)
{
    row shown;
    shown.item = item;
    // A missing record still gets a row, with empty texts and network type -1, so the row numbers
    // stay in step with the list passed in.
    if (!item)
        return shown;
    shown.fullPath = item->fullPath();
    shown.name = item->fileName();
    shown.location = locationText(*item, mountRoots);
    shown.lastPage = lastPageText(*item);
    shown.date = textController::getDateStringFrom(item->lastSavedDate());
    if (shown.date.isNull())
        shown.date = QStringLiteral("");
    shown.networkType = item->networkType();
    if (shown.networkType == historyNetworkFtp) {
        // The cast gives null when the record has no browser item or one of another type;
        // hasFtpItem then stays false and ftpIsFolder says nothing.
        if (const auto ftpItem = std::dynamic_pointer_cast<FileListItem>(item->fileItem())) {
            shown.hasFtpItem = true;
            shown.ftpIsFolder = ftpItem->isFolder();
        }
    }
    return shown;
}

void historySnapshotModel::resetRows(
    const QList<std::shared_ptr<defaultHistoryItem>>& items, const QStringList& mountRoots)
{
    beginResetModel();
    m_mountRoots = mountRoots;
    m_rows.clear();
    m_rows.reserve(items.size());
    QStringList localPaths;
    for (const auto& item : items) {
        m_rows.append(makeRow(item, mountRoots));
        const row& shown = m_rows.constLast();
        // FTP paths do not name local files, so no existence check is asked for them.
        if (shown.networkType != historyNetworkFtp && !shown.fullPath.isEmpty())
            localPaths.append(shown.fullPath);
    }
    endResetModel();
    // Answers still on their way describe the rows before this reload.
    m_icons->reset(localPaths);
}

// The new row is built with the mount roots of the last reset. Its icon check is asked for after
// endInsertRows(), when the views already know the row.
bool historySnapshotModel::insertItemAtTop(const std::shared_ptr<defaultHistoryItem>& item)
{
    if (!item)
        return false;
    beginInsertRows(QModelIndex(), 0, 0);
    m_rows.prepend(makeRow(item, m_mountRoots));
    endInsertRows();
    if (m_rows.constFirst().networkType != historyNetworkFtp && !m_rows.constFirst().fullPath.isEmpty())
        m_icons->ask({ m_rows.constFirst().fullPath });
    return true;
}

bool historySnapshotModel::removeRowNumbers(const QList<qint64>& rows)
{
    QList<qint64> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // The numbers are checked together before the first removal, so one bad number leaves the rows
    // untouched. The list 5, 2, 2 is cut to 2, 5 and removed as 5, then 2; an empty list succeeds.
    if (std::any_of(sorted.cbegin(), sorted.cend(), [this](qint64 r) { return r < 0 || r >= m_rows.size(); }))
        return false;
    // From the last row up, so the numbers still to remove stay valid.
    for (auto it = sorted.crbegin(); it != sorted.crend(); ++it) {
        const int r = int(*it);
        beginRemoveRows(QModelIndex(), r, r);
        m_rows.removeAt(r);
        endRemoveRows();
    }
    return true;
}

bool historySnapshotModel::moveRowToTop(qint64 rowNumber)
{
    if (rowNumber < 0 || rowNumber >= m_rows.size())
        return false;
    // Qt refuses to move a row onto its own place, and endMoveRows() must not follow a refused
    // beginMoveRows(), so row 0 is answered here.
    if (rowNumber == 0)
        return true;
    const int r = int(rowNumber);
    // Moving row 2 of A B C D gives C A B D. Announced as a move, it lets a selection follow its
    // record.
    beginMoveRows(QModelIndex(), r, r, QModelIndex(), 0);
    m_rows.move(r, 0);
    endMoveRows();
    return true;
}

bool historySnapshotModel::refreshRow(qint64 rowNumber)
{
    if (rowNumber < 0 || rowNumber >= m_rows.size())
        return false;
    const int r = int(rowNumber);
    m_rows[r] = makeRow(m_rows.at(r).item, m_mountRoots);
    Q_EMIT dataChanged(index(r, 0), index(r, columnCountValue - 1));
    return true;
}

// The pointer leads into m_rows, so it must not be kept across a change of the rows.
const historySnapshotModel::row* historySnapshotModel::rowAt(qint64 rowNumber) const
{
    if (rowNumber < 0 || rowNumber >= m_rows.size())
        return nullptr;
    return &m_rows.at(int(rowNumber));
}

// Null means either a number out of range or a row without a record.
std::shared_ptr<defaultHistoryItem> historySnapshotModel::itemAt(qint64 rowNumber) const
{
    const row* shown = rowAt(rowNumber);
    return shown ? shown->item : nullptr;
}

// Compares the pointers, not the paths: another object for the same file is not found.
qint64 historySnapshotModel::rowOfItem(const std::shared_ptr<defaultHistoryItem>& item) const
{
    if (!item)
        return -1;
    for (qsizetype r = 0; r < m_rows.size(); ++r) {
        if (m_rows.at(r).item == item)
            return r;
    }
    return -1;
}

// Keeps the row order and any null records, because the controller compares this list with the
// history's own.
QList<std::shared_ptr<defaultHistoryItem>> historySnapshotModel::items() const
{
    QList<std::shared_ptr<defaultHistoryItem>> list;
    list.reserve(m_rows.size());
    for (const row& shown : m_rows)
        list.append(shown.item);
    return list;
}

int historySnapshotModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int historySnapshotModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnCountValue;
}

QVariant historySnapshotModel::data(const QModelIndex& index, int role) const
{
    const row* shown = index.isValid() ? rowAt(index.row()) : nullptr;
    if (!shown)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == fileNameColumn)
            return shown->name;
        if (index.column() == lastPageColumn)
            return shown->lastPage;
        if (index.column() == lastOpenDateColumn)
            return shown->date;
        return {};
    case Qt::DecorationRole:
        if (index.column() != fileNameColumn)
            return {};
        return iconOfRow(*shown);
    // The location and path roles answer for whichever column is asked, unlike the texts, the icon
    // and the tooltip.
    case locationRole:
        return shown->location;
    case fullPathRole:
        return shown->fullPath;
    case Qt::ToolTipRole:
        return index.column() == fileNameColumn ? QVariant(shown->location) : QVariant();
    default:
        return {};
    }
}

QVariant historySnapshotModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case fileNameColumn:
        // The titles are translated in the pane's context, the same one its menu and button texts
        // use.
        return QCoreApplication::translate("historyViewController", "Name");
    case lastPageColumn:
        return QCoreApplication::translate("historyViewController", "Page");
    case lastOpenDateColumn:
        return QCoreApplication::translate("historyViewController", "Date");
    default:
        return {};
    }
}

QIcon historySnapshotModel::iconOfRow(const row& shown) const
{
    return m_icons->iconFor(shown.fullPath, shown.networkType, shown.hasFtpItem, shown.ftpIsFolder);
}

void historySnapshotModel::redrawIcons()
{
    // Without rows the last index would be row -1. Otherwise the whole name column is redrawn,
    // since the signal is not used to tell which record changed.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(
            index(0, fileNameColumn), index(int(m_rows.size()) - 1, fileNameColumn), { Qt::DecorationRole });
}
