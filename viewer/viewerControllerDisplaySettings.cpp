// Per-viewer display settings: the viewer's own copies of the layout, trimming, quality and sort
// settings, their menu commands, the settings keys they keep for the next viewer and the reload or
// redraw each change causes.
#include "viewer/viewerController.h"

#include "document/readItemSourceGroupInterface.h"
#include "document/readItemSourceInterface.h"
#include "platform/Coalescer.h"
#include "platform/UndoManager.h"
#include "ui/commonIntervalController.h"
#include "ui/responderChain.h"
#include "ui/settingsTable.h"
#include "ui/tavoSortOrderMenu.h"
#include "viewer/tavoViewerToolbar.h"
#include "viewer/viewerRules.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <QMenu>

#include <cmath>

namespace {

// Shared by toggling and reverting, so undo and redo show the same name. It is translated on each
// call, not once at startup.
QString autoTrimActionName()
{
    return QCoreApplication::translate("viewerController", "Auto Trim White Borders");
}

// Source types that list a folder: a local folder and an FTP folder.
constexpr int folderSourceType = 4;
constexpr int ftpFolderSourceType = 5;

} // namespace

// ---- Layout: spread, direction, cover ----

void viewerController::reloadForLayoutChange(int transition)
{
    // A book's record is applied before its first page is shown: that showing follows the new layout.
    if (m_readGroup && !m_isRestoringHistory)
        m_readGroup->prepareViewer(m_readGroup->currentIndex(), 1, transition, 0);
}

// The setters of layout follow one pattern: leave if nothing changes, set the member, store the
// setting, then reload. The member must be set before the reload, which lays the pages out by it.
void viewerController::setIsSpread(bool value)
{
    if (value == m_isSpread)
        return;
    m_isSpread = value;
    platform::UserDefaults::standard().setBool(value, QStringLiteral("isSpread"));
    reloadForLayoutChange(2);
}

void viewerController::setFirstPageIsCover(bool value)
{
    if (value == m_firstPageIsCover)
        return;
    m_firstPageIsCover = value;
    // The key's spelling is part of the stored settings: written differently, it would no longer
    // find the values users have saved.
    platform::UserDefaults::standard().setBool(value, QStringLiteral("firstPageIsCorver"));
    reloadForLayoutChange(0);
}

void viewerController::setIsRtl(bool value)
{
    if (value == m_isRtl)
        return;
    m_isRtl = value;
    platform::UserDefaults::standard().setBool(value, QStringLiteral("isRTL"));
    reloadForLayoutChange(2);
    // While a book's record is being restored the reload is held back, but the progress bar and
    // the strip still have to follow the new direction.
    if (m_readGroup)
        followDirectionChange();
}

void viewerController::followDirectionChange()
{
    // The position bar is drawn mirrored: its hit areas change with it.
    refreshProgressBar();
    // The viewer may be closed before the timer fires, so the callback holds a guarded pointer and
    // tests it first.
    QPointer<viewerController> self(this);
    m_environment.timerClock->startTimer(10, [self] {
        if (!self)
            return;
        self->renewThumbnailsWithLayouts();
        // Without a main view the pointer stays at (0, 0), and the rule below is asked with that
        // point.
        QPointF pointer;
        if (tavoMainView* main = self->mainView())
            pointer = main->mapFromGlobal(QCursor::pos());
        if (shouldScrollThumbnailsAfterDirectionChange(self->hasThumbnails(), pointer, self->progressBarFrame()))
            self->scrollThumbnailsToLastIndex();
    });
}

void viewerController::toggleSpread(QObject*)
{
    setIsSpread(!m_isSpread);
}

void viewerController::toggleRtl(QObject*)
{
    setIsRtl(!m_isRtl);
}

void viewerController::toggleFirstPageIsCover(QObject*)
{
    setFirstPageIsCover(!m_firstPageIsCover);
}

// ---- Sub-folders ----

void viewerController::setIsOpenSubFolders(bool value)
{
    // Only the storing depends on a change. The code after it runs even for an equal value, so
    // setting the same value again still reads an open folder anew.
    if (value != m_isOpenSubFolders) {
        m_isOpenSubFolders = value;
        platform::UserDefaults::standard().setBool(value, QStringLiteral("isOpenSubFolders"));
    }
    // A book that is still loading is not reopened; the new value is kept all the same.
    if (!m_readGroup || !m_isCompleteLoading || m_readGroup->isProgressLoading())
        return;
    const std::shared_ptr<readItemSourceInterface> source = m_readGroup->currentItemSource();
    if (!source)
        return;
    // The enclosing source is tested as well, so a source opened from within a folder is also read
    // again.
    const std::shared_ptr<readItemSourceInterface> outer = source->originalEnclosingSource();
    auto isFolder = [](const std::shared_ptr<readItemSourceInterface>& each) {
        return each && (each->type() == folderSourceType || each->type() == ftpFolderSourceType);
    };
    // An archive or a document lists what it holds whatever the setting: only a folder is read again.
    if (isFolder(source) || isFolder(outer)) {
        // Set before reopen() so that the reopening can tell it was caused by this setting.
        m_isChangeOpenSubFolders = true;
        reopen();
    }
}

void viewerController::toggleOpenSubFolders(QObject*)
{
    setIsOpenSubFolders(!m_isOpenSubFolders);
}

// ---- Automatic trimming ----

void viewerController::setTrimmingMargin(int margin)
{
    if (margin == m_trimmingMargin)
        return;
    m_trimmingMargin = margin;
    platform::UserDefaults::standard().setInteger(margin, QStringLiteral("trimmingMargin"));
    // The new margin is published to the pages before their effects are renewed, so the renewal
    // does not work with the old one.
    publishItemSettings();
    updateEffectsWithDelay();
}

void viewerController::toggleAutoTrim(QObject*)
{
    // Only a margin of exactly 1 counts as on. With any other value, 3 for instance, the command
    // sets 1 rather than 0.
    if (m_trimmingMargin == 1) {
        // Turning trimming off from the menu is not undoable.
        setTrimmingMargin(0);
        return;
    }
    setTrimmingMargin(1);
    if (platform::UndoManager* undo = undoManager()) {
        // The undo entry can outlive this viewer, so it holds a guarded pointer and does nothing
        // once the viewer is gone.
        QPointer<viewerController> self(this);
        undo->registerUndo(this, [self] {
            if (self)
                self->revertAutoTrimmingMargin();
        });
        undo->setActionName(autoTrimActionName());
    }
}

// Undo and redo feed each other: this sets the margin to 0 and registers toggleAutoTrim, which
// then finds 0, sets 1 and registers this method again.
void viewerController::revertAutoTrimmingMargin()
{
    setTrimmingMargin(0);
    if (platform::UndoManager* undo = undoManager()) {
        QPointer<viewerController> self(this);
        undo->registerUndo(this, [self] {
            if (self)
                self->toggleAutoTrim(nullptr);
        });
        undo->setActionName(autoTrimActionName());
    }
}

void viewerController::setAutoTrimTolerance(float tolerance)
{
    // The current tolerance is handed over as the fallback. The result is turned into a float
    // before the comparison, so an equal value is recognised at the member's own precision and
    // causes no redraw.
    const auto kept = static_cast<float>(clampedTolerance(tolerance, m_autoTrimTolerance));
    if (kept == m_autoTrimTolerance)
        return;
    m_autoTrimTolerance = kept;
    platform::UserDefaults::standard().setDouble(kept, QStringLiteral("tolerance"));
    publishItemSettings();
    updateEffectsWithDelay();
}

void viewerController::changeAutoTrimTolerance(QObject* sender)
{
    changeAutoTrimToleranceFromInteger(responderChain::tagOf(sender));
}

// The percentage is limited first and then divided: 25, if within the limits, becomes 0.25.
void viewerController::changeAutoTrimToleranceFromInteger(qint64 percent)
{
    setAutoTrimTolerance(static_cast<float>(clampedTolerancePercent(percent)) / 100.0f);
}

void viewerController::changeAutoTrimToleranceWithUserInput(QObject*)
{
    tavoViewerWindow* own = window();
    if (!own)
        return;
    // At most one tolerance sheet exists per viewer; an earlier one is deleted before the new one
    // is made.
    if (m_toleranceSheet)
        delete m_toleranceSheet.data();
    auto* sheet = new commonIntervalController(commonIntervalController::toleranceType, this);
    m_toleranceSheet = sheet;
    // The sheet starts from the stored setting, which another viewer may have changed, and has
    // this viewer's own tolerance as the fallback.
    const double stored = platform::UserDefaults::standard().doubleForKey(QStringLiteral("tolerance"));
    sheet->setInterval(tolerancePercent(clampedTolerance(stored, m_autoTrimTolerance)));
    sheet->refreshIntervalTimeField();
    QDialog* dialog = sheet->window();
    QPointer<viewerController> self(this);
    QPointer<commonIntervalController> held(sheet);
    // Either the viewer or the sheet may be gone when the dialog finishes. Only OK applies the
    // number; any other code just closes the sheet.
    connect(dialog, &QDialog::finished, this, [self, held](int code) {
        if (!self || !held)
            return;
        if (code == tavoAlertWindowController::okCode)
            self->changeAutoTrimToleranceFromInteger(held->interval());
        // The dialog is still emitting its finished signal here, so the sheet is deleted later,
        // from the event loop.
        held->deleteLater();
    });
    own->beginSheet(dialog);
}

// ---- Quality ----

void viewerController::setInterpolation(quint32 interpolation)
{
    // Does not store the setting; changeInterpolation does that for a choice from the menu. There
    // is no test for an equal value, so an open book is redrawn on each call.
    m_interpolation = interpolation;
    if (m_readGroup)
        updateDisplayView();
}

void viewerController::changeInterpolation(QObject* sender)
{
    // A tag that stands for no quality gives an empty result, and neither the setting nor the view
    // is touched.
    const std::optional<quint32> interpolation = interpolationForQualityTag(responderChain::tagOf(sender));
    if (!interpolation)
        return;
    platform::UserDefaults::standard().setInteger(*interpolation, QStringLiteral("interpolationSetting"));
    setInterpolation(*interpolation);
}

bool viewerController::setStateOfQualityMenuItem(QAction* item) const
{
    if (item) {
        item->setCheckable(true);
        // The menu tags are the interpolation value plus 150, so a value of 2 checks the item
        // tagged 152.
        item->setChecked(responderChain::tagOf(item) - 150 == static_cast<int>(m_interpolation));
    }
    return true;
}

// Changes this viewer only; the toggle below writes the setting for later viewers.
void viewerController::setShowPixelsWhenZoomingIn(bool value)
{
    if (value == m_showPixelsWhenZoomingIn)
        return;
    m_showPixelsWhenZoomingIn = value;
    if (m_readGroup)
        updateDisplayView();
}

void viewerController::toggleShowPixelsWhenZoomingIn(QObject*)
{
    // This viewer's own value turns over: another viewer may have changed the setting since.
    const bool value = !m_showPixelsWhenZoomingIn;
    setShowPixelsWhenZoomingIn(value);
    platform::UserDefaults::standard().setBool(value, QStringLiteral("showPixelsWhenZoomingIn"));
}

// ---- Sort order ----

void viewerController::setSortOrder(qint64 order)
{
    // An order that is not valid is dropped before it can reach the member or the stored settings.
    if (!isValidSortOrder(order) || order == m_sortOrder)
        return;
    m_sortOrder = order;
    platform::UserDefaults::standard().setInteger(order, QStringLiteral("viewerFileSortOrder"));
    if (!m_readGroup)
        return;
    if (m_readGroup->isProgressLoading()) {
        // The pages are sorted once loading completes.
        m_readGroup->setSortOrder(order);
        return;
    }
    // The pages are sorted at once, which moves their indexes, so the strip has to be laid out
    // again afterwards.
    m_readGroup->changeSortOrder(order, false);
    if (hasThumbnails())
        renewThumbnailsWithLayouts();
}

void viewerController::changeSortOrder(const QVariant& sender)
{
    // The toolbar's pull-down and Go > Sort Order are filled alike; the entry's place gives the order.
    const int order = tavoSortOrderMenu::sortOrderOfItem(qobject_cast<QAction*>(sender.value<QObject*>()));
    // A negative number means the sender gave no order, so the present one is kept.
    if (order < 0)
        return;
    setSortOrder(order);
}

// ---- Checked reads ----

QVariant viewerController::checkedSetting(const QString& key, const std::optional<QVariant>& value)
{
    // A value passed in is checked in place of the stored one. Whatever fails the checks is
    // replaced by the registered default.
    const QVariant given = value ? *value : platform::UserDefaults::standard().objectForKey(key);
    const QVariant registered = settingsTable().value(key);
    if (key == QLatin1String("tolerance")) {
        const std::optional<double> number = numberOfSetting(given);
        return number ? clampedTolerance(*number, registered.toDouble()) : registered;
    }
    // Stays null for a key without a list of options; any whole number within the limit then
    // passes.
    bool (*valid)(qint64) = nullptr;
    if (key == QLatin1String("scalingOption"))
        valid = isValidScalingOption;
    else if (key == QLatin1String("viewerFileSortOrder"))
        valid = isValidSortOrder;
    else if (key == QLatin1String("interpolationSetting"))
        valid = isValidInterpolation;
    const std::optional<double> number = numberOfSetting(given);
    // Whole numbers only, and small enough to be an option at all.
    if (!number || !std::isfinite(*number) || std::fabs(*number) > 1e9 || *number != std::trunc(*number))
        return registered;
    // The checks above make this conversion exact: 3.0 becomes 3, while 2.5, infinity and anything
    // beyond 1e9 have already returned the default.
    const auto integer = static_cast<qint64>(*number);
    return !valid || valid(integer) ? QVariant(integer) : registered;
}

// ---- Undo ----

platform::UndoManager* viewerController::undoManager() const
{
    const tavoViewerWindow* own = window();
    // Undo belongs to the window. Without one the callers get null and still make their change,
    // but it cannot be undone.
    return own ? own->undoManager() : nullptr;
}
