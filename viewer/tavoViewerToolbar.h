#pragma once

#include "ui/tavoToolbar.h"

#include <QList>
#include <QPointer>

class QAction;
class QButtonGroup;
class QMenu;
class QToolButton;
class tavoViewerDefaultToolbarItem;
class tavoViewerToolbar;
class viewerController;

// What the viewer hears from its toolbar.
class tavoViewerToolbarDelegate {
public:
    virtual ~tavoViewerToolbarDelegate() = default;
    // The user switched the toolbar between icons and text.
    virtual void didChangeDisplayMode(tavoViewerToolbar* toolbar) { Q_UNUSED(toolbar); }
};

// The viewer window's toolbar: one tavoViewerDefaultToolbarItem per row of the item table, each a
// button or a row of two to four buttons standing for a segmented control, with its label below.
// Segment buttons carry their segment's tag (property "tag"); pressing one hands the button to the
// viewer's handler, which reads the tag. Items validate themselves by their tag (101 … 118, 200,
// 201; scaling and zoom keep 120 and 121, which nothing validates). The scaling item's buttons are
// exclusive and show the viewer's scaling option; a pull-down lists the sort orders under its face.
class tavoViewerToolbar : public tavoToolbar {
    Q_OBJECT
public:
    // Item tags.
    static constexpr int stopItemTag = 101;
    static constexpr int prevNextItemTag = 102;
    static constexpr int skipItemTag = 103;
    static constexpr int shiftItemTag = 104;
    static constexpr int subFileItemTag = 105;
    static constexpr int fileItemTag = 106;
    static constexpr int animationPanelItemTag = 107;
    static constexpr int effectsItemTag = 108;
    static constexpr int animationItemTag = 109;
    static constexpr int autoTrimItemTag = 112;
    static constexpr int spreadItemTag = 113;
    static constexpr int rtlItemTag = 114;
    static constexpr int loupeItemTag = 115;
    static constexpr int slideshowItemTag = 116;
    static constexpr int coverItemTag = 117;
    static constexpr int subFoldersItemTag = 118;
    static constexpr int scalingItemTag = 120;
    static constexpr int zoomItemTag = 121;
    // Items that need the document idle (rotate, flip, the sort pull-down) or loaded.
    static constexpr int idleItemTag = 200;
    static constexpr int loadedItemTag = 201;
    // The effects item's one button.
    static constexpr int effectsSegmentTag = 150;
    // Marks the sort pull-down's menu, whose first item is its title.
    static constexpr const char* sortPullDownProperty = "tavoSortPullDown";
    // The key of the stored configuration and its display-mode entry.
    static constexpr const char* configurationKey = "NSToolbar Configuration tavoViewerToolbar";
    static constexpr const char* displayModeKey = "TB Display Mode";

    explicit tavoViewerToolbar(QWidget* parent = nullptr);
    ~tavoViewerToolbar() override;

    // The viewer the items validate against; null before the window has loaded and after it is gone.
    viewerController* viewerCtr() const;
    void setViewerCtr(viewerController* viewer);
    // The delegate, while the object it belongs to lives.
    tavoViewerToolbarDelegate* delegate() const;
    void setDelegate(tavoViewerToolbarDelegate* delegate);

    const QList<tavoViewerDefaultToolbarItem*>& items() const { return m_items; }
    // The first item with tag, or null.
    tavoViewerDefaultToolbarItem* itemWithTag(int tag) const;
    tavoViewerDefaultToolbarItem* itemWithIdentifier(const QString& identifier) const;
    // Validates every item (the viewer asks when its state changed).
    void validateVisibleItems() override;

    // Icon and label, icon only or label only (1, 2, 3); stored for the next window and told to the
    // delegate.
    int displayMode() const { return m_displayMode; }
    void setDisplayMode(int mode);

    // The button of a segment tag (110 … 119, 150, 190 … 196, 300 … 302), or null.
    QToolButton* segmentButton(int segmentTag) const;
    // Checks the scaling button of option (0 … 3); free zoom and other options check none.
    void setScalingOptionButton(qint64 option);
    // Checks the effects button while the effects panel is shown.
    void setEffectsPanelShown(bool shown);
    // The sort pull-down's menu: the title item, then the 14 sort orders.
    QMenu* sortOrderMenu() const { return m_sortOrderMenu; }
    // The label of the first item with itemTag, as shown under it.
    QString itemLabel(int itemTag) const;
    // Adds the widget that takes the toolbar's free width (the address box) before the items that
    // close the row, so that in a narrow window those go to the overflow menu, not the widget.
    void addStretchingWidget(QWidget* widget);
    // Whether the user may change the toolbar now (the display-mode menu follows it); off while the
    // address box's spinner runs.
    bool allowsUserCustomization() const { return m_allowsUserCustomization; }
    void setAllowsUserCustomization(bool value) { m_allowsUserCustomization = value; }
    // The display-mode menu the toolbar offers on a right click; null while customisation is off.
    QMenu* makeDisplayModeMenu(QWidget* parent);

Q_SIGNALS:
    void sortOrderChosen(QAction* item);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void makeItems();

    QPointer<viewerController> m_viewerCtr;
    tavoViewerToolbarDelegate* m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    QList<tavoViewerDefaultToolbarItem*> m_items;
    QList<QToolButton*> m_buttons;
    QButtonGroup* m_scalingGroup = nullptr;
    QMenu* m_sortOrderMenu = nullptr;
    QAction* m_closingItems = nullptr;
    bool m_allowsUserCustomization = true;
    int m_displayMode = 1;
};
