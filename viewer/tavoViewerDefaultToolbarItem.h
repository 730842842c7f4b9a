#pragma once

#include "ui/customViewToolbarItem.h"

#include <QList>
#include <QPointer>
#include <QString>

class QAbstractButton;
class QLabel;
class QWidget;
class tavoViewerToolbar;
class viewerController;

// One item of the viewer window's toolbar, known by its tag: a custom-view item whose view holds its
// control (a button, or a row of buttons standing for a segmented control) above its label. Each
// validation recomputes the item's labels, tooltips, images, states and enabling from its viewer.
//
// Tags: 101 stop, 102 previous/next page, 103 skip, 104 shift, 105 sub-file, 106 file, 107 animation
// panel, 108 effects panel, 109 animation control, 112 auto trim, 113 spread, 114 direction, 115 loupe,
// 116 slideshow, 117 cover, 118 sub-folders, 200 other items that need the document idle, 201 other
// items that need it loaded. Other tags are left alone.
class tavoViewerDefaultToolbarItem : public customViewToolbarItem {
    Q_OBJECT
public:
    // The dynamic property naming a button's current image.
    static constexpr const char* imageNameProperty = "imageName";

    tavoViewerDefaultToolbarItem(int tag, const QString& identifier, QWidget* control, tavoViewerToolbar* toolbar);

    int tag() const { return m_tag; }
    // The button or the segmented row.
    QWidget* control() const { return m_control; }
    // The buttons of the control, in segment order (one for a plain button).
    QList<QAbstractButton*> segments() const { return m_segments; }
    void setSegments(const QList<QAbstractButton*>& segments) { m_segments = segments; }
    QString label() const;
    void setLabel(const QString& label);
    // Icon and label, icon only or label only (1, 2, 3).
    void setDisplayMode(int mode);

    // The toolbar's viewer, or null.
    viewerController* viewerCtr() const;
    void validate();
    // Enables the item and its control while the document is idle (not loading, not remaking its
    // effect data) and the viewer is not sharing a shown document. Returns the value set.
    bool checkEnableNormalButton();
    // The same, once loading has completed and the document has pages.
    bool checkEnableCompletionButton();

private:
    // The viewer of the window the view is in: the one whose state these rules read.
    viewerController* windowViewer() const;
    void setItemAndControlEnabled(bool enabled);
    void setControlState(bool on);
    void setControlToolTip(const QString& text);
    void setSegmentToolTips(const QString& first, const QString& second);
    void setItemToolTip(const QString& text);
    void setAnimationImage(const QString& name);

    const int m_tag;
    QPointer<QWidget> m_control;
    QPointer<QLabel> m_labelView;
    QPointer<tavoViewerToolbar> m_toolbar;
    QList<QAbstractButton*> m_segments;
};
