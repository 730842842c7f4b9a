#pragma once

#include "platform/IndexSet.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace platform {
class UserDefaults;
}

// The user's categories ("fileCategory": a list of {"defaultCategoryName": name}) as one column of
// names. Every change reads the stored list afresh and stores a new one, then reloads, so changes
// made elsewhere count. Rows are reordered by dragging them between rows: the drag carries the
// archived index set of the rows under "categoryIndexesType".
class categoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr const char* indexesType = "categoryIndexesType";

    explicit categoryListModel(platform::UserDefaults& defaults, QObject* parent = nullptr);

    // Reads the stored list again.
    void reload();
    QStringList names() const { return m_names; }

    // Appends "New Category #n" with the smallest n no category has; answers its row.
    int addNewCategory();
    // Removes the rows of the list that lie inside it; false when none does.
    bool removeCategories(const QList<int>& rows);
    // Names row text, or removes it when text is empty; false for a row outside the list.
    bool renameCategory(int row, const QString& text);
    // Moves the rows of indexes (clipped to the list; the row equal to dropRow stays) to the gap
    // before dropRow, keeping their order; answers the rows they then occupy (empty: nothing moved).
    QList<int> moveCategories(const platform::IndexSet& indexes, int dropRow);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    // Only drops between rows (an invalid parent; row -1 is the end) that carry our type.
    bool canDropMimeData(
        const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) const override;
    // Stores the moved list itself: the view must not remove the dragged rows afterwards.
    bool dropMimeData(
        const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) override;

    // The dragged rows of data, read as untrusted; nothing for anything but one archived index set.
    static std::optional<platform::IndexSet> indexesOfMimeData(const QMimeData* data);

Q_SIGNALS:
    // Rows to select after a change (a move's inserted rows).
    void rowsToSelect(const QList<int>& rows);

private:
    QVariantList storedList() const;
    void store(const QVariantList& list);

    platform::UserDefaults& m_defaults;
    QStringList m_names;
};
