#pragma once

#include "display/displayViewerInterface.h"
#include "display/pageViewController.h"
#include "display/tavoPageView.h"
#include "display/tavoScrollView.h"
#include "document/ReadItem.h"
#include "platform/UserDefaults.h"
#include "testHelpers.h"
#include "ui/responderChain.h"
#include "ui/settingsTable.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <QStringList>
#include <QWidget>

#include <cmath>
#include <memory>

namespace displaytest {

constexpr int backgroundGrey = 128;
const QColor markerColour(20, 20, 20);

// A viewer that answers the page area's queries from plain fields and records its requests.
class fakeDisplayViewer : public QObject, public displayViewerInterface {
public:
    int option = 0;
    float zoom = 1.0f;
    int interpolationValue = 3;
    bool pixels = false;
    bool spineShadow = false;
    float spineWidth = 0.05f;
    bool rtl = false;
    bool restoring = false;
    bool thumbnails = false;
    bool swipeAnimated = false;
    QRectF thumbnailsArea;
    pageViewController* area = nullptr;
    QStringList calls;
    int statusBarUpdates = 0;
    int loupeUpdates = 0;
    // Set while a page view paints (tests check that no request arrives then).
    bool* paintingFlag = nullptr;
    int requestsDuringPaint = 0;

    int scalingOption() const override { return option; }
    float zoomFactor() const override { return zoom; }
    int interpolation() const override { return interpolationValue; }
    bool showPixelsWhenZoomingIn() const override { return pixels; }
    bool isSpreadPageShadow() const override { return spineShadow; }
    float spreadPageShadowWidth() const override { return spineWidth; }
    bool isRtl() const override { return rtl; }
    bool isRestoringHistory() const override { return restoring; }
    bool hasThumbnails() const override { return thumbnails; }
    QRectF thumbnailsRect() const override { return thumbnailsArea; }
    pageViewController* pageViewCtr() const override { return area; }
    bool isSwipeAnimated() const override { return swipeAnimated; }
    // The end of a pinch stores what it chose, as the viewer does.
    void setZoomFactor(float value) override
    {
        zoom = value;
        record(QStringLiteral("zoom"));
    }
    void setScalingOption(int value) override
    {
        option = value;
        record(QStringLiteral("option"));
    }
    void updateThumbnailsWithScrollToCurrentIndex() override { record(QStringLiteral("thumbnails")); }

    // The page view's mouse.
    bool pickingBlack = false;
    bool pickingWhite = false;
    bool flowView = false;
    bool sharing = false;
    bool generatingIcon = false;
    QList<int> levels;
    QList<qint64> dragIndexes;
    QList<int> selections;
    std::shared_ptr<readItemSourceGroupInterface> group;
    bool isProgressSelectBlackPoint() const override { return pickingBlack; }
    bool isProgressSelectWhitePoint() const override { return pickingWhite; }
    void setIsProgressSelectBlackPoint(bool picking) override { pickingBlack = picking; }
    void setIsProgressSelectWhitePoint(bool picking) override { pickingWhite = picking; }
    void updateAutoLevelPoint(int level) override { levels.append(level); }
    bool hasFlowView() const override { return flowView; }
    bool isSharing() const override { return sharing; }
    bool isGenerateIcon() const override { return generatingIcon; }
    void setItemSelection(int position) override { selections.append(position); }
    void shouldShowCursor() override { record(QStringLiteral("showCursor")); }
    void shouldHideCursor() override { record(QStringLiteral("hideCursor")); }
    void startDraggingAtView(QWidget*, const QPointF&, qint64 index) override { dragIndexes.append(index); }
    std::shared_ptr<readItemSourceGroupInterface> readGroup() const override { return group; }

    // The page menu.
    bool readGroupAccess = true;
    bool pageMoves = true;
    QString bookmarkTitle;
    bool canAccessReadGroup() const override { return readGroupAccess; }
    bool canAccessReadGroupWithoutSheets() const override { return readGroupAccess; }
    bool canMovePage() const override { return pageMoves; }
    bool getValidOfMenuItemWhileWork() const override { return true; }
    void revealInFinderAtIndex(qint64 index) override { record(QStringLiteral("reveal %1").arg(index)); }
    void revealInBrowserAtIndex(qint64 index) override { record(QStringLiteral("browse %1").arg(index)); }
    void doDeleteFileAtIndex(qint64 index) override { record(QStringLiteral("deleteAt %1").arg(index)); }
    void deleteFile(const QVariant&) override { record(QStringLiteral("deleteFile")); }
    void saveItem(const std::shared_ptr<ReadItem>& item) override
    {
        record(QStringLiteral("save ") + (item ? item->title() : QString()));
    }
    void toggleBookmarkAtItem(const std::shared_ptr<ReadItem>& item) override
    {
        record(QStringLiteral("bookmark ") + (item ? item->title() : QString()));
    }
    QString getToggleBookmarkTitleAtIndex(qint64) const override { return bookmarkTitle; }
    void rotateImageAtIndex(qint64 index, int direction) override
    {
        record(QStringLiteral("rotate %1 %2").arg(index).arg(direction));
    }
    void flipImageAtIndex(qint64 index, int axis) override
    {
        record(QStringLiteral("flip %1 %2").arg(index).arg(axis));
    }
    void resetTransformAtIndex(qint64 index) override { record(QStringLiteral("reset %1").arg(index)); }

    void updateStatusBar() override
    {
        ++statusBarUpdates;
        noteRequest();
    }
    void addImageLoadingIndicator() override { record(QStringLiteral("addIndicator")); }
    void removeImageLoadingIndicator() override { record(QStringLiteral("removeIndicator")); }
    void movePreviousFromSubView(QObject*) override { record(QStringLiteral("previous")); }
    void moveNextFromSubView(QObject*) override { record(QStringLiteral("next")); }
    void moveByScrollEvent(QWheelEvent*) override { record(QStringLiteral("wheelTurn")); }
    void processCompletionGestureSwipe() override { record(QStringLiteral("swipeDone")); }
    void updateLoupe(QObject*) override
    {
        ++loupeUpdates;
        noteRequest();
    }

    void record(const QString& call)
    {
        calls.append(call);
        noteRequest();
    }
    void noteRequest()
    {
        if (paintingFlag && *paintingFlag)
            ++requestsDuringPaint;
    }
};

// A top-level window whose controller is the fake viewer.
inline std::unique_ptr<QWidget> makeViewerWindow(fakeDisplayViewer& viewer, QSize size)
{
    auto window = std::make_unique<QWidget>();
    window->setProperty(responderChain::controllerProperty, QVariant::fromValue<QObject*>(&viewer));
    window->resize(size);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor(backgroundGrey, backgroundGrey, backgroundGrey));
    window->setPalette(palette);
    return window;
}

// A decoded page of one flat colour with a dark square at its top-left (a tenth of the width).
inline std::shared_ptr<ReadItem> makePage(QSize size, QColor colour, const QString& name = QStringLiteral("p.png"))
{
    auto item = ReadItem::initWithPath(QStringLiteral("/book/") + name, QStringLiteral("/book"), nullptr, {});
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const int marker = std::max(1, size.width() / 10);
    QPainter(&image).fillRect(QRect(0, 0, marker, marker), markerColour);
    item->setDecodedImage(readItemStillImage, image);
    return item;
}

// A page whose size is forced (bad sizes included); its image is a small flat one.
inline std::shared_ptr<ReadItem> makeSizedPage(QSizeF size)
{
    auto item = makePage(QSize(10, 10), Qt::blue, QStringLiteral("odd.png"));
    item->setOriginalImageSize(size);
    return item;
}

inline bool near(QColor a, QColor b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The colour at a point given in y-up coordinates of a window of height h.
inline QColor pixelUp(const QImage& image, double x, double y)
{
    return image.pixelColor(int(x), int(image.height() - 1 - y));
}

inline void ensureSettings()
{
    static bool done = false;
    if (!done) {
        registerSettingsTable();
        // The fitting tests fit pages up into larger areas; keeping small pages at their own size has
        // tests of its own, which set the setting.
        platform::UserDefaults::standard().registerDefaults({ { QStringLiteral("shrinkUnderWindowSize"), false } });
        done = true;
    }
}

} // namespace displaytest

namespace displaytest {

// A window of the given size with a fake viewer and a page area filling it.
struct pageArea {
    fakeDisplayViewer viewer;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<pageViewController> controller;

    explicit pageArea(QSize size = QSize(1280, 800), bool withViewer = true)
    {
        ensureSettings();
        if (withViewer) {
            window = makeViewerWindow(viewer, size);
        } else {
            window = std::make_unique<QWidget>();
            window->resize(size);
        }
        controller = std::make_unique<pageViewController>(QRect(QPoint(0, 0), size));
        controller->view()->setParent(window.get());
        controller->view()->setGeometry(QRect(QPoint(0, 0), size));
        viewer.area = controller.get();
        window->show();
    }
    ~pageArea()
    {
        // The view belongs to the window; the controller goes first.
        controller.reset();
    }
    tavoPageView* page() const { return controller->pageView(); }
    tavoScrollView* scroll() const { return controller->scrollView(); }
    void showSingle(const std::shared_ptr<ReadItem>& item, bool forward = true)
    {
        controller->renderImageAtCenterIsInitialSettingIsQuickLoadingIsForward(item, true, false, forward);
    }
    void showSpread(const std::shared_ptr<ReadItem>& left, const std::shared_ptr<ReadItem>& right)
    {
        controller->renderImageAtLeftAtRightIsInitialSettingIsQuickLoadingIsForward(left, right, true, false, true);
    }
    // The window as drawn now, after the posted work (layout, shadow placement) has run.
    QImage grab()
    {
        tavrintest::processEvents();
        window->grab();
        tavrintest::processEvents();
        return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // A y-up rectangle of the page view in window coordinates (y down).
    QRect inWindow(const QRectF& pageRect) const
    {
        const QRectF w = page()->toWidgetRect(pageRect);
        return QRectF(page()->mapTo(window.get(), QPoint(0, 0)) + w.topLeft(), w.size()).toAlignedRect();
    }
};

// Every pixel of the rectangle's inner part (a margin in from each edge) is near colour.
inline bool filledWith(const QImage& image, const QRect& rect, QColor colour, int margin = 3)
{
    const QRect inner = rect.adjusted(margin, margin, -margin, -margin).intersected(image.rect());
    if (inner.isEmpty())
        return false;
    for (int y = inner.top(); y <= inner.bottom(); y += 7)
        for (int x = inner.left(); x <= inner.right(); x += 7)
            if (!near(image.pixelColor(x, y), colour))
                return false;
    return true;
}

} // namespace displaytest
