#pragma once

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QtGlobal>

class thumbnailScrollView;

// Where the thumbnail bar scrolls to show one page, as pure arithmetic over the bar's geometry.
struct thumbnailBarGeometry {
    double itemWidth = 0;
    double spacing = 0;
    double leftInset = 0;
    double rightInset = 0;
    // The width of the document the row lies in, and of its visible part.
    double documentWidth = 0;
    double visibleWidth = 0;
    bool rtl = false;
    qint64 lastIndex = -1;

    double step() const { return itemWidth + spacing; }
    // Where the page's slot starts, as the bar counts it.
    double slotStart(qint64 index) const;
    // The scroll origin that centres the page's slot, kept inside the document.
    double centredOrigin(qint64 index) const;
    // The scroll origin that puts the page under the pointer at pointerX (inside the visible bar),
    // then moves so the whole thumbnail stays visible.
    double originUnderPointer(qint64 index, double pointerX) const;
};

// Keeps the selected thumbnail of the bar centred when the bar or its row changes size (a pinch, a
// resize of the window). The scroll view owns it; it acts only while the bar layout is shown.
class thumbnailClipView : public QObject {
    Q_OBJECT
public:
    explicit thumbnailClipView(thumbnailScrollView* scrollView);

    void repositionToSelectedItem();
    // After a layout pass: a row that changed its size (a pinch, another page count) is repositioned.
    void documentLayoutChanged();
    // The bar's geometry as it is laid out now; false when the bar layout is not shown.
    static bool barGeometry(const thumbnailScrollView& scrollView, thumbnailBarGeometry* geometry);

private:
    QPointer<thumbnailScrollView> m_scrollView;
    QSizeF m_lastContentSize;
};
