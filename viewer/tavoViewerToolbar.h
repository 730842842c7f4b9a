#pragma once

#include "ui/tavoToolbar.h"

#include <QList>

class QAction;
class QButtonGroup;
class QMenu;
class QToolButton;

// The viewer window's toolbar: each item is a row of two to four buttons standing for the segments
// of a segmented control, each button carrying its segment's tag (property "tag"). Pressing one
// reports the button and its item's tag. The scaling item's buttons are exclusive and show the
// viewer's scaling option; a pull-down lists the sort orders under its title item.
class tavoViewerToolbar : public tavoToolbar {
    Q_OBJECT
public:
    // Item tags.
    static constexpr int prevNextItemTag = 102;
    static constexpr int skipItemTag = 103;
    static constexpr int shiftItemTag = 104;
    static constexpr int subFileItemTag = 105;
    static constexpr int fileItemTag = 106;
    static constexpr int rotateItemTag = 107;
    static constexpr int flipItemTag = 108;
    static constexpr int animationItemTag = 109;
    static constexpr int scalingItemTag = 120;
    static constexpr int zoomItemTag = 121;
    static constexpr int effectsItemTag = 122;
    // The effects item's one button.
    static constexpr int effectsSegmentTag = 150;
    // Marks the sort pull-down's menu, whose first item is its title.
    static constexpr const char* sortPullDownProperty = "tavoSortPullDown";

    explicit tavoViewerToolbar(QWidget* parent = nullptr);

    // The button of a segment tag (110 … 119, 150, 190 … 196), or null.
    QToolButton* segmentButton(int segmentTag) const;
    // Checks the scaling button of option (0 … 3); free zoom and other options check none.
    void setScalingOptionButton(qint64 option);
    // Checks the effects button while the effects panel is shown.
    void setEffectsPanelShown(bool shown);
    // The sort pull-down's menu: the title item, then the 14 sort orders.
    QMenu* sortOrderMenu() const { return m_sortOrderMenu; }
    // The label of an item, shown under its pair.
    QString itemLabel(int itemTag) const;
    // Adds the widget that takes the toolbar's free width (the address box) before the items that
    // close the row, so that in a narrow window those go to the overflow menu, not the widget.
    void addStretchingWidget(QWidget* widget);
    // Whether the user may change the toolbar now (the display-mode menu follows it); off while the
    // address box's spinner runs.
    bool allowsUserCustomization() const { return m_allowsUserCustomization; }
    void setAllowsUserCustomization(bool value) { m_allowsUserCustomization = value; }

Q_SIGNALS:
    void segmentPushed(QObject* button, int itemTag);
    void sortOrderChosen(QAction* item);

private:
    QList<QToolButton*> m_buttons;
    QList<QPair<int, QString>> m_labels;
    QButtonGroup* m_scalingGroup = nullptr;
    QMenu* m_sortOrderMenu = nullptr;
    QAction* m_closingItems = nullptr;
    bool m_allowsUserCustomization = true;
};
