/*
 * Shows one page of the strip inside a base view and passes the page's needs on to the callbacks
 * that came with it. setItem puts the page into the page view, asks for its data when canDraw says
 * no, and keeps the release callback that prepareForReuse runs later. The page view's centre page
 * is the one record of what the cell shows, so methods that need the page read it from there and
 * cope with its absence.
 */
#include "display/tavoFlowViewItem.h"

#include "display/tavoCollectionView.h"
#include "display/tavoFlowBaseView.h"
#include "display/tavoPageView.h"
#include "document/ReadItem.h"

#include <QPixmap>

tavoFlowViewItem::tavoFlowViewItem(QObject* parent)
    : platform::CollectionViewItem(parent)
{
    auto* base = new tavoFlowBaseView;
    base->setViewItem(this);
    setView(base);
}

tavoFlowViewItem::~tavoFlowViewItem() = default;

tavoFlowBaseView* tavoFlowViewItem::baseView() const
{
    return static_cast<tavoFlowBaseView*>(view());
}

tavoPageView* tavoFlowViewItem::pageView() const
{
    const tavoFlowBaseView* base = baseView();
    return base ? base->pageView() : nullptr;
}

std::shared_ptr<ReadItem> tavoFlowViewItem::item() const
{
    const tavoPageView* page = pageView();
    return page ? page->centerItem() : nullptr;
}

void tavoFlowViewItem::setItem(
    const std::shared_ptr<ReadItem>& item, const pageCallback& requestData, const pageCallback& releaseData)
{
    tavoPageView* page = pageView();
    if (!page)
        return;
    m_releaseData = releaseData;
    page->setCenterItem(item);
    // The strip is found through the parents of the cell's view, so this reads false until the
    // cell has been placed in one.
    page->setIsQualityDown(isQualityDown());
    // Setting up the cell must not start a paused animation nor stop a playing one.
    const bool wasPaused = item ? item->isPaused() : true;
    if (item)
        item->pauseAnimation();
    if (item) {
        if (!canDraw()) {
            if (requestData)
                requestData(item);
        } else if (releaseData) {
            // The strip holds a page while a cell shows it, whether or not it had to ask for it.
            item->setIsCached(true);
        }
    }
    page->updateDisplay();
    if (item && !wasPaused && tavoPageView::isAnimationFile(item.get()))
        item->resumeAnimation();
}

bool tavoFlowViewItem::canDraw() const
{
    const std::shared_ptr<ReadItem> page = item();
    if (!pageView() || !page)
        return false;
    // Data still being made counts as not drawable, even when an image is already there.
    if (page->isMakingImageData() || page->isMakingEffectedData())
        return false;
    // PDF pages and EPS or AI images are judged by their page data alone; imageData is not
    // consulted for them.
    const int type = page->imageType();
    if (type == readItemPdfPage || type == readItemEpsOrAiImage)
        return page->pdfPageData() != nullptr;
    return !page->imageData().isNull();
}

void tavoFlowViewItem::redraw()
{
    if (tavoPageView* page = pageView())
        page->updateDisplay();
}

QImage tavoFlowViewItem::newLoupeImageWithSize(const QSizeF& size, const QPointF& point) const
{
    tavoPageView* page = pageView();
    if (!page || !item() || size.isEmpty())
        return {};
    // The point is the centre: (100, 80) with size 60 x 40 grabs the rectangle (70, 60, 60, 40).
    // Fractional edges are rounded outwards, so the picture can be a pixel larger than asked.
    const QRectF around(point.x() - size.width() / 2, point.y() - size.height() / 2, size.width(), size.height());
    return page->grab(around.toAlignedRect()).toImage();
}

void tavoFlowViewItem::prepareForReuse()
{
    // A pooled cell lets its page go, so a page off screen is held by the document alone, and the
    // document may drop its waiting decode and release its image.
    tavoPageView* page = pageView();
    if (!page)
        return;
    // This pointer keeps the page alive for the callback once the page view has let go of it.
    const std::shared_ptr<ReadItem> old = page->centerItem();
    page->setCenterItem(nullptr);
    if (old && m_releaseData)
        m_releaseData(old);
}

bool tavoFlowViewItem::isQualityDown() const
{
    for (QWidget* w = view(); w; w = w->parentWidget()) {
        if (const auto* strip = qobject_cast<const tavoCollectionView*>(w))
            return strip->isQualityDown();
    }
    return false;
}

void tavoFlowViewItem::setIsPauseAnimationGif(bool paused)
{
    if (tavoPageView* page = pageView())
        page->setIsPauseAnimationGif(paused);
}

void tavoFlowViewItem::doMoveFrameWithDirection(int direction)
{
    const std::shared_ptr<ReadItem> page = item();
    if (!page || !tavoPageView::isAnimationFile(page.get()))
        return;
    // Any other direction leaves without a redraw. The animation is not paused here, unlike in
    // tavoPageView::moveAnimationGifFrame.
    if (direction == 0)
        page->moveBackwardFrame();
    else if (direction == 1)
        page->moveForwardFrame();
    else
        return;
    redraw();
}
