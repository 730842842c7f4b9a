// Menu validation: the tag stage that turns the direction-following rows (122 … 129) and the
// thumbnail rows (1208, 1209) round before their action is looked at, and the rows of the display
// settings, zoom, sort order, files, sub-files and printing that no other concern file validates.
// Every call recomputes titles, actions, keys and check marks from the viewer and the settings.
#include "viewer/viewerController.h"

#include "display/pageViewController.h"
#include "document/readItemSourceGroupInterface.h"
#include "ui/responderChain.h"
#include "viewer/viewerMenuRules.h"
#include "viewer/viewerReadGroupQueries.h"
#include "viewer/viewerRules.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>

namespace {

QString menuTr(const char* text)
{
    return QCoreApplication::translate("viewerController", text);
}

qint64 swappingSetting()
{
    return platform::UserDefaults::standard().integerForKey(QStringLiteral("shortcutSwappingInRtl"));
}

void setChecked(QAction* item, bool on)
{
    item->setCheckable(true);
    item->setChecked(on);
}

// The sort order a row stands for: its tag less 161, or for an untagged pull-down entry its place
// after the pull-down's face.
qint64 sortOrderOfRow(const QAction* item, int tag)
{
    if (tag >= firstSortOrderTag)
        return tag - firstSortOrderTag;
    for (QObject* owner : item->associatedObjects()) {
        if (auto* menu = qobject_cast<QMenu*>(owner)) {
            const qint64 index = menu->actions().indexOf(item);
            return menu->property(tavoViewerToolbar::sortPullDownProperty).toBool() ? index - 1 : index;
        }
    }
    return -1;
}

} // namespace

bool viewerController::validateMenuItem(QAction* item)
{
    if (!item)
        return true;
    const int tag = responderChain::tagOf(item);
    const std::optional<bool> tagged = validateTaggedMenuItem(item, tag);
    // The thumbnail rows are settled by their tag alone: their action's own rule knows neither the
    // setting nor the bar's side.
    if (tagged && (tag == 1208 || tag == 1209))
        return *tagged;
    const bool byAction
        = validateMenuItemByAction(item, item->property(responderChain::actionNameProperty).toString(), tag);
    return tagged.value_or(true) && byAction;
}

std::optional<bool> viewerController::validateTaggedMenuItem(QAction* item, int tag)
{
    if (tag == 1208 || tag == 1209)
        return validateThumbnailsTaggedItem(item, tag);
    const std::optional<pageCommandRow> row = pageCommandForTag(tag, isSwappedDirection(m_isRtl, swappingSetting()));
    if (!row)
        return std::nullopt;
    item->setProperty(responderChain::actionNameProperty, QString::fromLatin1(row->actionName));
    item->setText(menuTr(row->title));
    // The bookmark side comes with the bookmark action's own rule in the action stage.
    return canMovePage();
}

bool viewerController::validateThumbnailsTaggedItem(QAction* item, int tag)
{
    const std::optional<thumbnailsRowRule> rule
        = thumbnailsRuleForTag(tag, swappingSetting() != 0, qint64(progressBarPosition()));
    if (!rule)
        return true;
    const bool access = rule->needsNoSheet ? canAccessReadGroupWithoutSheets() : canAccessReadGroup();
    bool enabled = access;
    if (rule->action != thumbnailsRowRule::unchanged) {
        const bool show = rule->action == thumbnailsRowRule::toShow;
        // The title is composed first, then looked up as a whole.
        const QString composed
            = (show ? QStringLiteral("Show %1") : QStringLiteral("Hide %1")).arg(getThumbnailsTitle());
        item->setText(QCoreApplication::translate("viewerController", composed.toUtf8().constData()));
        item->setProperty(responderChain::actionNameProperty,
            show ? QStringLiteral("showThumbnails:") : QStringLiteral("hideThumbnails:"));
        const bool ready = rule->needsIdleDisplay ? getValidOfMenuItemWhileWork() : getValidOfThumbnailsMenuItem();
        enabled = access && ready && (show ? !hasThumbnails() : hasThumbnails());
    }
    // The key is the arrow whatever the branch; the modifiers are the application delegate's.
    const QKeySequence current = item->shortcut();
    const Qt::KeyboardModifiers modifiers = current.isEmpty() ? Qt::NoModifier : current[0].keyboardModifiers();
    const QKeySequence wanted(QKeyCombination(modifiers, Qt::Key(rule->key)));
    if (current != wanted)
        item->setShortcut(wanted);
    return enabled;
}

bool viewerController::validatePageCommandItem(QAction*)
{
    return canMovePage();
}

template <bool viewerController::*on> bool viewerController::validateDisplayToggleItem(QAction* item)
{
    setChecked(item, this->*on);
    return getValidOfMenuItemWhileWork() && !m_isSharing;
}

bool viewerController::validateAutoTrimItem(QAction* item)
{
    setChecked(item, m_trimmingMargin == 1);
    return true;
}

bool viewerController::validateToleranceItem(QAction* item)
{
    setChecked(item, responderChain::tagOf(item) == tolerancePercent(m_autoTrimTolerance));
    return true;
}

bool viewerController::validateToleranceOtherItem(QAction* item)
{
    const otherRowLook look = otherRowFor(
        tolerancePercent(m_autoTrimTolerance), tolerancePresets, menuTr("Other Tolerance..."), menuTr(" %"));
    item->setText(look.title);
    setChecked(item, look.checked);
    return true;
}

bool viewerController::validateZoomItem(QAction*)
{
    return getValidOfMenuItemWhileWork() && !m_isSharing;
}

bool viewerController::validateSortOrderItem(QAction* item)
{
    const int tag = responderChain::tagOf(item);
    setChecked(item, sortOrderOfRow(item, tag) == m_sortOrder);
    // The pixel sizes are not known before the pages are decoded, so the viewer never sorts by them.
    if (tag == pixelSizeSortTag || tag == pixelSizeReversedSortTag)
        return false;
    const bool loading = m_readGroup && m_readGroup->isProgressLoading();
    return !loading && !m_isSharing && !currentDisplayViewIsAnimated();
}

bool viewerController::validatePrintItem(QAction*)
{
    // Only the page mode prints: the strip and an empty window have nothing that would.
    if (!hasPageView() || hasFlowView())
        return false;
    pageViewController* pages = pageViewCtr();
    return pages && pages->pageView();
}

bool viewerController::validateFileItem(QAction*)
{
    return m_isCompleteLoading && m_readGroup && !m_readGroup->isProgressLoading()
        && m_readGroup->enclosingFileItemsCount() > 1;
}

bool viewerController::validateSubfileItem(QAction*)
{
    return canMovePage() && m_readGroup && m_readGroup->numberOfItemSources() > 1;
}

const QList<viewerController::viewerAction>& viewerController::menuValidationActions()
{
    static const QList<viewerAction> table {
        { "skipPrevious:", &viewerController::skipPrevious, &viewerController::validatePageCommandItem },
        { "skipNext:", &viewerController::skipNext, &viewerController::validatePageCommandItem },
        { "shiftPrevious:", &viewerController::shiftPrevious, &viewerController::validatePageCommandItem },
        { "shiftNext:", &viewerController::shiftNext, &viewerController::validatePageCommandItem },
        { "moveToFirst:", &viewerController::moveToFirst, &viewerController::validatePageCommandItem },
        { "moveToLast:", &viewerController::moveToLast, &viewerController::validatePageCommandItem },
        { "toggleRtl:", &viewerController::toggleRtl,
            &viewerController::validateDisplayToggleItem<&viewerController::m_isRtl> },
        { "toggleSpread:", &viewerController::toggleSpread,
            &viewerController::validateDisplayToggleItem<&viewerController::m_isSpread> },
        { "toggleFirstPageIsCover:", &viewerController::toggleFirstPageIsCover,
            &viewerController::validateDisplayToggleItem<&viewerController::m_firstPageIsCover> },
        { "toggleOpenSubFolders:", &viewerController::toggleOpenSubFolders,
            &viewerController::validateDisplayToggleItem<&viewerController::m_isOpenSubFolders> },
        { "toggleShowPixelsWhenZoomingIn:", &viewerController::toggleShowPixelsWhenZoomingIn,
            &viewerController::validateDisplayToggleItem<&viewerController::m_showPixelsWhenZoomingIn> },
        { "toggleAutoTrim:", &viewerController::toggleAutoTrim, &viewerController::validateAutoTrimItem },
        { "changeAutoTrimTolerance:", &viewerController::changeAutoTrimTolerance,
            &viewerController::validateToleranceItem },
        { "changeAutoTrimToleranceWithUserInput:", &viewerController::changeAutoTrimToleranceWithUserInput,
            &viewerController::validateToleranceOtherItem },
        { "zoomIn:", &viewerController::zoomIn, &viewerController::validateZoomItem },
        { "zoomOut:", &viewerController::zoomOut, &viewerController::validateZoomItem },
        // Performed through the viewer's own action map, which hands the chosen row on as it is.
        { "changeSortOrder:", nullptr, &viewerController::validateSortOrderItem },
        { "print:", nullptr, &viewerController::validatePrintItem },
        { "openPreviousFile:", &viewerController::openPreviousFile, &viewerController::validateFileItem },
        { "openNextFile:", &viewerController::openNextFile, &viewerController::validateFileItem },
        { "movePreviousSubfile:", &viewerController::movePreviousSubfile, &viewerController::validateSubfileItem },
        { "moveNextSubfile:", &viewerController::moveNextSubfile, &viewerController::validateSubfileItem },
    };
    return table;
}
