/*
 * Wraps a toolbar control in a holder with a small label beneath it and keeps both in step with
 * the viewer's state. validate() is the centre: it picks a rule by the item's tag, sets label,
 * tooltips, image or checked state, and then decides whether item and control are enabled. The two
 * checkEnable methods hold the enabling rules that several tags share. Most setters compare before
 * they write, so validating again with nothing changed causes little work.
 */
#include "viewer/tavoViewerDefaultToolbarItem.h"

#include "document/readItemSourceGroupInterface.h"
#include "platform/UserDefaults.h"
#include "ui/responderChain.h"
#include "ui/shellServices.h"
#include "viewer/tavoViewerToolbar.h"
#include "viewer/viewerController.h"
#include "viewer/viewerMenuRules.h"
#include "viewer/viewerReadGroupQueries.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Looks strings up in the "tavoViewerToolbar" context; a translation filed under another context
// is not found and the source text is shown.
QString itemTr(const char* text)
{
    return QCoreApplication::translate("tavoViewerToolbar", text);
}

void setToolTipOf(QWidget* widget, const QString& text)
{
    // QWidget sends a ToolTipChange event even for an equal text, hence the comparison.
    if (widget && widget->toolTip() != text)
        widget->setToolTip(text);
}

// The animation control's play and pause images: theme icons, or the style's own.
QIcon animationImage(const QString& name, const QStyle* style)
{
    // Every name other than the play one gives the pause image.
    const bool play = name == QLatin1String("playRoundButtonTemplate");
    const QIcon themed
        = QIcon::fromTheme(play ? QStringLiteral("media-playback-start") : QStringLiteral("media-playback-pause"));
    if (!themed.isNull() || !style)
        return themed;
    return style->standardIcon(play ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause);
}

} // namespace

// The control is reparented to the holder, which from then on owns it together with the label;
// deleting the holder deletes both.
tavoViewerDefaultToolbarItem::tavoViewerDefaultToolbarItem(
    int tag, const QString& identifier, QWidget* control, tavoViewerToolbar* toolbar)
    : customViewToolbarItem(identifier, toolbar)
    , m_tag(tag)
    , m_control(control)
    , m_toolbar(toolbar)
{
    auto* holder = new QWidget(toolbar);
    holder->setObjectName(identifier);
    holder->setProperty(responderChain::tagProperty, tag);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(2, 0, 2, 0);
    column->setSpacing(0);
    control->setParent(holder);
    column->addWidget(control, 0, Qt::AlignHCenter);
    m_labelView = new QLabel(holder);
    m_labelView->setAlignment(Qt::AlignCenter);
    QFont small = m_labelView->font();
    // Four fifths of the default size: a 10 point font becomes 8 point.
    small.setPointSizeF(small.pointSizeF() * 0.8);
    m_labelView->setFont(small);
    column->addWidget(m_labelView);
    setCustomView(holder);
}

QString tavoViewerDefaultToolbarItem::label() const
{
    return m_labelView ? m_labelView->text() : QString();
}

void tavoViewerDefaultToolbarItem::setLabel(const QString& label)
{
    if (m_labelView && m_labelView->text() != label)
        m_labelView->setText(label);
}

void tavoViewerDefaultToolbarItem::setDisplayMode(int mode)
{
    // A button without an icon shows its text in every mode, since icon-only would leave it blank.
    // With toolbarIconOnly such a button keeps its text while the label below is hidden. Segments
    // that are not tool buttons have no such style and are skipped.
    for (QAbstractButton* segment : std::as_const(m_segments)) {
        auto* button = qobject_cast<QToolButton*>(segment);
        if (!button)
            continue;
        const bool textOnly = mode == toolbarLabelOnly || button->icon().isNull();
        button->setToolButtonStyle(textOnly ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    }
    if (m_labelView)
        m_labelView->setVisible(mode != toolbarIconOnly);
}

viewerController* tavoViewerDefaultToolbarItem::viewerCtr() const
{
    return m_toolbar ? m_toolbar->viewerCtr() : nullptr;
}

// Finds the viewer of the window the item is in now, or null if that window's controller is not a
// viewer. The checkEnable methods judge by this one, while validate() takes its texts and states
// from viewerCtr().
viewerController* tavoViewerDefaultToolbarItem::windowViewer() const
{
    QWidget* view = customView();
    if (!view)
        return nullptr;
    // The toolbar's own viewer is that window's controller whenever it owns the window; asking the
    // window is left for a toolbar that has been moved elsewhere.
    viewerController* own = viewerCtr();
    if (own && own->window() == view->window())
        return own;
    return dynamic_cast<viewerController*>(responderChain::controllerOf(view->window()));
}

void tavoViewerDefaultToolbarItem::setItemAndControlEnabled(bool enabled)
{
    if (isEnabled() != enabled)
        setEnabled(enabled);
    // isEnabledTo the parent reads the control's own flag. isEnabled() would also be false under a
    // disabled holder, so a request to disable would be skipped and the control would come alive
    // again with its holder.
    if (m_control && m_control->isEnabledTo(m_control->parentWidget()) != enabled)
        m_control->setEnabled(enabled);
}

// The looser rule: a viewer with no group passes, because both busy and sharingPages need a group.
// Sharing blocks only when there are pages, so a group of 0 items stays enabled while one of 3
// does not.
bool tavoViewerDefaultToolbarItem::checkEnableNormalButton()
{
    const viewerController* viewer = windowViewer();
    const std::shared_ptr<readItemSourceGroupInterface> group = viewer ? viewer->readGroup() : nullptr;
    const bool busy
        = group && (group->isProgressLoading() || viewerReadGroupQueries::isProgressUpdateEffectedData(*group));
    const bool sharingPages = viewer && viewer->isSharing() && group && group->numberOfItems() > 0;
    const bool enabled = viewer && !busy && !sharingPages;
    setItemAndControlEnabled(enabled);
    return enabled;
}

// The stricter rule, for actions that need loaded pages: a missing or empty group fails here, and
// so does a viewer still loading.
bool tavoViewerDefaultToolbarItem::checkEnableCompletionButton()
{
    const viewerController* viewer = windowViewer();
    const std::shared_ptr<readItemSourceGroupInterface> group = viewer ? viewer->readGroup() : nullptr;
    const bool enabled = viewer && viewer->isCompleteLoading() && group && !group->isProgressLoading()
        && !viewerReadGroupQueries::isProgressUpdateEffectedData(*group) && group->numberOfItems() > 0
        && !viewer->isSharing();
    setItemAndControlEnabled(enabled);
    return enabled;
}

void tavoViewerDefaultToolbarItem::setControlState(bool on)
{
    // The control may be the button itself or a container around one; with two or more segments in
    // a container there is no single button to check, and nothing happens.
    auto* button = qobject_cast<QAbstractButton*>(m_control.data());
    if (!button && m_segments.size() == 1)
        button = m_segments.first();
    if (!button)
        return;
    // Must come before setChecked, which Qt ignores on a button that is not checkable.
    button->setCheckable(true);
    if (button->isChecked() != on)
        button->setChecked(on);
}

void tavoViewerDefaultToolbarItem::setControlToolTip(const QString& text)
{
    setToolTipOf(m_control, text);
    // A plain button stands alone in its row: its own tooltip is the control's.
    if (m_segments.size() == 1)
        setToolTipOf(m_segments.first(), text);
}

void tavoViewerDefaultToolbarItem::setSegmentToolTips(const QString& first, const QString& second)
{
    // Both texts or neither: an item with a single segment keeps the tooltip it has.
    if (m_segments.size() < 2)
        return;
    setToolTipOf(m_segments.at(0), first);
    setToolTipOf(m_segments.at(1), second);
}

void tavoViewerDefaultToolbarItem::setItemToolTip(const QString& text)
{
    if (toolTip() != text)
        setToolTip(text);
    // Qt passes a tooltip request up to the parent, so the holder's text also appears over a child
    // that has none of its own.
    setToolTipOf(customView(), text);
}

void tavoViewerDefaultToolbarItem::setAnimationImage(const QString& name)
{
    // The current image name is kept as a property on the second segment, so the icon is looked up
    // again only when the name changes.
    if (m_segments.size() < 2 || m_segments.at(1)->property(imageNameProperty).toString() == name)
        return;
    QAbstractButton* button = m_segments.at(1);
    button->setProperty(imageNameProperty, name);
    button->setIcon(animationImage(name, button->style()));
}

void tavoViewerDefaultToolbarItem::validate()
{
    viewerController* viewer = viewerCtr();
    if (!viewer) {
        // Without a viewer only the control is disabled; the item's own flag stays, and a later
        // pass with a viewer sets both.
        if (m_control)
            m_control->setEnabled(false);
        return;
    }
    const std::shared_ptr<readItemSourceGroupInterface> group = viewer->readGroup();
    const shellServices* shell = shellServices::shared();
    // Rules that enable the item alone leave its control usable.
    const auto enableItem = [this](bool enabled) {
        if (isEnabled() != enabled)
            setEnabled(enabled);
        // Brings back a control that an earlier pass without a viewer had disabled.
        if (m_control && !m_control->isEnabledTo(m_control->parentWidget()))
            m_control->setEnabled(true);
    };
    const auto enableControl = [this](bool enabled) {
        // The reverse of enableItem: the item stays enabled and the control alone carries the
        // result.
        if (!isEnabled())
            setEnabled(true);
        if (m_control && m_control->isEnabledTo(m_control->parentWidget()) != enabled)
            m_control->setEnabled(enabled);
    };
    switch (m_tag) {
    case tavoViewerToolbar::stopItemTag: {
        // A missing group counts as not loading; the returned look supplies both tooltip and
        // enabled state.
        const stopItemLook look
            = stopItemFor(group && group->isProgressLoading(), viewer->isSlideshow(), viewer->isProgressConnection());
        setControlToolTip(itemTr(look.toolTip));
        setItemAndControlEnabled(look.enabled);
        return;
    }
    case tavoViewerToolbar::prevNextItemTag:
    case tavoViewerToolbar::skipItemTag:
    case tavoViewerToolbar::shiftItemTag:
        // Only the page pairs turn round with the direction: the setting is read for them alone.
        if (const std::optional<pairItemLook> look = pairItemFor(m_tag,
                isSwappedDirection(viewer->isRtl(),
                    platform::UserDefaults::standard().integerForKey(QStringLiteral("shortcutSwappingInRtl"))))) {
            // With no look for the tag, label and tooltips stay as they were, but the enabling
            // below still runs.
            setLabel(itemTr(look->label));
            setSegmentToolTips(itemTr(look->toolTip0), itemTr(look->toolTip1));
        }
        enableItem(viewer->canMovePageAtToolBar());
        return;
    case tavoViewerToolbar::subFileItemTag:
        // Moving between sources takes at least two: with 1 the item is disabled even if pages can
        // be moved.
        enableItem(viewer->canMovePageAtToolBar() && group && group->numberOfItemSources() >= 2);
        return;
    case tavoViewerToolbar::fileItemTag:
        // A single enclosing item leaves nothing else to choose, so the control is enabled from 2
        // upwards.
        enableControl(group && group->enclosingFileItemsCount() > 1);
        return;
    case tavoViewerToolbar::animationPanelItemTag:
        // With no shell the panel counts as hidden and the button is unchecked. The panel buttons
        // are enabled whatever the viewer holds.
        setControlState(shell && shell->isAnimationGifHudIsVisible());
        enableControl(true);
        return;
    case tavoViewerToolbar::effectsItemTag:
        setControlState(shell && shell->isEffectsHudIsVisible());
        enableControl(true);
        return;
    case tavoViewerToolbar::animationItemTag: {
        const bool contains = viewer->containsAnimationGif();
        QString tip = itemTr("Play/pause animation");
        // Only a display that tells its pause state gets the matching image.
        const bool reportsPause = viewer->hasPageView()
            ? viewer->pageViewInterface()->supportsAnimationControl()
            : viewer->hasFlowView() && viewer->flowViewInterface()->supportsAnimationControl();
        if (contains && reportsPause) {
            // The image shows what a click will do, not the present state: a paused animation gets
            // the play image and "Play animation".
            const bool paused = viewer->isPauseAnimationGif();
            setAnimationImage(
                paused ? QStringLiteral("playRoundButtonTemplate") : QStringLiteral("pauseRoundButtonTemplate"));
            tip = paused ? itemTr("Play animation") : itemTr("Pause animation");
        }
        // Reached without an animation too, when the tooltip falls back to the neutral text and
        // the image is left alone.
        if (m_segments.size() >= 2)
            setToolTipOf(m_segments.at(1), tip);
        enableControl(contains);
        return;
    }
    case tavoViewerToolbar::autoTrimItemTag:
        // Only the value 1 shows as checked.
        setControlState(viewer->trimmingMargin() == 1);
        checkEnableNormalButton();
        return;
    case tavoViewerToolbar::spreadItemTag:
        // The label names the present mode, the tooltip the one a click leads to: in spread mode
        // they read "Spread" and "Toggle to View single page".
        setLabel(viewer->isSpread() ? itemTr("Spread") : itemTr("Single"));
        setControlToolTip(
            viewer->isSpread() ? itemTr("Toggle to View single page") : itemTr("Toggle to view two-page spreads"));
        checkEnableNormalButton();
        return;
    case tavoViewerToolbar::rtlItemTag:
        setControlToolTip(
            viewer->isRtl() ? itemTr("Switch to Left-to-Right mode") : itemTr("Switch to Right-to-Left mode"));
        checkEnableNormalButton();
        return;
    case tavoViewerToolbar::loupeItemTag:
        setControlToolTip(viewer->isLoupe() ? itemTr("Hide loupe") : itemTr("Show loupe"));
        checkEnableNormalButton();
        return;
    case tavoViewerToolbar::slideshowItemTag:
        setControlToolTip(viewer->isSlideshow() ? itemTr("Stop slideshow") : itemTr("Start slideshow"));
        // The slideshow takes the stricter rule, so it waits until loading is complete and there
        // is at least one page.
        checkEnableCompletionButton();
        return;
    case tavoViewerToolbar::coverItemTag:
        // This text goes on the item and its holder rather than on the control.
        setItemToolTip(
            viewer->firstPageIsCover() ? itemTr("Set first page as normal page") : itemTr("Set first page as cover"));
        checkEnableNormalButton();
        return;
    case tavoViewerToolbar::subFoldersItemTag:
        setControlToolTip(viewer->isOpenSubFolders()
                ? itemTr("Toggle to open only files in selected folder, not sub-folders")
                : itemTr("Toggle to open files in sub-folders"));
        checkEnableNormalButton();
        return;
    // The idle and loaded tags have no look of their own to update; they differ only in which
    // enabling rule applies.
    case tavoViewerToolbar::idleItemTag:
        checkEnableNormalButton();
        return;
    case tavoViewerToolbar::loadedItemTag:
        checkEnableCompletionButton();
        return;
    // An unknown tag leaves the item exactly as it was.
    default:
        return;
    }
}
