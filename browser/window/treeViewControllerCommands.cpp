// The folder tree's commands: its context menu and the browser menus' commands while the tree has
// the focus (open, open in a tab, show in the file manager, move to the Trash, rating, add to the
// favourites, rename), which of them are enabled, and renaming a folder in place.

#include "browser/window/treeViewController.h"
#include "browser/window/treeViewControllerState.h"

#include "browser/content/clickRenameArming.h"
#include "browser/window/browserTreeView.h"
#include "browser/window/treeRowDelegate.h"
#include "items/FileSystemItem.h"
#include "items/Rates.h"
#include "items/browserControllerInterface.h"
#include "platform/KeyedCoding.h"
#include "tasks/FBFileManagerInterface.h"
#include "ui/contextMenuController.h"
#include "ui/shellServices.h"

#include <QAction>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QUrl>

namespace {

// Sent along with the opened files: openFile() picks the FTP value when the node's network type is
// FTP, and then the list carries the node itself instead of a file URL.
constexpr int treeOpenEventLocal = 0;
constexpr int treeOpenEventFtp = 1;
constexpr int treeTabModeWindow = 0;
constexpr int treeTabModeTab = 1;
// The highest rating setRates() accepts. The menu table offers 0 to 5, so a longer rating scale
// needs both changed.
constexpr int treeMaxRates = 5;

// The rows of the context menu, in order, each with a mnemonic: an empty title is a separator; a row with a submenu
// title goes into that submenu (made at its first row); the tag is the rating a rating row sets.
struct treeMenuRow {
    const char* title;
    const char* actionName;
    // Rows outside the rating submenu leave this at 0, which is also the tag of "None"; the tag
    // therefore means something only together with the action name.
    int tag = 0;
    const char* submenu = nullptr;
};

constexpr const char* treeRatingMenu = "&Rating";

const QList<treeMenuRow>& treeMenuRows()
{
    // The rating rows must stay together in ascending order with no separator among them:
    // setRatesMarks() checks the entry whose position in the submenu equals the rating, so "None"
    // has to be entry 0 and five stars entry 5.
    static const QList<treeMenuRow> rows {
        { "&Open", "openDocumentInContextMenu:" },
        { "Open in New &Tab", "openDocumentInTabInContextMenu:" },
        { "", "" },
        { "&Show in File Manager", "revealInFinder:" },
        { "Move to Tr&ash", "deleteFolder:" },
        { "", "" },
        { "None", "setRates:", 0, treeRatingMenu },
        { "\u272D", "setRates:", 1, treeRatingMenu },
        { "\u272D\u272D", "setRates:", 2, treeRatingMenu },
        { "\u272D\u272D\u272D", "setRates:", 3, treeRatingMenu },
        { "\u272D\u272D\u272D\u272D", "setRates:", 4, treeRatingMenu },
        { "\u272D\u272D\u272D\u272D\u272D", "setRates:", 5, treeRatingMenu },
        { "Add to &Favourites", "addItemToFavortes:" },
        { "", "" },
        { "Re&name", "renameFileName:" },
    };
    return rows;
}

// The actions the pane answers while the tree has the focus; "print:" only to refuse it.
const QStringList& treeActionNames()
{
    // These strings are matched by exact text here, in validateAction() and in performAction(). A
    // new command needs its name here and a branch in performAction(); without a rule in
    // validateAction() it counts as enabled.
    static const QStringList names { QStringLiteral("openDocument:"), QStringLiteral("openDocumentInContextMenu:"),
        QStringLiteral("openDocumentInTab:"), QStringLiteral("openDocumentInTabInContextMenu:"),
        QStringLiteral("revealInFinder:"), QStringLiteral("deleteFolder:"), QStringLiteral("setRates:"),
        QStringLiteral("addItemToFavortes:"), QStringLiteral("renameFileName:"), QStringLiteral("print:") };
    return names;
}

QString treeTr(const char* text)
{
    return QCoreApplication::translate("treeViewController", text);
}

QString actionNameOf(const QAction* item)
{
    // A null action or one without the property gives an empty name, which performAction() matches
    // to no command.
    return item ? item->property(responderChain::actionNameProperty).toString() : QString();
}

} // namespace

// ---- The menu

void treeViewController::setUpCommands()
{
    // The view reports events through plain callbacks instead of signals. They capture this
    // without a guard, so they may run only while the controller is alive.
    browserTreeView* view = d->treeView;
    view->setProperty(responderChain::controllerProperty, QVariant::fromValue<QObject*>(this));
    view->onContextMenu = [this](const QPoint& position, const QPoint& global) { showContextMenu(position, global); };
    view->onRowClicked = [this](int row, const QPoint& position) { doClick(row, position); };
    view->onRowDoubleClicked = [this](int row) { doDoubleClick(row); };
    view->onMousePress = [this] {
        browserControllerInterface* browser = d->browser();
        if (browser && browser->isSandboxPopover())
            browser->toggleSandboxPopover(nullptr);
    };
    view->onFocusIn = [this] {
        browserControllerInterface* browser = d->browser();
        // Moving the focus into the tree reloads the preview panel only in a Quick Look browser;
        // elsewhere it has no effect.
        if (!browser || !browser->isQuickLook())
            return;
        if (auto* delegate = d->currentDelegate())
            delegate->reloadPreviewPanel();
    };
    view->onEditorClosed = [this](bool committed) {
        // An edit ends in two steps: the row delegate's onCommit stores the text, then this
        // callback takes it once the editor closes. A cancelled edit passes on no text, and
        // whatever was stored is dropped so that it can't leak into the next edit.
        std::optional<QString> text;
        if (committed)
            text = std::exchange(d->committedText, std::nullopt);
        d->committedText.reset();
        controlTextDidEndEditing(text);
    };
    // The commit only parks the text; the rename itself waits for onEditorClosed. With another
    // kind of item delegate nothing is parked, and each edit would end as if the name were
    // unchanged.
    if (auto* rows = qobject_cast<treeRowDelegate*>(view->itemDelegate()))
        rows->onCommit = [this](const QString& text) { d->committedText = text; };
}

QMenu* treeViewController::contextMenu()
{
    // The menu is built once and reused. That works because enabled states and rating marks are
    // worked out anew whenever it is about to show.
    if (d->contextMenu)
        return d->contextMenu;
    // A child of the outline, so that it is found where the tree is (assistive tools too).
    auto* menu = new QMenu(d->treeView);
    menu->setObjectName(QStringLiteral("treeContextMenu"));
    // Keyed by the untranslated title, so rows naming the same submenu share one menu whatever the
    // interface language.
    QHash<QString, QMenu*> submenus;
    for (const treeMenuRow& row : treeMenuRows()) {
        QMenu* target = menu;
        if (row.submenu) {
            const QString title = QString::fromLatin1(row.submenu);
            target = submenus.value(title);
            if (!target) {
                target = menu->addMenu(treeTr(row.submenu));
                target->setObjectName(QStringLiteral("treeRatingMenu"));
                submenus.insert(title, target);
                // Opening the submenu validates its entries one by one; the parent menu's handler
                // only decides whether the submenu as a whole can be opened.
                connect(target, &QMenu::aboutToShow, this, [this, target] {
                    for (QAction* action : target->actions())
                        action->setEnabled(validateMenuItem(action));
                });
            }
        }
        if (!*row.title) {
            target->addSeparator();
            continue;
        }
        QAction* action = target->addAction(treeTr(row.title));
        action->setProperty(responderChain::actionNameProperty, QString::fromLatin1(row.actionName));
        action->setProperty(responderChain::tagProperty, row.tag);
        // Only submenu rows carry a check mark. Qt toggles a checkable action when it is chosen,
        // but the marks are set again from the folder's rating at the next validation.
        action->setCheckable(row.submenu != nullptr);
        connect(action, &QAction::triggered, this, [this, action] {
            const QString name = actionNameOf(action);
            // Validated again at the moment of choice, because the tree may have changed while the
            // menu was open. The clicked row is still set at this point, since the clean-up after
            // hiding is deferred.
            if (validateMenuItem(action))
                performAction(name, action);
        });
    }
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            if (action->menu()) {
                // The rating submenu is enabled as its entries are; its marks are set now too.
                const QList<QAction*> entries = action->menu()->actions();
                bool any = false;
                // The call stands to the left of || on purpose: with the operands swapped, the
                // entries after the first enabled one would not be validated.
                for (QAction* entry : entries)
                    any = validateMenuItem(entry) || any;
                action->setEnabled(any);
                continue;
            }
            action->setEnabled(validateMenuItem(action));
        }
    });
    // Qt hides the menu before it runs the chosen action: the clicked row and the held node are
    // let go once that action has run.
    connect(menu, &QMenu::aboutToHide, this, [this] {
        QPointer<treeViewController> weakSelf(this);
        QTimer::singleShot(0, this, [weakSelf] {
            if (!weakSelf)
                return;
            // From here on commandItem() goes back to clickedItem() instead of the node held for
            // the menu.
            weakSelf->d->menuIsUp = false;
            weakSelf->d->menuItem.reset();
            if (weakSelf->d->treeView)
                weakSelf->d->treeView->setClickedRow(-1);
        });
    });
    d->contextMenu = menu;
    return menu;
}

void treeViewController::showContextMenu(const QPoint& viewportPosition, const QPoint& globalPosition)
{
    browserTreeView* view = d->treeView;
    const QModelIndex index = view->indexAt(viewportPosition);
    const int row = index.isValid() ? d->model->visibleRowOfIndex(index) : -1;
    // The clicked row, the held node and the flag must all be set before popup(), because showing
    // the menu fires aboutToShow, whose validation reads the clicked row. A click on empty space
    // gives -1 and holds no node.
    view->setClickedRow(row);
    d->menuItem = row >= 0 ? view->itemAtRow(row) : nullptr;
    d->menuIsUp = true;
    contextMenu()->popup(globalPosition);
}

// Tells whether a node held from earlier is still the one in use. Being known to the model isn't
// enough: the parent's lookup by path must return this very object, so a node since replaced by
// another with the same path is refused. The root has no such lookup and is compared with the
// manager's current root.
bool treeViewController::nodeIsInTree(const std::shared_ptr<FileSystemItem>& item) const
{
    if (!item || !d->model->indexOfItem(item).isValid())
        return false;
    if (item->isRoot())
        return item == d->itemManager->rootItem();
    const auto parent = item->parentItem();
    return parent && parent->itemAtPath(item->fullPath()) == item;
}

// The node a command acts on. While the menu is up, only the node it was opened on counts: if that
// node has died or left the tree, the result is null rather than whatever now occupies its row.
std::shared_ptr<FileSystemItem> treeViewController::commandItem() const
{
    if (d->menuIsUp) {
        const auto held = d->menuItem.lock();
        return held && nodeIsInTree(held) ? held : nullptr;
    }
    return clickedItem();
}

// ---- Validation

int treeViewController::validationRow(bool* clicked) const
{
    // A clicked row wins over the selection. With row 4 clicked and row 2 selected, the result is
    // 4 and clicked is true; with no clicked row it is 2 and clicked is false. The result is -1
    // when there is neither.
    const int clickedRow = d->treeView->clickedRow();
    *clicked = clickedRow != -1;
    return *clicked ? clickedRow : d->treeView->selectedRow();
}

bool treeViewController::respondsToAction(const QString& name) const
{
    // Answers only whether the pane handles the name, not whether it is enabled; "print:" is true
    // here and false in validateAction().
    return treeActionNames().contains(name);
}

bool treeViewController::validateAction(const QString& name) const
{
    bool clicked = false;
    const int row = validationRow(&clicked);
    // The row may be -1 or lie past the end if the tree has shrunk. In both cases the item stays
    // null and counts as not FTP, so the rules below test inOutline as well.
    const bool inOutline = row >= 0 && row < d->treeView->numberOfRows();
    const auto item = inOutline ? d->treeView->itemAtRow(row) : nullptr;
    const bool ftp = item && item->networkType() == treePaneFtpNetworkType;
    if (name == QLatin1String("openDocumentInContextMenu:") || name == QLatin1String("openDocumentInTabInContextMenu:"))
        return clicked;
    if (name == QLatin1String("setRates:"))
        return inOutline && clicked && item && !ftp;
    if (name == QLatin1String("revealInFinder:") || name == QLatin1String("renameFileName:")
        || name == QLatin1String("deleteFolder:")) {
        browserControllerInterface* browser = d->browser();
        // These commands accept a merely selected row, not just a clicked one. They are off in
        // Quick Look, while the root's children are still being made, and for FTP nodes.
        return inOutline && !(browser && browser->isQuickLook())
            && !d->itemManager->isProgressMakingChildrenInRootItem() && !ftp;
    }
    if (name == QLatin1String("addItemToFavortes:"))
        return inOutline && clicked;
    if (name == QLatin1String("print:"))
        return false;
    // What remains includes "openDocument:" and "openDocumentInTab:", which need no row: without a
    // usable folder they bring up the open panel.
    return true;
}

bool treeViewController::validateMenuItem(QAction* item)
{
    const QString name = actionNameOf(item);
    // Validating a rating entry has a side effect: it redoes the marks of the whole submenu.
    // Repeating this for each entry gives the same marks every time.
    if (name == QLatin1String("setRates:")) {
        bool clicked = false;
        const int row = validationRow(&clicked);
        setRatesMarks(item, row, clicked);
    }
    return validateAction(name);
}

void treeViewController::setRatesMarks(QAction* item, int row, bool clicked) const
{
    QMenu* menu = contextMenuController::menuOf(item);
    if (!menu)
        return;
    // Every mark goes first: a folder without a rating of its own (a server's) shows none.
    const QList<QAction*> entries = menu->actions();
    for (QAction* entry : entries)
        entry->setChecked(false);
    const bool inOutline = row >= 0 && row < d->treeView->numberOfRows();
    const auto node = inOutline ? d->treeView->itemAtRow(row) : nullptr;
    if (!node || node->networkType() == treePaneFtpNetworkType)
        return;
    // The count of rows the command acts on: the selection when it holds the clicked row, else one.
    const QModelIndexList selected = d->treeView->selectionModel()->selectedRows();
    // With rows 3, 4 and 5 selected, a click on row 4 gives a count of 3, while a click on row 8
    // leaves it at 1.
    int count = 1;
    for (const QModelIndex& index : selected) {
        if (d->model->visibleRowOfIndex(index) == row) {
            count = int(selected.size());
            break;
        }
    }
    // -1 equals no entry's position, so several rows show no mark at all. For a single row rated
    // 3, the entry at index 3, three stars, is checked.
    const int rates = count == 1 ? numberOfRates(row) : -1;
    for (qsizetype i = 0; i < entries.size(); ++i)
        entries[i]->setChecked(i == rates);
}

// ---- Commands

void treeViewController::performAction(const QString& name, QAction* sender)
{
    // Nothing is validated here; the context menu does that before calling. Unknown names and
    // "print:" fall through without effect. The sender matters only to "setRates:", which reads
    // the rating from it.
    if (name == QLatin1String("openDocument:"))
        openItemInContextMenu(false, false);
    else if (name == QLatin1String("openDocumentInContextMenu:"))
        openItemInContextMenu(true, false);
    else if (name == QLatin1String("openDocumentInTab:"))
        openItemInContextMenu(false, true);
    else if (name == QLatin1String("openDocumentInTabInContextMenu:"))
        openItemInContextMenu(true, true);
    else if (name == QLatin1String("revealInFinder:"))
        revealInFinder();
    else if (name == QLatin1String("deleteFolder:"))
        deleteFolder();
    else if (name == QLatin1String("setRates:"))
        setRates(Rates::getRatesNumberFromMenu(sender));
    else if (name == QLatin1String("addItemToFavortes:"))
        addItemToFavortes();
    else if (name == QLatin1String("renameFileName:"))
        renameSelectedFile();
}

void treeViewController::setOpenFilesHandler(openFilesHandler handler)
{
    // Once set, this handler takes the place of the shared shell services in openFile(); an empty
    // one brings them back.
    d->openFiles = std::move(handler);
}
void treeViewController::setOpenPanelHandler(openPanelHandler handler)
{
    d->openPanel = std::move(handler);
}

void treeViewController::openItemInContextMenu(bool fromContextMenu, bool inTab)
{
    const auto item = commandItem();
    // From the context menu a missing node means doing nothing. From the other commands, no node
    // or the root leads to the open panel instead, so the root folder can be opened only through
    // the context menu.
    if (fromContextMenu) {
        if (item)
            openFile(item, inTab);
        return;
    }
    if (item && !item->isRoot()) {
        openFile(item, inTab);
        return;
    }
    const int tabMode = inTab ? treeTabModeTab : treeTabModeWindow;
    if (d->openPanel)
        d->openPanel(tabMode);
    else if (shellServices* shell = shellServices::shared())
        shell->openFilesInOpenWindowinTab(tabMode);
}

void treeViewController::openFile(const std::shared_ptr<FileSystemItem>& item, bool willOpenInTab)
{
    if (!item)
        return;
    QVariantList files;
    int openEvent = treeOpenEventLocal;
    if (item->networkType() == treePaneFtpNetworkType) {
        // An FTP node travels as the object itself, wrapped for the QVariant; a local folder is
        // reduced to a file URL of its full path.
        files.append(QVariant::fromValue(platform::KeyedObject(item)));
        openEvent = treeOpenEventFtp;
    } else {
        files.append(QUrl::fromLocalFile(item->fullPath()));
    }
    const int tabMode = willOpenInTab ? treeTabModeTab : treeTabModeWindow;
    if (d->openFiles)
        d->openFiles(files, openEvent, tabMode);
    else if (shellServices* shell = shellServices::shared())
        shell->openFilesWithOpenEventInTab(files, openEvent, tabMode);
}

int treeViewController::numberOfRates(int row) const
{
    const auto item = d->treeView->itemAtRow(row);
    // A row without a node reads as 0, the same as a folder rated "None".
    return item ? Rates::getRatesNumberFromRatesTag(item->rates()) : 0;
}

void treeViewController::revealInFinder()
{
    const auto item = commandItem();
    const QString path = item ? item->fullPath() : QString();
    browserControllerInterface* browser = d->browser();
    if (!path.isEmpty() && browser)
        browser->revealInFinderWithPath(path);
}

void treeViewController::deleteFolder()
{
    const auto item = commandItem();
    if (!item || item->fullPath().isEmpty())
        return;
    auto* delegate = d->currentDelegate();
    if (!delegate)
        return;
    // The row is only extra information for the delegate: a node with no visible row gives -1 and
    // is still passed on, with an empty index list. Only this one node is sent, even when several
    // rows are selected.
    const int row = d->treeView->rowForItem(item);
    QList<qint64> indexes;
    if (row >= 0)
        indexes.append(row);
    delegate->deleteFilesInArray({ item }, indexes);
}

void treeViewController::setRates(int rates)
{
    const auto item = commandItem();
    // The rating comes from a menu action's tag, so its range is checked before it reaches the
    // file manager; 0 is valid and stands for "None".
    if (!item || item->networkType() == treePaneFtpNetworkType || rates < 0 || rates > treeMaxRates)
        return;
    if (FBFileManagerInterface* files = FBFileManagerInterface::sharedInstance())
        files->changeRatesAtItem(item, rates);
}

void treeViewController::addItemToFavortes()
{
    const auto item = commandItem();
    browserControllerInterface* browser = d->browser();
    if (item && browser)
        browser->addItemToFavortes(item);
}

// ---- Renaming in place

clickRenameArming& treeViewController::renameArming()
{
    // Made on first use and kept, since the armed row must survive from one click to the next. Its
    // callback is the same setCellViewToRename() that the Rename command calls directly.
    if (!d->rename)
        d->rename = std::make_unique<clickRenameArming>([this] { setCellViewToRename(); }, d->eventClock);
    return *d->rename;
}

QString treeViewController::originalString() const
{
    return d->originalString;
}

void treeViewController::doClick(int row, const QPoint& viewportPosition)
{
    const auto item = clickedItem();
    if (!item)
        return;
    // The title bar and address bar follow the click in Quick Look too; only the renaming part
    // below is skipped there.
    if (auto* delegate = d->currentDelegate())
        delegate->updateTitleBarAndAddressBar();
    browserControllerInterface* browser = d->browser();
    if (browser && browser->isQuickLook())
        return;
    clickRenameArming& arming = renameArming();
    const int rows = d->treeView->numberOfRows();
    clickRenameArming::click facts;
    facts.row = row;
    facts.rowInRange = row >= 0 && row < rows;
    // The row armed by an earlier click may no longer exist, so it is checked against the current
    // row count before its node is fetched. With row 9 armed and 6 rows left, there is no node and
    // the row counts as not renamable.
    const qint64 armed = arming.armedRow();
    const auto armedItem = armed >= 0 && armed < rows ? d->treeView->itemAtRow(int(armed)) : nullptr;
    facts.armedRowRenamable = armedItem && armedItem->networkType() != treePaneFtpNetworkType;
    // Handed over as a function, so the layout and text are measured only if the arming asks. The
    // row and position are captured by value and don't depend on this call's arguments staying
    // alive.
    facts.overText = [this, row, viewportPosition] {
        const QModelIndex index = d->model->indexAtVisibleRow(row);
        if (!index.isValid())
            return false;
        // No paint event supplies an option here, so one is filled in from the view. Its
        // rectangle, icon size and font must match what the rows are drawn with, or the hit area
        // would drift away from the visible title.
        QStyleOptionViewItem option;
        option.initFrom(d->treeView->viewport());
        option.widget = d->treeView;
        option.rect = d->treeView->visualRect(index);
        option.decorationSize = d->treeView->iconSize();
        option.font = d->treeView->font();
        const treeRowLayout parts = treeRowDelegate::layoutFor(option, index);
        const int width = QFontMetrics(option.font).horizontalAdvance(index.data(Qt::DisplayRole).toString());
        return treeRowLayout::titleRect(parts, width).contains(viewportPosition);
    };
    arming.doClick(facts);
}

void treeViewController::doDoubleClick(int row)
{
    clickRenameArming& arming = renameArming();
    // Renaming is called off before anything else, even when no folder was hit, so that the first
    // click of the pair can't open an editor while the folder expands or collapses.
    arming.setCanRename(false);
    arming.cancelAll();
    (void)row;
    const auto item = clickedItem();
    if (!item)
        return;
    const QModelIndex index = d->model->indexOfItem(item);
    if (!index.isValid())
        return;
    if (d->treeView->isExpanded(index)) {
        d->treeView->collapse(index);
        return;
    }
    // Set before expand(), so that code running during the call can already see that the user
    // asked for it. Collapsing doesn't touch the flag.
    d->isUserExpand = true;
    d->treeView->expand(index);
}

void treeViewController::renameSelectedFile()
{
    const auto item = commandItem();
    if (!item || item->networkType() == treePaneFtpNetworkType)
        return;
    const int row = d->treeView->rowForItem(item);
    if (row < 0)
        return;
    // setCellViewToRename() edits the selected row, not a given one, so a folder reached by a
    // right click must be selected first, or another row would be edited.
    if (d->treeView->selectedRow() != row)
        d->treeView->selectRow(row, true);
    clickRenameArming& arming = renameArming();
    arming.arm(row, 0);
    arming.setCanRename(true);
    setCellViewToRename();
}

void treeViewController::setCellViewToRename()
{
    clickRenameArming& arming = renameArming();
    // Reached from the arming's callback as well as from the Rename command, so the row, the
    // permission and the node are all looked up afresh instead of relying on what held at the
    // click.
    const int row = d->treeView->selectedRow();
    if (row < 0 || !arming.canRename())
        return;
    const auto item = d->treeView->itemAtRow(row);
    if (!item || item->networkType() == treePaneFtpNetworkType)
        return;
    const QModelIndex index = d->model->indexAtVisibleRow(row);
    // The old title and the node must be in place before the editor opens, because
    // controlTextDidEndEditing() relies on both when it closes.
    d->originalString = index.data(Qt::DisplayRole).toString();
    d->editingItem = item;
    d->committedText.reset();
    arming.arm(row, 0);
    QWidget* editor = d->treeView->editRow(row);
    if (!editor) {
        // No editor came up, so the edit is undone here: a leftover node would otherwise look like
        // a rename in progress.
        d->editingItem.reset();
        d->originalString.clear();
        return;
    }
    // A composite editor may pass its focus on to an inner widget; following the proxies to the
    // end finds the field that really takes the typing, whose whole text is then selected.
    while (editor->focusProxy())
        editor = editor->focusProxy();
    if (auto* field = qobject_cast<QLineEdit*>(editor))
        field->selectAll();
}

void treeViewController::controlTextDidEndEditing(const std::optional<QString>& committedText)
{
    // The edit's state is taken out before the delegate is called, so a second end-of-edit call
    // finds no node and does nothing.
    const auto item = std::exchange(d->editingItem, nullptr);
    const QString before = std::exchange(d->originalString, QString());
    // A cancelled edit reports the old name twice. For "Photos" changed to "Pics" the delegate
    // gets "Photos" and "Pics"; after a cancel it gets "Photos" and "Photos", so it is called in
    // both cases.
    const QString after = committedText.value_or(before);
    if (!item)
        return;
    if (auto* delegate = d->currentDelegate())
        delegate->processRenameItem(item, before, after, d->treeView);
}
