#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <memory>
#include <unordered_map>
#include <vector>

class FileListItem;

// The list view's rows: the immutable list snapshot the item-source manager published, taken on the
// main thread at each reload. Row counts and every row-to-item lookup answer from this snapshot, so
// a row the user sees always names the entry it showed, even after the manager replaced its list.
class browserListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using itemList = std::vector<std::shared_ptr<FileListItem>>;
    using itemListSnapshot = std::shared_ptr<const itemList>;

    // Column identifiers, in column order.
    static QStringList columnIdentifiers();
    static constexpr int fileNameColumn = 0;

    explicit browserListModel(QObject* parent = nullptr);
    ~browserListModel() override;

    // Replaces the rows with the snapshot (null: no rows) in one model reset.
    void setSnapshot(itemListSnapshot snapshot);
    itemListSnapshot snapshot() const { return m_snapshot; }
    // Null outside the rows.
    std::shared_ptr<FileListItem> itemAtRow(qint64 row) const;
    qint64 count() const;
    // The column of an identifier, -1 when there is none (columnWithIdentifier:).
    static int columnWithIdentifier(const QString& identifier);
    // Redraws the row of one item of the snapshot.
    void reloadRowOfItem(const std::shared_ptr<FileListItem>& item);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    itemListSnapshot m_snapshot;
    // Rows by item, made on the first redraw request after a reset.
    mutable std::unordered_map<const FileListItem*, int> m_rowOfItem;
};
