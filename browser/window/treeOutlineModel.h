#pragma once

#include "items/FileSystemItem.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <unordered_map>
#include <vector>

// What the outline model asks of the folder tree pane while the view reads it. Both calls may
// queue a listing of the node's children; neither may change the model's rows.
class treeOutlineDataSource {
public:
    virtual ~treeOutlineDataSource() = default;
    // Whether the node shows a disclosure triangle; asked for every laid-out row, so it lists nothing.
    virtual bool outlineIsItemExpandable(const std::shared_ptr<FileSystemItem>& item)
    {
        (void)item;
        return false;
    }
    // A row is drawn: its node's children may be listed now, to settle its triangle.
    virtual void outlineWillDisplayItem(const std::shared_ptr<FileSystemItem>& item) { (void)item; }
    // The view wants the node's rows.
    virtual void outlineWillCountChildrenOfItem(const std::shared_ptr<FileSystemItem>& item) { (void)item; }
};

// The folder tree as a Qt model: one top-level row (the root node), and below each node the rows of
// the children list this model last announced for it. A node's rows are read from the tree the
// first time the view asks for them; after that they change only through the calls below, each with
// Qt's row signals, so the view and the model never disagree even while the tree nodes change
// their children on other threads. Main thread only.
class treeOutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum role { fullPathRole = Qt::UserRole + 1 };

    explicit treeOutlineModel(QObject* parent = nullptr);
    ~treeOutlineModel() override;

    void setDataSource(treeOutlineDataSource* source) { m_source = source; }

    // The root row; a different root resets the model, null empties it.
    void setRootItem(const std::shared_ptr<FileSystemItem>& root);
    std::shared_ptr<FileSystemItem> rootItem() const;

    // Reload all: a new root resets; the same root brings every announced level in line with the
    // node's current children (inserted, removed and reordered rows), keeping expanded rows.
    void reloadData();
    // One row: its title again, and with children its rows follow the node's current children.
    void reloadItem(const std::shared_ptr<FileSystemItem>& item, bool reloadChildren);
    // The same for a whole branch: every announced level below the item follows its node.
    void reloadBranch(const std::shared_ptr<FileSystemItem>& item);

    // Row edits that describe a change the caller already made to the tree (animated reordering).
    // Each answers false, changing nothing, when an index is out of range or a parent has no rows
    // announced.
    bool insertItem(const std::shared_ptr<FileSystemItem>& item, int index,
        const std::shared_ptr<FileSystemItem>& parent);
    bool removeItemAt(int index, const std::shared_ptr<FileSystemItem>& parent);
    bool moveItem(int fromIndex, const std::shared_ptr<FileSystemItem>& fromParent, int toIndex,
        const std::shared_ptr<FileSystemItem>& toParent);

    // Lookups over what is announced.
    QModelIndex indexOfItem(const std::shared_ptr<FileSystemItem>& item) const;
    std::shared_ptr<FileSystemItem> itemAtIndex(const QModelIndex& index) const;
    // The announced children of a node (null = the invisible top); -1 when none are announced yet.
    int announcedChildCount(const std::shared_ptr<FileSystemItem>& parent) const;
    std::shared_ptr<FileSystemItem> announcedChild(const std::shared_ptr<FileSystemItem>& parent, int index) const;
    // The announced node whose full path equals path (NFC, whole components), else null.
    std::shared_ptr<FileSystemItem> announcedItemAtPath(const QString& path) const;

    // Expanded flags, kept by the view, so visible rows are counted without asking it.
    void setItemExpanded(const QModelIndex& index, bool expanded);
    bool isItemExpanded(const QModelIndex& index) const;
    // Visible rows, counted from 0 at the root: the number, a row's index and an index's row
    // (-1 when not visible).
    int visibleRowCount() const;
    QModelIndex indexAtVisibleRow(int row) const;
    int visibleRowOfIndex(const QModelIndex& index) const;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct node;
    // Gives a node back to the nodes' pool.
    struct nodeRelease {
        void operator()(node* n) const;
    };
    using nodePtr = std::unique_ptr<node, nodeRelease>;
    struct node {
        std::shared_ptr<FileSystemItem> item;
        node* parent = nullptr;
        int row = 0;
        bool captured = false;
        bool expanded = false;
        // The tree's list the rows were last read from; null after a hand edit of the rows.
        FileSystemItem::childListSnapshot source;
        std::vector<nodePtr> children;
    };

    node* nodeOf(const QModelIndex& index) const;
    node* nodeOfItem(const std::shared_ptr<FileSystemItem>& item) const;
    QModelIndex indexOfNode(const node* n) const;
    // Reads the node's rows from its tree node the first time they are asked for.
    void capture(node* n) const;
    nodePtr makeNode(const std::shared_ptr<FileSystemItem>& item, node* parent, int row) const;
    void forget(node* n) const;
    void renumber(node* parent, int from) const;
    // Brings one node's announced rows in line with the tree node's current children.
    void sync(node* n);
    void syncBranch(node* n);
    int visibleDescendants(const node* n) const;
    void resetTop();

    treeOutlineDataSource* m_source = nullptr;
    mutable node m_top;
    // Open addressing: a level of thousands of rows is indexed without an allocation per row.
    mutable QHash<const FileSystemItem*, node*> m_nodes;
};
