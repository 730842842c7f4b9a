// The context menus of a strip cell, their actions on the cell's own page and their validation.
#include "display/tavoFlowViewItem.h"

#include "display/displayViewerInterface.h"
#include "display/tavoCollectionView.h"
#include "display/tavoFlowBaseView.h"
#include "display/tavoFlowViewController.h"
#include "document/ReadItem.h"
#include "document/readItemCodes.h"
#include "document/readItemSourceGroupInterface.h"
#include "document/readItemSourceInterface.h"

#include <QVariant>
#include <QAction>
#include <QHash>
#include <QMenu>

#include <map>

namespace {

// The values are also the indexes into m_menus, so a further menu needs a larger array there.
enum cellMenu : int { defaultMenu = 0, sharingMenu = 1, iconMenu = 2 };

// One row of a cell menu: an empty title is a separator; a row with a submenu title goes into that
// submenu. Rows that name the page add its title to theirs.
struct cellMenuRow {
    int menu;
    const char* title;
    // The name that links a row to its code. It is either a key of pageActions, the delete action,
    // or a name this cell does not answer, such as the page spacing ones, which are left to the
    // strip's controller as the next responder.
    const char* action;
    // Copied to the action's tag property. The spacing rows carry their number of points here, so
    // four rows can share one action name.
    int tag;
    bool namesPage;
    const char* submenu;
};

// Rows appear in the order given here, and a submenu takes its place where its first row stands.
// An action may occur in more than one menu: "toggleSharing:" is both "Share..." in the default
// menu and "Cancel" in the sharing menu.
constexpr cellMenuRow cellMenuRows[] = {
    { defaultMenu, "Rotate Clockwise", "rotateClockwise:", 0, true, nullptr },
    { defaultMenu, "Rotate Counterclockwise", "rotateCounterClockwise:", 0, true, nullptr },
    { defaultMenu, "Flip Horizontal", "flipHorizontal:", 0, true, nullptr },
    { defaultMenu, "Flip Vertical", "flipVertical:", 0, true, nullptr },
    { defaultMenu, "Reset Rotation and Flip", "resetTransform:", 0, false, nullptr },
    { defaultMenu, "", "", 0, false, nullptr },
    { defaultMenu, "Add Bookmark", "toggleBookmark:", 0, false, nullptr },
    { defaultMenu, "", "", 0, false, nullptr },
    { defaultMenu, "Share...", "toggleSharing:", 0, false, nullptr },
    { defaultMenu, "Make Folder Icon...", "generateIconAtCurrentItem:", 0, false, nullptr },
    { defaultMenu, "", "", 0, false, nullptr },
    { defaultMenu, "Show in File Manager", "revealInFinder:", 0, false, nullptr },
    { defaultMenu, "Show in Browser", "revealInBrowser:", 0, false, nullptr },
    { defaultMenu, "Save a Copy...", "saveDocument:", 0, false, nullptr },
    { defaultMenu, "Move to Trash", "deleteFile:", 0, false, nullptr },
    { defaultMenu, "", "", 0, false, nullptr },
    { defaultMenu, "Show Space Between Pages", "toggleSpaceBetweenPages:", 0, false, "Space Between Pages" },
    { defaultMenu, "", "", 0, false, "Space Between Pages" },
    { defaultMenu, "10 Points", "changeSpaceBetweenPages:", 10, false, "Space Between Pages" },
    { defaultMenu, "20 Points", "changeSpaceBetweenPages:", 20, false, "Space Between Pages" },
    { defaultMenu, "30 Points", "changeSpaceBetweenPages:", 30, false, "Space Between Pages" },
    { defaultMenu, "50 Points", "changeSpaceBetweenPages:", 50, false, "Space Between Pages" },
    // The sharing services come first (makeSharingMenu), then these.
    { sharingMenu, "", "", 0, false, nullptr },
    { sharingMenu, "Cancel", "toggleSharing:", 0, false, nullptr },
    { iconMenu, "Set as Folder Icon", "settleIconAtCurrentSelection:", 0, false, nullptr },
    { iconMenu, "Remove Custom Icon", "removeCustomIcon:", 0, false, nullptr },
    { iconMenu, "", "", 0, false, nullptr },
    { iconMenu, "Cancel", "generateIconAtCurrentItem:", 0, false, nullptr },
};

// The title as the table gives it. validateMenuItem builds the shown text from this each time;
// adding to the shown text instead would pile up page titles with every opening.
constexpr const char* baseTitleProperty = "tavoBaseTitle";
constexpr const char* namesPageProperty = "tavoNamesPage";

using pageAction = void (*)(displayViewerInterface&, const std::shared_ptr<ReadItem>&, qint64, QAction*);

// What each page action asks of the viewer, with the cell's page and its index.
const std::map<QString, pageAction>& pageActions()
{
    // Built on first use and shared by all cells. The lambdas capture nothing, which is what lets
    // them be stored as plain function pointers; whatever they need has to come in through the
    // four arguments.
    static const std::map<QString, pageAction> table {
        { QStringLiteral("rotateClockwise:"),
            [](displayViewerInterface& v, const std::shared_ptr<ReadItem>& p, qint64, QAction*) {
                v.rotateImageOfItem(p, 0);
            } },
        { QStringLiteral("rotateCounterClockwise:"),
            [](displayViewerInterface& v, const std::shared_ptr<ReadItem>& p, qint64, QAction*) {
                v.rotateImageOfItem(p, 1);
            } },
        { QStringLiteral("flipHorizontal:"),
            [](displayViewerInterface& v, const std::shared_ptr<ReadItem>& p, qint64, QAction*) {
                v.flipImageOfItem(p, 0);
            } },
        { QStringLiteral("flipVertical:"),
            [](displayViewerInterface& v, const std::shared_ptr<ReadItem>& p, qint64, QAction*) {
                v.flipImageOfItem(p, 1);
            } },
        { QStringLiteral("resetTransform:"),
            [](displayViewerInterface& v, const std::shared_ptr<ReadItem>& p, qint64, QAction*) {
                v.resetTransformOfItem(p);
            } },
        { QStringLiteral("toggleBookmark:"),
            [](displayViewerInterface& v, const std::shared_ptr<ReadItem>& p, qint64, QAction*) {
                v.toggleBookmarkAtItem(p);
            } },
        { QStringLiteral("toggleSharing:"),
            [](displayViewerInterface& v, const std::shared_ptr<ReadItem>&, qint64 i, QAction*) {
                // The "Cancel" row of the sharing menu makes this same call, so opening and
                // closing both depend on the viewer toggling. The icon action below works the same
                // way with category 1.
                v.toggleAccessoryViewWithCategory(0, i);
            } },
        { QStringLiteral("generateIconAtCurrentItem:"),
            [](displayViewerInterface& v, const std::shared_ptr<ReadItem>&, qint64 i, QAction*) {
                v.toggleAccessoryViewWithCategory(1, i);
            } },
        { QStringLiteral("revealInFinder:"),
            [](displayViewerInterface& v, const std::shared_ptr<ReadItem>&, qint64 i, QAction*) {
                v.revealInFinderAtIndex(i);
            } },
        { QStringLiteral("revealInBrowser:"),
            [](displayViewerInterface& v, const std::shared_ptr<ReadItem>&, qint64 i, QAction*) {
                v.revealInBrowserAtIndex(i);
            } },
        { QStringLiteral("saveDocument:"),
            [](displayViewerInterface& v, const std::shared_ptr<ReadItem>& p, qint64, QAction*) { v.saveItem(p); } },
        { QStringLiteral("settleIconAtCurrentSelection:"),
            [](displayViewerInterface& v, const std::shared_ptr<ReadItem>&, qint64, QAction* s) {
                // The cast makes the variant hold a QObject pointer rather than a QAction pointer,
                // so the receiver has to read it back as QObject*.
                v.settleIconAtCurrentSelection(QVariant::fromValue(static_cast<QObject*>(s)));
            } },
        { QStringLiteral("removeCustomIcon:"),
            [](displayViewerInterface& v, const std::shared_ptr<ReadItem>&, qint64, QAction* s) {
                v.removeCustomIcon(QVariant::fromValue(static_cast<QObject*>(s)));
            } },
    };
    return table;
}

// Kept out of the pageActions table because deleting has a condition of its own and two possible
// calls. respondsToAction and performAction therefore both test for it separately.
const QString deleteAction = QStringLiteral("deleteFile:");

} // namespace

// ---- the strip around the cell ----

tavoFlowViewController* tavoFlowViewItem::flowViewCtr() const
{
    // The cell stores no link to its strip: the search starts at its own view and climbs the
    // parents until it meets a collection view. It has to be repeated for each use, since a cell
    // can leave the strip.
    for (QWidget* w = view(); w; w = w->parentWidget()) {
        if (auto* strip = qobject_cast<tavoCollectionView*>(w))
            return strip->flowViewCtr();
    }
    // Outside a strip there is no controller, and so no viewer and no document either: viewerCtr
    // and readGroup pass the null on to their callers.
    return nullptr;
}

displayViewerInterface* tavoFlowViewItem::viewerCtr() const
{
    const tavoFlowViewController* strip = flowViewCtr();
    return strip ? strip->viewer() : nullptr;
}

std::shared_ptr<readItemSourceGroupInterface> tavoFlowViewItem::readGroup() const
{
    const displayViewerInterface* viewer = viewerCtr();
    return viewer ? viewer->readGroup() : nullptr;
}

qint64 tavoFlowViewItem::indexOfPage() const
{
    const std::shared_ptr<ReadItem> page = item();
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    if (!page || !group)
        return -1;
    const qint64 index = group->indexOfItem(page.get());
    // Whatever falls outside the document becomes -1, so callers need to test the sign only. With
    // 10 pages, 9 is returned as it is, while 10 gives -1.
    return index >= 0 && index < group->numberOfItems() ? index : -1;
}

// ---- menus ----

QMenu* tavoFlowViewItem::makeMenu(int which)
{
    // The view is the menu's parent and deletes it. m_menus holds guarded pointers, so they turn
    // null when that happens and the menu is built again on the next request.
    auto* menu = new QMenu(view());
    QHash<QString, QMenu*> submenus;
    for (const cellMenuRow& row : cellMenuRows) {
        if (row.menu != which)
            continue;
        QMenu* target = menu;
        if (row.submenu) {
            const QString name = QString::fromUtf8(row.submenu);
            // The first row that names a submenu creates it; later rows with the same name are
            // added to that one.
            if (!submenus.contains(name))
                submenus.insert(name, menu->addMenu(name));
            target = submenus.value(name);
        }
        if (!*row.title) {
            target->addSeparator();
            continue;
        }
        QAction* action = target->addAction(QString::fromUtf8(row.title));
        // The action carries its name and tag as properties, because the responder chain and
        // validateMenuItem get nothing but the QAction and have to find out from it what is meant.
        action->setProperty(responderChain::actionNameProperty, QString::fromUtf8(row.action));
        action->setProperty(responderChain::tagProperty, row.tag);
        action->setProperty(baseTitleProperty, QString::fromUtf8(row.title));
        action->setProperty(namesPageProperty, row.namesPage);
        // The responders are collected when the action fires, not when the menu is built, so a
        // cell that has since moved finds its present strip. With the cell as context, the
        // connection ends when the cell is destroyed.
        connect(action, &QAction::triggered, this, [this, action] { responderChain::perform(responders(), action); });
    }
    // Titles, checks and enabling follow the page and the viewer as they are when the menu opens.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenu(menu); });
    // Submenus need their own connection, since validateMenu skips entries that open a submenu and
    // does not go down into them.
    for (QMenu* sub : std::as_const(submenus))
        connect(sub, &QMenu::aboutToShow, this, [this, sub] { validateMenu(sub); });
    return menu;
}

QMenu* tavoFlowViewItem::defaultContextMenu()
{
    if (!m_menus[defaultMenu])
        m_menus[defaultMenu] = makeMenu(defaultMenu);
    return m_menus[defaultMenu];
}

QMenu* tavoFlowViewItem::sharingContextMenu()
{
    if (!m_menus[sharingMenu])
        m_menus[sharingMenu] = makeMenu(sharingMenu);
    return m_menus[sharingMenu];
}

QMenu* tavoFlowViewItem::iconGeneratorContextMenu()
{
    if (!m_menus[iconMenu])
        m_menus[iconMenu] = makeMenu(iconMenu);
    return m_menus[iconMenu];
}

void tavoFlowViewItem::setupDefaultContextMenu()
{
    m_contextMenu = defaultContextMenu();
}

void tavoFlowViewItem::setupSharingContextMenu()
{
    // The flag belongs to the cell and is separate from the menu pointer: sharingContextMenu makes
    // the menu when it is missing, whatever the flag says.
    if (!m_wasMadeSharingMenu)
        makeSharingMenu();
    m_contextMenu = sharingContextMenu();
}

void tavoFlowViewItem::setupIconGeneratorContextMenu()
{
    m_contextMenu = iconGeneratorContextMenu();
}

void tavoFlowViewItem::makeSharingMenu()
{
    // This desktop offers no sharing services of its own: the menu keeps only its closing rows.
    sharingContextMenu();
    m_wasMadeSharingMenu = true;
}

QMenu* tavoFlowViewItem::showContextMenuAt(const QPoint& globalPos)
{
    // Sharing is tested before icon making, so it wins if the viewer reports both. A cell without
    // a viewer gets the default menu.
    const displayViewerInterface* viewer = viewerCtr();
    if (viewer && viewer->isSharing())
        setupSharingContextMenu();
    else if (viewer && viewer->isGenerateIcon())
        setupIconGeneratorContextMenu();
    else
        setupDefaultContextMenu();
    // popup returns without waiting for a choice. It emits aboutToShow before the menu appears,
    // and that is where the rows are validated, so nothing has to be validated here.
    QMenu* menu = m_contextMenu;
    if (menu)
        menu->popup(globalPos);
    return menu;
}

QList<menuResponder*> tavoFlowViewItem::responders()
{
    // The cell stands before the strip's controller, so that page actions are offered first to the
    // cell whose page was clicked. Without a strip the cell is the only responder.
    QList<menuResponder*> chain { this };
    if (tavoFlowViewController* strip = flowViewCtr())
        chain.append(strip);
    return chain;
}

void tavoFlowViewItem::validateMenu(QMenu* menu)
{
    if (!menu)
        return;
    const QList<menuResponder*> chain = responders();
    for (QAction* action : menu->actions()) {
        // Separators and submenu entries have no action name to validate.
        if (action->isSeparator() || action->menu())
            continue;
        responderChain::validate(chain, action);
    }
}

// ---- actions ----

bool tavoFlowViewItem::respondsToAction(const QString& name) const
{
    // Has to agree with performAction: a name added to the table is covered in both places, while
    // one handled outside it must be added to both by hand.
    return pageActions().count(name) > 0 || name == deleteAction;
}

void tavoFlowViewItem::performAction(const QString& name, QAction* sender)
{
    // Holding the page here keeps it alive until the action is done, even if the action makes the
    // cell let go of it.
    const std::shared_ptr<ReadItem> page = item();
    displayViewerInterface* viewer = viewerCtr();
    // A cell without a page ignores every action.
    if (!page || !viewer)
        return;
    const qint64 index = indexOfPage();
    if (name == deleteAction) {
        // Asked again although the menu was validated on opening: the current source may have
        // changed while the menu stood open, and the action can be performed by name without any
        // menu.
        if (!canDeleteOwnPage())
            return;
        // Only a file of a folder is deleted by itself; a page inside an archive (or a PDF) is part
        // of the document, which the viewer's own delete command handles.
        if (page->type() == readItemKindFolderFile && index >= 0)
            viewer->doDeleteFileAtIndex(index);
        else
            viewer->deleteFile(QVariant());
        return;
    }
    const auto found = pageActions().find(name);
    if (found != pageActions().end())
        found->second(*viewer, page, index, sender);
}

bool tavoFlowViewItem::canDeleteOwnPage() const
{
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    const qint64 index = indexOfPage();
    if (!group || index < 0)
        return false;
    // The viewer's delete acts on the current source: a page of another source (an archive beside
    // the current folder image) must not be deleted as if it were one of its files.
    const std::shared_ptr<readItemSourceInterface> current = group->currentItemSource();
    // Three conditions must hold: there is a current source, the page at this index comes from
    // that very source object, and the source is not online. For a page of a second archive in the
    // same document the comparison fails, and the delete row is disabled.
    return current && group->itemSourceAtIndex(index) == current && !current->isOnline();
}

bool tavoFlowViewItem::validateMenuItem(QAction* item)
{
    const QString name = item->property(responderChain::actionNameProperty).toString();
    const displayViewerInterface* viewer = viewerCtr();
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    // The parameter named item hides the method of that name, hence the explicit this.
    const std::shared_ptr<ReadItem> page = this->item();
    const qint64 index = indexOfPage();
    if (item->property(namesPageProperty).toBool()) {
        // "Rotate Clockwise: page title": the row says which page it turns.
        const QString base = item->property(baseTitleProperty).toString();
        // Without a page in the document the row goes back to its bare title, so no title of an
        // earlier page is left on a reused cell.
        item->setText(page && index >= 0 ? QStringLiteral("%1: %2").arg(base, page->title()) : base);
    }
    const bool canAccess = viewer && viewer->canAccessReadGroupWithoutSheets();
    if (name == QLatin1String("toggleBookmark:")) {
        if (canAccess && index >= 0)
            item->setText(viewer->getToggleBookmarkTitleAtIndex(index));
        return canAccess;
    }
    if (name == deleteAction)
        return canAccess && canDeleteOwnPage();
    // While sharing, the sharing menu's Cancel ends it: the page list is closed to other actions then.
    if (name == QLatin1String("toggleSharing:") && viewer && viewer->isSharing())
        return true;
    // These need a current source that is not online. "toggleSharing:" gets this far only while
    // the viewer is not sharing, because its closing use has already been answered above.
    if (name == QLatin1String("revealInFinder:") || name == QLatin1String("saveDocument:")
        || name == QLatin1String("toggleSharing:")) {
        const std::shared_ptr<readItemSourceInterface> current = group ? group->currentItemSource() : nullptr;
        return canAccess && current && !current->isOnline();
    }
    if (name == QLatin1String("settleIconAtCurrentSelection:")) {
        // The icon is cut from the strip's selection, so an empty selection box disables the row.
        const tavoFlowViewController* strip = flowViewCtr();
        return strip && !strip->selectionBox().isEmpty();
    }
    if (name == QLatin1String("removeCustomIcon:"))
        return viewer && viewer->hasCustomIconAtIconTargetPath();
    // The remaining rows, such as rotating, flipping and showing in the browser, stay enabled
    // whatever the state, which is why performAction checks for a page and a viewer itself.
    return true;
}
