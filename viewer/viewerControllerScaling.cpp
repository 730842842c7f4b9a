// Scaling and zoom: the scaling option and the zoom factor, the commands that change them and the
// display that shows them.
#include "viewer/viewerController.h"

#include "display/pageViewController.h"
#include "document/ReadItem.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/ScreenBeforeToolkit.h"
#include "ui/responderChain.h"
#include "viewer/tavoMainView.h"
#include "viewer/tavoViewerToolbar.h"
#include "viewer/tavoViewerWindow.h"
#include "viewer/viewerRules.h"

#include <QAction>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>

// ---- The option ----

void viewerController::setScalingOption(qint64 option)
{
    // An option from a damaged settings file or history record names no display: it is ignored.
    if (!isValidScalingOption(option))
        return;
    m_scalingOption = option;
    if (option != scalingFreeZoom) {
        if (option == scalingActualSize)
            setZoomFactor(1.0f);
        // Free zoom is never kept for the next viewer: it would open every book zoomed.
        platform::UserDefaults::standard().setInteger(option, QStringLiteral("scalingOption"));
    }
    if (m_pageViewCtr)
        m_pageViewCtr->setScrollViewWithOption(option);
    setScalingOptionButton(option);
}

void viewerController::setScalingOption(qint64 option, bool recenter, bool inCursorPosition, bool resizeFrame)
{
    if (hasPageView()) {
        if (recenter)
            m_pageViewCtr->saveLastViewInformation(inCursorPosition);
        setScalingOption(option);
        if (m_readGroup)
            m_pageViewCtr->updateWithResizeFrame(resizeFrame);
        if (recenter)
            m_pageViewCtr->recenterPageView();
    } else if (hasFlowView()) {
        setScalingOption(option);
    }
}

void viewerController::setScalingOptionButton(qint64 option)
{
    m_scalingOptionButton = option;
    if (m_toolbar)
        m_toolbar->setScalingOptionButton(option);
}

// ---- Commands ----

void viewerController::fitToWindow(QObject*)
{
    if (m_scalingOption == scalingFitToWindow || currentDisplayViewIsAnimated())
        return;
    if (hasPageView()) {
        setScalingOption(scalingFitToWindow, false, false, true);
    } else {
        setScalingOption(scalingFitToWindow);
        changeToPageView();
    }
}

void viewerController::fitToWidth(QObject*)
{
    // The strip gives way even while it scrolls: fit to width is how a reader leaves it.
    if (hasFlowView())
        doToggleFlowView(false);
    if (m_scalingOption == scalingFitToWidth || currentDisplayViewIsAnimated())
        return;
    if (hasPageView()) {
        setScalingOption(scalingFitToWidth, true, false, true);
    } else {
        setScalingOption(scalingFitToWidth);
        changeToPageView();
    }
}

void viewerController::actualSize(QObject*)
{
    if (m_scalingOption == scalingActualSize || currentDisplayViewIsAnimated())
        return;
    if (hasPageView()) {
        setScalingOption(scalingActualSize, true, false, true);
    } else {
        setScalingOption(scalingActualSize);
        changeToPageView();
    }
}

void viewerController::continuousScroll(QObject*)
{
    if (m_scalingOption == scalingContinuousScroll || currentDisplayViewIsAnimated())
        return;
    if (!hasFlowView()) {
        changeToFlowView();
        if (m_readGroup)
            m_readGroup->makeAllThumbnailsFromIndex(m_readGroup->currentIndex());
    }
    setScalingOption(scalingContinuousScroll);
}

void viewerController::pushImageScaling(QObject* sender)
{
    switch (responderChain::tagOf(sender)) {
    case 190:
        fitToWindow(sender);
        break;
    case 191:
        fitToWidth(sender);
        break;
    case 192:
        actualSize(sender);
        break;
    case 193:
        continuousScroll(sender);
        break;
    default:
        break;
    }
    // A refused command leaves the toolbar showing the option that still holds.
    setScalingOptionButton(m_scalingOption);
}

void viewerController::pushZoomInOut(QObject* sender)
{
    if (!m_readGroup || m_readGroup->numberOfItems() < 1)
        return;
    switch (responderChain::tagOf(sender)) {
    case 195:
        zoomIn(sender);
        break;
    case 196:
        zoomOut(sender);
        break;
    default:
        break;
    }
}

// ---- Zoom ----

bool viewerController::canZoomInOut() const
{
    if (m_readGroup && m_readGroup->isProgressLoading())
        return false;
    return !currentDisplayViewIsAnimated();
}

float viewerController::currentViewZoomFactor() const
{
    if (hasPageView())
        return m_pageViewCtr->currentZoomFactor();
    if (hasFlowView())
        return m_flowViewCtr->currentZoomFactor();
    return 1.0f;
}

void viewerController::zoomIn(QObject*)
{
    if (canZoomInOut())
        processZoomInOut(zoomStepFrom(currentViewZoomFactor(), true, hasFlowView()), false, true);
}

void viewerController::zoomOut(QObject*)
{
    if (canZoomInOut())
        processZoomInOut(zoomStepFrom(currentViewZoomFactor(), false, hasFlowView()), false, true);
}

void viewerController::processZoomInOut(float zoom, bool inCursorPosition, bool resizeFrame)
{
    // The page display tells a zoom from a page move by this event.
    if (m_readGroup)
        m_readGroup->setCurrentEvent(12);
    if (hasPageView()) {
        m_pageViewCtr->saveLastViewInformation(inCursorPosition);
        setZoomFactor(zoom);
        if (m_scalingOption == scalingFreeZoom)
            m_pageViewCtr->updateWithResizeFrame(resizeFrame);
        else
            setScalingOption(scalingFreeZoom, false, inCursorPosition, resizeFrame);
        m_pageViewCtr->recenterPageView();
    } else if (hasFlowView()) {
        setZoomFactorWithFlowView(zoom);
    }
}

void viewerController::setZoomFactor(float zoom)
{
    m_zoomFactor = zoom;
    if (hasFlowView())
        m_flowViewLastZoomFactor = zoom;
}

void viewerController::setZoomFactorWithFlowView(float zoom)
{
    if (!m_flowViewCtr)
        return;
    setZoomFactor(zoom);
    m_flowViewCtr->setCurrentZoomFactor(zoom);
    m_flowViewLastZoomFactor = m_flowViewCtr->currentZoomFactor();
}

void viewerController::updateDisplayView()
{
    if (hasPageView())
        m_pageViewCtr->updateWithResizeFrame(false);
    else if (hasFlowView())
        m_flowViewCtr->reload();
}

bool viewerController::toggleCheckScalingMenuItem(QAction* item, qint64 option) const
{
    if (item) {
        item->setCheckable(true);
        item->setChecked(m_scalingOption == option);
    }
    return getValidOfMenuItemWhileWork() && !isSharing();
}

void viewerController::setPageDrawBox(const pageDrawBox& draw)
{
    m_pageDrawBox = draw;
    applyPageDrawBox();
}

void viewerController::expectPageDrawBox()
{
    // The page view publishes its box once it is laid out, after the window is shown; a book opening
    // with the window has its first page made for the page area the window's layout gives now, so
    // it is not decoded at full size first. A box that turns out different has the pages made again.
    tavoViewerWindow* own = window();
    tavoMainView* main = mainView();
    if (!own || !main || !m_pageDrawBox.box.isEmpty() || currentDisplayViewCategory() != 0)
        return;
    // A hidden window's layouts have not followed its size yet.
    for (QWidget* holder : { static_cast<QWidget*>(own), own->contentView() }) {
        if (QLayout* layout = holder ? holder->layout() : nullptr) {
            layout->invalidate();
            layout->activate();
        }
    }
    if (main->size().isEmpty())
        return;
    m_pageDrawBox = pageViewController::drawBoxForArea(int(m_scalingOption), main->size(), own->devicePixelRatioF());
    applyPageDrawBox();
}

namespace {

// The box of a whole screen, told before the window is laid out.
pageDrawBox wholeScreenDrawBox(qint64 scalingOption, const QSize& screen, double devicePixelRatio)
{
    pageDrawBox draw = pageViewController::drawBoxForArea(int(scalingOption), screen, devicePixelRatio);
    draw.provisional = true;
    return draw;
}

} // namespace

std::optional<pageDrawBox> viewerController::screenDrawBox(qint64 scalingOption)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || screen->geometry().isEmpty())
        return std::nullopt;
    return wholeScreenDrawBox(scalingOption, screen->geometry().size(), screen->devicePixelRatio());
}

std::optional<pageDrawBox> viewerController::guessedScreenDrawBox()
{
    // The stored setting as the program will read it, straight from the settings file.
    const QString key = QStringLiteral("scalingOption");
    const qint64 scalingOption
        = checkedSetting(key, platform::UserDefaults::storedValueInFile(platform::UserDefaults::standardDomain(), key))
              .toLongLong();
    if (displayKindForScalingOption(scalingOption) != 0)
        return std::nullopt;
    const std::optional<platform::ScreenGuess> screen = platform::screenBeforeToolkit();
    if (!screen)
        return std::nullopt;
    return wholeScreenDrawBox(scalingOption, screen->size, screen->devicePixelRatio);
}

bool viewerController::expectScreenDrawBox()
{
    std::optional<pageDrawBox> draw = screenDrawBox(m_scalingOption);
    if (!draw)
        return false;
    m_itemSettings->update([&](viewerItemSettings::values& values) { values.drawBox = std::move(*draw); });
    return true;
}

void viewerController::applyPageDrawBox()
{
    // The strip sizes its pages itself.
    pageDrawBox draw = m_flowViewCtr ? pageDrawBox {} : m_pageDrawBox;
    // The loupe, actual size and a zoom above fit show the page's own pixels: the pages on screen
    // are kept at full size, and only they; a page left goes back to the kept size.
    if ((m_isLoupe || draw.shownAtFullSize) && !draw.box.isEmpty() && m_pageViewCtr) {
        const displayStatusItems shown = m_pageViewCtr->statusItems();
        for (const std::shared_ptr<ReadItem>& item :
            shown.isRenderSpread ? QList { shown.left, shown.right } : QList { shown.center }) {
            if (item)
                draw.fullSizePages.push_back(item.get());
        }
    }
    bool changed = false;
    m_itemSettings->update([&](viewerItemSettings::values& values) {
        changed = !(values.drawBox == draw);
        values.drawBox = std::move(draw);
    });
    if (!changed || !m_readGroup)
        return;
    if (m_holdKeptRemake)
        m_keptRemakeHeld = true;
    else
        m_readGroup->remakeKeptPages();
}
