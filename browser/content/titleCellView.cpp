/*
 * Paints, measures and edits list cells made of a picture, a title and, for a book with pages, a
 * small progress mark. Painting, the name's rectangle and the editor take their places from
 * titleCellLayout::forCell, so a change there moves them together; sizeHint repeats the same sums
 * and has to be kept in step. The delegate keeps no state between calls: the record is read from
 * the row's role again each time. An edit runs from createEditor through setEditorData, which
 * fills and selects the text, to setModelData, which hands it to the model.
 */
#include "browser/content/titleCellView.h"

#include "browser/content/listCellRoles.h"
#include "browser/content/listTextCellDelegate.h"
#include "browser/content/tavoSpinningProgressIndicator.h"
#include "locations/defaultHistoryItem.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QBrush>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include <algorithm>

namespace {

constexpr float readNormalValues[4] = { 0.2f, 0.561f, 0.988f, 1.0f };
constexpr float readSelectedValues[4] = { 0.28f, 0.581f, 0.925f, 1.0f };
constexpr float systemGrayValues[4] = { 0.557f, 0.557f, 0.576f, 1.0f };
constexpr float unreadSelectedValues[4] = { 0.55f, 0.55f, 0.55f, 1.0f };

std::shared_ptr<defaultHistoryItem> titleCellRecordOf(const QModelIndex& index)
{
    // A row whose model gives no record, or a value of another type, counts as having none, which
    // leads to a cell without the mark.
    const QVariant value = index.data(listCellRoles::historyRecordRole);
    if (!value.isValid() || !value.canConvert<std::shared_ptr<defaultHistoryItem>>())
        return nullptr;
    return value.value<std::shared_ptr<defaultHistoryItem>>();
}

// The row's picture as an image of any size; null when there is none.
QImage titleCellImageOf(const QModelIndex& index)
{
    const QVariant value = index.data(Qt::DecorationRole);
    if (value.canConvert<QImage>() && value.typeId() == QMetaType::QImage)
        return value.value<QImage>();
    if (value.typeId() == QMetaType::QPixmap)
        return value.value<QPixmap>().toImage();
    // The icon is rendered at 16 by 16 logical pixels; the image may hold more on a dense screen,
    // which paint allows for.
    if (value.typeId() == QMetaType::QIcon)
        return value.value<QIcon>().pixmap(titleCellLayout::iconSide, titleCellLayout::iconSide).toImage();
    return QImage();
}

// The parts of the style option a name cell uses: its font, title and background. Qt's own filling
// would also turn the row's picture into an icon on every paint, which the cell draws itself.
void titleCellFillOption(QStyleOptionViewItem& option, const QModelIndex& index)
{
    const QVariant font = index.data(Qt::FontRole);
    // QFont::resolve keeps what the row's font sets explicitly and takes the rest from the view's
    // font, so a row that sets bold alone keeps the view's family and size.
    if (font.isValid())
        option.font = qvariant_cast<QFont>(font).resolve(option.font);
    option.fontMetrics = QFontMetrics(option.font);
    option.index = index;
    option.text = index.data(Qt::DisplayRole).toString();
    option.features |= QStyleOptionViewItem::HasDisplay;
    const QVariant background = index.data(Qt::BackgroundRole);
    if (background.isValid())
        option.backgroundBrush = qvariant_cast<QBrush>(background);
}

// The title's editor. The item view selects all of an editor's text after filling it; the selection
// up to the extension is put back when the view shows the editor, just after that.
class titleCellLineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

    void selectUpTo(int length)
    {
        setSelection(0, length);
        m_pendingSelection = length;
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QLineEdit::showEvent(event);
        // Restores the selection on the first show after selectUpTo; -1 means nothing is pending,
        // so a later show leaves the user's own selection alone.
        if (m_pendingSelection >= 0)
            setSelection(0, m_pendingSelection);
        m_pendingSelection = -1;
    }

private:
    int m_pendingSelection = -1;
};

} // namespace

titleCellLayout titleCellLayout::forCell(const QRect& cell, bool withIndicator)
{
    // Example for a cell at 0,0 of 200 by 20 with the mark: the icon sits at x 5, y 2; the mark at
    // 200 - 3 - 12 = 185, y 4; the text runs from 26 to 182, 156 wide. Without the mark it runs to
    // 197. In a cell too narrow for text the width is held at 0 instead of going negative.
    titleCellLayout layout;
    const int right = cell.x() + cell.width(); // one past the cell's last column
    layout.icon = QRect(cell.x() + iconGap, cell.y() + (cell.height() - iconSide) / 2, iconSide, iconSide);
    int textEnd = right - margin;
    if (withIndicator) {
        layout.indicator = QRect(right - margin - indicatorSide, cell.y() + (cell.height() - indicatorSide) / 2,
            indicatorSide, indicatorSide);
        textEnd = layout.indicator.x() - margin;
    }
    const int textStart = layout.icon.x() + iconSide + iconGap;
    layout.text = QRect(textStart, cell.y(), std::max(0, textEnd - textStart), cell.height());
    return layout;
}

QColor titleCellIndicatorColor(bool wasRead, bool selected)
{
    if (wasRead)
        return calibratedRGBColorWithValues(selected ? readSelectedValues : readNormalValues);
    return calibratedRGBColorWithValues(selected ? unreadSelectedValues : systemGrayValues);
}

bool titleCellHasReadingIndicator(const std::shared_ptr<defaultHistoryItem>& record)
{
    return record && record->totalPageNumber() > 0;
}

titleCellView::titleCellView(QObject* parent)
    : QStyledItemDelegate(parent)
{ }

titleCellView::~titleCellView() = default;

titleCellLayout titleCellView::layoutForCell(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return titleCellLayout::forCell(option.rect, titleCellHasReadingIndicator(titleCellRecordOf(index)));
}

void titleCellView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    titleCellFillOption(opt, index);
    // Taken before the option is emptied: with text, icon and both feature flags gone, the style
    // draws just the background and selection, and nothing is painted twice.
    const QString title = opt.text;
    // The style draws the row's background and selection; icon, text and mark are laid out here.
    opt.text.clear();
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionViewItem::HasDecoration;
    opt.features &= ~QStyleOptionViewItem::HasDisplay;
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    listTextCellDelegate::drawEmptyCell(painter, opt, style);

    const std::shared_ptr<defaultHistoryItem> record = titleCellRecordOf(index);
    const bool withIndicator = titleCellHasReadingIndicator(record);
    const titleCellLayout layout = titleCellLayout::forCell(option.rect, withIndicator);
    const bool selected = option.state & QStyle::State_Selected;

    painter->save();
    const QImage image = titleCellImageOf(index);
    if (!image.isNull()) {
        // The logical size is fitted into the icon square with its proportions kept, smaller
        // pictures being enlarged: 32 by 16 becomes 16 by 8, centred.
        QSizeF size = image.deviceIndependentSize();
        size.scale(QSizeF(layout.icon.size()), Qt::KeepAspectRatio);
        QRectF target(QPointF(0, 0), size);
        target.moveCenter(QRectF(layout.icon).center());
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->drawImage(target, image);
    }

    if (layout.text.width() > 0 && !title.isEmpty()) {
        const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
            : (option.state & QStyle::State_Active)                                ? QPalette::Active
                                                                                   : QPalette::Inactive;
        painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(opt.font);
        painter->setClipRect(layout.text);
        listTextCellDelegate::drawElidedLine(painter, layout.text, title, Qt::ElideRight, QFontMetrics(opt.font));
        // The mark lies outside the text rectangle and would be clipped away without this.
        painter->setClipping(false);
    }

    if (withIndicator) {
        // withIndicator implies a record that is not null, so it is used unchecked here. The
        // colour comes from titleCellIndicatorColor and not from progress, because it depends on
        // the row's selection.
        const readingProgress progress = readingProgressOf(record, readingProgressListCategory);
        drawReadingProgress(*painter, QRectF(layout.indicator), progress.value, progress.maxValue,
            titleCellIndicatorColor(record->wasRead(), selected));
    }
    painter->restore();
}

QSize titleCellView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    titleCellFillOption(opt, index);
    const QFontMetrics metrics(opt.font);
    const bool withIndicator = titleCellHasReadingIndicator(titleCellRecordOf(index));
    // Adds up the widths forCell takes off, so a cell this wide shows its title uncut: a title of
    // 100 needs 5 + 16 + 5 + 100 + 3 = 129, or 144 with the mark's 12 + 3.
    int width = titleCellLayout::iconGap + titleCellLayout::iconSide + titleCellLayout::iconGap
        + metrics.horizontalAdvance(opt.text) + titleCellLayout::margin;
    if (withIndicator)
        width += titleCellLayout::indicatorSide + titleCellLayout::margin;
    const int height = std::max({ titleCellLayout::iconSide, titleCellLayout::indicatorSide, metrics.height() }) + 4;
    return QSize(width, height);
}

QRect titleCellView::textRectForCell(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    titleCellFillOption(opt, index);
    QRect text = layoutForCell(option, index).text;
    if (!opt.text.isEmpty())
        text.setWidth(std::min(text.width(), QFontMetrics(opt.font).horizontalAdvance(opt.text)));
    return text;
}

int titleCellView::editSelectionLength(const QString& title)
{
    // A leading dot starts a hidden file's name, not an extension.
    const qsizetype dot = title.lastIndexOf(QLatin1Char('.'));
    // For "a.tar.gz" the last dot is at 5, so "a.tar" is selected; ".profile" has it at 0 and
    // "readme" at -1, and both are selected whole.
    return int(dot > 0 ? dot : title.size());
}

QWidget* titleCellView::createEditor(
    QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    auto* editor = new titleCellLineEdit(parent);
    editor->setFrame(false);
    // Without a filled background the title painted in the cell would show through the editor.
    editor->setAutoFillBackground(true);
    editor->setFont(option.font);
    editor->setGeometry(layoutForCell(option, index).text);
    return editor;
}

void titleCellView::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line)
        return;
    QVariant value = index.data(Qt::EditRole);
    if (!value.isValid())
        value = index.data(Qt::DisplayRole);
    const QString text = value.toString();
    line->setText(text);
    // titleCellLineEdit has no Q_OBJECT macro, so qobject_cast cannot name it and dynamic_cast is
    // used.
    if (auto* title = dynamic_cast<titleCellLineEdit*>(line))
        title->selectUpTo(editSelectionLength(text));
    else
        line->setSelection(0, editSelectionLength(text));
}

void titleCellView::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line || !model)
        return;
    model->setData(index, line->text(), Qt::EditRole);
}

void titleCellView::updateEditorGeometry(
    QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (editor)
        editor->setGeometry(layoutForCell(option, index).text);
}
