#pragma once

#include "ui/tavoToolbar.h"

#include <QList>
#include <QPointer>

class QMenu;
class QSlider;
class browserController;
class tavoBrowserDefaultToolbarItem;

// The browser window's toolbar: back/forward and up/down pairs, the sort pull-down, the search
// field, Quick Look, the five display-option buttons and the grid-size slider. Its items revalidate
// when the window controller asks and once per pass of the event loop after input reached the
// application.
class tavoBrowserToolbar : public tavoToolbar {
    Q_OBJECT
public:
    // The grid-size slider's range, in points.
    static constexpr int smallestThumbnailSize = 64;
    static constexpr int largestThumbnailSize = 512;

    explicit tavoBrowserToolbar(browserController* controller, QWidget* parent = nullptr);
    ~tavoBrowserToolbar() override;

    browserController* browserCtr() const;
    // Set by the window controller whenever the right pane shows the content area.
    void setBrowserCtr(browserController* controller);

    const QList<tavoBrowserDefaultToolbarItem*>& items() const { return m_items; }
    tavoBrowserDefaultToolbarItem* itemWithTag(int tag) const;
    QMenu* sortMenu() const { return m_sortMenu; }
    QSlider* sizeSlider() const { return m_sizeSlider; }

    void validateVisibleItems() override;

private:
    void makeItems(browserController* controller);
    tavoBrowserDefaultToolbarItem* addItem(int tag, QWidget* view, const QString& label);

    QPointer<browserController> m_browserCtr;
    QList<tavoBrowserDefaultToolbarItem*> m_items;
    QMenu* m_sortMenu = nullptr;
    QSlider* m_sizeSlider = nullptr;
};
