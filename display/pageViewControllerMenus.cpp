// The page area's context menus and the actions on the right-clicked page.
#include "display/pageViewController.h"

#include "display/displayViewerInterface.h"
#include "display/tavoPageView.h"
#include "document/ReadItem.h"
#include "document/readItemSourceGroupInterface.h"
#include "document/readItemSourceInterface.h"
#include "platform/UserDefaults.h"
#include "ui/shellServices.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>

#include <QHash>
#include <QPointer>

#include <functional>

namespace {

// A row of a context menu: an item, a separator (no title) or a submenu's start and end.
struct pageMenuRow {
    // An item uses title, action and tag; a submenu row uses its title alone; separator and
    // endSubmenu rows carry nothing that fillPageMenu reads.
    enum kind { item, separator, submenu, endSubmenu };
    kind type;
    // Source text for translation in the "PageMenu" context, null where the row shows no text.
    const char* title;
    // The name that ties a row to its code: it must match a key of pageRegionActions, or a name
    // that the base class or a later responder takes.
    const char* action;
    // The value an action reads back from its sender: a spacing for changeSpaceBetweenPages:, a
    // position for changeInitialScrollPosition:, and 0 where nothing reads it.
    int tag;
};

// Rows appear in the menu in this order. Each submenu row needs its endSubmenu, or the rows after
// it land inside the submenu. A new spacing also has to be added to the tags that
// changeSpaceBetweenPages accepts.
const QList<pageMenuRow>& defaultPageMenuRows()
{
    static const QList<pageMenuRow> rows {
        { pageMenuRow::item, "Reveal in File Manager", "revealInFinderInRegion:", 0 },
        { pageMenuRow::item, "Reveal in Browser", "revealInBrowserInRegion:", 0 },
        { pageMenuRow::separator, nullptr, nullptr, 0 },
        { pageMenuRow::item, "Move to Trash", "deleteFileInRegion:", 0 },
        { pageMenuRow::item, "Save a Copy…", "saveDocumentInRegion:", 0 },
        { pageMenuRow::item, "Add Bookmark", "toggleBookmarkInRegion:", 0 },
        { pageMenuRow::separator, nullptr, nullptr, 0 },
        { pageMenuRow::item, "Rotate Clockwise", "rotateClockwiseInRegion:", 0 },
        { pageMenuRow::item, "Rotate Counterclockwise", "rotateCounterClockwiseInRegion:", 0 },
        { pageMenuRow::item, "Flip Horizontal", "flipHorizontalInRegion:", 0 },
        { pageMenuRow::item, "Flip Vertical", "flipVerticalInRegion:", 0 },
        { pageMenuRow::item, "Reset", "resetTransformInRegion:", 0 },
        { pageMenuRow::separator, nullptr, nullptr, 0 },
        { pageMenuRow::submenu, "&Page Spacing", nullptr, 0 },
        { pageMenuRow::item, "&Show Spacing", "toggleSpaceBetweenPages:", 0 },
        { pageMenuRow::separator, nullptr, nullptr, 0 },
        { pageMenuRow::item, "10", "changeSpaceBetweenPages:", 10 },
        { pageMenuRow::item, "20", "changeSpaceBetweenPages:", 20 },
        { pageMenuRow::item, "30", "changeSpaceBetweenPages:", 30 },
        { pageMenuRow::item, "50", "changeSpaceBetweenPages:", 50 },
        { pageMenuRow::endSubmenu, nullptr, nullptr, 0 },
        { pageMenuRow::submenu, "Initial Scroll Position", nullptr, 0 },
        { pageMenuRow::item, "Start at the Reading Corner", "changeInitialScrollPosition:", 0 },
        { pageMenuRow::item, "Keep the Scroll Position", "changeInitialScrollPosition:", 1 },
        { pageMenuRow::endSubmenu, nullptr, nullptr, 0 },
    };
    return rows;
}

// The sharing services are offered by a provider that does not exist yet: only the way out.
const QList<pageMenuRow>& sharingPageMenuRows()
{
    // "cancelSharing:" has no entry in pageRegionActions, so the row depends on the base class or
    // another responder in the chain to take it.
    static const QList<pageMenuRow> rows {
        { pageMenuRow::separator, nullptr, nullptr, 0 },
        { pageMenuRow::item, "Cancel", "cancelSharing:", 0 },
    };
    return rows;
}

// Both rows are performed by the viewer, through viewerOfView, and not by the controller itself.
const QList<pageMenuRow>& iconGeneratorPageMenuRows()
{
    static const QList<pageMenuRow> rows {
        { pageMenuRow::item, "Set as Folder Icon", "settleIconAtCurrentSelection:", 0 },
        { pageMenuRow::item, "Remove Custom Icon", "removeCustomIcon:", 0 },
    };
    return rows;
}

// These strings name values kept in the user defaults, so changing one loses what was saved under
// the old name.
const QString menuShowSpacingKey = QStringLiteral("showSpacingBetweenPages");
const QString menuSpacingKey = QStringLiteral("spacingBetweenPages");
const QString menuInitialScrollPositionKey = QStringLiteral("initialScrollPosition");
// Turning spacing on raises a narrower value to this one, which is also the smallest choice in the
// submenu.
constexpr float menuSmallestShownSpacing = 10;
// For a source of this type deleteFileInRegion passes on the clicked index; for other types it
// calls deleteFile without one.
constexpr int menuFolderSourceType = 4;

// Lists the actions whose check mark validateMenuItem sets. An action added there with setChecked
// has to be added here too, as Qt draws no mark on an action that is not checkable.
bool isCheckableMenuAction(const QString& action)
{
    return action == QLatin1String("toggleSpaceBetweenPages:") || action == QLatin1String("changeSpaceBetweenPages:")
        || action == QLatin1String("changeInitialScrollPosition:");
}

// The page-menu actions this controller performs, each with its sender.
using pageRegionAction = std::function<void(pageViewController&, QAction*)>;

// Read by both respondsToAction and performAction, so a name claimed from this table is also one
// that can be performed.
const QHash<QString, pageRegionAction>& pageRegionActions()
{
    using C = pageViewController;
    // Built once and shared by all controllers: the lambdas capture nothing and get the controller
    // as an argument. Rotation passes 0 for clockwise and 1 for counterclockwise; flipping passes
    // 0 for horizontal and 1 for vertical.
    static const QHash<QString, pageRegionAction> table {
        { QStringLiteral("revealInFinderInRegion:"), [](C& c, QAction*) { c.revealInFinderInRegion(); } },
        { QStringLiteral("revealInBrowserInRegion:"), [](C& c, QAction*) { c.revealInBrowserInRegion(); } },
        { QStringLiteral("deleteFileInRegion:"), [](C& c, QAction*) { c.deleteFileInRegion(); } },
        { QStringLiteral("saveDocumentInRegion:"), [](C& c, QAction*) { c.saveDocumentInRegion(); } },
        { QStringLiteral("toggleBookmarkInRegion:"), [](C& c, QAction*) { c.toggleBookmarkInRegion(); } },
        { QStringLiteral("rotateClockwiseInRegion:"),
            [](C& c, QAction*) { c.rotateImageWithDirectionInLocation(0, c.lastRightClickLocation()); } },
        { QStringLiteral("rotateCounterClockwiseInRegion:"),
            [](C& c, QAction*) { c.rotateImageWithDirectionInLocation(1, c.lastRightClickLocation()); } },
        { QStringLiteral("flipHorizontalInRegion:"),
            [](C& c, QAction*) { c.flipImageWithAxisInLocation(0, c.lastRightClickLocation()); } },
        { QStringLiteral("flipVerticalInRegion:"),
            [](C& c, QAction*) { c.flipImageWithAxisInLocation(1, c.lastRightClickLocation()); } },
        { QStringLiteral("resetTransformInRegion:"), [](C& c, QAction*) { c.resetTransformInRegion(); } },
        { QStringLiteral("settleIconAtCurrentSelection:"),
            [](C& c, QAction* s) {
                // Without a viewer the click does nothing. The sender travels as a QObject* inside
                // a QVariant, the form the spacing actions unpack as well.
                if (displayViewerInterface* v = c.viewerOfView())
                    v->settleIconAtCurrentSelection(QVariant::fromValue<QObject*>(s));
            } },
        { QStringLiteral("removeCustomIcon:"),
            [](C& c, QAction* s) {
                if (displayViewerInterface* v = c.viewerOfView())
                    v->removeCustomIcon(QVariant::fromValue<QObject*>(s));
            } },
        { QStringLiteral("toggleSpaceBetweenPages:"),
            [](C& c, QAction* s) { c.toggleSpaceBetweenPages(QVariant::fromValue<QObject*>(s)); } },
        { QStringLiteral("changeSpaceBetweenPages:"),
            [](C& c, QAction* s) { c.changeSpaceBetweenPages(QVariant::fromValue<QObject*>(s)); } },
        { QStringLiteral("changeInitialScrollPosition:"),
            [](C& c, QAction* s) { c.changeInitialScrollPosition(QVariant::fromValue<QObject*>(s)); } },
    };
    return table;
}

// The responders a page menu's rows go to, as for a menu of the focused page view: this controller,
// the controllers of the views around it, the window's controller (the viewer), then the
// application. A row no responder takes is disabled.
QList<menuResponder*> pageMenuChain(pageViewController* controller)
{
    // The controller comes first, so it gets the first chance at each row.
    QList<menuResponder*> chain { controller };
    // Skips null and keeps a responder at its first place, as neighbouring widgets may well lead
    // to the same controller.
    auto add = [&chain](menuResponder* responder) {
        if (responder && !chain.contains(responder))
            chain.append(responder);
    };
    const QWidget* page = controller->pageView();
    // Starts at the page view itself and climbs to the top-level widget. With no page view the
    // loop does not run, and the chain holds the controller and, if there is one, the shell's
    // responder.
    for (const QWidget* widget = page; widget; widget = widget->parentWidget())
        add(responderChain::controllerOf(widget));
    if (shellServices* shell = shellServices::shared())
        add(shell->shellResponder());
    return chain;
}

// Appends to whatever the menu already holds, so filling the same menu twice would show each row
// twice.
void fillPageMenu(pageViewController* controller, QMenu* menu, const QList<pageMenuRow>& rows)
{
    // A stack of the menus being filled, where the last one receives the next row. After "&Page
    // Spacing" it holds the menu and the submenu, so "10" goes into the submenu; endSubmenu pops
    // it, and "Initial Scroll Position" is added to the outer menu again.
    QList<QMenu*> open { menu };
    for (const pageMenuRow& row : rows) {
        QMenu* into = open.last();
        switch (row.type) {
        case pageMenuRow::separator:
            into->addSeparator();
            break;
        case pageMenuRow::submenu:
            open.append(into->addMenu(QCoreApplication::translate("PageMenu", row.title)));
            break;
        case pageMenuRow::endSubmenu:
            // The outermost menu is never popped, so open.last() stays valid even after an
            // unmatched endSubmenu.
            if (open.size() > 1)
                open.removeLast();
            break;
        case pageMenuRow::item: {
            // The menu that receives the action owns it, so nothing here has to delete it.
            QAction* action = into->addAction(QCoreApplication::translate("PageMenu", row.title));
            const QString name = QString::fromLatin1(row.action);
            // validateMenuItem reads the name and tag back from these properties, so they have to
            // be set before the menu is first shown.
            action->setProperty(responderChain::actionNameProperty, name);
            action->setProperty(responderChain::tagProperty, row.tag);
            // The untranslated-at-rest title the region items are retitled from.
            action->setProperty("baseTitle", action->text());
            // Qt flips the mark of a checkable action on a click by itself; the validation at the
            // next opening sets it from the real state again.
            action->setCheckable(isCheckableMenuAction(name));
            QPointer<pageViewController> self(controller);
            // The chain is built at the click and not while filling, because the widgets around
            // the page may have changed since. With the controller as context, Qt drops the
            // connection when the controller is destroyed.
            QObject::connect(action, &QAction::triggered, controller, [self, action] {
                if (self)
                    responderChain::perform(pageMenuChain(self), action);
            });
            break;
        }
        }
    }
}

// Works through submenus recursively with the same chain, so the chain is built once per opening.
void validatePageMenu(const QList<menuResponder*>& chain, QMenu* menu)
{
    for (QAction* action : menu->actions()) {
        // The entry that opens a submenu has no action name of its own, so just the rows inside it
        // are validated.
        if (QMenu* sub = action->menu()) {
            validatePageMenu(chain, sub);
            continue;
        }
        if (action->isSeparator())
            continue;
        responderChain::validate(chain, action);
    }
}

} // namespace

// Needs the three menus to exist already and is meant for a single call: a second one would add
// all rows and connections again.
void pageViewController::makeContextMenus()
{
    // Holds pointers to the static row lists, which outlive this call.
    const QList<std::pair<QMenu*, const QList<pageMenuRow>*>> menus { { m_defaultContextMenu, &defaultPageMenuRows() },
        { m_sharingContextMenu, &sharingPageMenuRows() },
        { m_iconGeneratorContextMenu, &iconGeneratorPageMenuRows() } };
    for (const auto& [menu, rows] : menus) {
        fillPageMenu(this, menu, *rows);
        QPointer<QMenu> guarded(menu);
        // Titles, marks and enabled states are refreshed each time a menu opens. Connecting the
        // top menu is enough, since validatePageMenu descends into its submenus.
        connect(menu, &QMenu::aboutToShow, this, [this, guarded] {
            if (guarded)
                validatePageMenu(pageMenuChain(this), guarded);
        });
    }
    m_currentContextMenu = m_defaultContextMenu;
}

// Changes which menu the next showContextMenu opens; a menu already on screen is not touched. The
// same holds for the two setters that follow.
void pageViewController::setupDefaultContextMenu()
{
    m_currentContextMenu = m_defaultContextMenu;
}

void pageViewController::setupSharingContextMenu()
{
    m_currentContextMenu = m_sharingContextMenu;
}

void pageViewController::setupIconGeneratorContextMenu()
{
    m_currentContextMenu = m_iconGeneratorContextMenu;
}

// Returns true even when no menu is opened, so the caller sees the event as handled in both cases.
// The event gives just the place of the menu; the page acted on comes from
// lastRightClickLocation(), which must be set by then.
bool pageViewController::showContextMenu(QContextMenuEvent* event)
{
    displayViewerInterface* v = viewer();
    // A menu over a page on the move would act on the wrong page.
    if ((v && v->isSwipeAnimated()) || !m_currentContextMenu)
        return true;
    // popup returns at once, so the chosen action runs later from the event loop. That is why the
    // actions check the viewer and the group again.
    m_currentContextMenu->popup(event->globalPos());
    return true;
}

// Gives the lambdas of the action table, which stand outside the class, a way to the viewer.
displayViewerInterface* pageViewController::viewerOfView() const
{
    return viewer();
}

// Worked out anew on each call from the last right-click. Without a page view it gives -1, which
// isValidIndex rejects.
qint64 pageViewController::rightClickedIndex() const
{
    const tavoPageView* page = pageView();
    return page ? page->getIndexInLocation(lastRightClickLocation()) : -1;
}

// With 10 items, 0 to 9 pass, while -1 and 10 fail. A true result also proves that the viewer and
// its group exist, and several callers use both without checking again.
bool pageViewController::isValidIndex(qint64 index) const
{
    const displayViewerInterface* v = viewer();
    const std::shared_ptr<readItemSourceGroupInterface> group = v ? v->readGroup() : nullptr;
    return group && index >= 0 && index < group->numberOfItems();
}

// True if the current source is local, has a type that is not negative and is the very object that
// supplies the page at index: the pointers are compared, not the contents.
bool pageViewController::isClickedPageInCurrentSource(qint64 index) const
{
    const displayViewerInterface* v = viewer();
    const std::shared_ptr<readItemSourceGroupInterface> group = v ? v->readGroup() : nullptr;
    // The range check has to come before itemSourceAtIndex is asked.
    if (!group || !isValidIndex(index))
        return false;
    const std::shared_ptr<readItemSourceInterface> current = group->currentItemSource();
    // Deleting acts on files of the current source only: a page of another source (a spread
    // across two, an archive inside a folder) must never trash the current document.
    return current && !current->isOnline() && current->type() >= 0 && group->itemSourceAtIndex(index) == current;
}

void pageViewController::revealInFinderInRegion()
{
    displayViewerInterface* v = viewer();
    const std::shared_ptr<readItemSourceGroupInterface> group = v ? v->readGroup() : nullptr;
    // A group without a current source has nothing to reveal. Judging the index itself is left to
    // the viewer.
    if (group && group->currentItemSource())
        v->revealInFinderAtIndex(rightClickedIndex());
}

void pageViewController::revealInBrowserInRegion()
{
    displayViewerInterface* v = viewer();
    const std::shared_ptr<readItemSourceGroupInterface> group = v ? v->readGroup() : nullptr;
    if (group && group->currentItemSource())
        v->revealInBrowserAtIndex(rightClickedIndex());
}

void pageViewController::deleteFileInRegion()
{
    displayViewerInterface* v = viewer();
    if (!v || !v->canAccessReadGroup())
        return;
    const qint64 index = rightClickedIndex();
    // validateMenuItem makes the same check when the menu opens, but the pages may have changed
    // before the click arrives.
    if (!isClickedPageInCurrentSource(index))
        return;
    // Needs no null checks: isClickedPageInCurrentSource has just confirmed the viewer, the group
    // and the source.
    const std::shared_ptr<readItemSourceInterface> source = v->readGroup()->currentItemSource();
    // deleteFile gets no index and so cannot tell which page was clicked, which makes the source
    // check above essential for this branch.
    if (source->type() == menuFolderSourceType)
        v->doDeleteFileAtIndex(index);
    else
        v->deleteFile(QVariant());
}

void pageViewController::saveDocumentInRegion()
{
    displayViewerInterface* v = viewer();
    if (v && v->canAccessReadGroup())
        saveDocumentAtIndex(rightClickedIndex());
}

void pageViewController::saveDocumentAtIndex(qint64 index)
{
    displayViewerInterface* v = viewer();
    // The index is checked first, so itemAtIndex is asked just for positions inside the group.
    if (v && isValidIndex(index))
        v->saveItem(v->readGroup()->itemAtIndex(index));
}

void pageViewController::toggleBookmarkInRegion()
{
    displayViewerInterface* v = viewer();
    const qint64 index = rightClickedIndex();
    if (v && v->canAccessReadGroup() && isValidIndex(index))
        v->toggleBookmarkAtItem(v->readGroup()->itemAtIndex(index));
}

// Takes the location as an argument, so it works for points other than the last right-click. The
// index under that point decides which image turns, which matters when two pages are shown.
void pageViewController::rotateImageWithDirectionInLocation(int direction, const QPointF& location)
{
    displayViewerInterface* v = viewer();
    const tavoPageView* page = pageView();
    if (v && page)
        v->rotateImageAtIndex(page->getIndexInLocation(location), direction);
}

// Finds its image as the rotation does; axis is 0 for horizontal and 1 for vertical.
void pageViewController::flipImageWithAxisInLocation(int axis, const QPointF& location)
{
    displayViewerInterface* v = viewer();
    const tavoPageView* page = pageView();
    if (v && page)
        v->flipImageAtIndex(page->getIndexInLocation(location), axis);
}

void pageViewController::resetTransformInRegion()
{
    if (displayViewerInterface* v = viewer())
        v->resetTransformAtIndex(rightClickedIndex());
}

// Builds titles such as "Rotate Clockwise: page01". A null string means there is no page to name,
// which the caller tells apart with isNull.
QString pageViewController::getRegionTitle(const QString& text) const
{
    const qint64 index = rightClickedIndex();
    if (!isValidIndex(index))
        return QString();
    const std::shared_ptr<ReadItem> item = viewer()->readGroup()->itemAtIndex(index);
    if (!item)
        return QString();
    // Both values go into one arg call, so a "%1" or "%2" inside an item's title stays as it is
    // and is not replaced.
    return QStringLiteral("%1: %2").arg(text, item->title());
}

void pageViewController::toggleSpaceBetweenPages(const QVariant&)
{
    tavoPageView* page = pageView();
    if (!page)
        return;
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // The new state is the opposite of what the page shows now; the sender's check mark is not
    // consulted.
    const bool show = !page->showPageSpacing();
    page->setShowPageSpacing(show);
    defaults.setBool(show, menuShowSpacingKey);
    // With a saved spacing of 0, showing it would change nothing visible, so 10 is set and stored;
    // a spacing of 20 is kept. Hiding leaves the width alone, so it is back when spacing is shown
    // again.
    if (show && page->pageSpacing() < menuSmallestShownSpacing) {
        page->setPageSpacing(menuSmallestShownSpacing);
        defaults.setDouble(menuSmallestShownSpacing, menuSpacingKey);
    }
    updateWithResizeFrame(true);
}

void pageViewController::changeSpaceBetweenPages(const QVariant& sender)
{
    tavoPageView* page = pageView();
    if (!page)
        return;
    const int tag = responderChain::tagOf(sender.value<QObject*>());
    // Any other tag leaves the page's spacing as it was.
    if (tag == 10 || tag == 20 || tag == 30 || tag == 50)
        page->setPageSpacing(float(tag));
    // Stores what the page reports and not the tag, so the saved value agrees with the page even
    // when the tag was refused.
    platform::UserDefaults::standard().setDouble(page->pageSpacing(), menuSpacingKey);
    updateWithResizeFrame(false);
}

// The menu sends 0 or 1. What is saved is the tag itself, not the member read back after
// checkInitialScrollPosition.
void pageViewController::changeInitialScrollPosition(const QVariant& sender)
{
    const int tag = responderChain::tagOf(sender.value<QObject*>());
    m_initialScrollPosition = tag;
    checkInitialScrollPosition();
    platform::UserDefaults::standard().setInteger(tag, menuInitialScrollPositionKey);
}

// Asks the table first and the base class second, the same order as performAction.
bool pageViewController::respondsToAction(const QString& name) const
{
    return pageRegionActions().contains(name) || tavoDefaultTypeViewController::respondsToAction(name);
}

// An entry in the table wins over a base class action of the same name.
void pageViewController::performAction(const QString& name, QAction* sender)
{
    const auto found = pageRegionActions().constFind(name);
    if (found != pageRegionActions().constEnd())
        (*found)(*this, sender);
    else
        tavoDefaultTypeViewController::performAction(name, sender);
}

// Starts from the base class's verdict. Delete, save, bookmark and the spacing choices replace it,
// rotation, flipping and the icon rows can only narrow it, and the others keep it. The item's
// title and mark are updated on the way.
bool pageViewController::validateMenuItem(QAction* item)
{
    bool valid = tavoDefaultTypeViewController::validateMenuItem(item);
    if (!item)
        return valid;
    const QString name = item->property(responderChain::actionNameProperty).toString();
    displayViewerInterface* v = viewer();
    const tavoPageView* page = pageView();
    // Titles are rebuilt from these texts each time, so page names do not pile up as in "Flip
    // Vertical: a: b". They must equal the titles in the menu rows to find the same translations.
    static const QHash<QString, const char*> regionTitles {
        { QStringLiteral("rotateCounterClockwiseInRegion:"), "Rotate Counterclockwise" },
        { QStringLiteral("rotateClockwiseInRegion:"), "Rotate Clockwise" },
        { QStringLiteral("flipHorizontalInRegion:"), "Flip Horizontal" },
        { QStringLiteral("flipVerticalInRegion:"), "Flip Vertical" },
    };
    if (name == QLatin1String("deleteFileInRegion:")) {
        // Uses the same page test as deleteFileInRegion, so the row is greyed for pages that the
        // action would refuse.
        valid = v && v->canAccessReadGroupWithoutSheets() && isClickedPageInCurrentSource(rightClickedIndex());
    } else if (name == QLatin1String("saveDocumentInRegion:")) {
        valid = v && v->canAccessReadGroupWithoutSheets();
    } else if (name == QLatin1String("toggleBookmarkInRegion:")) {
        valid = v && v->canAccessReadGroup();
        const qint64 index = rightClickedIndex();
        if (valid && isValidIndex(index)) {
            // The wording depends on the clicked page, so the viewer supplies it; an empty answer
            // leaves the present text.
            const QString title = v->getToggleBookmarkTitleAtIndex(index);
            if (!title.isEmpty())
                item->setText(title);
        }
    } else if (regionTitles.contains(name)) {
        const QString title = getRegionTitle(QCoreApplication::translate("PageMenu", regionTitles.value(name)));
        // Null means no page was found under the click, and the row keeps its text.
        if (!title.isNull())
            item->setText(title);
        valid = valid && v && v->canMovePage() && v->getValidOfMenuItemWhileWork();
    } else if (name == QLatin1String("settleIconAtCurrentSelection:")) {
        // Without a selected area there is nothing to make an icon from.
        valid = valid && !cropBox().isEmpty();
    } else if (name == QLatin1String("removeCustomIcon:")) {
        valid = valid && v && v->hasCustomIconAtIconTargetPath();
    }
    const int tag = responderChain::tagOf(item);
    if (name == QLatin1String("toggleSpaceBetweenPages:")) {
        item->setChecked(page && page->showPageSpacing());
    } else if (name == QLatin1String("changeSpaceBetweenPages:")) {
        // A width can be chosen only while spacing is shown.
        valid = page && page->showPageSpacing();
        // The spacing is cut to a whole number before comparing: 20.5 marks "20", and 15 marks
        // none of the choices.
        item->setChecked(page && tag == int(page->pageSpacing()));
    } else if (name == QLatin1String("changeInitialScrollPosition:")) {
        item->setChecked(tag == m_initialScrollPosition);
    }
    return valid;
}
