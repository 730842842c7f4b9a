// Window information: the title, the address box and its spinner, the status texts and the request
// to refresh the launcher badge.
#include "viewer/viewerController.h"

#include "ui/addressBoxView.h"
#include "ui/shellServices.h"
#include "ui/statusBarController.h"
#include "ui/statusBarField.h"

#include "document/readItemSourceGroupInterface.h"
#include "document/readItemSourceInterface.h"
#include "viewer/introController.h"
#include "viewer/tavoViewerToolbar.h"
#include "viewer/viewerRules.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

namespace {

// The toolbar's address box, when the toolbar is there.
addressBoxView* addressBoxOf(tavoViewerToolbar* toolbar)
{
    return toolbar ? toolbar->findChild<addressBoxView*>() : nullptr;
}

// The files the document was opened from: a source that only encloses another (an archive
// downloaded from a server, an archive inside an archive) is that other source's file.
qint64 openedSourceCount(const QList<std::shared_ptr<readItemSourceInterface>>& sources)
{
    qint64 count = 0;
    for (const std::shared_ptr<readItemSourceInterface>& source : sources) {
        const bool enclosesAnother = std::any_of(sources.begin(), sources.end(),
            [&](const std::shared_ptr<readItemSourceInterface>& other) {
                return other && other != source && other->enclosingSource() == source;
            });
        if (source && !enclosesAnother)
            ++count;
    }
    return count;
}

QString newViewerTitle()
{
    return QCoreApplication::translate("viewerController", "New Viewer");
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
    m_statusDetail = detail;
    showAddressText(text, false);
    if (m_statusBarCtr)
        m_statusBarCtr->setStringValue(text);
    if (!statusKindShowsIntro(kind))
        return;
    QString intro = text;
    if (kind == 1) {
        intro = sourceTitle.isEmpty()
            ? QCoreApplication::translate("viewerController", "Loading failed")
            : QCoreApplication::translate("viewerController", "Failed to load file \"%1\"").arg(sourceTitle);
        // Why it failed (a wrong password, a damaged archive) goes under it.
        if (!detail.isEmpty())
            intro += QLatin1Char('\n') + detail;
    }
    toggleIntroView(true);
    if (m_introCtr)
        m_introCtr->displayString(intro);
}

void viewerController::waitUntilCompleteMessage()
{
    displayText(3);
}

viewerController::titleParts viewerController::currentTitleParts() const
{
    titleParts parts;
    parts.name = newViewerTitle();
    if (!m_readGroup)
        return parts;
    const std::shared_ptr<readItemSourceInterface> source = m_readGroup->currentItemSource();
    const qint64 sources = openedSourceCount(m_readGroup->sourceGroup());
    if (!source || sources < 1) {
        // A book that failed to load still names the window.
        const QString failed = m_readGroup->loadingFailureTitle();
        if (!failed.isEmpty())
            parts.name = failed;
        return parts;
    }
    const std::shared_ptr<readItemSourceInterface> outer = source->originalEnclosingSource();
    // A page inside a nested archive is named by the file the user opened.
    QString name = outer ? QFileInfo(outer->fullPath()).fileName() : source->title();
    if (name.isEmpty())
        name = source->title();
    if (name.isEmpty())
        return parts;
    parts.name = sources == 1 ? name
                              : QStringLiteral("%1 (%2 %3)")
                                    .arg(name)
                                    .arg(sources)
                                    .arg(QCoreApplication::translate("viewerController", "Files"));
    parts.hasSource = true;
    if (source->type() != 5 && source->type() != 6 && !source->isOnline() && !source->sourceFtpServer())
        parts.representedPath = outer ? outer->fullPath() : source->fullPath();
    return parts;
}

QString viewerController::currentTitle() const
{
    return currentTitleParts().name;
}

bool viewerController::isToolbarShown() const
{
    // An unshown window's toolbar reports itself invisible: only its own hidden flag counts.
    const tavoViewerToolbar* bar = toolbar();
    return bar && !bar->isHidden();
}

void viewerController::updateTitlebar()
{
    const titleParts parts = currentTitleParts();
    QString title = parts.name;
    if (!parts.representedPath.isEmpty())
        m_representedPath = parts.representedPath;
    if (parts.hasSource && !isToolbarShown()) {
        const bool spread = hasPageView() && pageViewDisplaySpread();
        const QString page = getDisplayCurrentPageNumberString(spread);
        if (!page.isEmpty())
            title = QStringLiteral("%1 (%2 : %3)").arg(title, page).arg(m_readGroup->numberOfItems());
    }
    if (title.isEmpty())
        return;
    m_windowTitle = title;
    applyWindowTitle();
}

void viewerController::applyWindowTitle()
{
    tavoViewerWindow* own = window();
    if (!own)
        return;
    // A hidden title bar (the setting, or full screen) shows no title; the kept one comes back. The
    // represented file goes with it, or the window would show the file's name in its place.
    const bool shown = m_titleVisible && !own->isFullScreen();
    const QString filePath = shown ? m_representedPath : QString();
    if (own->windowFilePath() != filePath)
        own->setWindowFilePath(filePath);
    const QString native = shown ? m_windowTitle : QString(QLatin1String(""));
    if (own->windowTitle() != native)
        own->setWindowTitle(native);
}

void viewerController::toggleTitleBar()
{
    m_titleVisible = platform::UserDefaults::standard().boolForKey(QStringLiteral("displayTitleBar"));
    // The represented file is rebuilt from the current source.
    m_representedPath.clear();
    updateTitlebar();
    applyWindowTitle();
}

void viewerController::updateTitleBarAndAddressBoxAndDock()
{
    if ((hasFlowView() && m_flowViewCtr->isProgressInitialSetting()) || !m_isCompleteLoading)
        return;
    // The window shows no toolbar button here, so the title is always refreshed.
    updateTitlebar();
    // A document without pages (a failed opening) keeps its status text in the box.
    addressBoxView* box = addressBoxOf(m_toolbar);
    if (box && m_readGroup && m_readGroup->numberOfItems() > 0)
        box->updateAddressBoxWithSpread(hasPageView() && pageViewDisplaySpread());
    if (m_owner)
        m_owner->updateDockBadge();
}

void viewerController::toggleIndicator(int state)
{
    addressBoxView* box = addressBoxOf(m_toolbar);
    tavoViewerToolbar* bar = toolbar();
    if (state) {
        m_indicatorOn = true;
        if (box && box->progressIndicatorIsOn())
            return;
        if (box) {
            box->startIndicator();
            box->setProgressIndicatorIsOn(true);
        }
        if (bar)
            bar->setAllowsUserCustomization(false);
        return;
    }
    // The strip's first layout keeps the spinner running until it has placed its pages.
    if (hasFlowView() && m_flowViewCtr->isProgressInitialSetting())
        return;
    if (box && !box->progressIndicatorIsOn())
        return;
    m_indicatorOn = false;
    if (box) {
        box->stopIndicator();
        box->setProgressIndicatorIsOn(false);
    }
    if (bar)
        bar->setAllowsUserCustomization(true);
}

void viewerController::validateToolbar()
{
    tavoViewerToolbar* bar = toolbar();
    if (!bar)
        return;
    bar->validateVisibleItems();
    // The effects button follows the panel, which the menu and its own keys show and hide too.
    const shellServices* delegate = shellServices::shared();
    bar->setEffectsPanelShown(delegate && delegate->isEffectsHudIsVisible());
}

QString viewerController::getDisplayCurrentPageNumberString(bool spread) const
{
    const qint64 page = m_readGroup ? m_readGroup->currentIndex() + 1 : 1;
    if (spread && hasPageView()) {
        // The left number is always the left page.
        return m_isRtl ? QStringLiteral("%1|%2").arg(page + 1).arg(page)
                       : QStringLiteral("%1|%2").arg(page).arg(page + 1);
    }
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
