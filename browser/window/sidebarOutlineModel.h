#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QModelIndex>
#include <QVariant>

#include <functional>
#include <memory>

class SidebarItem;
class sideViewItems;

// The sidebar outline's rows: the shared sidebar model's headers in saved order, each holding its
// group's entries. The shared model changes its lists before it announces a change, so this model
// keeps its own copy of them (the mirror) and changes the copy only inside Qt's begin/end calls.
// Headers are the only rows with children and cannot be selected. Main thread only.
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

    // Copies the shared model's lists again, as one reset.
    void remirror();
    // The shared model's entry at index of header's group has just been added: one row insertion.
    // Anything that does not match the mirror is taken again with a reset.
    void insertChild(const std::shared_ptr<SidebarItem>& header, qsizetype index);
    // The entry at index of header's group has just gone: one row removal (a reset on mismatch).
    void removeChild(const std::shared_ptr<SidebarItem>& header, qsizetype index);

    std::shared_ptr<SidebarItem> itemAt(const QModelIndex& index) const;
    QModelIndex indexOfItem(const std::shared_ptr<SidebarItem>& item) const;
    bool isHeaderIndex(const QModelIndex& index) const;
    // The mirrored headers and entries.
    qsizetype headerCount() const { return m_groups.size(); }
    std::shared_ptr<SidebarItem> headerAt(qsizetype row) const;
    QList<std::shared_ptr<SidebarItem>> childrenOfHeader(qsizetype row) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct group {
        std::shared_ptr<SidebarItem> header;
        QList<std::shared_ptr<SidebarItem>> children;
    };
    QList<group> takeMirror() const;
    qsizetype groupOfHeader(const std::shared_ptr<SidebarItem>& header) const;

    sideViewItems& m_model;
    QList<group> m_groups;
    std::function<bool(const std::shared_ptr<SidebarItem>&)> m_ejectTest;
};
