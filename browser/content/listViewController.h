#pragma once

#include "browser/content/baseViewController.h"

#include <QPointer>

class QModelIndex;
class browserListModel;
class browserListView;

// The list item view: a table of the listed folder, one row per entry, with the "FileName" column.
// A double click (or Return) opens books in the viewer and enters folders.
class listViewController : public baseViewController {
    Q_OBJECT
public:
    // The identifier of the list's document view.
    static constexpr const char* documentViewIdentifier = "listView";
    // The list's icon side length, in points.
    static constexpr int listIconSize = 16;

    listViewController(browserControllerInterface* browserCtr, contentViewController* contentViewCtr,
        QObject* parent = nullptr);
    ~listViewController() override;

    QWidget* view() const override;
    QAbstractScrollArea* scrollView() const override;
    browserListView* listView() const { return m_listView; }
    browserListModel* listModel() const { return m_model; }

    // ---- Selection (rows of the view's snapshot)
    platform::IndexSet getCurrentSelectedIndexSet() const override;
    platform::IndexSet getCurrentSelectedIndexSetCompareWithClickedIndex() const override;
    std::shared_ptr<FileListItem> currentSelectedItem() const override;
    void chooseFileWithIndexSet(const platform::IndexSet& indexes, qint64 scrollToIndex) override;
    void scrollToIndex(qint64 index) override;
    void resetViewPoint() override;

    // ---- Click-to-rename arming and the remembered selection
    void setClickedRenameRow(qint64 row) { m_clickedRenameRow = row; }
    qint64 clickedRenameRow() const { return m_clickedRenameRow; }
    void setClickedRenameColumn(qint64 column) { m_clickedRenameColumn = column; }
    qint64 clickedRenameColumn() const { return m_clickedRenameColumn; }
    void clearLastSelectedIndexSet();
    void updateLastSelectedIndexSet();
    const platform::IndexSet& lastSelectedIndexSet() const { return m_lastSelectedIndexSet; }
    void setClickedRow(qint64 row) { m_clickedRow = row; }

    // Opens the double-clicked row: books in the viewer window, folders entered.
    void doDoubleClick(const QModelIndex& index);

    // ---- commonItemViewControllerInterface
    platform::IndexSet displayedIndexSet() const override;
    QSizeF targetThumbnailSize() const override;
    int currentItemViewCategory() const override { return listViewCategory; }
    void reloadItem(const std::shared_ptr<FileListItem>& item) override;

protected:
    qint64 clickedIndex() const override { return m_clickedRow; }
    void reloadDocumentView() override;

private:
    QPointer<browserListView> m_listView;
    browserListModel* m_model = nullptr;
    qint64 m_clickedRow = -1;
    qint64 m_clickedRenameRow = -1;
    qint64 m_clickedRenameColumn = -1;
    platform::IndexSet m_lastSelectedIndexSet;
};
