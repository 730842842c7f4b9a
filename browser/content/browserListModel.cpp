#include "browser/content/browserListModel.h"

#include "items/FileListItem.h"

QStringList browserListModel::columnIdentifiers()
{
    return { QStringLiteral("FileName") };
}

browserListModel::browserListModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

browserListModel::~browserListModel() = default;

void browserListModel::setSnapshot(itemListSnapshot snapshot)
{
    beginResetModel();
    m_snapshot = std::move(snapshot);
    m_rowOfItem.clear();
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

int browserListModel::columnWithIdentifier(const QString& identifier)
{
    return int(columnIdentifiers().indexOf(identifier));
}

void browserListModel::reloadRowOfItem(const std::shared_ptr<FileListItem>& item)
{
    if (!m_snapshot || !item)
        return;
    if (m_rowOfItem.empty()) {
        const int rows = rowCount();
        m_rowOfItem.reserve(size_t(rows));
        for (int row = 0; row < rows; ++row)
            m_rowOfItem.emplace((*m_snapshot)[size_t(row)].get(), row);
    }
    const auto found = m_rowOfItem.find(item.get());
    if (found == m_rowOfItem.end())
        return;
    Q_EMIT dataChanged(index(found->second, 0), index(found->second, columnCount() - 1));
}

int browserListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // A view counts rows in int; a longer list shows its first INT_MAX rows.
    return int(std::min<qint64>(count(), std::numeric_limits<int>::max()));
}

int browserListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columnIdentifiers().size());
}

QVariant browserListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() != fileNameColumn)
        return {};
    const std::shared_ptr<FileListItem> item = itemAtRow(index.row());
    if (!item)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return item->imageTitle();
    case Qt::ToolTipRole:
        return item->title();
    default:
        return {};
    }
}

QVariant browserListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == fileNameColumn)
        return tr("Name");
    return {};
}

Qt::ItemFlags browserListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
