#pragma once

#include "app/tavoDefaultBaseView.h"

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
    // The clear band under the page, in points.
    double bottomSpacing() const { return m_bottomSpacing; }
    void setBottomSpacing(double spacing);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placePageView();

    QPointer<tavoPageView> m_pageView;
    double m_bottomSpacing = 0;
};
