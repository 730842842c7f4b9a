/*
 * Paints the rates and category cells as pull-downs and builds the menus that belong to them. The
 * delegate opens no menu itself: a left press emits popUpRequested with the cell's kind and
 * rectangle, and setSubMenu separately fills a menu for an item and a kind. Painting and the size
 * hint use the same padding and arrow sizes, so a change to one of these constants moves both
 * together.
 */
#include "browser/content/listPopUpCellDelegate.h"

#include "browser/content/listCellRoles.h"
#include "browser/content/listTextCellDelegate.h"
#include "items/FileListItem.h"
#include "ui/contextMenuController.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include <algorithm>

namespace {

constexpr int popUpFacePadding = 4;
constexpr int popUpArrowWidth = 7;
constexpr int popUpArrowHeight = 4;
constexpr int popUpMaxRates = 5;

QString popUpLocalized(const char* english)
{
    return QCoreApplication::translate("Localizable", english);
}

} // namespace

QString makeStarRatesAs(qint64 n)
{
    if (n <= 0)
        return popUpLocalized("None");
    // The count is capped before it is narrowed, so 7 gives five stars and a huge value cannot
    // overflow.
    return QString(QChar(0x272D)).repeated(qsizetype(std::min<qint64>(n, popUpMaxRates)));
}

void setSubMenu(
    QMenu* menu, const std::shared_ptr<FileListItem>& item, int kind, const QList<QVariantMap>& folderCategories)
{
    if (!menu || !item)
        return;
    // QMenu::clear deletes the actions the menu owns. The entries made below are given the menu as
    // parent, so a rebuild disposes of the previous set.
    menu->clear();
    // Only the category kind sets a title, so a menu reused for another kind must lose the old
    // one.
    menu->setTitle(QString());
    // The face: a pull-down shows its first entry as its title, never among its choices.
    QAction* title = contextMenuController::makeEntry(
        kind == listPopUpCellDelegate::ratesKind ? item->rates() : item->category(), QString(), item);
    title->setParent(menu);
    title->setVisible(false);
    title->setEnabled(false);
    menu->addAction(title);

    if (kind == listPopUpCellDelegate::ratesKind) {
        const int rates = item->numberOfRates();
        for (int n = 0; n <= popUpMaxRates; ++n) {
            QAction* entry = contextMenuController::makeEntry(makeStarRatesAs(n), QStringLiteral("setRates:"), item);
            entry->setParent(menu);
            entry->setCheckable(true);
            // An item without stars has "None" checked, since n starts at 0.
            entry->setChecked(n == rates);
            menu->addAction(entry);
        }
    } else if (kind == listPopUpCellDelegate::categoryKind) {
        menu->setTitle(QString::fromLatin1(listPopUpCellDelegate::categoryMenuTitle));
        // The final 1 equals the number of actions so far, the hidden title entry alone.
        contextMenuController::setCategoryMenu(menu, contextMenuController::userCategories(), item, 0, 1);
        menu->addSeparator();
        // The count is read after the separator was added, so it is the index just behind that
        // separator.
        contextMenuController::setCategoryMenu(menu, folderCategories, item, 0, int(menu->actions().size()));
        menu->addSeparator();
        QAction* remove = contextMenuController::makeEntry(
            popUpLocalized("Remove Category"), QStringLiteral("removeCategory:"), item);
        remove->setParent(menu);
        menu->addAction(remove);
    }
}

listPopUpCellDelegate::listPopUpCellDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , m_kind(-1)
{ }

listPopUpCellDelegate::listPopUpCellDelegate(int kind, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_kind(kind)
{ }

listPopUpCellDelegate::~listPopUpCellDelegate() = default;

int listPopUpCellDelegate::kindOfCell(const QModelIndex& index) const
{
    // A fixed kind wins. Otherwise a valid answer is enough, whatever its value, so a cell with 0
    // stars still counts as rates.
    if (m_kind >= 0)
        return m_kind;
    return index.data(listCellRoles::ratesRole).isValid() ? ratesKind : categoryKind;
}

QRect listPopUpCellDelegate::arrowRect(const QRect& cell)
{
    // A cell at 0,0 of 100 by 20 has its right limit at 96, which puts the arrow at x 89 and y 8,
    // 7 wide and 4 high.
    const int right = cell.x() + cell.width() - popUpFacePadding;
    return QRect(
        right - popUpArrowWidth, cell.y() + (cell.height() - popUpArrowHeight) / 2, popUpArrowWidth, popUpArrowHeight);
}

QRect listPopUpCellDelegate::faceTextRect(const QRect& cell)
{
    const int left = cell.x() + popUpFacePadding;
    const int right = arrowRect(cell).x() - popUpFacePadding;
    // In the same cell of width 100 the text runs from 4 to 85, so it is 81 wide. From a width of
    // 19 down nothing is left, and the clamp gives 0 instead of a negative width.
    return QRect(left, cell.y(), std::max(0, right - left), cell.height());
}

void listPopUpCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString face = opt.text;
    // The text is taken out before the style draws the cell; otherwise it would appear twice, once
    // in the style's own colour.
    opt.text.clear();
    opt.features &= ~QStyleOptionViewItem::HasDisplay;
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    listTextCellDelegate::drawEmptyCell(painter, opt, style);

    const bool selected = option.state & QStyle::State_Selected;
    // The secondary text colour: the row's text colour at half strength.
    QColor secondary = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    secondary.setAlphaF(0.5f);

    painter->save();
    const QRect textRect = faceTextRect(option.rect);
    if (textRect.width() > 0 && !face.isEmpty()) {
        painter->setFont(opt.font);
        painter->setPen(secondary);
        painter->setClipRect(textRect);
        listTextCellDelegate::drawElidedLine(painter, textRect, face, Qt::ElideMiddle, QFontMetrics(opt.font));
        // The arrow lies outside the text rectangle and would be cut away if the clip stayed on.
        painter->setClipping(false);
    }
    const QRectF arrow(arrowRect(option.rect));
    // True only for cells wider than 11, the arrow plus its right padding; in a narrower one the
    // arrow would start at or before the left edge.
    if (arrow.left() > option.rect.left()) {
        QPainterPath path;
        // The two top corners and the middle of the bottom edge form a triangle that points down.
        path.moveTo(arrow.topLeft());
        path.lineTo(arrow.topRight());
        path.lineTo(arrow.center().x(), arrow.bottom());
        path.closeSubpath();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->fillPath(path, secondary);
    }
    painter->restore();
}

QSize listPopUpCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QFontMetrics metrics(opt.font);
    // The fixed part adds up to 19, just what faceTextRect takes away, so a cell of the hinted
    // width leaves the text its full advance.
    return QSize(
        popUpFacePadding + metrics.horizontalAdvance(opt.text) + popUpFacePadding + popUpArrowWidth + popUpFacePadding,
        metrics.height() + 4);
}

bool listPopUpCellDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // Qt sends a double click in place of the second press, so both types are handled and a quick
    // second press asks for the menu too.
    if (event && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && index.isValid() && option.rect.contains(mouse->position().toPoint())) {
            // The kind is resolved here, so the receiver need not ask the cell again, even when
            // one delegate serves both columns.
            Q_EMIT popUpRequested(index, kindOfCell(index), option.rect);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
