#include "browser/window/sidebarCellDelegate.h"

#include "browser/window/sideViewController.h"
#include "browser/window/sidebarOutlineModel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace {
constexpr int sidebarEjectSide = 14;
constexpr int sidebarEjectMargin = 4;
} // namespace

sidebarCellDelegate::sidebarCellDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{ }

QRect sidebarCellDelegate::ejectButtonRect(const QRect& rowRect)
{
    return QRect(rowRect.right() - sidebarEjectMargin - sidebarEjectSide + 1,
        rowRect.top() + (rowRect.height() - sidebarEjectSide) / 2, sidebarEjectSide, sidebarEjectSide);
}

QSize sidebarCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(sideViewController::rowHeight);
    return size;
}

void sidebarCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool ejects = index.data(sidebarOutlineModel::showsEjectRole).toBool();
    QStyleOptionViewItem opt(option);
    if (ejects)
        opt.rect.setRight(ejectButtonRect(option.rect).left() - 2);
    QStyledItemDelegate::paint(painter, opt, index);
    if (!ejects)
        return;
    // The eject symbol: a triangle over a bar.
    const QRect r = ejectButtonRect(option.rect).adjusted(2, 2, -2, -2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor colour
        = option.palette.color((option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    const qreal barHeight = r.height() / 5.0;
    const qreal triangleBottom = r.top() + r.height() * 0.62;
    QPainterPath triangle;
    triangle.moveTo(r.left(), triangleBottom);
    triangle.lineTo(r.right() + 1, triangleBottom);
    triangle.lineTo((r.left() + r.right() + 1) / 2.0, r.top());
    triangle.closeSubpath();
    painter->drawPath(triangle);
    painter->drawRect(QRectF(r.left(), r.bottom() + 1 - barHeight, r.width(), barHeight));
    painter->restore();
}

bool sidebarCellDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if ((event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonPress)
        && index.data(sidebarOutlineModel::showsEjectRole).toBool()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && ejectButtonRect(option.rect).contains(mouse->position().toPoint())) {
            // The press is swallowed so the button does not select the row; the release ejects.
            if (event->type() == QEvent::MouseButtonRelease)
                Q_EMIT ejectClicked(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
