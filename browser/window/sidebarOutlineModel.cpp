#include "browser/window/sidebarOutlineModel.h"

#include "locations/SidebarItem.h"
#include "locations/sideViewItems.h"

#include <QFont>

namespace {
// internalId of a header row; an entry row carries its header's row + 1.
constexpr quintptr sidebarTopLevelId = 0;
} // namespace

sidebarOutlineModel::sidebarOutlineModel(sideViewItems& model, QObject* parent)
    : QAbstractItemModel(parent)
    , m_model(model)
    , m_groups(takeMirror())
{ }

sidebarOutlineModel::~sidebarOutlineModel() = default;

void sidebarOutlineModel::setEjectTest(std::function<bool(const std::shared_ptr<SidebarItem>& item)> test)
{
    m_ejectTest = std::move(test);
    if (!m_groups.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_groups.size()) - 1, 0));
}

QList<sidebarOutlineModel::group> sidebarOutlineModel::takeMirror() const
{
    QList<group> groups;
    for (const auto& header : m_model.headerItems()) {
        if (!header)
            continue;
        group g;
        g.header = header;
        if (const sidebarItemList* items = m_model.itemsInHeader(header)) {
            for (const auto& item : *items) {
                if (item)
                    g.children.append(item);
            }
        }
        groups.append(g);
    }
    return groups;
}

void sidebarOutlineModel::remirror()
{
    beginResetModel();
    m_groups = takeMirror();
    endResetModel();
}

qsizetype sidebarOutlineModel::groupOfHeader(const std::shared_ptr<SidebarItem>& header) const
{
    for (qsizetype i = 0; i < m_groups.size(); ++i) {
        if (m_groups.at(i).header == header)
            return i;
    }
    return -1;
}

void sidebarOutlineModel::insertChild(const std::shared_ptr<SidebarItem>& header, qsizetype index)
{
    const qsizetype g = groupOfHeader(header);
    const sidebarItemList* live = header ? m_model.itemsInHeader(header) : nullptr;
    if (g < 0 || !live || index < 0 || index >= live->size() || index > m_groups.at(g).children.size()
        || live->size() != m_groups.at(g).children.size() + 1 || !live->at(index)) {
        remirror();
        return;
    }
    beginInsertRows(this->index(int(g), 0), int(index), int(index));
    m_groups[g].children.insert(index, live->at(index));
    endInsertRows();
}

void sidebarOutlineModel::removeChild(const std::shared_ptr<SidebarItem>& header, qsizetype index)
{
    const qsizetype g = groupOfHeader(header);
    const sidebarItemList* live = header ? m_model.itemsInHeader(header) : nullptr;
    if (g < 0 || !live || index < 0 || index >= m_groups.at(g).children.size()
        || live->size() != m_groups.at(g).children.size() - 1) {
        remirror();
        return;
    }
    beginRemoveRows(this->index(int(g), 0), int(index), int(index));
    m_groups[g].children.removeAt(index);
    endRemoveRows();
}

std::shared_ptr<SidebarItem> sidebarOutlineModel::itemAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    if (index.internalId() == sidebarTopLevelId)
        return headerAt(index.row());
    const qsizetype g = qsizetype(index.internalId()) - 1;
    if (g < 0 || g >= m_groups.size() || index.row() >= m_groups.at(g).children.size())
        return nullptr;
    return m_groups.at(g).children.at(index.row());
}

QModelIndex sidebarOutlineModel::indexOfItem(const std::shared_ptr<SidebarItem>& item) const
{
    if (!item)
        return {};
    for (qsizetype g = 0; g < m_groups.size(); ++g) {
        if (m_groups.at(g).header == item)
            return index(int(g), 0);
        const qsizetype row = m_groups.at(g).children.indexOf(item);
        if (row >= 0)
            return createIndex(int(row), 0, quintptr(g + 1));
    }
    return {};
}

bool sidebarOutlineModel::isHeaderIndex(const QModelIndex& index) const
{
    return index.isValid() && index.model() == this && index.internalId() == sidebarTopLevelId;
}

std::shared_ptr<SidebarItem> sidebarOutlineModel::headerAt(qsizetype row) const
{
    return row >= 0 && row < m_groups.size() ? m_groups.at(row).header : nullptr;
}

QList<std::shared_ptr<SidebarItem>> sidebarOutlineModel::childrenOfHeader(qsizetype row) const
{
    return row >= 0 && row < m_groups.size() ? m_groups.at(row).children : QList<std::shared_ptr<SidebarItem>>();
}

QModelIndex sidebarOutlineModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_groups.size() ? createIndex(row, 0, sidebarTopLevelId) : QModelIndex();
    if (!isHeaderIndex(parent) || parent.row() >= m_groups.size())
        return {};
    if (row >= m_groups.at(parent.row()).children.size())
        return {};
    return createIndex(row, 0, quintptr(parent.row() + 1));
}

QModelIndex sidebarOutlineModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == sidebarTopLevelId)
        return {};
    return createIndex(int(child.internalId() - 1), 0, sidebarTopLevelId);
}

int sidebarOutlineModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_groups.size());
    if (parent.column() != 0 || !isHeaderIndex(parent) || parent.row() >= m_groups.size())
        return 0;
    return int(m_groups.at(parent.row()).children.size());
}

int sidebarOutlineModel::columnCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent);
    return 1;
}

bool sidebarOutlineModel::hasChildren(const QModelIndex& parent) const
{
    // Only headers expand, even while their group is empty.
    return !parent.isValid() ? !m_groups.isEmpty() : isHeaderIndex(parent);
}

QVariant sidebarOutlineModel::data(const QModelIndex& index, int role) const
{
    const auto item = itemAt(index);
    if (!item)
        return {};
    const bool header = isHeaderIndex(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return header ? item->headerString() : item->titleString();
    case Qt::DecorationRole:
        return header ? QVariant() : QVariant(item->icon());
    case Qt::FontRole:
        if (header) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    case itemRole:
        return QVariant::fromValue(item);
    case isHeaderRole:
        return header;
    case showsEjectRole: {
        if (header || !m_ejectTest)
            return false;
        const qsizetype g = qsizetype(index.internalId()) - 1;
        const auto volumesHeader = m_model.volumesHeaderItem();
        return g >= 0 && g < m_groups.size() && m_groups.at(g).header == volumesHeader && m_ejectTest(item);
    }
    default:
        return {};
    }
}

Qt::ItemFlags sidebarOutlineModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (isHeaderIndex(index))
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
