#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QModelIndex>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class SidebarItem;
class sideViewItems;

// The sidebar outline's rows: the shared sidebar model's headers in saved order, each holding its
// group's entries. The shared model changes its lists before it announces a change, so this model
// keeps its own copy of them (the mirror) and changes the copy only inside Qt's begin/end calls.
// After each change the mirror is compared with the shared model's lists; when they differ (a
// change this model did not hear of), the mirror is taken again as one reset and the change answers
// false, so that the pane can restore its selection. Headers are the only rows with children and
// cannot be selected. Every row but the history entry and the "add" rows can be dragged. Main
// thread only.
class sidebarOutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Roles {
        itemRole = Qt::UserRole + 1, // std::shared_ptr<SidebarItem>
        isHeaderRole, // bool
        showsEjectRole, // bool: the row offers the eject button
    };

    explicit sidebarOutlineModel(sideViewItems& model, QObject* parent = nullptr);
    ~sidebarOutlineModel() override;

    // Whether an entry of the volumes group offers the eject button; null: none does.
    void setEjectTest(std::function<bool(const std::shared_ptr<SidebarItem>& item)> test);

    // The pane's row number of an index, written into drag data; null: none is written.
    void setRowNumbering(std::function<qint64(const QModelIndex& index)> rowOf);

    // Copies the shared model's lists again, as one reset.
    void remirror();
    // The shared model's entry at index of header's group has just been added: one row insertion.
    // Anything that does not match the mirror is taken again with a reset (false).
    bool insertChild(const std::shared_ptr<SidebarItem>& header, qsizetype index);
    // The entry at index of header's group has just gone: one row removal (a reset on mismatch).
    bool removeChild(const std::shared_ptr<SidebarItem>& header, qsizetype index);
    // The entry at from under fromParent now stands at to under toParent (null parents: the
    // headers themselves): one row move (a reset on mismatch).
    bool moveChild(const std::shared_ptr<SidebarItem>& fromParent, qsizetype from,
        const std::shared_ptr<SidebarItem>& toParent, qsizetype to);
    // Entries changed in place: every row is redrawn (a reset when the lists changed shape).
    bool updateChildren();
    // One entry changed in place (a re-pointed folder): its row is redrawn; false when it has none.
    bool renameChild(const std::shared_ptr<SidebarItem>& item);
    // The header rows are measured again (their heights may differ after a reorder).
    void refreshHeaderHeights();

    std::shared_ptr<SidebarItem> itemAt(const QModelIndex& index) const;
    QModelIndex indexOfItem(const std::shared_ptr<SidebarItem>& item) const;
    bool isHeaderIndex(const QModelIndex& index) const;
    // The mirrored headers and entries.
    qsizetype headerCount() const { return m_groups.size(); }
    std::shared_ptr<SidebarItem> headerAt(qsizetype row) const;
    QList<std::shared_ptr<SidebarItem>> childrenOfHeader(qsizetype row) const;
    // The row's title, with where it is when another row of its group has the same title.
    QString distinguishedTitle(const QModelIndex& index, const SidebarItem& item) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    // The first index's entry with its row number (SidebarItemMimeData); null for none.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

private:
    struct group {
        std::shared_ptr<SidebarItem> header;
        QList<std::shared_ptr<SidebarItem>> children;
        quintptr id = 0; // the internalId of its entries' indexes
    };
    QList<group> takeMirror() const;
    void numberGroups();
    qsizetype groupOfId(quintptr id) const;
    qsizetype groupOfHeader(const std::shared_ptr<SidebarItem>& header) const;
    // Whether the mirror holds the shared model's entries, in its order.
    bool mirrorMatchesModel() const;
    // After a change of the mirror: true when it matches, else a reset and false.
    bool checkedAgainstModel();

    sideViewItems& m_model;
    QList<group> m_groups;
    std::function<bool(const std::shared_ptr<SidebarItem>&)> m_ejectTest;
    std::function<qint64(const QModelIndex&)> m_rowOf;
    quintptr m_nextGroupId = 1;
};
