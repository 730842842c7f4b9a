// Overlays over the page area: the loading overlay while a document opens or the remote control
// connects, the message HUD, and the intro panel. Each is on screen while its view is a child of
// the main view.
#include "viewer/viewerController.h"

#include "document/readItemSourceGroupInterface.h"
#include "ui/addressBoxView.h"
#include "ui/performBlock.h"
#include "viewer/introController.h"
#include "viewer/loadingController.h"
#include "viewer/messageController.h"
#include "viewer/tavoViewerToolbar.h"

namespace {

// Size the HUD is given: its width, and its least height.
constexpr int messageViewSide = 200;
// When the HUD fades out after it appeared, and after a later message replaced its text.
constexpr double firstMessageSeconds = 1.2;
constexpr double laterMessageSeconds = 1.0;

} // namespace

loadingController* viewerController::loadingCtr() const
{
    return m_loadingCtr;
}

messageController* viewerController::messageCtr() const
{
    return m_messageCtr;
}

void viewerController::toggleLoadingStatusView(bool show, int category)
{
    toggleIntroView(false);
    tavoMainView* main = mainView();
    if (show) {
        if (!m_loadingCtr)
            m_loadingCtr = new loadingController(this, category);
        else
            m_loadingCtr->setCategory(category);
        if (main) {
            main->addOverlayView(m_loadingCtr->view());
            m_loadingCtr->setDefaultConstraints();
            m_loadingCtr->getConstraintsForMainView(main);
        }
        if (!m_loadingCtr->isProgressIndcatorIsIndeterminate())
            m_loadingCtr->setupProgressIndicatorCategory(0);
        m_loadingCtr->reveal();
        return;
    }
    if (!m_loadingCtr)
        return;
    // The overlay of another category (the remote control's while a book opens) stays.
    if (isDisplayLoadingStatusView() && m_loadingCtr->category() != category)
        return;
    if (main)
        main->removeOverlayView(m_loadingCtr->view());
    delete m_loadingCtr.data();
}

bool viewerController::isDisplayLoadingStatusView() const
{
    const tavoMainView* main = mainView();
    return m_loadingCtr && main && main->hasOverlayView(m_loadingCtr->view());
}

void viewerController::toggleMessageView(bool show, bool animate)
{
    toggleIntroView(false);
    tavoMainView* main = mainView();
    if (!show) {
        if (isDisplayMessageView() && !m_messageCtr->isProgressRemove())
            m_messageCtr->removeWithAnimation(animate);
        return;
    }
    if (!m_messageCtr)
        m_messageCtr = new messageController(m_environment.timerClock, this);
    else
        m_messageCtr->restore();
    if (isDisplayMessageView() || !main)
        return;
    main->addOverlayView(m_messageCtr->view());
    m_messageCtr->setDefaultConstraintsWithSize(messageViewSide, messageViewSide);
    m_messageCtr->getConstraintsForMainView(main);
    if (animate) {
        m_messageCtr->reveal();
        m_messageCtr->scheduleRemoveWithAnimation(firstMessageSeconds);
    }
}

void viewerController::displayMessageView(const QString& message, int category)
{
    if (isDisplayMessageView()) {
        m_messageCtr->restore();
        m_messageCtr->scheduleRemoveWithAnimation(laterMessageSeconds);
    } else {
        toggleMessageView(true, true);
    }
    if (m_messageCtr)
        m_messageCtr->displayMessage(message, category);
}

bool viewerController::isDisplayMessageView() const
{
    const tavoMainView* main = mainView();
    return m_messageCtr && main && main->hasOverlayView(m_messageCtr->view());
}

void viewerController::displayAddressBox(const QString& text)
{
    showAddressText(text, true);
}

void viewerController::showAddressText(const QString& text, bool isProgress)
{
    QPointer<viewerController> self(this);
    performBlock::inMainThreadBlock([self, text, isProgress] {
        if (!self)
            return;
        // A document's progress message arriving after its opening failed would hide why it failed.
        const std::shared_ptr<readItemSourceGroupInterface> group = self->m_readGroup;
        if (isProgress && group && !group->isProgressLoading() && group->loadingStatus() != 0)
            return;
        tavoViewerToolbar* bar = self->toolbar();
        addressBoxView* box = bar ? bar->findChild<addressBoxView*>() : nullptr;
        if (!box)
            return;
        box->setAddressBoxWithString(text);
        if (self->isDisplayLoadingStatusView())
            self->m_loadingCtr->displayString(text);
    });
}

introController* viewerController::introCtr() const
{
    return m_introCtr;
}

bool viewerController::isDisplayIntroView() const
{
    const tavoMainView* main = mainView();
    return m_introCtr && main && main->hasOverlayView(m_introCtr->view());
}

void viewerController::toggleIntroView(bool show)
{
    tavoMainView* main = mainView();
    if (show) {
        if (!m_introCtr)
            m_introCtr = new introController(this);
        if (main && !isDisplayIntroView()) {
            main->addOverlayView(m_introCtr->view());
            m_introCtr->getConstraintsForMainView(main);
            // Under the loading overlay and the HUD, whichever came first.
            m_introCtr->view()->lower();
            for (QWidget* display : main->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (display->property("tavoDisplayView").toBool())
                    display->lower();
            }
        }
        return;
    }
    if (!m_introCtr)
        return;
    if (main && isDisplayIntroView())
        main->removeOverlayView(m_introCtr->view());
    delete m_introCtr.data();
}
