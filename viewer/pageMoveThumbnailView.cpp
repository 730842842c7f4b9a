/*
 * Paints a rounded card with the thumbnail of one item, and a spinner over it while that thumbnail
 * is being made. drawItemThumbnail() stores the item and either repaints at once or shows the
 * spinner and asks the maker for the image. The completion notification then leads back through a
 * check of the image UID to redrawThumbnailView(), which removes the spinner and repaints.
 * Painting reads only the stored item, so every change of state ends in update().
 */
#include "viewer/pageMoveThumbnailView.h"

#include "document/ReadItem.h"
#include "document/imaging/bitmapContext.h"
#include "document/imaging/drawController.h"
#include "ui/imageLoadingIndicatorController.h"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>

pageMoveThumbnailView::pageMoveThumbnailView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pageMoveThumbnailView"));
    // The maker posts on the main thread; any page's news is checked against the previewed one.
    QPointer<pageMoveThumbnailView> self(this);
    // The returned token is kept because the destructor needs it to unregister.
    m_observer = platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("completeMakingThumbnail"), nullptr, [self](const platform::Notification& notification) {
            if (self)
                self->drawThumbnailWithNotification(notification);
        });
}

pageMoveThumbnailView::~pageMoveThumbnailView()
{
    platform::NotificationCenter::defaultCenter().removeObserver(m_observer);
    removeLoadingIndicator();
}

void pageMoveThumbnailView::drawItemThumbnail(const std::shared_ptr<ReadItem>& item)
{
    // Stored before anything is requested, because a completion notification is matched against
    // this item.
    setTargetItem(item);
    if (!item) {
        redrawThumbnailView();
        return;
    }
    if (item->hasThumbImage()) {
        redrawThumbnailView();
        return;
    }
    // The spinner goes up before the maker is called. If the completion arrived during that call,
    // the opposite order would leave the spinner running over a finished thumbnail.
    toggleIndicator(1);
    // An image already being made is not requested twice; its notification will reach this view as
    // well.
    if (!item->isMakingThumbImageData() && m_makeThumbnail)
        m_makeThumbnail(item);
    // Repaints now, so the previous page's thumbnail does not stay under the spinner.
    update();
}

void pageMoveThumbnailView::redrawThumbnailView()
{
    toggleIndicator(0);
    update();
}

void pageMoveThumbnailView::drawThumbnailWithNotification(const platform::Notification& notification)
{
    const std::shared_ptr<ReadItem> item = targetItem();
    if (!item)
        return;
    const QString uid = notification.userInfo().value(QStringLiteral("imageUID")).toString();
    // An empty UID is refused, since it would match an item that has none. Thumbnails finished for
    // pages the user has already stepped past differ in UID and change nothing.
    if (!uid.isEmpty() && uid == item->imageUID())
        redrawThumbnailView();
}

void pageMoveThumbnailView::toggleIndicator(int flag)
{
    if (flag == 1)
        addLoadingIndicator();
    else if (flag == 0)
        removeLoadingIndicator();
}

bool pageMoveThumbnailView::hasLoadingIndicator() const
{
    // isHidden() reflects the spinner's own state, so the answer is right even before the
    // surrounding window is shown.
    return m_loadingIndicator && m_loadingIndicator->view() && m_loadingIndicator->view()->parentWidget() == this
        && !m_loadingIndicator->view()->isHidden();
}

void pageMoveThumbnailView::addLoadingIndicator()
{
    if (hasLoadingIndicator())
        return;
    // Made once: the spinner is shown and taken away as thumbnails come and go.
    if (!m_loadingIndicator)
        m_loadingIndicator = new imageLoadingIndicatorController(1, this);
    QWidget* spinner = m_loadingIndicator->view();
    if (!spinner)
        return;
    spinner->setParent(this);
    const int side = imageLoadingIndicatorController::smallViewSide;
    spinner->setFixedSize(side, side);
    spinner->move((width() - side) / 2, (height() - side) / 2);
    // setParent() hides a widget, so the spinner has to be shown again after it.
    spinner->show();
    m_loadingIndicator->startAnimation();
}

void pageMoveThumbnailView::removeLoadingIndicator()
{
    // Together with the same test in addLoadingIndicator() this pairs the calls: a repeated add or
    // remove neither starts nor stops the animation twice.
    if (!hasLoadingIndicator())
        return;
    m_loadingIndicator->view()->hide();
    m_loadingIndicator->stopAnimation();
}

void pageMoveThumbnailView::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath card;
    card.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.save();
    // A stroke is centred on its path, so the clip cuts off its outer half and about half of
    // borderWidth stays visible inside the card.
    painter.setClipPath(card);
    painter.fillPath(card, palette().color(QPalette::Window));
    painter.setPen(QPen(palette().color(QPalette::Mid), borderWidth));
    painter.drawPath(card);
    // Drops the clip and the pen before the thumbnail is drawn.
    painter.restore();

    const std::shared_ptr<ReadItem> item = targetItem();
    if (!item || width() <= 0 || height() <= 0)
        return;
    // toAlignedRect() widens the frame to whole pixels: a span from 10.3 to 49.6 becomes 10 to 50.
    const QRectF imageRect
        = drawController::getImageRectAtFrame(bounds, float(cornerRadius), item->imageSize()).toAlignedRect();
    // The bitmap is as large as the widget, so imageRect needs no shift and the result is drawn at
    // (0, 0). If it cannot be created, only the card is shown.
    std::unique_ptr<bitmapContext> context = bitmapContext::create(width(), height());
    if (!context)
        return;
    drawController::renderThumbnailOfItem(item.get(), imageRect, context.get());
    painter.drawImage(QPointF(0, 0), context->takeImage());
}

void pageMoveThumbnailView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A visible spinner has a fixed position and must be centred again; a hidden one is centred by
    // addLoadingIndicator() when it next appears.
    if (hasLoadingIndicator()) {
        const int side = imageLoadingIndicatorController::smallViewSide;
        m_loadingIndicator->view()->move((width() - side) / 2, (height() - side) / 2);
    }
}
