#pragma once

#include "ui/customViewToolbarItem.h"

#include <QList>
#include <QPointer>
#include <QString>

class QAbstractButton;
class QAction;
class QWidget;
class browserController;
class tavoBrowserToolbar;

// One item of the browser window's toolbar, known by its tag: a custom-view item whose view is a
// button, a pair of buttons standing for a segmented control, the sort pull-down, the search field
// or the grid-size slider, with the rule that enables, labels and explains it. The item is the
// toolbar's action for its view: hiding it hides the view.
//
// Tags: 101 back/forward, 102 up/down, 103 sort pull-down, 104 search field, 105 Quick Look,
// 106 thumbnails as icons, 107 short names, 108 folders on top, 109 media files only, 110 folder
// sizes, 200 other controls (the grid-size slider). Segment buttons carry 100/101 and 200/201.
class tavoBrowserDefaultToolbarItem : public customViewToolbarItem {
    Q_OBJECT
public:
    enum itemTag : int {
        backForwardTag = 101,
        upDownTag = 102,
        generalTag = 103,
        searchFieldTag = 104,
        quickLookTag = 105,
        thumbnailIconTag = 106,
        shortNameTag = 107,
        folderIsTopTag = 108,
        onlyMediaTag = 109,
        folderSizeTag = 110,
        otherTag = 200,
    };
    // The dynamic property of a control that shows a mixed state: -1 mixed, 0 off, 1 on.
    static constexpr const char* stateProperty = "state";
    // The dynamic property naming a button's current image.
    static constexpr const char* imageNameProperty = "imageName";

    tavoBrowserDefaultToolbarItem(int tag, QWidget* view, tavoBrowserToolbar* toolbar);

    int tag() const { return m_tag; }
    QWidget* view() const { return m_view; }
    // The buttons of a segmented control, in segment order; empty for other items.
    QList<QAbstractButton*> segments() const { return m_segments; }
    void setSegments(const QList<QAbstractButton*>& segments) { m_segments = segments; }
    // The toolbar's action that shows the view: the item itself.
    QAction* action() { return this; }
    QString label() const { return m_label; }
    void setLabel(const QString& label) { m_label = label; }

    // The toolbar's window controller, or null.
    browserController* browserCtr() const;
    // Enables, labels and explains the item by its tag.
    void validate();
    // The normal rule: enabled exactly while the right pane shows the content area.
    void checkEnableNormalButton();

private:
    void setChecked(bool on);
    void setImageName(const QString& name);

    const int m_tag;
    QPointer<QWidget> m_view;
    QPointer<tavoBrowserToolbar> m_toolbar;
    QList<QAbstractButton*> m_segments;
    QString m_label;
};
