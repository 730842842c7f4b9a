/*
 * Draws sidebar rows with an eject button at the right edge and handles clicks on it. The first
 * paint of an ejectable row records the time in m_firstDrawn, and the button stays hidden until
 * ejectButtonDelayMs has passed, when a timer repaints the row. Painting and mouse handling share
 * ejectButtonIsShown and ejectButtonRect, so a click counts just where the button can be seen.
 */
#include "browser/window/sidebarCellDelegate.h"

#include "browser/window/sideViewController.h"
#include "browser/window/sidebarOutlineModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyle>
#include <QTimer>

namespace {
constexpr int sidebarEjectSide = 14;
constexpr int sidebarEjectMargin = 4;
} // namespace

sidebarCellDelegate::sidebarCellDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
    m_clock.start();
}

bool sidebarCellDelegate::ejectButtonIsShown(const QModelIndex& index) const
{
    if (!index.isValid() || !index.data(sidebarOutlineModel::showsEjectRole).toBool())
        return false;
    const auto found = m_firstDrawn.constFind(QPersistentModelIndex(index));
    // A row that was never painted has no recorded time and so no button, which also keeps clicks
    // from reaching it.
    return found != m_firstDrawn.constEnd() && m_clock.elapsed() - found.value() >= ejectButtonDelayMs;
}

void sidebarCellDelegate::noteRowDrawn(const QModelIndex& index, const QWidget* widget) const
{
    // Later repaints return here without restarting the delay. The key is a persistent index, so
    // it follows its row when others are inserted or removed.
    const QPersistentModelIndex key(index);
    if (m_firstDrawn.contains(key))
        return;
    // Rows gone with a reset or a removal are forgotten, so they count as new when they come back.
    for (auto it = m_firstDrawn.begin(); it != m_firstDrawn.end();) {
        if (it.key().isValid())
            ++it;
        else
            it = m_firstDrawn.erase(it);
    }
    m_firstDrawn.insert(key, m_clock.elapsed());
    auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(widget));
    if (!view)
        return;
    QPointer<QAbstractItemView> weakView(view);
    // The view is the timer's context, and the key is tested again because the row can be removed
    // during the delay.
    QTimer::singleShot(ejectButtonDelayMs, view, [weakView, key] {
        if (weakView && key.isValid())
            weakView->update(key);
    });
}

QRect sidebarCellDelegate::ejectButtonRect(const QRect& rowRect)
{
    // QRect::right is the last pixel inside, hence the + 1. A row 200 wide and 24 high at 0,0 puts
    // the button at x 182 to 195 and y 5 to 18, leaving 4 pixels free.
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
    if (index.data(sidebarOutlineModel::showsEjectRole).toBool())
        noteRowDrawn(index, option.widget);
    const bool ejects = ejectButtonIsShown(index);
    QStyleOptionViewItem opt(option);
    // The row's own content is narrowed to end short of the button, so long titles do not run
    // under it. In a 200-wide row it ends at x 180.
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
    // The inset button is 10 pixels high, so the bar takes the lowest 2, the triangle ends at 6.2
    // from the top, and 1.8 stay empty between them.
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
        && ejectButtonIsShown(index)) {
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
