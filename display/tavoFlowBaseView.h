#pragma once

#include "display/tavoFlowViewItem.h"
#include "ui/tavoDefaultBaseView.h"

#include <QPointer>

class tavoPageView;

// The view of one strip cell: it holds the cell's page view over its whole width, leaving the page
// spacing (when shown) clear at the bottom.
class tavoFlowBaseView : public tavoDefaultBaseView {
    Q_OBJECT
public:
    explicit tavoFlowBaseView(QWidget* parent = nullptr);
    ~tavoFlowBaseView() override;

    tavoPageView* pageView() const;
    // The cell whose view this is.
    tavoFlowViewItem* viewItem() const { return m_viewItem; }
    void setViewItem(tavoFlowViewItem* item) { m_viewItem = item; }
    void bringSelectionLayerToFront();
    // The clear band under the page, in points.
    double bottomSpacing() const { return m_bottomSpacing; }
    void setBottomSpacing(double spacing);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A right click opens the cell's menu, chosen by what the viewer is doing.
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void placePageView();

    QPointer<tavoPageView> m_pageView;
    QPointer<tavoFlowViewItem> m_viewItem;
    double m_bottomSpacing = 0;
};
