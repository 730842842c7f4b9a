#pragma once

#include "platform/desktop/CollectionViewItem.h"

#include <functional>
#include <memory>

class ReadItem;
class tavoFlowBaseView;
class tavoPageView;

// One page of the continuous strip: a reusable cell whose page view draws the page and asks for the
// page's image data when it cannot be drawn yet. The cell keeps no page of its own: its page is the
// page view's centre page.
class tavoFlowViewItem : public platform::CollectionViewItem {
    Q_OBJECT
public:
    static constexpr const char* identifier = "flowViewItem";

    explicit tavoFlowViewItem(QObject* parent = nullptr);
    ~tavoFlowViewItem() override;

    tavoFlowBaseView* baseView() const;
    tavoPageView* pageView() const;
    std::shared_ptr<ReadItem> item() const;
    // Shows the page; a page that cannot be drawn yet is asked of the document through requestData.
    void setItem(const std::shared_ptr<ReadItem>& item,
        const std::function<void(const std::shared_ptr<ReadItem>&)>& requestData = {});
    // The page's data is ready to draw.
    bool canDraw() const;
    void redraw();
    void prepareForReuse() override;
};
