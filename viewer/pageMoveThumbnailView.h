#pragma once

#include "platform/NotificationCenter.h"
#include "ui/imageLoadingIndicatorController.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class ReadItem;

// The go-to sheet's preview of one page: a rounded card with the page's thumbnail, or a small
// spinner while the thumbnail is being made. The page is held weakly, so a page that leaves the
// document leaves the card empty. Main thread.
class pageMoveThumbnailView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 10;
    static constexpr qreal borderWidth = 1.5;

    explicit pageMoveThumbnailView(QWidget* parent = nullptr);
    ~pageMoveThumbnailView() override;

    // Asks for a page's thumbnail to be made; "completeMakingThumbnail" tells when it is there.
    void setThumbnailMaker(std::function<void(const std::shared_ptr<ReadItem>&)> maker)
    {
        m_makeThumbnail = std::move(maker);
    }

    std::shared_ptr<ReadItem> targetItem() const { return m_targetItem.lock(); }
    void setTargetItem(const std::shared_ptr<ReadItem>& item) { m_targetItem = item; }
    // Previews item: its thumbnail when it has one, else the spinner until it is made.
    void drawItemThumbnail(const std::shared_ptr<ReadItem>& item);
    // Takes the spinner away and draws again.
    void redrawThumbnailView();
    // 1 shows the spinner, 0 removes it, other values change nothing.
    void toggleIndicator(int flag);
    bool hasLoadingIndicator() const;
    imageLoadingIndicatorController* loadingIndicator() const { return m_loadingIndicator; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void drawThumbnailWithNotification(const platform::Notification& notification);
    void addLoadingIndicator();
    void removeLoadingIndicator();

    std::weak_ptr<ReadItem> m_targetItem;
    QPointer<imageLoadingIndicatorController> m_loadingIndicator;
    std::function<void(const std::shared_ptr<ReadItem>&)> m_makeThumbnail;
    platform::NotificationCenter::Token m_observer = 0;
};
