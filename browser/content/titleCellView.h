#pragma once

#include <QColor>
#include <QRect>
#include <QStyledItemDelegate>

#include <memory>

class defaultHistoryItem;

// Where the parts of a "FileName" cell go: the icon centred vertically at left + 5, the text from the
// icon's right + 5 to the cell's right - 3 or, with the reading mark, to the mark's left - 3; the
// mark 12 by 12 at right - 3, centred vertically.
struct titleCellLayout {
    static constexpr int iconSide = 16;
    static constexpr int indicatorSide = 12;
    static constexpr int margin = 3;
    static constexpr int iconGap = 5;

    QRect icon;
    QRect text;
    // Empty without the mark.
    QRect indicator;

    static titleCellLayout forCell(const QRect& cell, bool withIndicator);
};

// The reading mark's colour in a list row, by the row's selected state; an unread book is the
// system gray (0.557, 0.557, 0.576) in a normal row and 0.55 gray in a selected one.
QColor titleCellIndicatorColor(bool wasRead, bool selected);

// Whether a row's record shows a mark: a record with a total above 0 pages.
bool titleCellHasReadingIndicator(const std::shared_ptr<defaultHistoryItem>& record);

// The "FileName" column's cells: icon or thumbnail (Qt::DecorationRole, a 16-px QImage), title
// (Qt::DisplayRole) and, for a book whose reading-history record (listCellRoles::historyRecordRole)
// has pages, its reading-progress mark. No widget per row: a row is painted, and the one line editor
// exists only while the title is being edited.
//
// The cell view's operations live on as follows: the object value and the indicator's presence are
// read from the row's roles at each paint (titleCellHasReadingIndicator); updateTitleViewConstraints
// is titleCellLayout::forCell; updateReadingIndicator is readingProgressOf with the list's category;
// setBackgroundStyle: is the row's selected state choosing titleCellIndicatorColor.
class titleCellView : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit titleCellView(QObject* parent = nullptr);
    ~titleCellView() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // A line editor over the text's rectangle.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The title, selected up to its extension (the text before the last dot; all without one).
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    // Hands the editor's text to the model as Qt::EditRole.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(
        QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The cell's layout, the mark included when the row's record has pages.
    titleCellLayout layoutForCell(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The text's rectangle narrowed to the width of the title (the whole rectangle for an empty title):
    // whether the pointer lies over the name.
    QRect textRectForCell(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    // The characters of a title selected when editing starts: from 0, this many.
    static int editSelectionLength(const QString& title);
};
