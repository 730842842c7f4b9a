#pragma once

#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QVariant>

#include <memory>

class QAbstractScrollArea;
class ReadItem;

// The operations that both page displays (the page area and the continuous strip) answer with the
// same meaning; the viewer drives whichever display is active through them. Each default is what
// a display without pages answers.
class displayViewCtrProtocol {
public:
    virtual ~displayViewCtrProtocol() = default;

    virtual void movePrevious(const QVariant& sender = {}) { (void)sender; }
    virtual void moveNext(const QVariant& sender = {}) { (void)sender; }
    virtual float currentZoomFactor() const { return 0; }
    virtual bool isQualityDown() const { return false; }
    virtual void setIsQualityDown(bool down) { (void)down; }
    virtual bool containsAnimationGif() const { return false; }
    virtual void startAnimationGif() { }
    virtual bool autoStartAnimationGif() const { return false; }
    virtual void setAutoStartAnimationGif(bool autoStart) { (void)autoStart; }
    virtual bool isPauseAnimationGif() const { return false; }
    virtual void setIsPauseAnimationGif(bool paused) { (void)paused; }
    // 0 back, 1 forward.
    virtual void moveAnimationGifFrame(int direction) { (void)direction; }
    // The loupe picture around a point of the page; null when there is none.
    virtual QImage newLoupeImageWithSize(const QSizeF& size, const QPointF& point)
    {
        (void)size;
        (void)point;
        return {};
    }
    virtual bool isDisplayedItem(const std::shared_ptr<ReadItem>& item) const
    {
        (void)item;
        return false;
    }
    virtual QImage getImageFromSelectionArea() const { return {}; }
    virtual void hideSelectionArea() { }
    virtual void toggleSpaceBetweenPages(const QVariant& sender) { (void)sender; }
    virtual void changeSpaceBetweenPages(const QVariant& sender) { (void)sender; }
    // The display's scroll view (menu validation is the base controller's validateMenuItem).
    virtual QAbstractScrollArea* scrollView() const { return nullptr; }
};
