// Loading progress of the overlay, the sheet queries, and the go-to-page and skip-count sheets.
#include "platform/UserDefaults.h"
#include "ui/platformIntegerValue.h"
#include "ui/responderChain.h"
#include "viewer/loadingController.h"
#include "viewer/pageMoveController.h"
#include "viewer/tavoViewerWindow.h"
#include "viewer/viewerController.h"

#include <QAction>
#include <QDialog>

namespace {

// Feeds progress calls to the loading overlay and runs two input sheets on the viewer's window.
// Both sheets take the same path: the command schedules the previous controller for deletion,
// makes a new one, connects to its dialog's finished signal and only then passes the dialog to
// beginSheet. An answer counts only with okCode, and it goes back to the viewer through moveTo or
// through the callback given to beginIntervalSheet. Without a window neither sheet opens.
const QString skipPageNumberKey = QStringLiteral("viewerSkipPageNumber");
// The counts the Skip menu offers; any other is the "Other..." row's.
constexpr qint64 skipPresets[] = { 5, 10, 15, 20, 30 };

} // namespace

// ---- loading progress ----
// The document's progress calls reach here on the main thread, in order; without an overlay they
// have nothing to show.

void viewerController::setupProgressIndicatorType(int type)
{
    loadingController* overlay = loadingCtr();
    if (!overlay)
        return;
    const bool spinning = overlay->isProgressIndcatorIsIndeterminate();
    // Type 1 is the measured bar and type 0 the spinner. Only a real change is passed on: type 1
    // while the bar already shows does nothing.
    if ((type == 1 && spinning) || (type == 0 && !spinning))
        overlay->setupProgressIndicatorCategory(type);
}

int viewerController::progressIndicatorType() const
{
    const loadingController* overlay = loadingCtr();
    // Without an overlay the answer is 1, the same as for a measured bar, so a 1 does not prove
    // that an overlay exists.
    return overlay && overlay->isProgressIndcatorIsIndeterminate() ? 0 : 1;
}

void viewerController::updateProgressIndicator(double percentage)
{
    loadingController* overlay = loadingCtr();
    if (!overlay)
        return;
    // A spinner cannot show a percentage, so the overlay is switched to the measured kind before
    // the value is set.
    if (overlay->isProgressIndcatorIsIndeterminate())
        overlay->setupProgressIndicatorCategory(1);
    overlay->setProgressIndicatorValue(percentage);
}

// ---- sheets ----

bool viewerController::hasSheet() const
{
    const tavoViewerWindow* own = window();
    return own && own->hasSheet();
}

pageMoveController* viewerController::pageMoveCtr() const
{
    return m_pageMoveCtr;
}

bool viewerController::hasPageMoveSheet() const
{
    const tavoViewerWindow* own = window();
    if (!m_pageMoveCtr || !own)
        return false;
    QDialog* sheet = m_pageMoveCtr->window();
    // Holding a controller is not enough: the sheet counts as open only while its dialog is among
    // the window's sheets.
    return sheet && own->sheets().contains(sheet);
}

// Turns the sheet's page number into an index: page 12 gives 11. noTarget is returned unshifted,
// since taking 1 from it would make it a different value that callers could not recognise.
qint64 viewerController::pageMoveTargetIndex() const
{
    if (!hasPageMoveSheet())
        return pageMoveController::noTarget;
    const qint64 target = m_pageMoveCtr->targetIndex();
    // A sheet whose window has not loaded has no page yet.
    return target == pageMoveController::noTarget ? pageMoveController::noTarget : target - 1;
}

void viewerController::moveToPage(QObject* sender)
{
    Q_UNUSED(sender);
    tavoViewerWindow* own = window();
    if (!own)
        return;
    // deleteLater leaves the old controller alive until the event loop gets to it, so its finished
    // handler may still run after m_pageMoveCtr names the new one. That is why the handler
    // compares the two before it clears the member.
    if (m_pageMoveCtr)
        m_pageMoveCtr->deleteLater();
    auto* controller = new pageMoveController(this);
    controller->setParent(this);
    m_pageMoveCtr = controller;
    QDialog* dialog = controller->window();
    QPointer<viewerController> self(this);
    QPointer<pageMoveController> sheet(controller);
    // With the controller as context the connection ends when the controller is destroyed. The
    // guarded pointers cover a viewer that is gone before the dialog finishes.
    connect(dialog, &QDialog::finished, controller, [self, sheet](int code) {
        if (!sheet)
            return;
        // The sheet counts pages from 1.
        if (self && code == tavoAlertWindowController::okCode && sheet->targetIndex() != pageMoveController::noTarget)
            self->moveTo(sheet->targetIndex() - 1, 0, -1);
        // Released whatever the answer; the next command makes a new sheet.
        if (self && self->m_pageMoveCtr == sheet)
            self->m_pageMoveCtr = nullptr;
        // Deferred because this code runs inside a signal from the controller's own dialog.
        sheet->deleteLater();
    });
    own->beginSheet(dialog);
}

void viewerController::changeSkipPagesWithUserInput(QObject* sender)
{
    Q_UNUSED(sender);
    // The callback receives the viewer as an argument instead of capturing this, so it is reached
    // only after the guarded pointer has been checked.
    beginIntervalSheet(commonIntervalController::skipPageType,
        platform::UserDefaults::standard().integerForKey(skipPageNumberKey),
        [](viewerController& viewer, qint64 number) { viewer.changeSkipPagesToNumber(number); });
}

void viewerController::beginIntervalSheet(
    int type, qint64 value, const std::function<void(viewerController&, qint64)>& accepted)
{
    tavoViewerWindow* own = window();
    if (!own)
        return;
    if (m_intervalController)
        m_intervalController->deleteLater();
    auto* controller = new commonIntervalController(type, this);
    m_intervalController = controller;
    controller->setInterval(value);
    QDialog* dialog = controller->window();
    // Done after the value is set and the window has been asked for, so the field shows the
    // starting value.
    controller->refreshIntervalTimeField();
    QPointer<viewerController> self(this);
    QPointer<commonIntervalController> sheet(controller);
    connect(dialog, &QDialog::finished, controller, [self, sheet, accepted](int code) {
        if (!sheet)
            return;
        if (self && code == tavoAlertWindowController::okCode)
            accepted(*self, sheet->interval());
        sheet->deleteLater();
    });
    own->beginSheet(dialog);
}

// ---- menu rows ----

bool viewerController::validateMoveToPageItem(QAction* item)
{
    Q_UNUSED(item);
    return canMovePage();
}

bool viewerController::validateSkipPagesItem(QAction* item)
{
    validatePresetItem(item, skipPageNumberKey);
    return true;
}

bool viewerController::validateSkipPagesOtherItem(QAction* item)
{
    // The presets tell this row which counts belong to other rows: a stored 10 is a preset's, a
    // stored 12 is this row's.
    validateOtherItem(item, skipPageNumberKey, skipPresets, tr(" Pages"));
    return true;
}

const QList<viewerController::viewerAction>& viewerController::pageMoveActions()
{
    static const QList<viewerAction> table {
        { "moveToPage:", &viewerController::moveToPage, &viewerController::validateMoveToPageItem },
        { "changeSkipPages:", &viewerController::changeSkipPages, &viewerController::validateSkipPagesItem },
        { "changeSkipPagesWithUserInput:", &viewerController::changeSkipPagesWithUserInput,
            &viewerController::validateSkipPagesOtherItem },
    };
    return table;
}
