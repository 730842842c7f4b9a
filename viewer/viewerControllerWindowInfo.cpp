// Window information: the title, the address-box spinner and the status text.
#include "viewer/viewerController.h"

#include "ui/addressBoxView.h"
#include "ui/shellServices.h"
#include "ui/statusBarController.h"
#include "ui/statusBarField.h"

#include "document/readItemSourceGroupInterface.h"
#include "document/readItemSourceInterface.h"
#include "viewer/tavoViewerToolbar.h"
#include "viewer/viewerRules.h"

#include <QCoreApplication>

namespace {

// The toolbar's address box, when the toolbar is there.
addressBoxView* addressBoxOf(tavoViewerToolbar* toolbar)
{
    return toolbar ? toolbar->findChild<addressBoxView*>() : nullptr;
}

} // namespace

void viewerController::displayText(int kind)
{
    QString sourceTitle;
    QString detail;
    if (kind == 1 && m_readGroup) {
        if (const std::shared_ptr<readItemSourceInterface> source = m_readGroup->itemSourceAtIndex(0))
            sourceTitle = source->title();
        if (sourceTitle.isEmpty())
            sourceTitle = m_readGroup->loadingFailureTitle();
        detail = m_readGroup->loadingFailureReason();
    }
    const QString text = statusTextForKind(kind, sourceTitle);
    if (text.isEmpty())
        return;
    m_statusKind = kind;
    m_statusText = text;
    displayAddressBox(text);
    if (m_statusBarCtr)
        m_statusBarCtr->setStringValue(text);
    if (tavoMainView* main = mainView())
        main->setStatusText(text, detail);
}

void viewerController::waitUntilCompleteMessage()
{
    displayText(3);
}

QString viewerController::currentTitle() const
{
    if (m_readGroup) {
        if (const std::shared_ptr<readItemSourceInterface> source = m_readGroup->currentItemSource()) {
            const QString title = source->title();
            if (!title.isEmpty())
                return title;
        }
        // A book that failed to load still names the window.
        const QString failed = m_readGroup->loadingFailureTitle();
        if (!failed.isEmpty())
            return failed;
    }
    return QCoreApplication::translate("viewerController", "New Viewer");
}

void viewerController::updateTitlebar()
{
    if (tavoViewerWindow* own = window())
        own->setWindowTitle(currentTitle());
}

void viewerController::updateTitleBarAndAddressBoxAndDock()
{
    updateTitlebar();
    if (addressBoxView* box = addressBoxOf(m_toolbar))
        box->updateAddressBoxWithSpread(pageViewDisplaySpread());
}

void viewerController::toggleTitleBar() { }

void viewerController::toggleIndicator(int state)
{
    m_indicatorOn = state == 1;
    addressBoxView* box = addressBoxOf(m_toolbar);
    if (!box)
        return;
    // The box's own flag keeps a start or stop from being sent twice.
    if (state && !box->progressIndicatorIsOn()) {
        box->startIndicator();
        box->setProgressIndicatorIsOn(true);
    } else if (!state && box->progressIndicatorIsOn()) {
        box->stopIndicator();
        box->setProgressIndicatorIsOn(false);
    }
}

void viewerController::validateToolbar()
{
    // The effects button follows the panel, which the menu and its own keys show and hide too.
    const shellServices* delegate = shellServices::shared();
    if (tavoViewerToolbar* bar = toolbar())
        bar->setEffectsPanelShown(delegate && delegate->isEffectsHudIsVisible());
}

QString viewerController::getDisplayCurrentPageNumberString(bool spread) const
{
    const qint64 page = m_readGroup ? m_readGroup->currentIndex() + 1 : 1;
    if (spread && pageViewDisplaySpread())
        return QStringLiteral("%1|%2").arg(page).arg(page + 1);
    return QString::number(page);
}

float viewerController::titlebarHeight() const
{
    const tavoViewerWindow* own = window();
    const tavoMainView* main = mainView();
    if (!own || !main)
        return 0;
    return float(own->height() - main->height());
}
