#pragma once

#include "platform/desktop/CollectionViewItem.h"
#include "ui/responderChain.h"

#include <QImage>
#include <QMenu>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QSizeF>

#include <functional>
#include <memory>

class ReadItem;
class displayViewerInterface;
class readItemSourceGroupInterface;
class tavoFlowBaseView;
class tavoFlowViewController;
class tavoPageView;

// One page of the continuous strip: a reusable cell whose page view draws the page and asks for the
// page's image data when it cannot be drawn yet. The cell keeps no page of its own: its page is the
// page view's centre page.
//
// Its context menus act on its own page, not the viewer's current one: the default page menu, the
// sharing menu while the viewer shares, and the icon menu while it makes an icon.
class tavoFlowViewItem : public platform::CollectionViewItem, public menuResponder {
    Q_OBJECT
public:
    static constexpr const char* identifier = "flowViewItem";

    explicit tavoFlowViewItem(QObject* parent = nullptr);
    ~tavoFlowViewItem() override;

    tavoFlowBaseView* baseView() const;
    tavoPageView* pageView() const;
    std::shared_ptr<ReadItem> item() const;
    using pageCallback = std::function<void(const std::shared_ptr<ReadItem>&)>;
    // Shows the page; a page that cannot be drawn yet is asked of the document through requestData.
    // releaseData hears the page the cell lets go when it is reused or removed. An animated page
    // keeps playing, or stays paused, as it was.
    void setItem(const std::shared_ptr<ReadItem>& item, const pageCallback& requestData = {},
        const pageCallback& releaseData = {});
    // The page's data is ready to draw.
    bool canDraw() const;
    void redraw();
    // The picture of the page view around a point of the cell, at the given size; null without a page.
    QImage newLoupeImageWithSize(const QSizeF& size, const QPointF& point) const;
    void prepareForReuse() override;
    // The collection view's isQualityDown: the page view draws faster while it is set.
    bool isQualityDown() const;
    void setIsPauseAnimationGif(bool paused);
    // An animated page steps one frame (0 back, 1 forward) and the cell redraws.
    void doMoveFrameWithDirection(int direction);

    // ---- context menus ----
    // Which menu the view shows; each is made on first use and belongs to the cell.
    void setupDefaultContextMenu();
    void setupSharingContextMenu();
    void setupIconGeneratorContextMenu();
    QMenu* contextMenu() const { return m_contextMenu; }
    QMenu* defaultContextMenu();
    QMenu* sharingContextMenu();
    QMenu* iconGeneratorContextMenu();
    // Fills the sharing menu with the services, once per cell.
    void makeSharingMenu();
    bool wasMadeSharingMenu() const { return m_wasMadeSharingMenu; }
    // Chooses the menu by the viewer's state and opens it at a global point; the menu is returned.
    QMenu* showContextMenuAt(const QPoint& globalPos);
    // Validates every item of a menu through this cell and the strip's controller.
    void validateMenu(QMenu* menu);

    bool respondsToAction(const QString& name) const override;
    void performAction(const QString& name, QAction* sender) override;
    bool validateMenuItem(QAction* item) override;

    // The strip, its viewer and document, found through the view the cell is placed in.
    tavoFlowViewController* flowViewCtr() const;
    displayViewerInterface* viewerCtr() const;
    std::shared_ptr<readItemSourceGroupInterface> readGroup() const;

private:
    QMenu* makeMenu(int which);
    QList<menuResponder*> responders();
    // The page's index in the document, or -1.
    qint64 indexOfPage() const;
    // Deleting from this cell is allowed: the page belongs to the document's current source.
    bool canDeleteOwnPage() const;

    pageCallback m_releaseData;
    QPointer<QMenu> m_contextMenu;
    QPointer<QMenu> m_menus[3];
    bool m_wasMadeSharingMenu = false;
};
