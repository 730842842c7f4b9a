#pragma once

#include "platform/desktop/CollectionScrollView.h"

class tavoCollectionView;

// The scroll view of the continuous strip: it turns wheel input into the strip's scroll events and,
// when the user keeps pulling past the first or the last page, asks the viewer (at most once a
// second) to loop or open the neighbouring book. A Qt scroll area never lets the top pass 0, so a
// pull is a wheel step toward the top while the top is at 0, or toward the end while at the end.
class tavoCollectionScrollView : public platform::CollectionScrollView {
    Q_OBJECT
public:
    static constexpr double loopGuardSeconds = 1.0;

    explicit tavoCollectionScrollView(QWidget* parent = nullptr);
    ~tavoCollectionScrollView() override;

    tavoCollectionView* stripView() const;
    bool isProgressScroll() const { return m_isProgressScroll; }
    void setIsProgressScroll(bool value) { m_isProgressScroll = value; }
    bool isLoopEvent() const { return m_isLoopEvent; }
    void setIsLoopEvent(bool value) { m_isLoopEvent = value; }
    void loopAtTop();
    void loopAtBottom();

protected:
    void wheelEvent(QWheelEvent* event) override;
    // A new width is the strip controller's: it keeps the same page at the top.
    void layoutForNewBounds(const QRectF& from, const QRectF& to) override;

private:
    void loopWithPosition(int position);

    bool m_isProgressScroll = false;
    bool m_isLoopEvent = false;
};
