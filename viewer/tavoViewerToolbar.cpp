/*
 * Builds the viewer window's toolbar from a static table and keeps it in step with its viewer.
 * Construction turns each table row into an item with its buttons, adds a sort pull-down, then
 * applies the stored display mode. A click goes through the current viewer pointer to the command
 * of the button's row, after which the visible items are validated again. The viewer and the
 * delegate are held weakly, so either may go away before the toolbar. The setters for scaling and
 * the effects panel work the other way, showing state on the buttons without sending commands.
 */
#include "viewer/tavoViewerToolbar.h"

#include "items/tavoSortDescriptor.h"
#include "platform/UserDefaults.h"
#include "ui/responderChain.h"
#include "ui/tavoSortOrderMenu.h"
#include "viewer/tavoViewerDefaultToolbarItem.h"
#include "viewer/viewerController.h"
#include "viewer/viewerMenuRules.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QList>
#include <QMenu>
#include <QToolButton>
#include <QWidget>

namespace {

// One button of an item. The strings are dereferenced or converted without a null check, so an
// unused one must be "" and not null.
struct segmentEntry {
    int tag; // the segment tag the viewer's handler reads; 0 for a plain button
    const char* iconName;
    const char* text; // shown when the theme has no icon, or in the label-only mode
    // Translated when the button is made; when empty, no tooltip is set there.
    const char* toolTip;
};

using itemCommand = void (viewerController::*)(QObject* sender);

// One toolbar item: its validation tag, its identifier, its label (for right-to-left reading the
// validation relabels it), its buttons and the command they send.
struct itemRow {
    // Chooses the validation rules and the place in the toolbar. It need not be unique: the rotate
    // and flip rows share idleItemTag.
    int tag;
    // Also the stem of object names: "stopItem" gives "stopItemControl" and, for its untagged
    // button, "stopItemButton".
    const char* identifier;
    const char* label;
    QList<segmentEntry> segments;
    // Called on the viewer with the pressed button as sender, so one handler can serve all
    // segments of a row by reading the button's tag.
    itemCommand command;
    // Makes the row's buttons keep a checked state. The scaling row leaves this false because
    // makeItems makes its buttons checkable itself.
    bool checkable = false;
};

// The items in the order they stand, labelled and tooltipped for left-to-right reading. The effects
// item closes the row, after the address box.
const QList<itemRow>& itemTable()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. Row order decides the order within each group of items that makeItems forms.
    static const QList<itemRow> table {
        { tavoViewerToolbar::stopItemTag, "stopItem", "Stop", { { 0, "process-stop", "Stop", "" } },
            &viewerController::abort },
        { tavoViewerToolbar::prevNextItemTag, "prevNextItem", "Prev/Next",
            { { 110, "go-previous", "<", "Move to previous page" }, { 111, "go-next", ">", "Move to next page" } },
            &viewerController::pushPrevNext },
        { tavoViewerToolbar::skipItemTag, "skipItem", "Skip Prev/Next",
            { { 112, "media-seek-backward", "<<", "Skipping back pages" },
                { 113, "media-seek-forward", ">>", "Skipping next pages" } },
            &viewerController::pushSkipPrevNext },
        { tavoViewerToolbar::shiftItemTag, "shiftItem", "Shift Prev/Next",
            { { 114, "go-previous", "-1", "Shift 1 page to back" }, { 115, "go-next", "+1", "Shift 1 page to next" } },
            &viewerController::pushShiftPrevNext },
        { tavoViewerToolbar::subFileItemTag, "subFileItem", "Prev/Next Sub-File",
            { { 118, "go-up", "|<", "" }, { 119, "go-down", ">|", "" } }, &viewerController::pushMovePrevNextSubFile },
        { tavoViewerToolbar::fileItemTag, "fileItem", "Prev/Next File",
            { { 116, "go-first", "[<", "" }, { 117, "go-last", ">]", "" } }, &viewerController::pushOpenPrevNextFile },
        { tavoViewerToolbar::autoTrimItemTag, "autoTrimItem", "Auto Trim",
            { { 0, "transform-crop", "Trim", "Auto trim white borders" } }, &viewerController::toggleAutoTrim, true },
        { tavoViewerToolbar::spreadItemTag, "spreadItem", "Single", { { 0, "view-dual", "Spread", "" } },
            &viewerController::toggleSpread },
        { tavoViewerToolbar::rtlItemTag, "rtlItem", "Direction", { { 0, "format-text-direction-rtl", "RTL", "" } },
            &viewerController::toggleRtl },
        { tavoViewerToolbar::loupeItemTag, "loupeItem", "Loupe", { { 0, "zoom-in", "Loupe", "" } },
            &viewerController::toggleLoupe },
        { tavoViewerToolbar::slideshowItemTag, "slideshowItem", "Slideshow",
            { { 0, "view-presentation", "Slides", "" } }, &viewerController::toggleSlideshow },
        { tavoViewerToolbar::coverItemTag, "coverItem", "Cover", { { 0, "x-office-document", "Cover", "" } },
            &viewerController::toggleFirstPageIsCover },
        { tavoViewerToolbar::subFoldersItemTag, "subFoldersItem", "Sub-Folders", { { 0, "folder", "Sub", "" } },
            &viewerController::toggleOpenSubFolders },
        { tavoViewerToolbar::animationPanelItemTag, "animationPanelItem", "Animation Panel",
            { { 0, "video-x-generic", "GIF", "Show or hide the animation panel" } },
            &viewerController::toggleAnimationGifHUD, true },
        { tavoViewerToolbar::animationItemTag, "animationItem", "Animation",
            { { 300, "media-skip-backward", "|<", "Back frame" },
                { 301, "media-playback-start", "▶", "Play/pause animation" },
                { 302, "media-skip-forward", ">|", "Next frame" } },
            &viewerController::toggleAnimationGifButton },
        { tavoViewerToolbar::idleItemTag, "rotateItem", "Rotate",
            { { 140, "object-rotate-left", "↺", "Rotate counter-clockwise" },
                { 141, "object-rotate-right", "↻", "Rotate clockwise" } },
            &viewerController::pushRotateLeftRight },
        { tavoViewerToolbar::idleItemTag, "flipItem", "Flip",
            { { 130, "object-flip-horizontal", "↔", "Flip horizontal" },
                { 131, "object-flip-vertical", "↕", "Flip vertical" } },
            &viewerController::pushFlipHorizontalVertical },
        { tavoViewerToolbar::scalingItemTag, "scalingItem", "Scaling",
            { { 190, "zoom-fit-best", "Win", "Fit to window" }, { 191, "zoom-fit-width", "Wid", "Fit to width" },
                { 192, "zoom-original", "1:1", "Actual size" },
                { 193, "view-list-details", "Cont", "Continuous scroll" } },
            &viewerController::pushImageScaling },
        { tavoViewerToolbar::zoomItemTag, "zoomItem", "Zoom",
            { { 195, "zoom-in", "+", "Zoom in" }, { 196, "zoom-out", "-", "Zoom out" } },
            &viewerController::pushZoomInOut },
        { tavoViewerToolbar::effectsItemTag, "effectsItem", "Effects",
            { { tavoViewerToolbar::effectsSegmentTag, "applications-graphics", "FX",
                "Show or hide the effects panel" } },
            &viewerController::toggleEffectsHUD, true },
    };
    return table;
}

// The reading toggles and the animation items stand after the address box and the effects item: on a
// window too narrow for every item they go into the toolbar's overflow menu, never the book's title.
bool standsAfterTheAddressBox(int tag)
{
    // The effects tag falls to the default as well, but makeItems picks that item out before
    // asking here.
    switch (tag) {
    case tavoViewerToolbar::autoTrimItemTag:
    case tavoViewerToolbar::spreadItemTag:
    case tavoViewerToolbar::rtlItemTag:
    case tavoViewerToolbar::loupeItemTag:
    case tavoViewerToolbar::slideshowItemTag:
    case tavoViewerToolbar::coverItemTag:
    case tavoViewerToolbar::subFoldersItemTag:
    case tavoViewerToolbar::animationPanelItemTag:
    case tavoViewerToolbar::animationItemTag:
        return true;
    default:
        return false;
    }
}

QString toolbarTr(const char* text)
{
    return QCoreApplication::translate("tavoViewerToolbar", text);
}

} // namespace

tavoViewerToolbar::tavoViewerToolbar(QWidget* parent)
    : tavoToolbar(parent)
{
    setObjectName(QStringLiteral("tavoViewerToolbar"));
    setMovable(false);
    // Must come before the display mode is applied, since it fills m_items, which the loop below
    // walks.
    makeItems();
    const QVariantMap configuration
        = platform::UserDefaults::standard().objectForKey(QString::fromLatin1(configurationKey)).toMap();
    // With nothing stored the map is empty and the value converts to 0, so the result of the
    // check, not the raw number, is what gets used.
    m_displayMode = checkedToolbarDisplayMode(configuration.value(QString::fromLatin1(displayModeKey)).toLongLong());
    // Set on the items directly instead of through setDisplayMode, which would write the
    // configuration back and notify a delegate.
    for (tavoViewerDefaultToolbarItem* item : std::as_const(m_items))
        item->setDisplayMode(m_displayMode);
    // Input anywhere in the application may change what the items show.
    revalidateAfterInput();
}

tavoViewerToolbar::~tavoViewerToolbar()
{
    cancelRevalidation();
    m_viewerCtr = nullptr;
}

// Meant to run once, from the constructor: it appends to the lists without clearing them. Ordinary
// rows are added to the toolbar at once, while the effects item and the trailing ones are held
// back. The final order is ordinary items, sort pull-down, effects, then trailing items.
void tavoViewerToolbar::makeItems()
{
    tavoViewerDefaultToolbarItem* closing = nullptr;
    QList<tavoViewerDefaultToolbarItem*> trailing;
    for (const itemRow& row : itemTable()) {
        auto* control = new QWidget(this);
        control->setObjectName(QStringLiteral("%1Control").arg(QString::fromLatin1(row.identifier)));
        auto* layout = new QHBoxLayout(control);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        QList<QAbstractButton*> segments;
        for (const segmentEntry& segment : row.segments) {
            auto* button = new QToolButton(control);
            button->setObjectName(segment.tag ? QStringLiteral("segment%1").arg(segment.tag)
                                              : QString::fromLatin1(row.identifier) + QStringLiteral("Button"));
            // Plain buttons get no tag property, so reading it from them yields 0.
            if (segment.tag)
                button->setProperty(responderChain::tagProperty, segment.tag);
            button->setIcon(QIcon::fromTheme(QString::fromLatin1(segment.iconName)));
            button->setText(QString::fromUtf8(segment.text));
            if (*segment.toolTip)
                button->setToolTip(toolbarTr(segment.toolTip));
            const itemCommand command = row.command;
            // The viewer is looked up at the click, not captured, because it is set only after the
            // buttons exist and may be gone later. Without a viewer the command is skipped but the
            // items are still validated.
            connect(button, &QToolButton::clicked, this, [this, button, command] {
                if (viewerController* viewer = m_viewerCtr)
                    (viewer->*command)(button);
                validateVisibleItems();
            });
            if (row.tag == scalingItemTag) {
                // Created at the first scaling button and shared by the rest. Being exclusive, it
                // unchecks the previous button when another is pressed.
                if (!m_scalingGroup) {
                    m_scalingGroup = new QButtonGroup(this);
                    m_scalingGroup->setExclusive(true);
                }
                button->setCheckable(true);
                // The group id is the scaling option itself: tag 190 becomes 0 and 193 becomes 3.
                // setScalingOptionButton relies on this mapping and on its upper bound of 3.
                m_scalingGroup->addButton(button, segment.tag - 190);
            }
            // The first operand keeps the scaling buttons checkable; with row.checkable alone,
            // which is false for them, this line would undo the call above.
            button->setCheckable(button->isCheckable() || row.checkable);
            layout->addWidget(button);
            segments.append(button);
            // The flat list that segmentButton searches. The sort button is never put in it.
            m_buttons.append(button);
        }
        auto* item = new tavoViewerDefaultToolbarItem(row.tag, QString::fromLatin1(row.identifier), control, this);
        item->setSegments(segments);
        item->setLabel(toolbarTr(row.label));
        m_items.append(item);
        // Only one item can be held as closing, so a single row may carry effectsItemTag; a second
        // would displace the first, which would then never be added.
        if (row.tag == effectsItemTag)
            closing = item;
        else if (standsAfterTheAddressBox(row.tag))
            trailing.append(item);
        else
            addAction(item);
    }

    // The sort pull-down: the same entries as the browser's, its first item the button's face.
    m_sortOrderMenu = new QMenu(this);
    m_sortOrderMenu->setProperty(sortPullDownProperty, true);
    tavoSortOrderMenu::setSortOrderMenu(m_sortOrderMenu, tavoSortOrderMenu::pullDownCategory);
    // The choice is passed on as a signal instead of being sent to the viewer here, so a connected
    // receiver has to apply it.
    connect(m_sortOrderMenu, &QMenu::triggered, this, [this](QAction* chosen) { Q_EMIT sortOrderChosen(chosen); });
    // Entries are enabled each time the menu opens, so they follow the viewer's state at that
    // moment. Index 0 is skipped because it is the title, and without a viewer all the others are
    // disabled.
    connect(m_sortOrderMenu, &QMenu::aboutToShow, this, [this] {
        viewerController* viewer = m_viewerCtr;
        const QList<QAction*> entries = m_sortOrderMenu->actions();
        for (qsizetype i = 1; i < entries.size(); ++i)
            entries.at(i)->setEnabled(viewer && viewer->validateMenuItem(entries.at(i)));
    });
    auto* sortButton = new QToolButton(this);
    sortButton->setObjectName(QStringLiteral("sortOrderPullDown"));
    sortButton->setMenu(m_sortOrderMenu);
    // A press opens the menu at once, which is why this button has no command connected.
    sortButton->setPopupMode(QToolButton::InstantPopup);
    sortButton->setIcon(QIcon::fromTheme(QStringLiteral("view-sort")));
    sortButton->setText(toolbarTr("Sort"));
    sortButton->setToolTip(toolbarTr("Sort Order"));
    // The third item with idleItemTag, after rotate and flip, so it can be found by its identifier
    // but not by its tag.
    auto* sortItem = new tavoViewerDefaultToolbarItem(idleItemTag, QStringLiteral("sortItem"), sortButton, this);
    sortItem->setSegments({ sortButton });
    sortItem->setLabel(toolbarTr("Sort"));
    m_items.append(sortItem);
    addAction(sortItem);
    // Added after the sort item and remembered as the point before which addStretchingWidget
    // inserts.
    if (closing) {
        addAction(closing);
        m_closingItems = closing;
    }
    for (tavoViewerDefaultToolbarItem* item : std::as_const(trailing))
        addAction(item);
}

viewerController* tavoViewerToolbar::viewerCtr() const
{
    return m_viewerCtr;
}

void tavoViewerToolbar::setViewerCtr(viewerController* viewer)
{
    // Only stores the pointer; the items show the new viewer's state at the next validation. The
    // pointer becomes null by itself when the viewer is destroyed.
    m_viewerCtr = viewer;
}

tavoViewerToolbarDelegate* tavoViewerToolbar::delegate() const
{
    // m_delegate is a plain pointer that cannot tell when its object dies, so the guarded QObject
    // pointer beside it decides whether it may still be used.
    return m_delegateObject ? m_delegate : nullptr;
}

void tavoViewerToolbar::setDelegate(tavoViewerToolbarDelegate* delegate)
{
    m_delegate = delegate;
    // The interface is not a QObject, so the cast looks for one in the object's full type. A
    // delegate must therefore also derive from QObject; otherwise this is null and delegate()
    // returns null.
    m_delegateObject = dynamic_cast<QObject*>(delegate);
}

tavoViewerDefaultToolbarItem* tavoViewerToolbar::itemWithTag(int tag) const
{
    // The first match in creation order wins: tag 200 gives the rotate item, never flip or sort.
    for (tavoViewerDefaultToolbarItem* item : m_items) {
        if (item->tag() == tag)
            return item;
    }
    return nullptr;
}

// Tells apart items that share a tag, such as "flipItem" and "sortItem".
tavoViewerDefaultToolbarItem* tavoViewerToolbar::itemWithIdentifier(const QString& identifier) const
{
    for (tavoViewerDefaultToolbarItem* item : m_items) {
        if (item->itemIdentifier() == identifier)
            return item;
    }
    return nullptr;
}

void tavoViewerToolbar::validateVisibleItems()
{
    cancelRevalidation();
    for (tavoViewerDefaultToolbarItem* item : std::as_const(m_items)) {
        // Hidden items are skipped, so one that is shown again keeps its earlier state until the
        // next pass.
        if (item->isVisible())
            item->validate();
    }
}

// Applies the checked mode to the items and stores it before telling the delegate, which thus sees
// the finished change. The delegate is told even when the mode is the same as before.
void tavoViewerToolbar::setDisplayMode(int mode)
{
    m_displayMode = checkedToolbarDisplayMode(mode);
    for (tavoViewerDefaultToolbarItem* item : std::as_const(m_items))
        item->setDisplayMode(m_displayMode);
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // The stored map is read, changed and written back whole, so its other entries survive.
    QVariantMap configuration = defaults.objectForKey(QString::fromLatin1(configurationKey)).toMap();
    configuration.insert(QString::fromLatin1(displayModeKey), m_displayMode);
    defaults.setObject(configuration, QString::fromLatin1(configurationKey));
    if (tavoViewerToolbarDelegate* told = delegate())
        told->didChangeDisplayMode(this);
}

// The check mark is set from the current mode while the menu is built, so a fresh menu is needed
// for each opening. The action group belongs to the menu and goes with it.
QMenu* tavoViewerToolbar::makeDisplayModeMenu(QWidget* parent)
{
    if (!m_allowsUserCustomization)
        return nullptr;
    auto* menu = new QMenu(parent);
    auto* group = new QActionGroup(menu);
    const struct {
        int mode;
        const char* title;
    } modes[] = { { toolbarIconAndLabel, "Icon and Text" }, { toolbarIconOnly, "Icon Only" },
        { toolbarLabelOnly, "Text Only" } };
    for (const auto& entry : modes) {
        QAction* action = menu->addAction(toolbarTr(entry.title));
        action->setCheckable(true);
        action->setChecked(entry.mode == m_displayMode);
        group->addAction(action);
        // Copied because the lambda runs after this function has returned, when the local array no
        // longer exists.
        const int mode = entry.mode;
        connect(action, &QAction::triggered, this, [this, mode] { setDisplayMode(mode); });
    }
    return menu;
}

void tavoViewerToolbar::contextMenuEvent(QContextMenuEvent* event)
{
    // While customisation is off the toolbar offers nothing, and the window's menu stays away too.
    event->accept();
    if (QMenu* menu = makeDisplayModeMenu(this)) {
        // popup returns at once, so the menu has to outlive this function; it deletes itself when
        // closed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
}

void tavoViewerToolbar::addStretchingWidget(QWidget* widget)
{
    // Without an effects item the widget goes to the end. Several widgets added this way stand
    // before the effects item in the order of the calls.
    if (m_closingItems)
        insertWidget(m_closingItems, widget);
    else
        addWidget(widget);
}

void tavoViewerToolbar::setScalingOptionButton(qint64 option)
{
    if (!m_scalingGroup)
        return;
    // The range is tested before the cast: 4294967296 would otherwise typically narrow to 0 and
    // check the first button. Option 2 finds the button with tag 192.
    QAbstractButton* button = option >= 0 && option <= 3 ? m_scalingGroup->button(static_cast<int>(option)) : nullptr;
    if (button) {
        // Checking a button in code does not emit clicked, so showing the option does not send the
        // scaling command back to the viewer.
        button->setChecked(true);
        return;
    }
    // No button stands for free zoom: none stays checked.
    m_scalingGroup->setExclusive(false);
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for this
    // loop and restored after it; otherwise later presses could leave several buttons checked.
    for (QAbstractButton* each : m_scalingGroup->buttons())
        each->setChecked(false);
    m_scalingGroup->setExclusive(true);
}

void tavoViewerToolbar::setEffectsPanelShown(bool shown)
{
    // As with scaling, setChecked sends no command, so the viewer can call this without toggling
    // the panel again.
    if (QToolButton* button = segmentButton(effectsSegmentTag))
        button->setChecked(shown);
}

// Expects a nonzero tag: buttons without the property read as 0, so 0 would return the first plain
// button, stop.
QToolButton* tavoViewerToolbar::segmentButton(int segmentTag) const
{
    for (QToolButton* button : m_buttons) {
        if (button->property(responderChain::tagProperty).toInt() == segmentTag)
            return button;
    }
    return nullptr;
}

QString tavoViewerToolbar::itemLabel(int itemTag) const
{
    const tavoViewerDefaultToolbarItem* item = itemWithTag(itemTag);
    // Without such an item the result is a null string, so callers need no check of their own.
    return item ? item->label() : QString();
}
