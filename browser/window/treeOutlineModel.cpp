#include "browser/window/treeOutlineModel.h"

#include "support/textcontroller/textController.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

#include <algorithm>
#include <cstddef>
#include <new>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr qint64 treeOutlineFtpNetworkType = 2;

// How many nodes ahead a walk over a level asks for: a level of thousands, listed on another
// thread, is mostly out of the cache, and each row would wait for its node otherwise.
constexpr size_t treeOutlinePrefetchAhead = 8;

// True when path is base itself or lies below it, compared as whole components. Makes no string:
// it runs for every sibling of a level while a path is looked up.
bool treeOutlinePathIsAtOrBelow(const QString& path, const QString& base)
{
    if (base.isEmpty() || path.size() < base.size() || !path.startsWith(base))
        return false;
    return path.size() == base.size() || base.endsWith(QLatin1Char('/')) || path.at(base.size()) == QLatin1Char('/');
}

// The outline's nodes, for every outline of the program (all on the main thread): a level of
// thousands is read without an allocation per row, and the memory of a level shown once is kept
// for the next instead of being handed back and faulted in again.
class treeOutlineNodePool {
public:
    static treeOutlineNodePool& shared(size_t nodeSize)
    {
        static treeOutlineNodePool* pool = new treeOutlineNodePool(nodeSize);
        return *pool;
    }
    void* take()
    {
        if (!m_spare.empty()) {
            void* place = m_spare.back();
            m_spare.pop_back();
            ASAN_UNPOISON_MEMORY_REGION(place, m_nodeSize);
            return place;
        }
        if (m_usedInLastBlock == blockNodes) {
            m_blocks.emplace_back(new std::byte[blockNodes * m_nodeSize]);
            m_usedInLastBlock = 0;
        }
        return m_blocks.back().get() + m_usedInLastBlock++ * m_nodeSize;
    }
    // A node given back stays out of bounds for the address checker until it is taken again.
    void give(void* place)
    {
        ASAN_POISON_MEMORY_REGION(place, m_nodeSize);
        m_spare.push_back(place);
    }

private:
    explicit treeOutlineNodePool(size_t nodeSize)
        : m_nodeSize(nodeSize)
    {
    }
    static constexpr size_t blockNodes = 512;
    const size_t m_nodeSize;
    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
    size_t m_usedInLastBlock = blockNodes;
    std::vector<void*> m_spare;
};

} // namespace

void treeOutlineModel::nodeRelease::operator()(node* n) const
{
    if (!n)
        return;
    n->~node();
    treeOutlineNodePool::shared(sizeof(node)).give(n);
}

treeOutlineModel::treeOutlineModel(QObject* parent)
    : QAbstractItemModel(parent)
{
    m_top.captured = true;
}

treeOutlineModel::~treeOutlineModel() = default;

// ---- Nodes

treeOutlineModel::node* treeOutlineModel::nodeOf(const QModelIndex& index) const
{
    if (!index.isValid())
        return &m_top;
    return static_cast<node*>(index.internalPointer());
}

treeOutlineModel::node* treeOutlineModel::nodeOfItem(const std::shared_ptr<FileSystemItem>& item) const
{
    if (!item)
        return &m_top;
    return m_nodes.value(item.get(), nullptr);
}

QModelIndex treeOutlineModel::indexOfNode(const node* n) const
{
    if (!n || n == &m_top)
        return {};
    return createIndex(n->row, 0, const_cast<node*>(n));
}

treeOutlineModel::nodePtr treeOutlineModel::makeNode(
    const std::shared_ptr<FileSystemItem>& item, node* parent, int row) const
{
    nodePtr made(new (treeOutlineNodePool::shared(sizeof(node)).take()) node());
    made->item = item;
    made->parent = parent;
    made->row = row;
    m_nodes[item.get()] = made.get();
    return made;
}

void treeOutlineModel::forget(node* n) const
{
    // Without recursion: an announced branch may be deep.
    std::vector<node*> pending { n };
    while (!pending.empty()) {
        node* current = pending.back();
        pending.pop_back();
        const auto found = m_nodes.find(current->item.get());
        if (found != m_nodes.end() && found.value() == current)
            m_nodes.erase(found);
        for (const auto& child : current->children)
            pending.push_back(child.get());
    }
}

void treeOutlineModel::renumber(node* parent, int from) const
{
    for (size_t i = size_t(std::max(from, 0)); i < parent->children.size(); ++i)
        parent->children[i]->row = int(i);
}

void treeOutlineModel::capture(node* n) const
{
    if (n->captured)
        return;
    n->captured = true;
    n->source = n->item ? n->item->childrenSnapshot() : nullptr;
    if (!n->source)
        return;
    // Read in place: the snapshot never changes, and copying a long level would take and drop a
    // reference to every child once more.
    const FileSystemItem::childList& live = *n->source;
    n->children.reserve(live.size());
    m_nodes.reserve(m_nodes.size() + qsizetype(live.size()));
    for (size_t i = 0; i < live.size(); ++i) {
        if (i + treeOutlinePrefetchAhead < live.size() && live[i + treeOutlinePrefetchAhead])
            live[i + treeOutlinePrefetchAhead]->prefetchRowFields();
        if (live[i])
            n->children.push_back(makeNode(live[i], n, int(n->children.size())));
    }
}

// ---- Root and reloads

void treeOutlineModel::resetTop()
{
    for (const auto& child : m_top.children)
        forget(child.get());
    m_top.children.clear();
    m_nodes.clear();
}

void treeOutlineModel::setRootItem(const std::shared_ptr<FileSystemItem>& root)
{
    if (rootItem() == root)
        return;
    beginResetModel();
    resetTop();
    if (root)
        m_top.children.push_back(makeNode(root, &m_top, 0));
    endResetModel();
}

std::shared_ptr<FileSystemItem> treeOutlineModel::rootItem() const
{
    return m_top.children.empty() ? nullptr : m_top.children.front()->item;
}

void treeOutlineModel::reloadData()
{
    if (m_top.children.empty())
        return;
    syncBranch(m_top.children.front().get());
}

void treeOutlineModel::reloadItem(const std::shared_ptr<FileSystemItem>& item, bool reloadChildren)
{
    node* n = nodeOfItem(item);
    if (!n || n == &m_top)
        return;
    const QModelIndex index = indexOfNode(n);
    Q_EMIT dataChanged(index, index);
    if (reloadChildren)
        sync(n);
}

void treeOutlineModel::reloadBranch(const std::shared_ptr<FileSystemItem>& item)
{
    node* n = nodeOfItem(item);
    if (!n || n == &m_top)
        return;
    const QModelIndex index = indexOfNode(n);
    Q_EMIT dataChanged(index, index);
    syncBranch(n);
}

void treeOutlineModel::syncBranch(node* n)
{
    std::vector<const FileSystemItem*> pending { n->item.get() };
    while (!pending.empty()) {
        // Looked up again each time: a sync above may have dropped a node announced below it.
        node* current = m_nodes.value(pending.back(), nullptr);
        pending.pop_back();
        if (!current)
            continue;
        sync(current);
        for (auto child = current->children.rbegin(); child != current->children.rend(); ++child) {
            if ((*child)->captured || (*child)->expanded)
                pending.push_back((*child)->item.get());
        }
    }
}

void treeOutlineModel::sync(node* n)
{
    if (!n->item)
        return;
    if (!n->captured) {
        // Rows never read stay unread, unless the view holds the node open: it laid the node out
        // with no rows while its children were unlisted and will not ask again, so they are
        // announced now, as insertions into an empty level.
        if (!n->expanded)
            return;
        n->captured = true;
        n->source.reset();
    }
    const FileSystemItem::childListSnapshot live = n->item->childrenSnapshot();
    if (live && live == n->source)
        return;
    // Read in place, as when the rows were first read.
    static const FileSystemItem::childList noChildren;
    const FileSystemItem::childList& wanted = live ? *live : noChildren;
    const QModelIndex parentIndex = indexOfNode(n);

    // 1. Rows whose node is gone, removed in runs from the bottom up.
    std::unordered_map<const FileSystemItem*, int> wantedAt;
    wantedAt.reserve(wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i)
        wantedAt.emplace(wanted[i].get(), int(i));
    int last = int(n->children.size()) - 1;
    while (last >= 0) {
        if (wantedAt.count(n->children[size_t(last)]->item.get())) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !wantedAt.count(n->children[size_t(first - 1)]->item.get()))
            --first;
        beginRemoveRows(parentIndex, first, last);
        for (int r = first; r <= last; ++r)
            forget(n->children[size_t(r)].get());
        n->children.erase(n->children.begin() + first, n->children.begin() + last + 1);
        renumber(n, first);
        endRemoveRows();
        last = first - 1;
    }

    // 2. The rows that stay take the new order among themselves.
    bool ordered = true;
    for (size_t i = 1; i < n->children.size() && ordered; ++i)
        ordered = wantedAt[n->children[i - 1]->item.get()] < wantedAt[n->children[i]->item.get()];
    if (!ordered) {
        Q_EMIT layoutAboutToBeChanged({ QPersistentModelIndex(parentIndex) }, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList persistent = persistentIndexList();
        std::stable_sort(n->children.begin(), n->children.end(),
            [&](const nodePtr& a, const nodePtr& b) {
                return wantedAt[a->item.get()] < wantedAt[b->item.get()];
            });
        renumber(n, 0);
        for (const QModelIndex& old : persistent) {
            node* moved = static_cast<node*>(old.internalPointer());
            if (moved && moved->parent == n)
                changePersistentIndex(old, createIndex(moved->row, old.column(), moved));
        }
        Q_EMIT layoutChanged({ QPersistentModelIndex(parentIndex) }, QAbstractItemModel::VerticalSortHint);
    }

    // 3. New nodes, inserted in runs at their places.
    size_t kept = 0;
    size_t i = 0;
    while (i < wanted.size()) {
        if (kept < n->children.size() && n->children[kept]->item == wanted[i]) {
            ++kept;
            ++i;
            continue;
        }
        size_t end = i;
        while (end < wanted.size() && !(kept < n->children.size() && n->children[kept]->item == wanted[end]))
            ++end;
        beginInsertRows(parentIndex, int(i), int(end) - 1);
        std::vector<nodePtr> made;
        made.reserve(end - i);
        for (size_t k = i; k < end; ++k)
            made.push_back(makeNode(wanted[k], n, int(k)));
        n->children.insert(n->children.begin() + std::ptrdiff_t(kept), std::make_move_iterator(made.begin()),
            std::make_move_iterator(made.end()));
        renumber(n, int(i));
        endInsertRows();
        kept += end - i;
        i = end;
    }
    n->source = live;
}

// ---- Row edits

bool treeOutlineModel::insertItem(
    const std::shared_ptr<FileSystemItem>& item, int index, const std::shared_ptr<FileSystemItem>& parent)
{
    node* p = nodeOfItem(parent);
    if (!item || !p || !p->captured || index < 0 || index > int(p->children.size()) || nodeOfItem(item))
        return false;
    beginInsertRows(indexOfNode(p), index, index);
    p->children.insert(p->children.begin() + index, makeNode(item, p, index));
    renumber(p, index);
    p->source.reset();
    endInsertRows();
    return true;
}

bool treeOutlineModel::removeItemAt(int index, const std::shared_ptr<FileSystemItem>& parent)
{
    node* p = nodeOfItem(parent);
    if (!p || !p->captured || index < 0 || index >= int(p->children.size()))
        return false;
    beginRemoveRows(indexOfNode(p), index, index);
    forget(p->children[size_t(index)].get());
    p->children.erase(p->children.begin() + index);
    renumber(p, index);
    p->source.reset();
    endRemoveRows();
    return true;
}

bool treeOutlineModel::moveItem(int fromIndex, const std::shared_ptr<FileSystemItem>& fromParent, int toIndex,
    const std::shared_ptr<FileSystemItem>& toParent)
{
    node* from = nodeOfItem(fromParent);
    node* to = nodeOfItem(toParent);
    if (!from || !to || !from->captured || !to->captured || fromIndex < 0 || fromIndex >= int(from->children.size()))
        return false;
    if (from == to) {
        if (toIndex < 0 || toIndex >= int(from->children.size()))
            return false;
        if (toIndex == fromIndex)
            return true;
        const QModelIndex parentIndex = indexOfNode(from);
        if (!beginMoveRows(parentIndex, fromIndex, fromIndex, parentIndex, toIndex > fromIndex ? toIndex + 1 : toIndex))
            return false;
        nodePtr moving = std::move(from->children[size_t(fromIndex)]);
        from->children.erase(from->children.begin() + fromIndex);
        from->children.insert(from->children.begin() + toIndex, std::move(moving));
        renumber(from, std::min(fromIndex, toIndex));
        from->source.reset();
        endMoveRows();
        return true;
    }
    if (toIndex < 0 || toIndex > int(to->children.size()))
        return false;
    if (!beginMoveRows(indexOfNode(from), fromIndex, fromIndex, indexOfNode(to), toIndex))
        return false;
    nodePtr moving = std::move(from->children[size_t(fromIndex)]);
    from->children.erase(from->children.begin() + fromIndex);
    moving->parent = to;
    to->children.insert(to->children.begin() + toIndex, std::move(moving));
    renumber(from, fromIndex);
    renumber(to, toIndex);
    from->source.reset();
    to->source.reset();
    endMoveRows();
    return true;
}

// ---- Lookups

QModelIndex treeOutlineModel::indexOfItem(const std::shared_ptr<FileSystemItem>& item) const
{
    node* n = item ? nodeOfItem(item) : nullptr;
    return n ? indexOfNode(n) : QModelIndex();
}

std::shared_ptr<FileSystemItem> treeOutlineModel::itemAtIndex(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return nodeOf(index)->item;
}

int treeOutlineModel::announcedChildCount(const std::shared_ptr<FileSystemItem>& parent) const
{
    node* n = nodeOfItem(parent);
    return n && n->captured ? int(n->children.size()) : -1;
}

std::shared_ptr<FileSystemItem> treeOutlineModel::announcedChild(
    const std::shared_ptr<FileSystemItem>& parent, int index) const
{
    node* n = nodeOfItem(parent);
    if (!n || !n->captured || index < 0 || index >= int(n->children.size()))
        return nullptr;
    return n->children[size_t(index)]->item;
}

std::shared_ptr<FileSystemItem> treeOutlineModel::announcedItemAtPath(const QString& path) const
{
    if (path.isEmpty() || m_top.children.empty())
        return nullptr;
    const QString wanted = textController::normalizeString(path);
    const node* current = m_top.children.front().get();
    while (current) {
        const QString own = current->item->normalizedFullPath();
        if (own == wanted)
            return current->item;
        if (!treeOutlinePathIsAtOrBelow(wanted, own) || !current->captured)
            return nullptr;
        // Names are nearly always stored precomposed already: the stored paths are compared first,
        // and only a level where none matches pays for normalising each sibling's path.
        const node* next = nullptr;
        for (const auto& child : current->children) {
            if (treeOutlinePathIsAtOrBelow(wanted, child->item->fullPath())) {
                next = child.get();
                break;
            }
        }
        if (!next) {
            for (const auto& child : current->children) {
                if (treeOutlinePathIsAtOrBelow(wanted, child->item->normalizedFullPath())) {
                    next = child.get();
                    break;
                }
            }
        }
        current = next;
    }
    return nullptr;
}

// ---- Visible rows

void treeOutlineModel::setItemExpanded(const QModelIndex& index, bool expanded)
{
    if (!index.isValid() || index.model() != this)
        return;
    node* n = nodeOf(index);
    n->expanded = expanded;
    // An open row's children are rows from now on. A view that is not shown lays nothing out and so
    // never asks for them; reading them now is what its next layout would do, and a listing that
    // ended before the row opened (and so did not announce them) leaves nothing unread.
    if (expanded)
        capture(n);
}

bool treeOutlineModel::isItemExpanded(const QModelIndex& index) const
{
    return index.isValid() && index.model() == this && nodeOf(index)->expanded;
}

int treeOutlineModel::visibleDescendants(const node* n) const
{
    // Most rows are closed: they are answered without a walk.
    if (!n->expanded)
        return 0;
    int count = 0;
    std::vector<const node*> pending { n };
    while (!pending.empty()) {
        const node* current = pending.back();
        pending.pop_back();
        if (!current->expanded)
            continue;
        capture(const_cast<node*>(current));
        count += int(current->children.size());
        for (const auto& child : current->children) {
            if (child->expanded)
                pending.push_back(child.get());
        }
    }
    return count;
}

int treeOutlineModel::visibleRowCount() const
{
    if (m_top.children.empty())
        return 0;
    return 1 + visibleDescendants(m_top.children.front().get());
}

QModelIndex treeOutlineModel::indexAtVisibleRow(int row) const
{
    if (row < 0 || m_top.children.empty())
        return {};
    const node* current = m_top.children.front().get();
    int remaining = row;
    while (remaining > 0) {
        if (!current->expanded)
            return {};
        capture(const_cast<node*>(current));
        --remaining;
        const node* next = nullptr;
        for (const auto& child : current->children) {
            const int span = 1 + visibleDescendants(child.get());
            if (remaining < span) {
                next = child.get();
                break;
            }
            remaining -= span;
        }
        if (!next)
            return {};
        current = next;
    }
    return indexOfNode(current);
}

int treeOutlineModel::visibleRowOfIndex(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return -1;
    const node* n = nodeOf(index);
    int row = 0;
    while (n->parent && n->parent != &m_top) {
        const node* parent = n->parent;
        if (!parent->expanded)
            return -1;
        row += 1;
        for (int i = 0; i < n->row; ++i) {
            const node* sibling = parent->children[size_t(i)].get();
            row += 1 + (sibling->expanded ? visibleDescendants(sibling) : 0);
        }
        n = parent;
    }
    return row;
}

// ---- QAbstractItemModel

QModelIndex treeOutlineModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    node* p = nodeOf(parent);
    capture(p);
    if (row >= int(p->children.size()))
        return {};
    return createIndex(row, 0, p->children[size_t(row)].get());
}

QModelIndex treeOutlineModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    return indexOfNode(nodeOf(child)->parent);
}

int treeOutlineModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    node* p = nodeOf(parent);
    if (p != &m_top && m_source)
        m_source->outlineWillCountChildrenOfItem(p->item);
    capture(p);
    return int(p->children.size());
}

int treeOutlineModel::columnCount(const QModelIndex& parent) const
{
    (void)parent;
    return 1;
}

bool treeOutlineModel::hasChildren(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return false;
    node* p = nodeOf(parent);
    if (p == &m_top)
        return !m_top.children.empty();
    // Qt asks row after row while it lays a level out: the node a few rows on is asked for early.
    if (const node* up = p->parent; up && size_t(p->row) + treeOutlinePrefetchAhead < up->children.size())
        up->children[size_t(p->row) + treeOutlinePrefetchAhead]->item->prefetchRowFields();
    if (p->captured && !p->children.empty())
        return true;
    return m_source ? m_source->outlineIsItemExpandable(p->item) : p->item->numberOfChildren() > 0;
}

QVariant treeOutlineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this)
        return {};
    const node* n = nodeOf(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return n->item->imageTitle();
    case Qt::DecorationRole: {
        static const QIcon folderIcon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
        return folderIcon;
    }
    case fullPathRole:
        return n->item->fullPath();
    default:
        return {};
    }
}

Qt::ItemFlags treeOutlineModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    const node* n = nodeOf(index);
    if (!n || !n->item)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Every node is a folder: it may be dragged, dropped on and, off FTP, renamed in place (the
    // editor opens only when the pane asks; its text never reaches the model).
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    if (n->item->networkType() != treeOutlineFtpNetworkType)
        flags |= Qt::ItemIsEditable;
    return flags;
}
