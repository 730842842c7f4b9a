// The image loading indicator over the page area and the status line along the bottom of the
// window: the shown pages' names, sizes, rotation and frame counter, then the zoom.
#include "viewer/viewerController.h"
#include "viewer/viewerRules.h"

#include "document/ReadItem.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/DispatchQueue.h"
#include "platform/MainThread.h"
#include "ui/statusBarController.h"
#include "ui/statusBarField.h"

#include <QProgressBar>

namespace {

// Side of the image loading indicator.
constexpr int loadingIndicatorSide = 48;

} // namespace

// ---- Image loading indicator ----

bool viewerController::hasImageLoadingIndicator() const
{
    const tavoMainView* main = mainView();
    return m_imageLoadingIndicator && main && m_imageLoadingIndicator->parentWidget() == main;
}

QWidget* viewerController::imageLoadingIndicatorView() const
{
    return m_imageLoadingIndicator;
}

void viewerController::addImageLoadingIndicator()
{
    tavoMainView* main = mainView();
    if (!main || hasImageLoadingIndicator())
        return;
    // A busy bar without a range spins as long as it is shown.
    auto* indicator = new QProgressBar;
    indicator->setObjectName(QStringLiteral("imageLoadingIndicator"));
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->setFixedSize(loadingIndicatorSide, loadingIndicatorSide);
    indicator->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_imageLoadingIndicator = indicator;
    main->addCentredView(indicator);
}

void viewerController::removeImageLoadingIndicator()
{
    if (!hasImageLoadingIndicator())
        return;
    // A new indicator is made each time it is shown.
    delete m_imageLoadingIndicator.data();
}

void viewerController::refreshImageLoadingIndicator()
{
    if (!hasImageLoadingIndicator())
        return;
    removeImageLoadingIndicator();
    addImageLoadingIndicator();
}

// ---- Status line ----

void viewerController::toggleStatusBar(QObject*)
{
    m_hasStatusBar = !m_hasStatusBar;
    platform::UserDefaults::standard().setBool(m_hasStatusBar, QStringLiteral("hasStatusBar"));
    toggleStatusBar();
}

void viewerController::toggleStatusBar()
{
    tavoViewerWindow* own = window();
    if (!own)
        return;
    const bool present = m_statusBarCtr && own->hasStatusLine(m_statusBarCtr->view());
    if (m_hasStatusBar && !present)
        showStatusBar();
    else if (!m_hasStatusBar && present)
        hideStatusBar();
}

void viewerController::showStatusBar()
{
    tavoViewerWindow* own = window();
    if (!own)
        return;
    if (!m_statusBarCtr) {
        m_statusBarCtr = std::make_unique<statusBarController>();
        m_statusBarCtr->initWithFrame(QRect(0, 0, own->contentView()->width(), statusBarController::lineHeight));
        // Until a page is shown the line says there is none, or why the opening failed.
        showNoPagesOnStatusBar();
    }
    if (!mainView() || own->hasStatusLine(m_statusBarCtr->view()))
        return;
    own->addStatusLine(m_statusBarCtr->view(), statusBarController::lineHeight);
    updateStatusBar();
}

void viewerController::hideStatusBar()
{
    tavoViewerWindow* own = window();
    if (!own || !m_statusBarCtr || !own->hasStatusLine(m_statusBarCtr->view()))
        return;
    own->removeStatusLine(m_statusBarCtr->view());
}

void viewerController::updateStatusBar()
{
    // A book without pages (an empty folder) has nothing on screen to describe.
    if (m_readGroup && !m_readGroup->isProgressLoading() && m_readGroup->numberOfItems() == 0)
        updateStatusBarWithZoomFactor({}, m_zoomFactor);
    else if (hasPageView())
        updateStatusBarAPageViewCtr();
    else if (hasFlowView())
        updateStatusBarAtFlowViewCtr();
}

void viewerController::updateStatusBarAPageViewCtr()
{
    if (!m_pageViewCtr)
        return;
    const displayStatusItems shown = m_pageViewCtr->statusItems();
    if (!shown.hasPageView)
        return;
    // A spread missing a page, or a single page not drawn yet, leaves the line as it was.
    if (shown.isRenderSpread) {
        if (shown.left && shown.right)
            updateStatusBarWithZoomFactor({ shown.left, shown.right }, shown.zoomFactor);
    } else if (shown.center) {
        updateStatusBarWithZoomFactor({ shown.center }, shown.zoomFactor);
    }
}

void viewerController::updateStatusBarAtFlowViewCtr()
{
    if (!m_flowViewCtr)
        return;
    const displayStatusItems shown = m_flowViewCtr->statusItems();
    if (shown.hasPageView && shown.center)
        updateStatusBarWithZoomFactor({ shown.center }, shown.zoomFactor);
}

void viewerController::showNoPagesOnStatusBar()
{
    // An opening that failed for a known reason (a damaged or empty archive, a wrong password) or
    // ended in an error keeps saying so; a folder without pages says there is none.
    const bool failed = statusKindShowsIntro(m_statusKind) && (m_statusKind != 1 || !m_statusDetail.isEmpty());
    if (failed && !m_statusText.isEmpty())
        m_statusBarCtr->setStringValue(m_statusText);
    else
        m_statusBarCtr->clear();
}

void viewerController::updateStatusBarWithZoomFactor(const QList<std::shared_ptr<ReadItem>>& items, float zoomFactor)
{
    if (!m_statusBarCtr)
        return;
    if (items.isEmpty())
        showNoPagesOnStatusBar();
    else if (items.size() == 1)
        m_statusBarCtr->updateWithCenterItem(items.at(0).get(), zoomFactor);
    else
        m_statusBarCtr->updateWithLeftItem(items.at(0).get(), items.at(1).get(), zoomFactor);
}

void viewerController::updateInformation()
{
    // The document calls from its workers: the refresh always runs later, on the main queue.
    QPointer<viewerController> self(this);
    platform::mainQueue()->async([self] {
        if (!self)
            return;
        self->updateTitleBarAndAddressBoxAndDock();
        self->updateProgressBar();
        self->updateStatusBar();
    });
}
