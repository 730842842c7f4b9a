#include "browser/content/listViewController.h"

#include "browser/content/browserListModel.h"
#include "browser/content/browserListView.h"
#include "browser/content/contentViewController.h"
#include "browser/window/browserControllerInterface.h"
#include "items/FileListItem.h"

#include <QItemSelection>
#include <QItemSelectionModel>
#include <QScrollBar>

listViewController::listViewController(
    browserControllerInterface* browserCtr, contentViewController* contentViewCtr, QObject* parent)
    : baseViewController(browserCtr, contentViewCtr, parent)
    , m_listView(new browserListView())
    , m_model(new browserListModel(this))
{
    m_listView->setModel(m_model);
    connect(m_listView, &QAbstractItemView::doubleClicked, this, &listViewController::doDoubleClick);
    connect(m_listView, &QAbstractItemView::pressed, this, [this](const QModelIndex& index) {
        m_clickedRow = index.isValid() ? index.row() : -1;
    });
    connect(m_listView, &browserListView::returnPressed, this, [this] {
        if (contentViewController* content = this->contentViewCtr())
            content->openSelectedItemInPane(2);
    });
    connect(m_listView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!isFront())
            return;
        updateStatusBar();
        if (contentViewController* content = this->contentViewCtr())
            content->updateAddressBarWithReset(false);
    });
}

listViewController::~listViewController()
{
    // The view may sit in a container that outlives this controller; it goes with its controller.
    delete m_listView.data();
}

QWidget* listViewController::view() const
{
    return m_listView.data();
}

QAbstractScrollArea* listViewController::scrollView() const
{
    return m_listView.data();
}

void listViewController::reloadDocumentView()
{
    m_clickedRow = -1;
    m_model->setSnapshot(snapshot());
}

// ---- Selection

platform::IndexSet listViewController::getCurrentSelectedIndexSet() const
{
    platform::IndexSet indexes;
    if (!m_listView || !m_listView->selectionModel())
        return indexes;
    for (const QItemSelectionRange& range : m_listView->selectionModel()->selection())
        indexes.addIndexesInRange({ range.top(), qint64(range.bottom()) - range.top() + 1 });
    return indexes;
}

platform::IndexSet listViewController::getCurrentSelectedIndexSetCompareWithClickedIndex() const
{
    const platform::IndexSet selected = getCurrentSelectedIndexSet();
    if (m_clickedRow >= 0 && !selected.containsIndex(m_clickedRow))
        return platform::IndexSet(m_clickedRow);
    return selected;
}

std::shared_ptr<FileListItem> listViewController::currentSelectedItem() const
{
    const platform::IndexSet selected = getCurrentSelectedIndexSet();
    if (m_clickedRow >= 0) {
        if (selected.containsIndex(m_clickedRow))
            return itemAtIndex(selected.firstIndex());
        return itemAtIndex(m_clickedRow);
    }
    return baseViewController::currentSelectedItem();
}

void listViewController::chooseFileWithIndexSet(const platform::IndexSet& indexes, qint64 scrollToIndex)
{
    if (indexes.isEmpty() || !m_listView)
        return;
    QItemSelection selection;
    const int lastColumn = m_model->columnCount() - 1;
    const qint64 count = m_model->count();
    for (const platform::IndexSet::Range& range : indexes.ranges()) {
        if (range.location >= count)
            break;
        const qint64 end = std::min(range.end(), count);
        selection.select(m_model->index(int(range.location), 0), m_model->index(int(end - 1), lastColumn));
    }
    if (selection.isEmpty())
        return;
    m_listView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_listView->selectionModel()->setCurrentIndex(
        selection.first().topLeft(), QItemSelectionModel::NoUpdate);
    if (scrollToIndex != selectWithoutScroll)
        this->scrollToIndex(indexes.firstIndex());
}

void listViewController::scrollToIndex(qint64 index)
{
    if (!m_listView || index < 0 || index >= m_model->count())
        return;
    m_listView->scrollTo(m_model->index(int(index), 0));
}

void listViewController::resetViewPoint()
{
    if (m_listView)
        m_listView->scrollToTop();
}

void listViewController::clearLastSelectedIndexSet()
{
    m_lastSelectedIndexSet.removeAllIndexes();
}

void listViewController::updateLastSelectedIndexSet()
{
    m_lastSelectedIndexSet = getCurrentSelectedIndexSet();
}

void listViewController::doDoubleClick(const QModelIndex& index)
{
    if (!index.isValid() || !itemAtIndex(index.row()))
        return;
    m_clickedRow = index.row();
    // Folders are entered, books and movies opened in the viewer window.
    openItemsAtIndexes(platform::IndexSet(qint64(index.row())), true, openInWindow);
}

// ---- commonItemViewControllerInterface

platform::IndexSet listViewController::displayedIndexSet() const
{
    if (!m_listView)
        return {};
    const auto [first, end] = m_listView->rangeOfDisplayedItems();
    if (end <= first)
        return {};
    return platform::IndexSet(platform::IndexSet::Range { first, end - first });
}

QSizeF listViewController::targetThumbnailSize() const
{
    browserControllerInterface* browser = browserCtr();
    const int side = browser ? browser->listViewIconSize() : listIconSize;
    return QSizeF(side, side);
}

void listViewController::reloadItem(const std::shared_ptr<FileListItem>& item)
{
    m_model->reloadRowOfItem(item);
}
