/*
 * Builds the browser window's row of controls and connects them to the window controller. Each
 * control is wrapped in an item that carries a tag; the items are made once, in the constructor,
 * and kept in m_items. Commands go out through signal handlers that hold the controller given to
 * the constructor, while refreshes use m_browserCtr, which setBrowserCtr() can change. A refresh
 * passes every item to the controller's validateToolbarItem(), and an item's own rule finds the
 * controller through this toolbar.
 */
#include "browser/window/tavoBrowserToolbar.h"

#include "browser/window/browserController.h"
#include "browser/window/tavoBrowserDefaultToolbarItem.h"
#include "ui/tavoSortOrderMenu.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QToolButton>

namespace {

// The tables below hold English source texts; this looks them up while the controls are being
// made.
QString toolbarTr(const char* text)
{
    return QCoreApplication::translate("tavoBrowserToolbar", text);
}

// When the icon theme lacks the name, the icon stays null and the QToolButton draws its text
// instead, so the text matters even in an icon-only toolbar.
QToolButton* makeButton(const QString& objectName, const QString& iconName, const QString& text, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(QIcon::fromTheme(iconName));
    button->setText(text);
    button->setAutoRaise(true);
    return button;
}

struct segmentRow {
    const char* objectName;
    const char* iconName;
    const char* text;
    // Handed to the controller's push method to tell the two halves apart. It is a separate
    // numbering from the item tags: 101 is the forward segment here, but the whole back/forward
    // pair as an item tag.
    int segmentTag;
};

// The buttons with one action of the window controller each.
struct buttonRow {
    int tag;
    const char* objectName;
    const char* iconName;
    const char* label;
    // A member pointer lets one loop connect all the rows. A method used here has to take a
    // QVariant, and a click passes an empty one.
    void (browserController::*action)(const QVariant&);
};

// The order of the rows is the order of the buttons on the toolbar. The media-only row names no
// theme icon because its item draws the picture when it is validated.
const QList<buttonRow>& buttonTable()
{
    static const QList<buttonRow> table {
        { tavoBrowserDefaultToolbarItem::quickLookTag, "quickLookButton", "document-preview", "Quick Look",
            &browserController::toggleQuickLookPreviewPanel },
        { tavoBrowserDefaultToolbarItem::thumbnailIconTag, "thumbnailIconButton", "view-preview", "Thumbnails",
            &browserController::toggleDisplayThumbnailIcon },
        { tavoBrowserDefaultToolbarItem::shortNameTag, "shortNameButton", "format-text-bold", "Full Name",
            &browserController::toggleDisplayShortName },
        { tavoBrowserDefaultToolbarItem::folderIsTopTag, "folderIsTopButton", "go-top", "Folders on Top",
            &browserController::toggleFolderIsTop },
        { tavoBrowserDefaultToolbarItem::onlyMediaTag, "onlyMediaButton", "", "Media Only",
            &browserController::toggleDisplayOnlyMediaFile },
        { tavoBrowserDefaultToolbarItem::folderSizeTag, "folderSizeButton", "drive-harddisk", "Folder Size",
            &browserController::toggleShowFolderSize },
    };
    return table;
}

} // namespace

tavoBrowserToolbar::tavoBrowserToolbar(browserController* controller, QWidget* parent)
    : tavoToolbar(parent)
    , m_browserCtr(controller)
{
    setObjectName(QStringLiteral("browserToolbar"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    // A null controller still gives a toolbar, but one without history menus and search field,
    // whose controls send nothing.
    makeItems(controller);
    // Input anywhere in the application may change what the items show.
    revalidateAfterInput();
}

tavoBrowserToolbar::~tavoBrowserToolbar()
{
    cancelRevalidation();
    m_browserCtr = nullptr;
    // The menu was made without a parent, and QToolButton::setMenu() doesn't take ownership, so it
    // has to be deleted here.
    delete m_sortMenu;
}

browserController* tavoBrowserToolbar::browserCtr() const
{
    return m_browserCtr;
}

void tavoBrowserToolbar::setBrowserCtr(browserController* controller)
{
    m_browserCtr = controller;
}

// Null when no item has the tag, as for the search field when the controller supplied none.
tavoBrowserDefaultToolbarItem* tavoBrowserToolbar::itemWithTag(int tag) const
{
    for (tavoBrowserDefaultToolbarItem* item : m_items) {
        if (item->tag() == tag)
            return item;
    }
    return nullptr;
}

// Puts the item both on the toolbar and in m_items. An item missing from m_items would show but
// never be refreshed or found by its tag. The order of calls is the order on screen.
tavoBrowserDefaultToolbarItem* tavoBrowserToolbar::addItem(int tag, QWidget* view, const QString& label)
{
    auto* item = new tavoBrowserDefaultToolbarItem(tag, view, this);
    item->setLabel(label);
    addAction(item);
    m_items.append(item);
    return item;
}

void tavoBrowserToolbar::makeItems(browserController* controller)
{
    // The handlers copy this guarded pointer. If the controller is destroyed before the toolbar,
    // it turns null and a click does nothing.
    QPointer<browserController> target(controller);
    // Makes two adjoining buttons that count as one item. The menus array may be null, and so may
    // either entry, in which case that button gets no menu.
    const auto makePair = [this, target](int tag, const QString& name, const segmentRow(&rows)[2],
                              void (browserController::*push)(int), QMenu* menus[2]) {
        auto* pair = new QWidget(this);
        pair->setObjectName(name);
        auto* layout = new QHBoxLayout(pair);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        QList<QAbstractButton*> segments;
        for (int i = 0; i < 2; ++i) {
            QToolButton* button = makeButton(QString::fromLatin1(rows[i].objectName),
                QString::fromLatin1(rows[i].iconName), toolbarTr(rows[i].text), pair);
            button->setProperty("tag", rows[i].segmentTag);
            if (menus && menus[i]) {
                // A held press shows the places the button would step through.
                button->setMenu(menus[i]);
                button->setPopupMode(QToolButton::DelayedPopup);
            }
            // Copied into a local so that the handler holds the number itself and not a reference
            // to the loop's variables.
            const int segmentTag = rows[i].segmentTag;
            connect(button, &QToolButton::clicked, this, [target, push, segmentTag] {
                if (target)
                    (target.data()->*push)(segmentTag);
            });
            layout->addWidget(button);
            segments.append(button);
        }
        // The item's rule for a pair does nothing until it has exactly two segments, so they are
        // handed over as soon as the item exists.
        addItem(tag, pair, QString())->setSegments(segments);
    };

    static const segmentRow backForward[2]
        = { { "backButton", "go-previous", "Back", 100 }, { "forwardButton", "go-next", "Forward", 101 } };
    QMenu* historyMenus[2] = { controller ? controller->backwardHistoryMenu() : nullptr,
        controller ? controller->forwardHistoryMenu() : nullptr };
    makePair(tavoBrowserDefaultToolbarItem::backForwardTag, QStringLiteral("backForwardControl"), backForward,
        &browserController::pushBackForwardHistory, historyMenus);
    static const segmentRow upDown[2] = { { "upButton", "go-up", "Enclosing Folder", 200 },
        { "downButton", "go-down", "Open Selected Folder", 201 } };
    makePair(tavoBrowserDefaultToolbarItem::upDownTag, QStringLiteral("upDownControl"), upDown,
        &browserController::pushUpDown, nullptr);

    // The sort pull-down: its menu's first entry is the button's face.
    m_sortMenu = new QMenu();
    m_sortMenu->setObjectName(QStringLiteral("toolbarSortMenu"));
    // Fills the menu, so it has to come before the loop below, which connects only the entries
    // present at that moment.
    tavoSortOrderMenu::setSortOrderMenu(m_sortMenu, tavoSortOrderMenu::pullDownCategory);
    QToolButton* sort = makeButton(QStringLiteral("sortButton"), QStringLiteral("view-sort"), toolbarTr("Sort"), this);
    sort->setMenu(m_sortMenu);
    sort->setPopupMode(QToolButton::InstantPopup);
    for (QAction* entry : m_sortMenu->actions()) {
        // An entry that stands for no sort order gives a negative number and gets no handler.
        if (tavoSortOrderMenu::sortOrderOfItem(entry) < 0)
            continue;
        // The chosen entry itself is sent, wrapped as a QObject pointer, and the controller has to
        // work out the order from it.
        connect(entry, &QAction::triggered, this, [target, entry] {
            if (target)
                target->changeSortOrder(QVariant::fromValue<QObject*>(entry));
        });
    }
    addItem(tavoBrowserDefaultToolbarItem::generalTag, sort, toolbarTr("Sort"));

    // The field is made by the controller; the toolbar only gives it a place and a tag.
    if (controller && controller->searchField())
        addItem(tavoBrowserDefaultToolbarItem::searchFieldTag, controller->searchField(), QString());

    for (const buttonRow& row : buttonTable()) {
        QToolButton* button = makeButton(
            QString::fromLatin1(row.objectName), QString::fromLatin1(row.iconName), toolbarTr(row.label), this);
        button->setCheckable(row.tag != tavoBrowserDefaultToolbarItem::quickLookTag);
        const auto action = row.action;
        connect(button, &QToolButton::clicked, this, [this, target, action] {
            if (target)
                (target.data()->*action)(QVariant());
            // Clicking a checkable button has already flipped its check mark. Refreshing sets the
            // mark from the real option again, even when the command changed nothing or the
            // controller is gone from the handler's pointer but still set on the toolbar.
            validateVisibleItems();
        });
        addItem(row.tag, button, toolbarTr(row.label));
    }

    m_sizeSlider = new QSlider(Qt::Horizontal, this);
    m_sizeSlider->setObjectName(QStringLiteral("thumbnailSizeSlider"));
    // The range is set before valueChanged is connected. A new slider stands at 0, so the range
    // moves it to 64, and with the handler in place that jump would reach the controller as a size
    // chosen by the user.
    m_sizeSlider->setRange(smallestThumbnailSize, largestThumbnailSize);
    m_sizeSlider->setMaximumWidth(120);
    m_sizeSlider->setToolTip(toolbarTr("Icon Size"));
    // Slider tracking is on by default, so during a drag this runs for each new value and not just
    // on release.
    connect(m_sizeSlider, &QSlider::valueChanged, this, [target](int value) {
        if (target)
            target->setThumbnailIconSize(float(value));
    });
    addItem(tavoBrowserDefaultToolbarItem::otherTag, m_sizeSlider, toolbarTr("Icon Size"));
}

void tavoBrowserToolbar::validateVisibleItems()
{
    // This pass does the work of one still waiting, so the waiting one is dropped first. Without a
    // controller the items then keep their last state.
    cancelRevalidation();
    browserController* controller = m_browserCtr;
    if (!controller)
        return;
    // std::as_const keeps the range loop from detaching, and so possibly copying, the list.
    for (tavoBrowserDefaultToolbarItem* item : std::as_const(m_items))
        controller->validateToolbarItem(item);
}
