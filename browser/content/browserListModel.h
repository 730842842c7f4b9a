#pragma once

#include "platform/IndexSet.h"
#include "ui/listReorderingView.h"
#include "ui/reorderingItemSet.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QImage>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class FileListItem;
class browserControllerInterface;
class defaultHistoryItem;

// The list view's rows: the immutable list snapshot the item-source manager published, taken on the
// main thread at each reload. Row counts and every row-to-item lookup answer from this snapshot, so
// a row the user sees always names the entry it showed, even after the manager replaced its list.
//
// Seven columns addressed by identifier. data() computes only the cell asked for and keeps nothing
// per row, except the reading-history records of books whose row was drawn: a record is looked up the
// first time its "FileName" cell is asked for it and kept (an absent record too) until the history
// says it changed. The cache is bounded by the rows drawn since the last reload; a reload empties it.
// System icons are made once per icon name for the whole program. Main thread only.
//
// A change of the listed items can also come as row steps (the list reordering): the first step
// copies the snapshot into a working list that follows every step, each step inside the model's
// begin/end row signals so the view keeps its selection and scroll position; when the bracket
// closes, the working list is the new snapshot.
class browserListModel : public QAbstractTableModel, public listReorderingView<std::shared_ptr<FileListItem>> {
    Q_OBJECT
public:
    using itemList = std::vector<std::shared_ptr<FileListItem>>;
    using itemListSnapshot = std::shared_ptr<const itemList>;

    // Columns, in the order the table shows them.
    enum column : int {
        fileNameColumn = 0,
        ratesColumn = 1,
        categoryColumn = 2,
        writerColumn = 3,
        sizeColumn = 4,
        pixelSizeColumn = 5,
        modDateColumn = 6,
        columnCountValue = 7,
    };

    // Column identifiers, in column order.
    static QStringList columnIdentifiers();
    // The column of an identifier, -1 when there is none (columnWithIdentifier:).
    static int columnWithIdentifier(const QString& identifier);
    static QString identifierOfColumn(int column);

    explicit browserListModel(QObject* parent = nullptr);
    ~browserListModel() override;

    // Where the display settings (folder sizes, thumbnail icons) come from; null answers as none shown.
    void setBrowserProvider(std::function<browserControllerInterface*()> provider);
    // Called when a row's "FileName" picture is asked for and the row wants a thumbnail made.
    void setThumbnailRequestHandler(std::function<void(int row)> handler);

    // Replaces the rows with the snapshot (null: no rows) in one model reset; forgets cached records.
    void setSnapshot(itemListSnapshot snapshot);
    itemListSnapshot snapshot() const { return m_snapshot; }
    // Null outside the rows.
    std::shared_ptr<FileListItem> itemAtRow(qint64 row) const;
    qint64 count() const;
    // The row of an item of the snapshot (compared as the same record), -1 when it has none. With a
    // range, only rows inside it are searched.
    qint64 rowOfItem(const std::shared_ptr<FileListItem>& item, qint64 first = 0, qint64 last = -1) const;

    // Redraws the row of one item of the snapshot, every column.
    void reloadRowOfItem(const std::shared_ptr<FileListItem>& item);
    // Redraws rows in the given columns only (every column when columns is empty).
    void reloadRows(const platform::IndexSet& rows, const QList<int>& columns = {});

    // Shows the target items by row moves, inserts and removals from the rows shown now (redrawing
    // the reload items' rows first); when the steps cannot describe the change the rows become
    // the target at once. The handler is as the list reordering's.
    void reorderToSnapshot(itemListSnapshot target, const itemList& reloadItems, const reorderingHandler& handler);

    // ---- Row steps (listReorderingView)
    void beginUpdates() override;
    void endUpdates() override;
    void reloadRow(qint64 row) override;
    void insertRow(qint64 row, const std::shared_ptr<FileListItem>& item) override;
    void moveRow(qint64 from, qint64 to) override;
    void removeRow(qint64 row) override;
    void reloadAll() override;

    // ---- Reading-history records
    // The row's record (looked up and cached on first use); null when the book has none.
    std::shared_ptr<defaultHistoryItem> historyRecordAtRow(qint64 row) const;
    bool hasCachedHistoryRecordForPath(const QString& fullPath) const;
    // Forgets the records of paths (looked up again when next drawn).
    void forgetHistoryRecords(const QStringList& fullPaths);
    void forgetAllHistoryRecords();

    // The picture of an item: its thumbnail when it has one and thumbnails are shown, else its icon,
    // a system icon drawn side pixels square (16 in the list).
    QImage pictureOfItem(const FileListItem& item, bool useThumbnail, int side = 16) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The text a cell shows (algorithm of the cells), for an item and the display settings.
    static QString cellText(const FileListItem& item, int column, bool showFolderSize);

Q_SIGNALS:
    // An editor committed text into a cell ("FileName" or "Writer").
    void cellTextCommitted(const QModelIndex& index, const QString& text);

private:
    QVariant fileNameDecoration(int row, const FileListItem& item) const;
    browserControllerInterface* browser() const;

    // The rows as the steps left them, shared with m_snapshot while an update bracket is open.
    itemList& workingRows();

    itemListSnapshot m_snapshot;
    std::shared_ptr<itemList> m_working;
    int m_updateDepth = 0;
    // What a whole reload shows during reorderToSnapshot (null otherwise).
    itemListSnapshot m_reloadTarget;
    std::function<browserControllerInterface*()> m_browserProvider;
    std::function<void(int)> m_thumbnailRequestHandler;
    mutable QHash<QString, std::shared_ptr<defaultHistoryItem>> m_historyRecords;
};
