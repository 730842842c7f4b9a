// Opening a document in the viewer: the reset, the folder's saved settings, completion and failure,
// the start page, the history save, vanished files, tabs and the archive-password sheet.
#include "viewer/viewerController.h"

#include "document/openElements.h"
#include "viewer/transitionWaitOperations.h"

#include "document/firstPageAhead.h"
#include "document/firstPageStamp.h"
#include "document/readItemSourceGroupInterface.h"
#include "document/readItemSourceInterface.h"
#include "ftpManager.h"
#include "kindra.h"
#include "platform/Coalescer.h"
#include "platform/DispatchQueue.h"
#include "platform/MainThread.h"
#include "platform/desktop/WindowTabGroup.h"
#include "textController.h"
#include "ui/shellServices.h"
#include "viewer/closeWindowController.h"
#include "viewer/recentDocuments.h"
#include "viewer/viewerAlerts.h"
#include "viewer/viewerRules.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// How long an opening or a closing waits for the last opening's FTP requests to end.
constexpr int ftpRequestsEndWaitMs = 1000;

// The path an open-file element names for its open event.
QString pathOfItem(const QVariant& element, int openEvent)
{
    // Elements of a local opening are read as URLs. One that is not a file URL still yields a
    // path: its percent-decoded path part, so "%20" comes back as a space.
    if (openEvent == openEventLocalFiles) {
        const QUrl url = element.toUrl();
        return url.isLocalFile() ? url.toLocalFile() : url.path(QUrl::FullyDecoded);
    }
    return pathOfElement(element);
}

} // namespace

// One archive-password request: its handler runs exactly once.
struct viewerController::pendingPassword {
    // Empty once the answer is given, so whatever the handler captured is released with that call.
    std::function<void(bool, const QString&)> handler;
    // Turns null by itself when the dialog is destroyed, so answerPendingPassword can test it at
    // any time.
    QPointer<QDialog> dialog;
    bool answered = false;

    // The flag is set and the handler moved out before the call, so a handler that leads back
    // here, for instance by closing the sheet, finds the request already answered. A refusal
    // passes a null string whatever text was given.
    void answer(bool ok, const QString& text)
    {
        if (answered)
            return;
        answered = true;
        auto call = std::exchange(handler, nullptr);
        if (call)
            call(ok, ok ? text : QString());
    }
};

// Starts the listing of a single local book before its window exists. The returned group is meant
// for openFile's listing argument, which adopts it instead of making a second one. Null means that
// nothing was started and the book opens the usual way: for several files, FTP items, images,
// books with a history record, or any display category but 0. firstPageAsked becomes true just
// when the group was also told to make its first page.
std::shared_ptr<readItemSourceGroupInterface> viewerController::listFreshBookBeforeWindow(
    const QVariantList& files, int openEvent, bool& firstPageAsked)
{
    firstPageAsked = false;
    if (openEvent != openEventLocalFiles || files.size() != 1 || !m_environment.makeReadGroup)
        return nullptr;
    const QString path = pathOfItem(files.first(), openEvent);
    if (!opensAfresh(path, m_environment))
        return nullptr;
    readListingSettings();
    if (currentDisplayViewCategory() != 0)
        return nullptr;
    std::shared_ptr<readItemSourceGroupInterface> group = m_environment.makeReadGroup(files, openEvent, *this);
    if (!group)
        return nullptr;
    // Set before makeSourceGroupWithEvent below, so the listing starts out with the viewer's
    // order.
    group->setSortOrder(m_sortOrder);
    // Page 1 is decoded, or a PDF's rendered, while the window is built, at a scale that covers the
    // screen: the page area laid out meanwhile is no larger, and the page is brought down to it.
    if (!kindra::isPDFImage(path) && expectScreenDrawBox()) {
        makeFirstPageWhenListed(*group);
        firstPageAsked = true;
    }
    firstPageStamp::openingStep("listing asked before the window");
    // Comes last: the sort order and the wish for a first page have to be on the group before its
    // listing begins.
    group->makeSourceGroupWithEvent(openEvent);
    return group;
}

// An empty path is refused. Without a history service there can be no record, so a non-image path
// then counts as fresh.
bool viewerController::opensAfresh(const QString& path, const viewerEnvironment& environment)
{
    // An image opens its folder at itself; a book with a history record may change the settings the
    // listing uses: both open the usual way.
    return !path.isEmpty() && !kindra::isImage(path)
        && !(environment.history && environment.history->historyItemAtPath(path));
}

// Works from a default environment and the stored scaling option rather than from an open viewer's
// state. It leaves without decoding for a PDF, for a display category other than 0, and when no
// draw box can be had for the screen.
void viewerController::decodeFirstPageAhead(const QString& path)
{
    // The same book listFreshBookBeforeWindow lists before the window, with the same first page.
    const viewerEnvironment environment = defaultEnvironment();
    if (kindra::isPDFImage(path) || !opensAfresh(path, environment))
        return;
    const qint64 scalingOption = checkedSetting(QStringLiteral("scalingOption")).toLongLong();
    if (displayViewCategory(scalingOption, environment) != 0)
        return;
    if (const std::optional<pageDrawBox> draw = screenDrawBox(scalingOption))
        firstPageAhead::decodeFor(path, *draw);
}

// The effects are installed before the group is told to make the page.
// continueCompleteMakeSourceGroupWithIndex calls installDefaultEffects again and posts a status
// change only if that call returns true.
void viewerController::makeFirstPageWhenListed(readItemSourceGroupInterface& group)
{
    installDefaultEffects();
    group.setMakesFirstPageWhenListed(true);
}

void viewerController::openFile(const QVariantList& files, int openEvent)
{
    openFile(files, openEvent, nullptr);
}

// Works in a fixed order: silence and release the previous document, reject what can't be opened,
// get a group, take over the folder's saved settings, then start the listing. It returns with the
// loading overlay up; the pages are placed later by completeMakeSourceGroup. With a listing passed
// in, the group is adopted and not started again.
void viewerController::openFile(
    const QVariantList& files, int openEvent, const std::shared_ptr<readItemSourceGroupInterface>& listing)
{
    // Delayed steps and sheet answers of the previous opening see another number and do nothing.
    ++m_openingNumber;
    // A password request left from the previous opening is answered as cancelled while its group
    // still exists, before the release below.
    answerPendingPassword();
    // Set directly rather than through setIsCompleteLoading, so the toolbar and title are not
    // refreshed here. The later change to true then counts as a change and refreshes them.
    m_isCompleteLoading = false;
    doToggleThumbnails(false, false, false);
    if (hasFlowView())
        doToggleFlowView(false);
    // A waiting save is dropped, since saveCurrentStatusAsHistory takes its snapshot when it runs
    // and would by then describe the next document.
    m_historySaveDelay->cancel();
    // Turns of the previous document never animate.
    m_transitionWaits.reset();
    if (isSlideshow()) {
        // Asked before stopSlideshow, while the slideshow is still running; continueSlideshow
        // picks it up once the new pages are requested.
        checkShouldContinueSlideshow();
        stopSlideshow();
    }
    updateGifKeyItem();
    postViewerStatusIsChanged(true);
    // The old group is aborted and prepared for removal before the pointer is let go, and before a
    // new group is made.
    if (m_readGroup) {
        prepareReleaseForReadGroup();
        m_readGroup.reset();
    }
    // The released document's pages go: the animation panel lets its key page go, and undo
    // actions of that document are dropped rather than applied to the next one.
    updateAnimationGifInfo();
    renewUndoTarget();
    // shouldCloseViewerForReason ignores calls while this flag is set, so a new opening clears it
    // to let its own vanished files be reported.
    m_willClose = false;

    if (openEvent != openEventLocalFiles && openEvent != openEventFtpItems) {
        // Nothing can be opened: the viewer says so instead of waiting under its loading overlay.
        m_keyItemPath = QString();
        // Cleared on the early exits as well as on the normal path, so the mark applies to one
        // opening and does not leak into the next.
        m_isChangeOpenSubFolders = false;
        toggleLoadingStatusView(false, 0);
        toggleIndicator(0);
        displayText(4);
        return;
    }
    if (openEvent == openEventLocalFiles) {
        for (const QVariant& element : files)
            noteRecentDocument(element.toUrl());
    } else if (m_ftpQueueManager) {
        // An existing client is reused once its requests have ended; endFtpRequests may put a new
        // one in its place if they don't end in time.
        endFtpRequests();
    } else {
        m_ftpQueueManager = ftpManager::create();
    }
    if (listing)
        m_readGroup = listing;
    else if (m_environment.makeReadGroup)
        m_readGroup = m_environment.makeReadGroup(files, openEvent, *this);
    if (!m_readGroup) {
        m_isChangeOpenSubFolders = false;
        toggleLoadingStatusView(false, 0);
        toggleIndicator(0);
        displayText(4);
        return;
    }

    // True when saved settings or a changed subfolder option may move the start away from page 1.
    // It then keeps the first page from being made in advance further down.
    bool mayStartElsewhere = false;
    // After a change of the subfolder option the folder's record is not read:
    // restoreInitialHistoryAtPath would set the option back to the recorded value.
    if (m_isChangeOpenSubFolders) {
        m_isChangeOpenSubFolders = false;
        mayStartElsewhere = true;
    } else {
        // The first element with a usable path decides, and the rest are not looked up. An image
        // stands for its folder: opening /books/a/003.jpg looks for the record of /books/a.
        for (const QVariant& element : files) {
            QString path = pathOfItem(element, openEvent);
            if (!path.isEmpty() && kindra::isImage(path)) {
                path = openEvent == openEventLocalFiles ? QFileInfo(path).absolutePath()
                                                        : textController::enclosingPathOfFtpPath(path);
            }
            if (!path.isEmpty()) {
                restoreInitialHistoryAtPath(path);
                mayStartElsewhere = m_hadInitialHistory;
                break;
            }
        }
    }
    // Has to follow the history lookup, which may have replaced m_sortOrder with the folder's
    // saved order.
    m_readGroup->setSortOrder(m_sortOrder);
    // A second owner keeps the group alive through the calls below, even if one of them replaces
    // m_readGroup.
    const std::shared_ptr<readItemSourceGroupInterface> group = m_readGroup;
    m_keyItemPath = QString();
    // Only a single image names a key page. With several files, or with a book, the path stays
    // empty and getKeyIndex gives 0.
    if (files.size() == 1) {
        const QString path = pathOfItem(files.first(), openEvent);
        if (!path.isEmpty() && kindra::isImage(path))
            m_keyItemPath = path;
    }
    toggleLoadingStatusView(true, 0);
    displayText(-1);
    toggleIndicator(1);
    if (listing)
        return;
    // A book opened afresh in the page view starts on its first page: that page is made while the
    // window is still being built, rather than after the viewer asks for it.
    if (openEvent == openEventLocalFiles && files.size() == 1 && !mayStartElsewhere && m_keyItemPath.isEmpty()
        && m_reopenImagePath.isEmpty() && currentDisplayViewCategory() == 0)
        makeFirstPageWhenListed(*group);
    firstPageStamp::openingStep("listing asked");
    group->makeSourceGroupWithEvent(openEvent);
    firstPageStamp::openingStep("listing queued");
}

// Abort is set first, so the group is already told to stop when its FTP requests are ended;
// prepareRemove follows once those have ended or been handed off. The caller resets m_readGroup
// afterwards.
void viewerController::prepareReleaseForReadGroup()
{
    if (!m_readGroup)
        return;
    m_readGroup->setAbort(true);
    endFtpRequests();
    m_readGroup->prepareRemove();
}

// Waits at most ftpRequestsEndWaitMs, here 1000 ms, and does nothing without a client. After a
// timeout m_ftpQueueManager already holds the new client when the old one is handed over, so the
// viewer is not left without one.
void viewerController::endFtpRequests()
{
    if (!m_ftpQueueManager || m_ftpQueueManager->cancelAllRequestWaitUntilDoneWithin(ftpRequestsEndWaitMs))
        return;
    // A request still waits on a silent server: the window is not held for it. The old client
    // ends it in the background, and the viewer goes on with a new one.
    ftpManager::detachUntilDone(std::exchange(m_ftpQueueManager, ftpManager::create()));
}

// Takes from the record what is needed before the listing: subfolders, sort order and scaling.
// Page direction, effects, bookmarks and the page itself wait for restoreHistory, after the
// listing. Without a record only m_hadInitialHistory changes and the current settings stay.
void viewerController::restoreInitialHistoryAtPath(const QString& path)
{
    const std::optional<viewerHistoryRecord> record
        = m_environment.history ? m_environment.history->historyItemAtPath(path) : std::nullopt;
    m_hadInitialHistory = record.has_value();
    if (!record)
        return;
    setIsOpenSubFolders(record->openSubFolder);
    // Saved values pass through checkedSetting under their setting's key instead of being assigned
    // as read from the record.
    m_sortOrder = checkedSetting(QStringLiteral("viewerFileSortOrder"), record->sortOrder).toLongLong();
    m_scalingOption = checkedSetting(QStringLiteral("scalingOption"), record->scalingOption).toLongLong();
    setScalingOptionButton(m_scalingOption);
    setInitialViewByScalingOption();
    // The recorded zoom is applied only for option 3 here; restoreHistory handles option 4, once
    // the document's own record is known.
    if (m_scalingOption == 3)
        setZoomFactorWithFlowView(record->zoomFactor);
}

// Opens the same sources again at the page now shown. The sources and the current path are copied
// out first, because openFile releases the group they come from.
void viewerController::reopen()
{
    if (!m_readGroup)
        return;
    const QVariantList sources = m_readGroup->sources();
    if (sources.isEmpty())
        return;
    // Makes completeMakeSourceGroup start on this page and pass over the history record; it is
    // cleared there when the opening ends.
    m_reopenImagePath = m_readGroup->currentItemPath();
    if (kindOfElement(sources.first()) == openEventFtpItems) {
        openFile(sources, openEventFtpItems);
        return;
    }
    QVariantList urls;
    for (const QVariant& source : sources) {
        // openFile reads local elements with toUrl, so a plain path is turned into a file URL
        // first. Parsed as a URL, a path holding "#" would be cut at that character.
        if (source.metaType().id() == QMetaType::QUrl)
            urls.append(source);
        else
            urls.append(QUrl::fromLocalFile(source.toString()));
    }
    openFile(urls, openEventLocalFiles);
}

void viewerController::openDocument(const QVariant& sender)
{
    if (m_owner)
        m_owner->openDocument(sender);
}

// Returns the new viewer whether or not it could be joined as a tab: if the tab group refuses, it
// is shown as a window of its own. Null means there is no owner, or the owner gave no viewer.
viewerControllerInterface* viewerController::newTabViewer()
{
    if (!m_owner)
        return nullptr;
    viewerControllerInterface* tab = m_owner->getNewViewerWindowForTab();
    if (!tab)
        return nullptr;
    if (platform::WindowTabGroup::addTabbedWindow(window(), tab->window()))
        platform::WindowTabGroup::selectNextTab(window());
    else
        tab->showWindow();
    return tab;
}

void viewerController::newWindowForTab(const QVariant&)
{
    newTabViewer();
}

// ---- Completion ----

void viewerController::completeMakeSourceGroup(int loadingStatus)
{
    firstPageStamp::openingStep("listing complete");
    if (m_closed)
        return;
    // A status other than 0 is a failure, and the same number selects the text shown in the page
    // area. The reopen path is cleared here too, so it can't steer the next opening.
    if (loadingStatus != 0) {
        doProcessFailedMakeSourceGroup(loadingStatus);
        m_reopenImagePath = QString();
        return;
    }
    displayText(0);
    tavoMainView* main = mainView();
    const int kind = currentDisplayViewCategory();
    // Category 0 places the page view and 1 the flow view. A controller kept from the previous
    // document is fitted to the main view's present size; otherwise one is created.
    if (kind == 0) {
        if (m_pageViewCtr && main)
            m_pageViewCtr->updateWithFrame(main->rect());
        else
            initializePageViewCtr();
        // A view that is already placed stays where it is. If it can't be placed, the opening ends
        // as a failure with status 4 before any page is requested.
        bool placed = hasPageView();
        if (!placed)
            placed = addPageViewToMainView();
        if (!placed || !m_pageViewCtr) {
            displayText(4);
            doProcessFailedMakeSourceGroup(4);
            m_reopenImagePath = QString();
            return;
        }
        m_pageViewCtr->view()->setFocus();
    } else if (kind == 1) {
        if (m_flowViewCtr && main)
            m_flowViewCtr->updateFrame(main->rect());
        else
            initializeFlowViewCtr();
        if (!hasFlowView())
            doToggleFlowView(true);
        if (!m_flowViewCtr) {
            displayText(4);
            doProcessFailedMakeSourceGroup(4);
            m_reopenImagePath = QString();
            return;
        }
    }

    firstPageStamp::openingStep("display placed");
    // The page to reopen wins over the image that was opened. With neither, the empty path gives
    // index 0.
    const qint64 keyIndex = getKeyIndex(!m_reopenImagePath.isEmpty() ? m_reopenImagePath : m_keyItemPath);
    const qint64 restore = platform::UserDefaults::standard().integerForKey(QStringLiteral("restoreHistory"));
    const qint64 pageCount = m_readGroup ? m_readGroup->numberOfItems() : 0;
    // The setting picks how a recorded page is used: 0 ignores the record, 1 goes to it without
    // asking, 2 asks with a sheet.
    switch (restore) {
    case 0:
        setupPageOrder();
        continueCompleteMakeSourceGroupWithIndex(keyIndex);
        checkOpenInFullscreen();
        break;
    case 1: {
        qint64 start = keyIndex;
        // A reopening already knows its page, so the record is left alone and the start stays at
        // keyIndex.
        if (m_reopenImagePath.isEmpty() && historyRecordOfReadGroup()) {
            const qint64 recorded = restoreHistory();
            // No recorded page came back, so the page order is set up here as it is for a document
            // without a record.
            if (recorded == viewerNotFound)
                setupPageOrder();
            start = *startPageForRestoreHistory(1, keyIndex, recorded, pageCount, false);
        } else {
            setupPageOrder();
        }
        continueCompleteMakeSourceGroupWithIndex(start);
        checkOpenInFullscreen();
        m_hadInitialHistory = false;
        break;
    }
    case 2: {
        QString recordPath;
        std::optional<viewerHistoryRecord> record;
        // Left empty when reopening, so the sheet can't appear over a page the user was already
        // reading.
        if (m_reopenImagePath.isEmpty())
            record = historyRecordOfReadGroup(&recordPath);
        if (!m_reopenImagePath.isEmpty()) {
            checkOpenInFullscreen();
            continueCompleteMakeSourceGroupWithIndex(keyIndex);
        } else if (record) {
            // The opening goes on in the sheet's answer, which may come long after this call
            // returns. Until then no page is requested.
            displayLastPageSheet(recordPath, *record, keyIndex);
        } else {
            setupPageOrder();
            checkOpenInFullscreen();
            continueCompleteMakeSourceGroupWithIndex(keyIndex);
        }
        break;
    }
    default:
        break;
    }
    m_reopenImagePath = QString();
}

// Offers Yes and No when the recorded page exists, and otherwise a single button that tells which
// page will open instead. Page numbers in the text count from 1: a recorded index of 11 is shown
// as page 12.
void viewerController::displayLastPageSheet(
    const QString& recordPath, const viewerHistoryRecord& record, qint64 keyIndex)
{
    tavoViewerWindow* own = window();
    if (!own)
        return;
    const qint64 pageCount = m_readGroup ? m_readGroup->numberOfItems() : 0;
    // Pages may have gone since the record was written: index 57 in a book that now has 40 pages
    // is out of range, and the start falls back to keyIndex.
    const bool recordedIsValid = record.currentIndex >= 0 && record.currentIndex < pageCount;
    const QString name = QFileInfo(recordPath).fileName();
    QStringList buttons { tr("Yes") };
    QString informative;
    if (recordedIsValid) {
        buttons.append(tr("No"));
        informative = tr("%li page is last read page of %@. \nDo you want to open last read page?")
                          .replace(QLatin1String("%li"), QString::number(record.currentIndex + 1))
                          .replace(QLatin1String("%@"), name);
    } else {
        informative = tr("Can't find last read page of %@. \nOpen page number %li")
                          .replace(QLatin1String("%@"), name)
                          .replace(QLatin1String("%li"), QString::number(keyIndex + 1));
    }
    QPointer<viewerController> self(this);
    const quint64 opening = m_openingNumber.load();
    // An answer counts only for the opening that asked. It is dropped if the viewer is gone or
    // closed, another document was opened meanwhile, or the window ended the sheet.
    const auto answered = [self, opening, keyIndex, recordedIsValid](int code) {
        if (!self || self->m_closed || self->m_openingNumber.load() != opening || code == alertEndedByWindow)
            return;
        // Runs for either button, so a No still restores the saved direction, effects, scaling and
        // bookmarks; just the start page differs.
        const qint64 recorded = self->restoreHistory();
        const qint64 start
            = code == alertFirstButton && recorded != viewerNotFound && recordedIsValid ? recorded : keyIndex;
        self->continueCompleteMakeSourceGroupWithIndex(start);
        // The full-screen check comes from a timer after the first page request, and tests the
        // viewer again because it may be gone by then.
        self->m_environment.timerClock->startTimer(100, [self] {
            if (self)
                self->checkOpenInFullscreen();
        });
        self->m_hadInitialHistory = false;
    };
    // The last page read is the page that opens anyway (page 1 of a book left at its start): nothing to ask.
    if (recordedIsValid && record.currentIndex == keyIndex) {
        // Taken as a Yes, so the saved settings are restored although no sheet appears; with both
        // indexes at 0, for example, the book opens on page 1.
        answered(alertFirstButton);
        return;
    }
    showAlertSheet(own, QMessageBox::Question, tr("Open Last Page"), informative, buttons, recordedIsValid ? 1 : -1,
        false, answered);
}

// Tries the sources in order and returns the first record found. A source enclosed in another is
// looked up by the enclosing source's path. The path argument is written only on a match.
std::optional<viewerHistoryRecord> viewerController::historyRecordOfReadGroup(QString* path) const
{
    if (!m_readGroup || !m_environment.history)
        return std::nullopt;
    for (const std::shared_ptr<readItemSourceInterface>& source : m_readGroup->sourceGroup()) {
        if (!source)
            continue;
        const std::shared_ptr<readItemSourceInterface> outer = source->originalEnclosingSource();
        const QString sourcePath = outer ? outer->fullPath() : source->fullPath();
        if (sourcePath.isEmpty())
            continue;
        if (std::optional<viewerHistoryRecord> record = m_environment.history->historyItemAtPath(sourcePath)) {
            if (path)
                *path = sourcePath;
            return record;
        }
    }
    return std::nullopt;
}

// Applies the document's record to the viewer and returns its page index, or viewerNotFound if
// there is no record or the index is negative. The index is not compared with the page count here;
// continueCompleteMakeSourceGroupWithIndex does that.
qint64 viewerController::restoreHistory()
{
    const std::optional<viewerHistoryRecord> record = historyRecordOfReadGroup();
    if (!record)
        return viewerNotFound;
    // Stays up until the end of the restore. There is no return between here and the line that
    // lowers it, and a new one would have to lower it as well.
    m_isRestoringHistory = true;
    setIsSpread(record->isSpread);
    setIsRtl(record->isRtl);
    setFirstPageIsCover(record->firstPageIsCover);
    m_trimmingMargin = record->trimmingMargin;
    m_autoTrimTolerance
        = static_cast<float>(checkedSetting(QStringLiteral("tolerance"), record->autoTrimTolerance).toDouble());
    publishItemSettings();
    // A record without this dictionary leaves the present effects as they are. The same holds for
    // the item effects below.
    if (record->viewerOnlyEffectsDict) {
        if (hasViewerEffects())
            restoreViewerEffects(*record->viewerOnlyEffectsDict);
        else
            setViewerEffects(*record->viewerOnlyEffectsDict);
    }
    if (record->viewerItemEffectsDict) {
        if (hasItemEffects())
            restoreItemEffects(*record->viewerItemEffectsDict);
        else
            setItemEffects(*record->viewerItemEffectsDict);
    }
    // A restore suspends undo registration; it comes back once the restored keys have been observed.
    if (!m_canUndo)
        enableUndoAfterRestore();
    // A negative option means that the record holds none, so scale, zoom and display stay. With a
    // display in place the option is applied to it; without one it is just stored and shown on its
    // button.
    if (record->scalingOption >= 0) {
        const qint64 option = checkedSetting(QStringLiteral("scalingOption"), record->scalingOption).toLongLong();
        if (hasPageView() || hasFlowView()) {
            setScalingOption(option, true, false, false);
        } else {
            m_scalingOption = option;
            setScalingOptionButton(option);
        }
        if (option == 4)
            setZoomFactor(usableZoomFactor(record->zoomFactor));
        // The display was chosen from the record of the opened path; the document's own record may
        // ask for the other one.
        if (currentDisplayViewCategory() == 1 && hasPageView())
            changeToFlowView();
        else if (currentDisplayViewCategory() == 0 && hasFlowView())
            changeToPageView();
    }
    // The record's own path goes along with the bookmarks, since a group may hold several sources.
    if (record->bookmarkedItems && m_readGroup)
        m_readGroup->restoreBookmarkedItems(*record->bookmarkedItems, record->fullPath);
    m_isRestoringHistory = false;
    return record->currentIndex >= 0 ? record->currentIndex : viewerNotFound;
}

// An empty path or an absent group gives the first page, index 0.
qint64 viewerController::getKeyIndex(const QString& path) const
{
    if (path.isEmpty() || !m_readGroup)
        return 0;
    return keyIndexForPathIndex(path, m_readGroup->indexOfPath(path));
}

// The common last step of an opening, reached directly or through the last-page sheet. It settles
// the index, requests the first pages, then applies scaling or the flow position, and takes the
// loading overlay down at the end.
void viewerController::continueCompleteMakeSourceGroupWithIndex(qint64 index)
{
    if (!m_readGroup)
        return;
    // Any unusable index becomes the first page: with 40 items the valid range is 0 to 39, so 40
    // or viewerNotFound gives 0.
    if (index == viewerNotFound || index < 0 || index >= m_readGroup->numberOfItems())
        index = 0;
    // The index refers to the group's present order. After sorting again it would point at another
    // file, so the index returned by the reordering replaces it before pages are requested.
    if (m_readGroup->sortOrder() != m_sortOrder) {
        m_readGroup->setSortOrder(m_sortOrder);
        index = m_readGroup->reorderFilesWithKeyIndex(index);
    }
    if (installDefaultEffects())
        postViewerStatusIsChanged(false);
    // The colour map is brought up to date before the first request below, so that it is ready for
    // the pages.
    if (itemEffects().value(QStringLiteral("isColorize")).toBool())
        updateCiColorMap();
    firstPageStamp::openingStep("first request", index);
    m_readGroup->prepareViewer(index, 0, 0, 0);
    firstPageStamp::openingStep("first request made", index);
    doToggleProgressBar(m_hasProgressBar);
    if (hasPageView())
        m_pageViewCtr->setScrollViewWithOption(m_scalingOption);
    else if (hasFlowView())
        m_flowViewCtr->setupInitialScrollIndex(index);
    continueSlideshow();
    toggleLoadingStatusView(false, 0);
    toggleIntroView(false);
    firstPageStamp::openingStep("opening steps done");
}

// Takes the old display out, makes a new controller for the current category and shows the status
// text in its place. The loading state still ends through the delayed completion, as a failed
// opening is finished too.
void viewerController::doProcessFailedMakeSourceGroup(int status)
{
    if (status == 2 && m_readGroup)
        m_readGroup->setIsProgressAbort(false);
    if (hasPageView())
        unplaceDisplayView(m_pageViewCtr->view());
    if (hasFlowView())
        unplaceDisplayView(m_flowViewCtr->view());
    if (currentDisplayViewCategory() == 1)
        initializeFlowViewCtr();
    else
        initializePageViewCtr();
    toggleIndicator(0);
    toggleLoadingStatusView(false, 0);
    displayText(status);
    // The failure is told in the page area; the status line describes the pages shown, and there are none.
    updateStatusBar();
    updateTitlebar();
    completeLoadingProcessWithDelay();
}

void viewerController::checkOpenInFullscreen()
{
    if (m_owner)
        m_owner->checkOpenInFullscreenOfViewer(this);
}

// Observers learn from viewerWillReset whether a document is being torn down: openFile posts true,
// and the continued opening posts false when default effects were installed.
void viewerController::postViewerStatusIsChanged(bool willReset)
{
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("viewerStatusIsChanged"), nullptr, { { QStringLiteral("viewerWillReset"), willReset } });
}

// ---- Loading complete ----

void viewerController::setIsCompleteLoading(bool value)
{
    // Setting the same value again does nothing, which spares the toolbar and title a needless
    // refresh.
    if (value == m_isCompleteLoading)
        return;
    m_isCompleteLoading = value;
    validateToolbar();
    updateTitleBarAndAddressBoxAndDock();
}

void viewerController::completeLoadingProcessWithDelay()
{
    // The opening is numbered at call time, so a late completion of an older opening does nothing.
    const quint64 opening = m_openingNumber.load();
    QPointer<viewerController> self(this);
    platform::postToMainThread([self, opening] {
        if (!self)
            return;
        // The timer is started from the main thread's own turn, and the number is compared when it
        // fires, so an opening begun during the wait is not marked as complete.
        self->m_environment.timerClock->startTimer(200, [self, opening] {
            if (self && self->m_openingNumber.load() == opening)
                self->completeLoadingProcess();
        });
    });
}

void viewerController::completeLoadingProcess()
{
    setIsCompleteLoading(true);
    toggleIndicator(0);
}

// ---- History ----

void viewerController::saveCurrentStatusAsHistoryWithDelay()
{
    // Each call starts the wait anew, so a quick run of changes ends in one save of the last
    // state.
    m_historySaveDelay->restart();
}

void viewerController::saveCurrentStatusAsHistory()
{
    const std::shared_ptr<viewerHistoryService> history = m_environment.history;
    if (!history || !m_workingQueue)
        return;
    // A snapshot taken now, so the save needs no viewer alive when it runs.
    const viewerHistoryState state = currentHistoryState();
    // The task holds the history service and the state by value, so it can finish after the viewer
    // is destroyed. The barrier keeps it from overlapping other work on this queue.
    m_workingQueue->barrierAsync([history, state] { history->saveHistoryAtViewer(state); });
}

// Brings a waiting save forward, then waits for the queue. The empty barrier returns only after
// the work queued before it, including that save, so the history is written when this method
// returns.
void viewerController::flushPendingHistorySave()
{
    if (m_historySaveDelay && m_historySaveDelay->isPending()) {
        m_historySaveDelay->cancel();
        saveCurrentStatusAsHistory();
    }
    if (m_workingQueue)
        m_workingQueue->barrierSync([] {});
}

// Collects plain values from the group and the viewer. Without a group, the source fields keep
// their defaults and only the viewer's settings are filled in.
viewerHistoryState viewerController::currentHistoryState() const
{
    viewerHistoryState state;
    auto sourceState = [](const readItemSourceInterface& source) {
        viewerHistorySourceState result;
        result.fullPath = source.fullPath();
        result.type = source.type();
        result.isFolder = source.isFolder();
        result.ftpServer = source.sourceFtpServer();
        result.networkType = source.sourceNetworkType();
        result.volumeUrl = source.sourceVolumeURL();
        return result;
    };
    if (m_readGroup) {
        state.hasReadGroup = true;
        state.isProgressLoading = m_readGroup->isProgressLoading();
        state.numberOfItems = m_readGroup->numberOfItems();
        state.currentItemSourcePath = m_readGroup->currentItemSourcePath();
        state.currentIndexForHistory = m_readGroup->currentIndexForHistory();
        state.totalPageNumberForHistory = m_readGroup->totalPageNumberForHistory();
        if (const std::shared_ptr<readItemSourceInterface> current = m_readGroup->currentItemSource()) {
            state.currentSource = sourceState(*current);
            state.bookmarkedItems = current->bookmarkedItems();
            // Filled only when the current source lies inside another one, such as an archive
            // within an archive.
            if (const std::shared_ptr<readItemSourceInterface> outer = current->originalEnclosingSource())
                state.outermostSource = sourceState(*outer);
        }
    }
    state.isSpread = m_isSpread;
    state.isRtl = m_isRtl;
    state.firstPageIsCover = m_firstPageIsCover;
    state.isOpenSubFolders = m_isOpenSubFolders;
    state.scalingOption = m_scalingOption;
    state.zoomFactor = m_zoomFactor;
    state.viewerEffects = viewerEffects();
    state.itemEffects = itemEffects();
    state.sortOrder = m_sortOrder;
    state.trimmingMargin = m_trimmingMargin;
    state.autoTrimTolerance = m_autoTrimTolerance;
    state.keyItemPath = m_keyItemPath;
    return state;
}

// ---- Vanished files ----

void viewerController::shouldCloseViewerForReason(int reason, const QVariant& previousItem, const QVariant& nextItem)
{
    tavoViewerWindow* own = window();
    // While one sheet is up, further vanished files are ignored, so a folder that loses many files
    // at once asks a single time.
    if (m_willClose || !own)
        return;
    // Open sheets end with a code their handlers recognise as no answer; a password sheet ended
    // this way counts as cancelled.
    own->endSheets(alertEndedByWindow);
    doToggleThumbnails(false, false, false);
    m_willClose = true;
    // The neighbours are offered only when both exist. With one or none, Close is the only button.
    const bool both = previousItem.isValid() && nextItem.isValid();
    const QStringList buttons
        = both ? QStringList { tr("Open Next"), tr("Open Previous"), tr("Close") } : QStringList { tr("Close") };
    // The same texts as the vanished-file sheet.
    const vanishedFileTexts texts = vanishedFileTextsFor(reason, both);
    const QString& message = texts.title;
    const QString& informative = texts.message;
    QPointer<viewerController> self(this);
    showAlertSheet(own, QMessageBox::Warning, message, informative, buttons, -1, true,
        [self, both, previousItem, nextItem](int code) {
            if (!self || code == alertEndedByWindow)
                return;
            // The first button means Open Next or Close depending on how many were offered, so
            // both is tested together with the code. m_willClose is lowered before the item opens,
            // since the viewer stays in use.
            if (both && code == alertFirstButton) {
                self->m_willClose = false;
                self->openItem(nextItem);
            } else if (both && code == alertSecondButton) {
                self->m_willClose = false;
                self->openItem(previousItem);
            } else if (tavoViewerWindow* window = self->window()) {
                window->close();
            }
        });
}

// This and the two methods below concern the flow view alone; with the page view shown they do
// nothing.
void viewerController::moveItemAtIndex(qint64 from, qint64 to)
{
    if (hasFlowView())
        m_flowViewCtr->moveItemAtIndex(from, to);
}

void viewerController::insertItemAtIndex(qint64 index)
{
    if (hasFlowView())
        m_flowViewCtr->insertItemAtIndex(index);
}

void viewerController::deleteItemAtIndex(qint64 index)
{
    if (hasFlowView())
        m_flowViewCtr->deleteItemAtIndex(index);
}

void viewerController::updateItem(const std::shared_ptr<ReadItem>& item)
{
    if (!item)
        return;
    QPointer<viewerController> self(this);
    // The display is looked up when the posted call runs, as it may have changed by then. The
    // captured pointer keeps the item alive until that moment.
    platform::postToMainThread([self, item] {
        if (self && self->hasFlowView())
            self->m_flowViewCtr->updateItem(item, true);
    });
}

// ---- Archive password ----

void viewerController::showPasswordAlert(const QString& path, const std::function<void(bool, const QString&)>& handler)
{
    // Only one request can be pending: an earlier one is answered as cancelled before this one is
    // set up.
    answerPendingPassword();
    auto pending = std::make_shared<pendingPassword>();
    pending->handler = handler;
    tavoViewerWindow* own = window();
    // With no window to carry the sheet the request is refused at once, so that the asker gets its
    // answer and is not left waiting.
    if (!own || m_closed) {
        pending->answer(false, QString());
        return;
    }
    auto* dialog = new QDialog(own);
    dialog->setObjectName(QStringLiteral("passwordSheet"));
    auto* layout = new QVBoxLayout(dialog);
    auto* message = new QLabel(tr("Archive is password protected"), dialog);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);
    // The test is for a null path, so an empty but non-null one still gets the line. Only the file
    // name is shown: /books/a.zip appears as a.zip.
    if (!path.isNull()) {
        layout->addWidget(new QLabel(tr("Please input password for %@.\n(Press Esc key to cancel)")
                                         .replace(QLatin1String("%@"), QFileInfo(path).fileName()),
            dialog));
    }
    auto* field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("passwordField"));
    field->setEchoMode(QLineEdit::Password);
    field->setFixedSize(295, 24);
    layout->addWidget(field);
    auto* box = new QDialogButtonBox(dialog);
    QPushButton* ok = box->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    box->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    layout->addWidget(box);
    // Both buttons end the dialog with the alert codes, which is what the finished handler
    // compares against.
    connect(box, &QDialogButtonBox::accepted, dialog, [dialog] { dialog->done(alertFirstButton); });
    connect(box, &QDialogButtonBox::rejected, dialog, [dialog] { dialog->done(alertSecondButton); });
    QPointer<QLineEdit> guardedField(field);
    // Every way of ending the dialog arrives here, and any code but the first button's is a
    // cancel. If answerPendingPassword answered first, this answer has no effect. The field is
    // emptied after the text has been passed on.
    connect(dialog, &QDialog::finished, dialog, [pending, guardedField](int code) {
        const bool accepted = code == alertFirstButton;
        pending->answer(accepted, accepted && guardedField ? guardedField->text() : QString());
        if (guardedField)
            guardedField->clear();
    });
    pending->dialog = dialog;
    // Stored before the sheet begins, so that a new opening or a second request can find this one
    // and end it.
    m_pendingPassword = pending;
    QApplication::beep();
    own->beginSheet(dialog);
    field->setFocus();
}

// The member is emptied before the handler runs, so a request the handler makes in turn is stored
// in a free slot and not wiped afterwards. Answering comes before closing the sheet: the dialog's
// finished signal then finds the request answered and calls no handler a second time.
void viewerController::answerPendingPassword()
{
    const std::shared_ptr<pendingPassword> pending = std::exchange(m_pendingPassword, nullptr);
    if (!pending)
        return;
    pending->answer(false, QString());
    if (pending->dialog && pending->dialog->isVisible())
        pending->dialog->done(alertEndedByWindow);
}
