#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class FileListItem;
class QMenu;

// The star string of n stars: n times "✭" for 1 to 5 (more count as 5), the localised "None" otherwise.
QString makeStarRatesAs(qint64 n);

// The pull-down menus of the list's "Rates" (kind 1) and "Category" (kind 0) cells. Rebuilds menu for
// item: the title entry (the face: the category or the star string) at index 0, then for kind 1 the
// six entries "None" and one to five "✭", the item's number checked; for kind 0 the user's categories
// (the user default "fileCategory"), a separator, folderCategories, a separator and "Remove Category".
// Every entry carries item as its data and names its action (setRates:, renameCategory:,
// removeCategory:) in responderChain::actionNameProperty; the category pull-down is titled
// "listViewCategoryPopupMenu", which its commands read to find their item and offset.
// Nothing without a menu or an item; other kinds leave the menu with its title entry alone.
void setSubMenu(
    QMenu* menu, const std::shared_ptr<FileListItem>& item, int kind, const QList<QVariantMap>& folderCategories);

// The delegate of the "Rates" (kind 1) and "Category" (kind 0) columns: paints the face (the cell's
// Qt::DisplayRole text) in the secondary text colour, elided in the middle, with a small pull-down
// arrow at the right. A left press in a cell asks the list to open the cell's menu.
//
// One delegate may serve both columns: made without a kind, it takes each cell's kind from the cell
// (kind 1 where the cell answers listCellRoles::ratesRole, else kind 0).
class listPopUpCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int categoryKind = 0;
    static constexpr int ratesKind = 1;
    // The title and identifiers of the pull-down menus.
    static constexpr const char* categoryMenuTitle = "listViewCategoryPopupMenu";
    static constexpr const char* ratesMenuIdentifier = "LVRatesMenuIdentifider";
    static constexpr const char* categoryMenuIdentifier = "LVCategoryMenuIdentifider";

    explicit listPopUpCellDelegate(QObject* parent = nullptr);
    listPopUpCellDelegate(int kind, QObject* parent);
    ~listPopUpCellDelegate() override;

    // The fixed kind, or -1 when each cell tells its own.
    int kind() const { return m_kind; }
    int kindOfCell(const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A left press in the cell emits popUpRequested and is consumed.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    // Where the face's text and the arrow go in a cell.
    static QRect faceTextRect(const QRect& cell);
    static QRect arrowRect(const QRect& cell);

Q_SIGNALS:
    void popUpRequested(const QModelIndex& index, int kind, const QRect& cellRect);

private:
    int m_kind;
};
