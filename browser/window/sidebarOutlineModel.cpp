/*
 * Serves the sidebar's groups to Qt views as a tree of two levels, headers and their entries.
 * Views read it through index, parent and data, which rest on the internal id: 0 marks a header,
 * and another value names the group an entry belongs to. The change methods must be called after
 * the shared model has changed, one call for each change, because insertChild fetches the new
 * entry from there and the closing comparison expects the new state. Each of them answers true
 * when the copy kept in m_groups agrees afterwards.
 */
#include "browser/window/sidebarOutlineModel.h"

#include "browser/window/sidebarPaths.h"
#include "locations/SidebarItem.h"
#include "locations/SidebarItemMimeData.h"
#include "locations/sideViewItems.h"

#include <QFont>

namespace {
// internalId of a header row; an entry row carries its group's id, which stays with the group
// when headers are reordered, so that the entries' indexes outlive the move.
constexpr quintptr sidebarTopLevelId = 0;
} // namespace

// takeMirror may run in the initializer list because m_model is declared before m_groups.
// Numbering waits for the body because m_nextGroupId is declared after m_groups and is not yet set
// at that point.
sidebarOutlineModel::sidebarOutlineModel(sideViewItems& model, QObject* parent)
    : QAbstractItemModel(parent)
    , m_model(model)
    , m_groups(takeMirror())
{
    numberGroups();
}

// The counter is not restarted, so an id is not handed out again after a reset: three groups
// numbered 1, 2, 3 become 4, 5, 6. An entry index kept from before the reset then finds no group
// instead of a wrong one.
void sidebarOutlineModel::numberGroups()
{
    for (group& g : m_groups)
        g.id = m_nextGroupId++;
}

// Gives the group's present position, which changes when headers are reordered while the id does
// not; -1 when the id belongs to an earlier mirror.
qsizetype sidebarOutlineModel::groupOfId(quintptr id) const
{
    for (qsizetype g = 0; g < m_groups.size(); ++g) {
        if (m_groups.at(g).id == id)
            return g;
    }
    return -1;
}

sidebarOutlineModel::~sidebarOutlineModel() = default;

void sidebarOutlineModel::setEjectTest(std::function<bool(const std::shared_ptr<SidebarItem>& item)> test)
{
    m_ejectTest = std::move(test);
    if (!m_groups.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_groups.size()) - 1, 0));
}

// Null headers and null entries are left out, so the rest of the class can rely on non-null
// pointers in m_groups. A header for which the shared model has no list becomes an empty group.
// The ids stay 0 until the caller sets them.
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
    // Must happen before endResetModel, when views start asking again: with id 0 an entry's index
    // would pass for a header's.
    numberGroups();
    endResetModel();
}

// Matches by pointer. A null header finds nothing, as the mirror holds none.
qsizetype sidebarOutlineModel::groupOfHeader(const std::shared_ptr<SidebarItem>& header) const
{
    for (qsizetype i = 0; i < m_groups.size(); ++i) {
        if (m_groups.at(i).header == header)
            return i;
    }
    return -1;
}

void sidebarOutlineModel::setRowNumbering(std::function<qint64(const QModelIndex& index)> rowOf)
{
    m_rowOf = std::move(rowOf);
}

// Entries are compared by pointer and in order, so a new record for the same entry counts as a
// difference. Ids are left out of the comparison, since a fresh copy has none.
bool sidebarOutlineModel::mirrorMatchesModel() const
{
    const QList<group> live = takeMirror();
    if (live.size() != m_groups.size())
        return false;
    for (qsizetype g = 0; g < live.size(); ++g) {
        if (live.at(g).header != m_groups.at(g).header || live.at(g).children != m_groups.at(g).children)
            return false;
    }
    return true;
}

// Call this only after the matching end call, because it may start a reset, which must not be
// nested in another change.
bool sidebarOutlineModel::checkedAgainstModel()
{
    if (mirrorMatchesModel())
        return true;
    remirror();
    return false;
}

bool sidebarOutlineModel::insertChild(const std::shared_ptr<SidebarItem>& header, qsizetype index)
{
    const qsizetype g = groupOfHeader(header);
    const sidebarItemList* live = header ? m_model.itemsInHeader(header) : nullptr;
    // The index has to fit both lists: the shared one already holds the entry, the mirror does not
    // yet. With 3 mirrored and 4 live entries, index 3 passes as an append.
    if (g < 0 || !live || index < 0 || index >= live->size() || index > m_groups.at(g).children.size()
        || !live->at(index)) {
        remirror();
        return false;
    }
    // The parameter hides the method of the same name, hence this->.
    beginInsertRows(this->index(int(g), 0), int(index), int(index));
    m_groups[g].children.insert(index, live->at(index));
    endInsertRows();
    return checkedAgainstModel();
}

// Only the range is checked beforehand. If the index names a different entry than the one that
// went, the closing comparison sees it and resets.
bool sidebarOutlineModel::removeChild(const std::shared_ptr<SidebarItem>& header, qsizetype index)
{
    const qsizetype g = groupOfHeader(header);
    if (g < 0 || index < 0 || index >= m_groups.at(g).children.size()) {
        remirror();
        return false;
    }
    beginRemoveRows(this->index(int(g), 0), int(index), int(index));
    m_groups[g].children.removeAt(index);
    endRemoveRows();
    return checkedAgainstModel();
}

// The position to is counted as it stands after the move. Two null parents mean a header move;
// just one null parent is a mismatch and resets.
bool sidebarOutlineModel::moveChild(const std::shared_ptr<SidebarItem>& fromParent, qsizetype from,
    const std::shared_ptr<SidebarItem>& toParent, qsizetype to)
{
    if (!fromParent || !toParent) {
        // Headers move among themselves only.
        if (fromParent || toParent || from < 0 || from >= m_groups.size() || to < 0 || to >= m_groups.size()) {
            remirror();
            return false;
        }
        // Qt refuses to move a row onto itself, so that case skips the begin and end calls. Moving
        // A from 0 to 2 in A, B, C passes 3 to Qt and yields B, C, A; moving C from 2 to 0 passes
        // 0.
        if (from != to) {
            // Qt counts the destination before the move, Cocoa after it.
            beginMoveRows(QModelIndex(), int(from), int(from), QModelIndex(), int(to > from ? to + 1 : to));
            m_groups.move(from, to);
            endMoveRows();
        }
        return checkedAgainstModel();
    }
    const qsizetype gFrom = groupOfHeader(fromParent);
    const qsizetype gTo = groupOfHeader(toParent);
    // Within one group the entry leaves before it is put back, so the last place in a group of 3
    // is 2. Coming from another group it may also be appended, at 3.
    if (gFrom < 0 || gTo < 0 || from < 0 || from >= m_groups.at(gFrom).children.size() || to < 0
        || to > m_groups.at(gTo).children.size() - (gFrom == gTo ? 1 : 0)) {
        remirror();
        return false;
    }
    if (gFrom == gTo && from == to)
        return checkedAgainstModel();
    const QModelIndex source = index(int(gFrom), 0);
    const QModelIndex target = index(int(gTo), 0);
    // The extra one applies only to a later place in the same group, where the entry itself still
    // counts for Qt. Between groups the two ways of counting agree.
    const int destination = int(gFrom == gTo && to > from ? to + 1 : to);
    beginMoveRows(source, int(from), int(from), target, destination);
    const auto item = m_groups[gFrom].children.takeAt(from);
    m_groups[gTo].children.insert(to, item);
    endMoveRows();
    return checkedAgainstModel();
}

// The shape is the headers in order plus the number of entries in each group. The entries
// themselves may differ, and each row then shows whatever record now stands at its place.
bool sidebarOutlineModel::updateChildren()
{
    QList<group> live = takeMirror();
    bool sameShape = live.size() == m_groups.size();
    for (qsizetype g = 0; sameShape && g < live.size(); ++g) {
        sameShape = live.at(g).header == m_groups.at(g).header
            && live.at(g).children.size() == m_groups.at(g).children.size();
    }
    if (!sameShape) {
        remirror();
        return false;
    }
    // An updated entry may be a new record for the same row.
    for (qsizetype g = 0; g < live.size(); ++g)
        live[g].id = m_groups.at(g).id;
    // By now live carries the old ids. Without them, existing entry indexes would no longer find
    // their group.
    m_groups = std::move(live);
    if (m_groups.isEmpty())
        return true;
    // A dataChanged range must lie under one parent, so the headers get one signal and each group
    // that has entries gets its own.
    Q_EMIT dataChanged(index(0, 0), index(int(m_groups.size()) - 1, 0));
    for (qsizetype g = 0; g < m_groups.size(); ++g) {
        const int count = int(m_groups.at(g).children.size());
        if (count > 0) {
            const QModelIndex header = index(int(g), 0);
            Q_EMIT dataChanged(index(0, 0, header), index(count - 1, 0, header));
        }
    }
    return true;
}

// The row is found by pointer, so a replaced record that the mirror does not hold yet answers
// false.
bool sidebarOutlineModel::renameChild(const std::shared_ptr<SidebarItem>& item)
{
    const QModelIndex at = indexOfItem(item);
    if (!at.isValid())
        return false;
    Q_EMIT dataChanged(at, at);
    return true;
}

void sidebarOutlineModel::refreshHeaderHeights()
{
    // Naming the role tells listeners that only the size is in question, not titles or icons.
    if (!m_groups.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_groups.size()) - 1, 0), { Qt::SizeHintRole });
}

// An index of another model is turned away first, since its internal id means nothing here. An
// outdated entry index, whose group is gone or whose row is past the end, gives null.
std::shared_ptr<SidebarItem> sidebarOutlineModel::itemAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    if (index.internalId() == sidebarTopLevelId)
        return headerAt(index.row());
    const qsizetype g = groupOfId(index.internalId());
    if (g < 0 || index.row() >= m_groups.at(g).children.size())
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
        // Built with the group's id just as index() does it, so that both ways give equal indexes
        // for a row.
        if (row >= 0)
            return createIndex(int(row), 0, m_groups.at(g).id);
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

// Only headers are accepted as parents, which ends the tree at the second level. The entry's index
// stores the group's id, not the header's row.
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
    return createIndex(row, 0, m_groups.at(parent.row()).id);
}

// Looks the header's row up at each call. When the group with id 1 moves from row 0 to row 2, its
// entries' unchanged indexes answer row 2 from then on.
QModelIndex sidebarOutlineModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == sidebarTopLevelId)
        return {};
    const qsizetype g = groupOfId(child.internalId());
    return g < 0 ? QModelIndex() : createIndex(int(g), 0, sidebarTopLevelId);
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

// Only the entry's own group is searched, and the entry itself is skipped by address. A header has
// no parent row (-1) and gets its plain title.
QString sidebarOutlineModel::distinguishedTitle(const QModelIndex& index, const SidebarItem& item) const
{
    const QString title = item.titleString();
    const int groupRow = index.parent().row();
    if (groupRow < 0 || groupRow >= m_groups.size())
        return title;
    // Two favourites of one folder name ("books" here and there) are told apart by where they are.
    QStringList sameTitled;
    for (const auto& sibling : m_groups.at(groupRow).children) {
        if (sibling && sibling.get() != &item && sibling->titleString() == title)
            sameTitled.append(QString(sibling->fullPath()));
    }
    return sameTitled.isEmpty() ? title : sidebarDistinguishedTitle(title, QString(item.fullPath()), sameTitled);
}

// The tooltip keeps the plain title; only the displayed text gets the addition that tells equal
// titles apart.
QVariant sidebarOutlineModel::data(const QModelIndex& index, int role) const
{
    const auto item = itemAt(index);
    if (!item)
        return {};
    const bool header = isHeaderIndex(index);
    switch (role) {
    case Qt::DisplayRole:
        return header ? item->headerString() : distinguishedTitle(index, *item);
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
        const qsizetype g = groupOfId(index.internalId());
        const auto volumesHeader = m_model.volumesHeaderItem();
        // The test runs last, so it is asked only about entries of the volumes group. A null
        // volumes header matches no group.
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
        return Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    const auto item = itemAt(index);
    // Without the drag flag, mimeData gives no data for history and add rows either.
    if (item && item->category() != sidebarHistoryCategory && item->category() != sidebarAddItemsCategory)
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList sidebarOutlineModel::mimeTypes() const
{
    // The first two types are the ones sidebarDraggedItems reads on the drop side.
    return { sidebarItemPasteboardType, sidebarItemIndexPasteboardType, QStringLiteral("text/uri-list") };
}

// The caller owns the returned object, as Qt expects of this method.
QMimeData* sidebarOutlineModel::mimeData(const QModelIndexList& indexes) const
{
    if (indexes.isEmpty() || !(flags(indexes.first()) & Qt::ItemIsDragEnabled))
        return nullptr;
    const auto item = itemAt(indexes.first());
    // The drop side finds the dragged row again by its uuid.
    item->checkUUID();
    auto* data = new SidebarItemMimeData(item);
    if (m_rowOf)
        data->setSidebarItemIndex(m_rowOf(indexes.first()));
    return data;
}

Qt::DropActions sidebarOutlineModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions sidebarOutlineModel::supportedDropActions() const
{
    // These are Qt's own flags: Qt::MoveAction is 2 while sidebarDropMove is 16, so one cannot
    // stand in for the other.
    return Qt::CopyAction | Qt::MoveAction;
}
