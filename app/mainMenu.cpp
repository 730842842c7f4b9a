/*
 * Builds the application's menus from one table of rows and routes a triggered row to whichever
 * object handles its action name. The constructor turns the table into QActions that are shared by
 * the windows; a window then gets its menu bar titles, and afterwards the rows under them. When a
 * menu is about to show, its rows are validated along the current responder chain, and a click or
 * shortcut performs the row's name along a freshly fetched chain. The application delegate's own
 * actions take part through a small responder handed to both steps. Since the QActions are shared,
 * text, name and enabled state set for one window stay until something resets them, so validation
 * and performing both begin by restoring a row's own name.
 */
#include "app/mainMenu.h"

#include "app/AppDelegate.h"
#include "app/aboutInfoPanelController.h"
#include "app/windowOpacityController.h"
#include "platform/desktop/WindowTabGroup.h"
#include "ui/tavoSortOrderMenu.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QVariant>
#include <QWidget>

#include <map>
#include <utility>

namespace {

// Values are stored in m_groups and as a property on title menus, and matched by equality, so
// their order has no effect on the menu bar. A new group also needs a title in installTitlesInto;
// without one its rows become actions that land in no menu. The first value is 0, which is why
// readers of the property test that it is present and not that it is nonzero.
enum menuGroup : int {
    fileGroup,
    windowGroup,
    goGroup,
    viewGroup,
    editGroup,
    imageGroup,
    animationGroup,
    slideshowGroup,
    helpGroup,
    effectsGroup,
};

// The submenu title a row goes into.
constexpr const char* submenuProperty = "submenu";

// The group a menu bar title's menu is filled from.
constexpr const char* menuGroupProperty = "menuGroup";

// The action name a row is made with, kept beside the name validation may set.
constexpr const char* ownActionNameProperty = "ownActionName";

// One row of the table. Rows are written as positional aggregates, so moving or inserting a field
// shifts the meaning of the values after it in the rows below.
struct menuEntry {
    int group;
    // English source text, passed to translate() under the "MainMenu" context, so changing a title
    // also changes the key its translation is found by. An ampersand marks the mnemonic, as in
    // "&Grayscale".
    const char* title;
    // Matched as an exact string, trailing colon included. Several rows may share a name and
    // differ by tag: "changeSkipPages:" appears with tags 5, 10, 15, 20 and 30.
    const char* actionName;
    // Alternatives that trigger the same action; the next-tab row answers to Ctrl+Tab as well as
    // Ctrl+PageDown. An empty list leaves the row without a shortcut.
    QList<QKeySequence> shortcuts;
    // A parameter for the handler, meaningful together with the action name. 0 is both the default
    // and a real value ("Top" and "Thumbnails Bar" use it), so a tag of 0 doesn't show that a row
    // has none.
    int tag = 0;
    // The item shows a check mark that its validation sets.
    bool checkable = false;
    // The submenu of its group the item goes into; none when null.
    const char* submenu = nullptr;
};

// These strings serve both as the key that gathers rows into one submenu and as its translatable
// title. They pass through Latin-1 on the way to a property and back, so they must stay within
// that character set, unlike row titles, which may hold characters such as the ellipsis.
constexpr const char* toleranceMenu = "Trimming Tolerance";
constexpr const char* qualityMenu = "Image Quality";
constexpr const char* skipMenu = "Skip";
constexpr const char* thumbnailsStyleMenu = "Thumbnails Style";
constexpr const char* barPositionMenu = "Position Bar Position";

// The table is built on the first call and not during static initialisation, because
// QKeySequence::keyBindings asks the platform theme, which needs the application object to exist.
// The returned reference stays valid for later calls.
const QList<menuEntry>& menuTable()
{
    // Within a group, table order is menu order, though a group's rows needn't be adjacent:
    // "Enclosing Folder" stands after the slideshow rows yet ends up in Go, below "Other...". A
    // submenu takes the place of its first row, so Skip comes right after "Go to Page…". When rows
    // share an action name, the first one is what actionNamed returns.
    static const QList<menuEntry> table {
        { fileGroup, "New Viewer Window", "newViewerWindow:", { QKeySequence(Qt::CTRL | Qt::Key_N) } },
        { fileGroup, "New Browser Window", "newBrowserWindow:", {} },
        { fileGroup, "New Tab", "newWindowForTab:", { QKeySequence(Qt::CTRL | Qt::Key_T) } },
        { fileGroup, "Open…", "openDocument:", { QKeySequence(Qt::CTRL | Qt::Key_O) } },
        { fileGroup, "Open in New Tab", "openDocumentInTab:", {} },
        { fileGroup, "Open in Separate Tabs", "openDocumentInSeparatedTab:", {} },
        { fileGroup, "New Folder", "newFolder:", { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N) } },
        { fileGroup, "Find…", "performFindInBrowser:", { QKeySequence(Qt::CTRL | Qt::Key_F) } },
        { fileGroup, "Rename", "renameFileName:", { QKeySequence(Qt::Key_F2) } },
        // Delete reaches the item views as a key of their own (the history list has its own Delete).
        { fileGroup, "Close Window", "performClose:", { QKeySequence(Qt::CTRL | Qt::Key_W) } },
        { fileGroup, "Print…", "print:", { QKeySequence(Qt::CTRL | Qt::Key_P) } },
        { fileGroup, "Reveal in File Manager", "revealInFinder:", {} },
        { fileGroup, "Reveal in Browser", "revealInBrowser:", {} },
        { fileGroup, "Move to Trash", "deleteFile:", { QKeySequence(Qt::CTRL | Qt::Key_Delete) } },
        { fileGroup, "Quit", "terminate:", { QKeySequence(Qt::CTRL | Qt::Key_Q) } },
        { editGroup, "Undo", "undo:", { QKeySequence(Qt::CTRL | Qt::Key_Z) } },
        { editGroup, "Redo", "redo:", { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z) } },
        { editGroup, "Copy", "copy:", { QKeySequence(Qt::CTRL | Qt::Key_C) } },
        { editGroup, "Paste", "paste:", { QKeySequence(Qt::CTRL | Qt::Key_V) } },
        { editGroup, "Preferences…", "openPreferences:", { QKeySequence(Qt::CTRL | Qt::Key_Comma) } },
        { windowGroup, "Float on Top", "toggleFloatOnTop:", {}, 0, true },
        { windowGroup, "Show Animation HUD",
            "toggleAnimationGifController:", { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A) } },
        { windowGroup, "Show Effects HUD", "toggleEffectsController:", {} },
        { windowGroup, "Connect with Vellomir...", "toggleVellomirConnection:", {} },
        // Who the remote control serves, under its switch; the viewer shows it while anyone is connected.
        { windowGroup, "Connected:", "remoconPeers:", {} },
        { windowGroup, "Show Next Tab",
            "selectNextTab:", { QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown) } },
        { windowGroup, "Show Previous Tab", "selectPreviousTab:",
            { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::Key_PageUp) } },
        // In a browser window these are back and forward; a viewer puts its own page pair in their place.
        { goGroup, "Move Previous", "movePrevious:", { QKeySequence(Qt::ALT | Qt::Key_Left) },
            menuTags::movePreviousTag },
        { goGroup, "Move Next", "moveNext:", { QKeySequence(Qt::ALT | Qt::Key_Right) }, menuTags::moveNextTag },
        { goGroup, "History", "toggleHistoryView:", { QKeySequence(Qt::CTRL | Qt::Key_Y) } },
        { goGroup, "Add Bookmark", "toggleBookmark:", { QKeySequence(Qt::CTRL | Qt::Key_D) } },
        { goGroup, "Move Previous Bookmark",
            "movePreviousBookmark:", { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Up) }, 128 },
        { goGroup, "Move Next Bookmark", "moveNextBookmark:", { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Down) },
            129 },
        // Rows whose action follows the reading direction; a viewer window puts its own keyed skip and
        // shift rows in place of 122 … 125.
        { goGroup, "Skip Previous", "skipPrevious:", {}, 122 },
        { goGroup, "Skip Next", "skipNext:", {}, 123 },
        { goGroup, "Shift Previous", "shiftPrevious:", {}, 124 },
        { goGroup, "Shift Next", "shiftNext:", {}, 125 },
        { goGroup, "Move to First", "moveToFirst:", {}, 126 },
        { goGroup, "Move to Last", "moveToLast:", {}, 127 },
        { goGroup, "Previous File", "openPreviousFile:", { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_PageUp) } },
        { goGroup, "Next File", "openNextFile:", { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_PageDown) } },
        { goGroup, "Previous Sub-File", "movePreviousSubfile:", { QKeySequence(Qt::ALT | Qt::Key_PageUp) } },
        { goGroup, "Next Sub-File", "moveNextSubfile:", { QKeySequence(Qt::ALT | Qt::Key_PageDown) } },
        { goGroup, "Go to Page…", "moveToPage:", { QKeySequence(Qt::CTRL | Qt::Key_G) } },
        { goGroup, "5 Pages", "changeSkipPages:", {}, 5, true, skipMenu },
        { goGroup, "10 Pages", "changeSkipPages:", {}, 10, true, skipMenu },
        { goGroup, "15 Pages", "changeSkipPages:", {}, 15, true, skipMenu },
        { goGroup, "20 Pages", "changeSkipPages:", {}, 20, true, skipMenu },
        { goGroup, "30 Pages", "changeSkipPages:", {}, 30, true, skipMenu },
        { goGroup, "Other...", "changeSkipPagesWithUserInput:", {}, 0, true, skipMenu },
        { viewGroup, "as Icons", "changeItemView:", { QKeySequence(Qt::CTRL | Qt::Key_1) }, menuTags::asIconsTag,
            true },
        { viewGroup, "as List", "changeItemView:", { QKeySequence(Qt::CTRL | Qt::Key_2) }, menuTags::asListTag, true },
        { viewGroup, "Hide Status Bar", "toggleStatusBar:", {} },
        { viewGroup, "Loupe", "toggleLoupe:", { QKeySequence(Qt::CTRL | Qt::Key_L) }, 0, true },
        { viewGroup, "Show Thumbnails", "showThumbnails:", {}, menuTags::showThumbnailsTag },
        { viewGroup, "Hide Thumbnails", "hideThumbnails:", {}, menuTags::hideThumbnailsTag },
        { viewGroup, "Thumbnails Bar", "changeThumbanilsStyle:", {}, 0, true, thumbnailsStyleMenu },
        { viewGroup, "Thumbnails Collection", "changeThumbanilsStyle:", {}, 1, true, thumbnailsStyleMenu },
        { viewGroup, "Reset Thumbnail Size", "resetThumbnailSize:", {} },
        { viewGroup, "Remake Thumbnails", "remakeThumbnails:", {} },
        { viewGroup, "Position Bar", "toggleProgressBar:", {}, 0, true },
        { viewGroup, "Top", "changeProgressBarPosition:", {}, 0, true, barPositionMenu },
        { viewGroup, "Bottom", "changeProgressBarPosition:", {}, 1, true, barPositionMenu },
        { helpGroup, "About Tavrin", "openAboutInfoPanel:", {} },
        { helpGroup, "Visit the Tavrin Website", "visitTavrin:", {} },
        // Rotation and flips: tags 141, 140 and 130 act on the current page, 0 on the even page numbers,
        // 1 on the odd page numbers and 2 on every page.
        { imageGroup, "Rotate Clockwise", "rotateClockwise:", { QKeySequence(Qt::CTRL | Qt::Key_R) }, 141 },
        { imageGroup, "Rotate Counter-Clockwise",
            "rotateCounterClockwise:", { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R) }, 140 },
        { imageGroup, "Flip Horizontal", "flipHorizontal:", {}, 130 },
        { imageGroup, "Flip Vertical", "flipVertical:", {}, 130 },
        { imageGroup, "Rotate Even Pages Clockwise", "rotateClockwise:", {}, 0 },
        { imageGroup, "Rotate Odd Pages Clockwise", "rotateClockwise:", {}, 1 },
        { imageGroup, "Rotate All Pages Clockwise", "rotateClockwise:", {}, 2 },
        { imageGroup, "Rotate Even Pages Counter-Clockwise", "rotateCounterClockwise:", {}, 0 },
        { imageGroup, "Rotate Odd Pages Counter-Clockwise", "rotateCounterClockwise:", {}, 1 },
        { imageGroup, "Rotate All Pages Counter-Clockwise", "rotateCounterClockwise:", {}, 2 },
        { imageGroup, "Flip Even Pages Horizontal", "flipHorizontal:", {}, 0 },
        { imageGroup, "Flip Odd Pages Horizontal", "flipHorizontal:", {}, 1 },
        { imageGroup, "Flip All Pages Horizontal", "flipHorizontal:", {}, 2 },
        { imageGroup, "Flip Even Pages Vertical", "flipVertical:", {}, 0 },
        { imageGroup, "Flip Odd Pages Vertical", "flipVertical:", {}, 1 },
        { imageGroup, "Flip All Pages Vertical", "flipVertical:", {}, 2 },
        { imageGroup, "Reset", "resetTransform:", {} },
        { imageGroup, "Reset All", "resetTransformAll:", {} },
        { animationGroup, "Play", "togglePlayPauseAnimationGif:", {} },
        { animationGroup, "Back Frame", "moveBackFrame:", { QKeySequence(Qt::CTRL | Qt::Key_BracketLeft) } },
        { animationGroup, "Next Frame", "moveNextFrame:", { QKeySequence(Qt::CTRL | Qt::Key_BracketRight) } },
        { animationGroup, "Show Animation HUD", "toggleAnimationGifHUD:", {} },
        { slideshowGroup, "Run", "toggleSlideshow:", { QKeySequence(Qt::Key_F5) } },
        { slideshowGroup, "1 Second", "changeSlideshowInterval:", {}, 1, true },
        { slideshowGroup, "2 Seconds", "changeSlideshowInterval:", {}, 2, true },
        { slideshowGroup, "5 Seconds", "changeSlideshowInterval:", {}, 5, true },
        { slideshowGroup, "10 Seconds", "changeSlideshowInterval:", {}, 10, true },
        { slideshowGroup, "20 Seconds", "changeSlideshowInterval:", {}, 20, true },
        { slideshowGroup, "60 Seconds", "changeSlideshowInterval:", {}, 60, true },
        { slideshowGroup, "Other...", "changeSlideshowIntervalWithUserInput:", {}, 0, true },
        { goGroup, "Enclosing Folder", "moveUpperPath:", { QKeySequence(Qt::CTRL | Qt::Key_Up) } },
        { goGroup, "Open Selected Folder", "moveDeeperPath:", { QKeySequence(Qt::CTRL | Qt::Key_Down) } },
        { viewGroup, "Thumbnails as Icons", "toggleDisplayThumbnailIcon:", {}, 0, true },
        { viewGroup, "Short Names", "toggleDisplayShortName:", {}, 0, true },
        { viewGroup, "Folders on Top", "toggleFolderIsTop:", {}, 0, true },
        { viewGroup, "Media Files Only", "toggleDisplayOnlyMediaFile:", {}, 0, true },
        { viewGroup, "Folder Sizes", "toggleShowFolderSize:", {}, 0, true },
        { viewGroup, "Quick Look", "toggleQuickLookPreviewPanel:", {} },
        { viewGroup, "Reload", "reload:", {} },
        { viewGroup, "Hide Toolbar", "toggleToolbarShown:", {} },
        { viewGroup, "Enter Full Screen", "toggleFullScreen:", { QKeySequence(Qt::Key_F11) } },
        { viewGroup, "Fit to Window", "fitToWindow:", { QKeySequence(Qt::CTRL | Qt::Key_9) }, 0, true },
        { viewGroup, "Fit to Width", "fitToWidth:", { QKeySequence(Qt::CTRL | Qt::Key_8) }, 0, true },
        { viewGroup, "Actual Size", "actualSize:", { QKeySequence(Qt::CTRL | Qt::Key_0) }, 0, true },
        { viewGroup, "Continuous Scroll", "continuousScroll:", {}, 0, true },
        { viewGroup, "Zoom In", "zoomIn:",
            QKeySequence::keyBindings(QKeySequence::ZoomIn)
                + QList<QKeySequence> { QKeySequence(Qt::CTRL | Qt::Key_Equal) } },
        { viewGroup, "Zoom Out", "zoomOut:", QKeySequence::keyBindings(QKeySequence::ZoomOut) },
        { viewGroup, "Two-Page Spread", "toggleSpread:", { QKeySequence(Qt::CTRL | Qt::Key_K) }, 0, true },
        { viewGroup, "Right to Left", "toggleRtl:", { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L) }, 0, true },
        { viewGroup, "First Page is Cover", "toggleFirstPageIsCover:", {}, 0, true },
        { viewGroup, "Open Sub-Folders", "toggleOpenSubFolders:", {}, 0, true },
        { viewGroup, "Auto Trim White Borders", "toggleAutoTrim:", {}, 0, true },
        { viewGroup, "1%", "changeAutoTrimTolerance:", {}, 1, true, toleranceMenu },
        { viewGroup, "2%", "changeAutoTrimTolerance:", {}, 2, true, toleranceMenu },
        { viewGroup, "5%", "changeAutoTrimTolerance:", {}, 5, true, toleranceMenu },
        { viewGroup, "10%", "changeAutoTrimTolerance:", {}, 10, true, toleranceMenu },
        { viewGroup, "15%", "changeAutoTrimTolerance:", {}, 15, true, toleranceMenu },
        { viewGroup, "20%", "changeAutoTrimTolerance:", {}, 20, true, toleranceMenu },
        { viewGroup, "Other Tolerance...", "changeAutoTrimToleranceWithUserInput:", {}, 0, false, toleranceMenu },
        { viewGroup, "Low", "changeInterpolation:", {}, 152, true, qualityMenu },
        { viewGroup, "High", "changeInterpolation:", {}, 153, true, qualityMenu },
        { viewGroup, "Medium", "changeInterpolation:", {}, 154, true, qualityMenu },
        { viewGroup, "Show Pixels When Zooming In", "toggleShowPixelsWhenZoomingIn:", {}, 0, true },
        // Effect switches of the viewer in front, checked by their state.
        { effectsGroup, "Auto Level", "toggleAutoLevel:", {}, 0, true },
        { effectsGroup, "Blur", "toggleBlur:", {}, 0, true },
        { effectsGroup, "Sharpen", "toggleSharpen:", {}, 0, true },
        { effectsGroup, "Unsharp Mask", "toggleUnsharpenMask:", {}, 0, true },
        { effectsGroup, "&Grayscale", "toggleGrayscale:", {}, 0, true },
        { effectsGroup, "Invert Color", "toggleInvertColor:", {}, 0, true },
        { effectsGroup, "Colorize", "toggleColorize:", {}, 0, true },
        { effectsGroup, "Shadow in Spread Pages", "toggleSpreadPageShadow:", {}, 0, true },
        { effectsGroup, "Restore to Default", "restoreToDefaultEffects:", {} },
        { effectsGroup, "Save as Default", "saveCurrentAsDefaultEffects:", {} },
        { effectsGroup, "Initialize Effects", "initializeEffects:", {} },
    };
    return table;
}

// The application delegate's own actions.
class delegateActions : public menuResponder {
public:
    // The delegate is held weakly, so this object neither owns it nor keeps it alive.
    explicit delegateActions(AppDelegate* owner)
        : m_owner(owner)
    {
        // Maps an action name to the call that carries it out. The lambdas receive the delegate as
        // an argument instead of capturing it, which lets performAction check that it still exists
        // first. The tab and close entries ignore that argument and work on the window active at
        // the moment of the call. A name added here also needs a table row, or some other action
        // carrying it, to be reachable from a menu.
        m_actions = {
            { QStringLiteral("newViewerWindow:"), [](AppDelegate& d) { d.newViewerWindow(); } },
            { QStringLiteral("newBrowserWindow:"), [](AppDelegate& d) { d.newBrowserWindow(); } },
            { QStringLiteral("newWindowForTab:"), [](AppDelegate& d) { d.newWindowForTab(); } },
            { QStringLiteral("openDocument:"), [](AppDelegate& d) { d.openDocument(); } },
            { QStringLiteral("terminate:"), [](AppDelegate& d) { d.terminate(); } },
            { QStringLiteral("toggleAnimationGifController:"),
                [](AppDelegate& d) { d.toggleAnimationGifController(); } },
            { QStringLiteral("toggleEffectsController:"), [](AppDelegate& d) { d.toggleEffectsController(); } },
            { QStringLiteral("openAboutInfoPanel:"), [](AppDelegate& d) { d.openAboutInfoPanel(); } },
            { QStringLiteral("visitTavrin:"), [](AppDelegate& d) { d.visitTavrin(); } },
            { QStringLiteral("openPreferences:"), [](AppDelegate& d) { d.openPreferences(); } },
            { QStringLiteral("selectNextTab:"),
                [](AppDelegate&) { platform::WindowTabGroup::selectNextTab(QApplication::activeWindow()); } },
            { QStringLiteral("selectPreviousTab:"),
                [](AppDelegate&) { platform::WindowTabGroup::selectPreviousTab(QApplication::activeWindow()); } },
            { QStringLiteral("performClose:"),
                [](AppDelegate&) {
                    // activeWindow() is null when no window of the application has the focus, for
                    // instance when a shortcut or call arrives while another program is in front.
                    // close() sends a close event, which the window may still refuse.
                    if (QWidget* window = QApplication::activeWindow())
                        window->close();
                } },
        };
    }

    // Once the delegate is destroyed the weak pointer is null and no name is claimed, even though
    // the map is still filled.
    bool respondsToAction(const QString& name) const override { return m_owner && m_actions.count(name) > 0; }
    // The name is looked up again and the delegate checked again, so an unknown name or a vanished
    // delegate makes this a no-op. The action itself goes unused, as none of these handlers
    // depends on a tag.
    void performAction(const QString& name, QAction*) override
    {
        const auto it = m_actions.find(name);
        if (m_owner && it != m_actions.end())
            it->second(*m_owner);
    }
    // Tells whether the item can be used now and, for the two HUD rows, also rewrites its text.
    // The answer is false in two cases: closing with no active window, and moving between tabs
    // when the active window has no group of at least two windows.
    bool validateMenuItem(QAction* item) override
    {
        // This is the name the item carries at the moment, which may differ from the one its row
        // was made with.
        const QString name = item->property(responderChain::actionNameProperty).toString();
        if (name == QLatin1String("performClose:"))
            return QApplication::activeWindow() != nullptr;
        // One row serves both directions, so its title has to follow the HUD's visibility each
        // time it is validated. With the delegate gone the title falls back to "Show".
        if (name == QLatin1String("toggleAnimationGifController:")) {
            item->setText(QCoreApplication::translate("MainMenu",
                m_owner && m_owner->isAnimationGifHudIsVisible() ? "Hide Animation HUD" : "Show Animation HUD"));
            return true;
        }
        // Same scheme as the animation row: the text is the state indicator here, as the row isn't
        // checkable.
        if (name == QLatin1String("toggleEffectsController:")) {
            item->setText(QCoreApplication::translate(
                "MainMenu", m_owner && m_owner->isEffectsHudIsVisible() ? "Hide Effects HUD" : "Show Effects HUD"));
            return true;
        }
        // A window outside any group gives null, and a group of one has nowhere to move to: size 1
        // yields false, size 2 yields true.
        if (name == QLatin1String("selectNextTab:") || name == QLatin1String("selectPreviousTab:")) {
            const platform::WindowTabGroup* group = platform::WindowTabGroup::groupOf(QApplication::activeWindow());
            return group && group->windows().size() > 1;
        }
        // Names without a rule of their own count as usable, including ones that aren't in
        // m_actions; membership is respondsToAction's matter.
        return true;
    }

private:
    // Becomes null by itself when the delegate is destroyed, which is what the null checks above
    // rely on.
    QPointer<AppDelegate> m_owner;
    // Filled in the constructor and only read afterwards.
    std::map<QString, std::function<void(AppDelegate&)>> m_actions;
};

} // namespace

// The delegate is also the QObject parent, so this object and the actions parented to it are
// deleted along with the delegate. The sort order menu is a widget and needs separate handling
// below.
mainMenu::mainMenu(AppDelegate* owner)
    : QObject(owner)
    , m_owner(owner)
    , m_delegateResponder(std::make_unique<delegateActions>(owner))
{
    // Each row yields exactly one QAction, later added to the matching menu of many windows.
    // Adding an action to a menu doesn't transfer ownership, so closing a window leaves the action
    // alive for the others.
    for (const menuEntry& entry : menuTable()) {
        auto* action = new QAction(QCoreApplication::translate("MainMenu", entry.title), this);
        action->setProperty(responderChain::actionNameProperty, QString::fromLatin1(entry.actionName));
        // Both name properties start out equal. Validation may overwrite the first; this second
        // copy is what restoreOwnActionName puts back.
        action->setProperty(ownActionNameProperty, QString::fromLatin1(entry.actionName));
        action->setProperty(responderChain::tagProperty, entry.tag);
        action->setShortcuts(entry.shortcuts);
        // Qt flips the mark of a checkable action by itself when it is triggered, so between a
        // click and the next validation the mark shows that flip and not necessarily the real
        // state.
        action->setCheckable(entry.checkable);
        // Left unset for rows without a submenu. Reading a missing property gives an empty string,
        // and fillMenu takes that to mean the row belongs directly in the title's menu.
        if (entry.submenu)
            action->setProperty(submenuProperty, QString::fromLatin1(entry.submenu));
        connect(action, &QAction::triggered, this, [this, action] { perform(action); });
        // m_actions and m_groups are parallel lists: index i in one describes index i in the
        // other. Append to both together and never reorder just one.
        m_actions.append(action);
        m_groups.append(entry.group);
    }
    // The row is hidden when there is no home page address to visit. Being a shared action, it is
    // hidden in the menus of all windows at once.
    if (QAction* visit = actionNamed(QStringLiteral("visitTavrin:")))
        visit->setVisible(!aboutInfoPanelController::homePageUrl().isEmpty());
    // Starts hidden, and validation here doesn't change that; the row stays out of sight until
    // other code makes it visible.
    if (QAction* peers = actionNamed(QStringLiteral("remoconPeers:")))
        peers->setVisible(false);
    // Created without a parent because a QMenu can only have a widget as parent, and this class is
    // a plain QObject. That leaves its deletion to the connection below.
    m_sortOrderMenu = new QMenu(QCoreApplication::translate("MainMenu", "Sort Order"));
    // Ties the menu's life to this object. The pointer is captured by value because destroyed is
    // emitted from the QObject destructor, when the members of this class are already gone. Using
    // the menu as the context object drops the connection if the menu is deleted first, so it
    // can't be deleted twice.
    connect(this, &QObject::destroyed, m_sortOrderMenu, [menu = m_sortOrderMenu] { delete menu; });
    // Must run before the loop below, which connects the entries present at that moment; an entry
    // added later would not be performed when triggered.
    tavoSortOrderMenu::setSortOrderMenu(m_sortOrderMenu, tavoSortOrderMenu::plainCategory);
    for (QAction* action : m_sortOrderMenu->actions())
        connect(action, &QAction::triggered, this, [this, action] { perform(action); });
    // Sort entries aren't in m_actions, so validateMenu would skip them; they get their own
    // validation instead. The chain is fetched at each showing since the window in front may have
    // changed.
    connect(m_sortOrderMenu, &QMenu::aboutToShow, this, [this] {
        const QList<menuResponder*> chain = responderChain::current(m_delegateResponder.get());
        for (QAction* action : m_sortOrderMenu->actions())
            responderChain::validate(chain, action);
    });
}

// The order is fixed: filling looks for the title menus, and the group property on them, that the
// first step creates.
void mainMenu::installInto(QMainWindow* window)
{
    installTitlesInto(window);
    fillMenusOf(window);
}

// Adds a new set of titles at each call, unlike fillMenusOf, so call it once per window. A null
// window is ignored. menuBar() creates the bar if the window has none yet.
void mainMenu::installTitlesInto(QMainWindow* window)
{
    if (!window)
        return;
    // This order, not the enum's or the table's, decides the left-to-right order of the menu bar.
    const std::pair<const char*, int> titles[] = { { "File", fileGroup }, { "Edit", editGroup }, { "View", viewGroup },
        { "Window", windowGroup }, { "Go", goGroup }, { "Image", imageGroup }, { "&Effects", effectsGroup },
        { "Animation", animationGroup }, { "Slideshow", slideshowGroup }, { "Help", helpGroup } };
    for (const auto& [title, group] : titles) {
        QMenu* menu = window->menuBar()->addMenu(QCoreApplication::translate("MainMenu", title));
        // Marks the menu as one of ours and records which rows it wants, so that fillMenusOf can
        // work from the menu bar alone, with nothing stored here per window.
        menu->setProperty(menuGroupProperty, group);
        // Validation waits until the menu opens, so rows reflect the chain at that moment. The
        // mainMenu is the context object, which ends the connection if it goes before the window
        // does.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenu(menu); });
        // Shortcuts of disabled actions never fire; they are validated when they fire instead.
        connect(menu, &QMenu::aboutToHide, this, [menu] {
            // This reaches the rows directly in the title's menu, not those inside its submenus.
            // That suffices for shortcuts because no table row with a submenu has one; giving such
            // a row a shortcut would mean re-enabling it on hiding too.
            for (QAction* action : menu->actions())
                action->setEnabled(true);
        });
    }
}

// Menus without the group property, such as ones a window adds itself, are left alone. Since a
// menu that holds anything counts as filled, adding an item to a title between the two install
// steps would keep its table rows out.
void mainMenu::fillMenusOf(QMainWindow* window)
{
    if (!window)
        return;
    // An entry of the bar that is a plain action has a null menu(), hence the check in the loop.
    for (QAction* top : window->menuBar()->actions()) {
        QMenu* menu = top->menu();
        // Each title is filled once: a second call finds its rows there.
        if (menu && menu->property(menuGroupProperty).isValid() && menu->actions().isEmpty())
            fillMenu(menu, menu->property(menuGroupProperty).toInt());
    }
}

// Walks the whole table once, keeping the rows of the given group in table order, then appends the
// submenus that don't come from the table. It doesn't check for earlier content; calling it twice
// on a menu would create its submenus twice.
void mainMenu::fillMenu(QMenu* menu, int group)
{
    // Local to the call, so every filled menu gets submenus of its own, while the actions inside
    // them are the shared ones.
    std::map<QString, QMenu*> submenus;
    for (qsizetype i = 0; i < m_actions.size(); ++i) {
        if (m_groups.at(i) != group)
            continue;
        QAction* action = m_actions.at(i);
        const QString submenu = action->property(submenuProperty).toString();
        if (submenu.isEmpty()) {
            menu->addAction(action);
            continue;
        }
        // A reference into the map: the first row naming a submenu finds a null slot, and
        // assigning through the reference stores the new menu for later rows. For Skip, "5 Pages"
        // creates the menu and "10 Pages" to "Other..." reuse it.
        QMenu*& sub = submenus[submenu];
        if (!sub) {
            sub = menu->addMenu(QCoreApplication::translate("MainMenu", submenu.toLatin1().constData()));
            // Submenus need their own connection because validateMenu doesn't descend into them.
            // Capturing sub by value copies the pointer, not the reference, so the handler stays
            // valid after the map is gone.
            connect(sub, &QMenu::aboutToShow, this, [this, sub] { validateMenu(sub); });
        }
        sub->addAction(action);
    }
    // One menu object shared by all windows and placed below the other Go entries. addMenu doesn't
    // take ownership of it, so a closing window doesn't destroy it.
    if (group == goGroup)
        menu->addMenu(m_sortOrderMenu);
    // The opacity submenu is supplied by the delegate's controller, and is left out when the
    // delegate no longer exists.
    if (group == windowGroup && m_owner)
        m_owner->windowOpacityCtr()->addSubmenuTo(menu);
}

// A linear search that returns the first match, so for "rotateClockwise:" it gives the row with
// tag 141, not those with 0, 1 or 2. It compares the current name: a row that validation has
// renamed isn't found under its own name until that is restored.
QAction* mainMenu::actionNamed(const QString& name) const
{
    for (QAction* action : m_actions) {
        if (action->property(responderChain::actionNameProperty).toString() == name)
            return action;
    }
    return nullptr;
}

// In table order, hidden rows included and sort entries left out. The actions are shared, so a
// change to one shows in every window.
const QList<QAction*>& mainMenu::actions() const
{
    return m_actions;
}

// Still owned by this object; callers must not delete it.
QMenu* mainMenu::sortOrderMenu() const
{
    return m_sortOrderMenu;
}

// A borrowed pointer, valid as long as this object lives.
menuResponder* mainMenu::delegateResponder() const
{
    return m_delegateResponder.get();
}

// The chain is fetched once and used for the whole menu, so its rows are judged against the same
// window.
void mainMenu::validateMenu(QMenu* menu)
{
    const QList<menuResponder*> chain = responderChain::current(m_delegateResponder.get());
    for (QAction* action : menu->actions()) {
        // Skips entries that didn't come from the table, such as the actions that open submenus
        // and items a window added itself.
        if (m_actions.contains(action)) {
            // Has to come before validation, which looks at the name: otherwise a name left by
            // another window's validation would be judged in place of the row's own.
            restoreOwnActionName(action);
            responderChain::validate(chain, action);
        }
    }
}

void mainMenu::restoreOwnActionName(QAction* action)
{
    // A window may give a row another action (a browser makes the page moves its back and forward
    // moves); each validation starts from the row's own, so the next window finds it again.
    const QVariant own = action->property(ownActionNameProperty);
    // Actions not made from the table, such as the sort entries that also pass through perform,
    // lack this property and keep their name. Only the name is put back; a text changed by
    // validation stays until it is set again.
    if (own.isValid())
        action->setProperty(responderChain::actionNameProperty, own);
}

// The common end of clicks and shortcuts for table rows and sort entries alike. A shortcut can
// arrive without any menu having been shown, so nothing here may count on a recent validation.
void mainMenu::perform(QAction* action)
{
    restoreOwnActionName(action);
    // The chain is built at the moment of triggering, so the action goes to the window in front
    // now and not to the one whose menu was last opened.
    responderChain::perform(responderChain::current(m_delegateResponder.get()), action);
    // Whatever enabled state performing leaves behind is cleared, since a disabled action would
    // ignore its shortcut from then on, in other windows too.
    action->setEnabled(true);
}
