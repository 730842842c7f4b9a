#include "display/tavoFlowViewItem.h"

#include "display/tavoFlowBaseView.h"
#include "display/tavoPageView.h"
#include "document/ReadItem.h"

tavoFlowViewItem::tavoFlowViewItem(QObject* parent)
    : platform::CollectionViewItem(parent)
{
    setView(new tavoFlowBaseView);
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
    const std::shared_ptr<ReadItem>& item, const std::function<void(const std::shared_ptr<ReadItem>&)>& requestData)
{
    tavoPageView* page = pageView();
    if (!page)
        return;
    page->setCenterItem(item);
    if (item && !canDraw() && requestData)
        requestData(item);
    page->updateDisplay();
}

bool tavoFlowViewItem::canDraw() const
{
    const std::shared_ptr<ReadItem> page = item();
    if (!pageView() || !page)
        return false;
    if (page->isMakingImageData() || page->isMakingEffectedData())
        return false;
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

void tavoFlowViewItem::prepareForReuse()
{
    // A pooled cell lets its page go, so a page off screen is held by the document alone.
    if (tavoPageView* page = pageView())
        page->setCenterItem(nullptr);
}
