#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class defaultHistory;
class defaultHistoryItem;
class historyRecordIcons;

// The rows of the history pane: a snapshot of the history's records as filtered when the list was
// last reloaded, each with its texts made once. Changes the history announces are applied to this
// snapshot by row, every row number checked first, so the list is never asked for a row it does not
// have; the pane compares the result with the history and reloads the whole snapshot on any
// difference. Painting reads only the snapshot: no filtering, no file-system call (whether a local
// file exists is asked on a background queue, once per record and reload).
//
// Columns: 0 "FileName" (name; the location under locationRole), 1 "LastPage" ("p.N"),
// 2 "LastOpenDate" ("yyyy-MM-dd").
class historySnapshotModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int fileNameColumn = 0;
    static constexpr int lastPageColumn = 1;
    static constexpr int lastOpenDateColumn = 2;
    static constexpr int columnCountValue = 3;
    // The location line of the file-name cell.
    static constexpr int locationRole = Qt::UserRole + 1;
    // The row's full path.
    static constexpr int fullPathRole = Qt::UserRole + 2;

    // One shown record with its texts.
    struct row {
        std::shared_ptr<defaultHistoryItem> item;
        QString fullPath;
        QString name;
        QString location;
        QString lastPage;
        QString date;
        int networkType = -1;
        // FTP: whether the record's browser item is a folder; absent without one.
        bool hasFtpItem = false;
        bool ftpIsFolder = false;
    };

    explicit historySnapshotModel(QObject* parent = nullptr);
    ~historySnapshotModel() override;

    // The column identifiers, in column order.
    static QStringList columnIdentifiers();
    // The location text of a record: for an AFP or SMB record with a file URL, the scheme, the URL's
    // host and, below a mount root, the path after the share's mount folder; for any other its path.
    static QString locationText(const defaultHistoryItem& item, const QStringList& mountRoots);
    // "p.N" for page index N-1; empty for a movie or an unknown page.
    static QString lastPageText(const defaultHistoryItem& item);
    static row makeRow(const std::shared_ptr<defaultHistoryItem>& item, const QStringList& mountRoots);

    // Replaces every row (a full reload); mountRoots are kept for the rows made later.
    void resetRows(const QList<std::shared_ptr<defaultHistoryItem>>& items, const QStringList& mountRoots);
    // Row edits; each answers NO and changes nothing when a row number is out of range.
    bool insertItemAtTop(const std::shared_ptr<defaultHistoryItem>& item);
    bool removeRowNumbers(const QList<qint64>& rows);
    bool moveRowToTop(qint64 rowNumber);
    // Makes the row's texts again from its record and redraws it.
    bool refreshRow(qint64 rowNumber);

    const row* rowAt(qint64 rowNumber) const;
    std::shared_ptr<defaultHistoryItem> itemAt(qint64 rowNumber) const;
    qint64 rowOfItem(const std::shared_ptr<defaultHistoryItem>& item) const;
    QList<std::shared_ptr<defaultHistoryItem>> items() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The rows' icons and the background existence check behind them.
    historyRecordIcons* icons() const { return m_icons; }

private:
    QIcon iconOfRow(const row& shown) const;
    void redrawIcons();

    QList<row> m_rows;
    QStringList m_mountRoots;
    historyRecordIcons* m_icons = nullptr;
};
