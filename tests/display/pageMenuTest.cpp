/*
 * Checks the page area's context menus: which page of a spread a right-click picks, which rows are
 * enabled, and what the viewer is asked to do when a row is chosen. A menuArea shows pages 10 and
 * 11, sends a right-button press to the page widget, then finds a row by its action name and
 * validates or triggers it. The viewer notes requests as strings in viewer.calls, and the tests
 * compare that list whole, so order and repeats count. A right-click has to come before a page row
 * is used, because the controller keeps the clicked index and the row acts on it.
 */
#include "display/pageViewController.h"
#include "display/tavoPageView.h"
#include "document/readItemSourceGroupInterface.h"
#include "document/readItemSourceInterface.h"

#include "displayTestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace {

// The online and folder answers follow from the type alone: 4 is a folder on disk, 5 is a folder
// and online, 6 is online only, and 1 is neither.
class menuSource : public readItemSourceInterface {
public:
    explicit menuSource(int type)
        : m_type(type)
    { }
    QString title() const override { return QStringLiteral("source"); }
    int type() const override { return m_type; }
    bool isOnline() const override { return m_type == 5 || m_type == 6; }
    bool isFolder() const override { return m_type == 4 || m_type == 5; }

private:
    int m_type;
};

// Pages 10 and 11 shown as a spread; each page may come from its own source.
class pageMenuGroup : public readItemSourceGroupInterface {
public:
    qint64 current = 10;
    // Kept apart from the length of pages, so a test can lower it to 5 while pages 10 and 11 are
    // still on screen.
    qint64 count = 20;
    std::shared_ptr<readItemSourceInterface> currentSource;
    std::shared_ptr<readItemSourceInterface> otherSource;
    // Indices from here on belong to otherSource. The default lies beyond the 20 pages, so they
    // all share currentSource; with 11, page 10 keeps currentSource and page 11 gets otherSource.
    qint64 firstIndexOfOther = 1000;
    QList<std::shared_ptr<ReadItem>> pages;

    bool sourceGroupHasPath(const QString&) const override { return false; }
    bool isProgressLoading() const override { return false; }
    qint64 numberOfItems() const override { return count; }
    qint64 currentIndex() const override { return current; }
    std::shared_ptr<readItemSourceInterface> itemSourceAtIndex(qint64 index) const override
    {
        return index >= firstIndexOfOther ? otherSource : currentSource;
    }
    std::shared_ptr<readItemSourceInterface> currentItemSource() const override { return currentSource; }
    std::shared_ptr<ReadItem> itemAtIndex(qint64 index) const override
    {
        // The bounds come from the list and not from count: with count at 5, index 10 still yields
        // a page. Indices outside the list give null.
        return index >= 0 && index < pages.size() ? pages.at(index) : nullptr;
    }
};

struct menuArea : displaytest::pageArea {
    std::shared_ptr<pageMenuGroup> group = std::make_shared<pageMenuGroup>();

    explicit menuArea(int sourceType = 4)
        : pageArea(QSize(900, 600))
    {
        group->currentSource = std::make_shared<menuSource>(sourceType);
        for (int i = 0; i < 20; ++i)
            group->pages.append(displaytest::makePage(QSize(400, 600), Qt::white, QStringLiteral("page%1.png").arg(i)));
        viewer.group = group;
        // The left page is index 10 and the right one 11, which agrees with the group's current
        // index of 10.
        showSpread(group->pages.at(10), group->pages.at(11));
        grab();
        // Drops whatever showing the spread has recorded, so that a test sees just the calls
        // caused by its own steps.
        viewer.calls.clear();
    }
    // A right-click on the left (−1) or right (+1) page.
    void rightClick(int side)
    {
        // The image rectangle is in the page view's coordinates and the event needs widget ones,
        // hence the conversion. Its centre is well away from the border between the pages, where a
        // rounding error could pick the wrong side.
        const QRectF rect = side < 0 ? page()->leftImageRect() : page()->rightImageRect();
        const QPoint at = page()->toWidgetRect(rect).center().toPoint();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(page()->mapToGlobal(at)), Qt::RightButton,
            Qt::RightButton, {});
        // sendEvent delivers before it returns, so the clicked index can be read on the next line
        // without running the event loop.
        QCoreApplication::sendEvent(page(), &press);
    }
    QAction* item(const QString& name, int tag = -1) const
    {
        // A breadth-first search: an action that opens a submenu is queued and never matched
        // itself. Rows can share one action name and differ by tag, as the spacing rows do, so a
        // tag of 0 or more must match too, while −1 accepts the first row with the name. Null
        // means that no row was found.
        QList<QMenu*> menus { controller->defaultContextMenu() };
        while (!menus.isEmpty()) {
            QMenu* menu = menus.takeFirst();
            for (QAction* action : menu->actions()) {
                if (action->menu())
                    menus.append(action->menu());
                else if (action->property(responderChain::actionNameProperty).toString() == name
                    && (tag < 0 || responderChain::tagOf(action) == tag))
                    return action;
            }
        }
        return nullptr;
    }
    // Validation also refreshes the row's text and check mark, so a test must call this before it
    // reads text() or isChecked().
    bool validate(QAction* action) { return controller->validateMenuItem(action); }
    void choose(QAction* action) { action->trigger(); }
};

} // namespace

TEST(pageMenu, theRightPageOfASpreadIsTheOneActedOn)
{
    menuArea area;
    area.rightClick(+1);
    EXPECT_EQ(area.controller->rightClickedIndex(), 11);
    QAction* rotate = area.item(QStringLiteral("rotateClockwiseInRegion:"));
    ASSERT_NE(rotate, nullptr);
    EXPECT_TRUE(area.validate(rotate));
    EXPECT_EQ(rotate->text(), QStringLiteral("Rotate Clockwise: ") + area.group->pages.at(11)->title());
    area.choose(rotate);
    area.choose(area.item(QStringLiteral("flipVerticalInRegion:")));
    area.choose(area.item(QStringLiteral("resetTransformInRegion:")));
    // A new click moves the target: the same kind of row now acts on page 10.
    area.rightClick(-1);
    area.choose(area.item(QStringLiteral("rotateCounterClockwiseInRegion:")));
    // An entry holds the action, the page index and, for rotate and flip, a variant: 0 for
    // clockwise and 1 for counter-clockwise, 1 for the vertical flip.
    EXPECT_EQ(area.viewer.calls,
        (QStringList { QStringLiteral("rotate 11 0"), QStringLiteral("flip 11 1"), QStringLiteral("reset 11"),
            QStringLiteral("rotate 10 1") }));
    // Page turns are refused: the transforms are refused too.
    area.viewer.pageMoves = false;
    EXPECT_FALSE(area.validate(rotate));
}

TEST(pageMenu, deleteGoesByTheKindOfTheClickedPagesSource)
{
    struct row {
        int sourceType;
        bool otherSourceOnRight;
        QStringList calls;
        bool enabled;
    };
    // The same row leads to different calls: a folder on disk deletes the page at its index, a
    // type 1 source deletes the whole file, and an online folder allows neither.
    const row rows[] = {
        { 4, false, { QStringLiteral("deleteAt 11") }, true },
        { 1, false, { QStringLiteral("deleteFile") }, true },
        { 5, false, {}, false },
        // The right page comes from another source (an archive beside the folder's images): neither
        // the current document nor an inner path may be trashed for it.
        { 4, true, {}, false },
        { 1, true, {}, false },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "source " << r.sourceType << " other " << r.otherSourceOnRight);
        menuArea area(r.sourceType);
        if (r.otherSourceOnRight) {
            // Only page 11 changes its source; page 10 and the current document keep the one of
            // type r.sourceType.
            area.group->otherSource = std::make_shared<menuSource>(1);
            area.group->firstIndexOfOther = 11;
        }
        area.rightClick(+1);
        QAction* trash = area.item(QStringLiteral("deleteFileInRegion:"));
        ASSERT_NE(trash, nullptr);
        EXPECT_EQ(area.validate(trash), r.enabled);
        // Called on the controller directly, since triggering a disabled row would do nothing
        // anyway. The method has to refuse by itself in the cases where the expected list is
        // empty.
        area.controller->deleteFileInRegion();
        EXPECT_EQ(area.viewer.calls, r.calls);
    }
}

TEST(pageMenu, saveAndBookmarkNeedAValidPage)
{
    menuArea area;
    area.rightClick(-1);
    // The row takes its text from the viewer while it is validated, so the title has to be set
    // before that call.
    area.viewer.bookmarkTitle = QStringLiteral("Remove Bookmark");
    QAction* bookmark = area.item(QStringLiteral("toggleBookmarkInRegion:"));
    EXPECT_TRUE(area.validate(bookmark));
    EXPECT_EQ(bookmark->text(), QStringLiteral("Remove Bookmark"));
    area.controller->saveDocumentInRegion();
    area.controller->toggleBookmarkInRegion();
    EXPECT_EQ(area.viewer.calls,
        (QStringList { QStringLiteral("save ") + area.group->pages.at(10)->title(),
            QStringLiteral("bookmark ") + area.group->pages.at(10)->title() }));

    // Beyond the pages: titles stay, nothing is saved or bookmarked.
    area.viewer.calls.clear();
    // The clicked index 10 now lies past the count, yet itemAtIndex(10) still returns a page. A
    // null check on the item alone would not stop these calls.
    area.group->count = 5;
    QAction* flip = area.item(QStringLiteral("flipHorizontalInRegion:"));
    const QString before = flip->text();
    area.validate(flip);
    EXPECT_EQ(flip->text(), before);
    area.controller->saveDocumentInRegion();
    area.controller->toggleBookmarkInRegion();
    // An index below zero, passed in directly and not through a click, has to be refused as well.
    area.controller->saveDocumentAtIndex(-1);
    EXPECT_TRUE(area.viewer.calls.isEmpty());

    // No access to the pages while the viewer is busy.
    area.group->count = 20;
    // The count is valid again, so the refusals below can come only from the access flag.
    area.viewer.readGroupAccess = false;
    area.controller->saveDocumentInRegion();
    EXPECT_FALSE(area.validate(area.item(QStringLiteral("saveDocumentInRegion:"))));
    EXPECT_TRUE(area.viewer.calls.isEmpty());
}

TEST(pageMenu, spacingItemsShowAndChangeTheirState)
{
    displaytest::ensureSettings();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    menuArea area;
    // Both values are set by hand, so the starting state doesn't depend on what the defaults hold.
    area.page()->setShowPageSpacing(false);
    area.page()->setPageSpacing(0);
    QAction* show = area.item(QStringLiteral("toggleSpaceBetweenPages:"));
    QAction* twenty = area.item(QStringLiteral("changeSpaceBetweenPages:"), 20);
    ASSERT_TRUE(show && twenty);
    area.validate(show);
    EXPECT_FALSE(show->isChecked());
    // A width can't be picked while spacing is off.
    EXPECT_FALSE(area.validate(twenty));

    // Switching spacing on with a width of 0 also raises the width to 10; otherwise there would be
    // no gap to see. Both values are written to the defaults.
    area.choose(show);
    EXPECT_TRUE(area.page()->showPageSpacing());
    EXPECT_FLOAT_EQ(area.page()->pageSpacing(), 10);
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("showSpacingBetweenPages")));
    EXPECT_DOUBLE_EQ(defaults.doubleForKey(QStringLiteral("spacingBetweenPages")), 10);
    area.validate(show);
    EXPECT_TRUE(show->isChecked());
    EXPECT_TRUE(area.validate(twenty));
    // The tag is compared with the current width: 10 is set, so the row for 20 is enabled but not
    // checked.
    EXPECT_FALSE(twenty->isChecked());
    area.choose(twenty);
    EXPECT_FLOAT_EQ(area.page()->pageSpacing(), 20);
    area.validate(twenty);
    EXPECT_TRUE(twenty->isChecked());
    // The gap shows between the pages.
    area.grab();
    // The width is in page units and is scaled by the zoom: at a zoom of 0.5, 20 becomes 10. The
    // tolerance leaves room for rounding at both edges.
    EXPECT_NEAR(area.page()->rightImageRect().x() - area.page()->leftImageRect().right(),
        20 * area.page()->currentZoomFactor(), 1.5);

    QAction* keep = area.item(QStringLiteral("changeInitialScrollPosition:"), 1);
    area.choose(keep);
    EXPECT_EQ(area.controller->initialScrollPosition(), 1);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("initialScrollPosition")), 1);
    area.validate(keep);
    EXPECT_TRUE(keep->isChecked());

    // The defaults outlive this test, and a kept initialScrollPosition of 1 would change where
    // later tests find their pages.
    for (const char* key : { "showSpacingBetweenPages", "spacingBetweenPages", "initialScrollPosition" })
        defaults.removeObjectForKey(QString::fromLatin1(key));
}

TEST(pageMenu, theMenuFollowsTheViewersMode)
{
    menuArea area;
    // The menus are compared by pointer: the current menu is one of the three objects, not a copy.
    EXPECT_EQ(area.controller->currentContextMenu(), area.controller->defaultContextMenu());
    area.controller->setupSharingContextMenu();
    EXPECT_EQ(area.controller->currentContextMenu(), area.controller->sharingContextMenu());
    area.controller->setupIconGeneratorContextMenu();
    EXPECT_EQ(area.controller->currentContextMenu(), area.controller->iconGeneratorContextMenu());
    area.controller->setupDefaultContextMenu();
    EXPECT_FALSE(area.controller->defaultContextMenu()->actions().isEmpty());
    EXPECT_FALSE(area.controller->sharingContextMenu()->actions().isEmpty());
}

TEST(pageMenu, rowsGoAlongTheResponderChainAsTheMenuOpens)
{
    menuArea area;
    area.rightClick(+1);
    // The page area takes its own rows; a row no responder takes (here the viewer is no menu
    // responder) is disabled and does nothing when chosen.
    const struct {
        QMenu* menu;
        const char* action;
        bool enabled;
    } rows[] = {
        { area.controller->defaultContextMenu(), "rotateClockwiseInRegion:", true },
        { area.controller->defaultContextMenu(), "saveDocumentInRegion:", true },
        { area.controller->sharingContextMenu(), "cancelSharing:", false },
        { area.controller->iconGeneratorContextMenu(), "settleIconAtCurrentSelection:", false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.action);
        QAction* item = nullptr;
        // Only the top level is searched here, which is enough for the four rows of the table.
        for (QAction* action : row.menu->actions()) {
            if (action->property(responderChain::actionNameProperty).toString() == QLatin1String(row.action))
                item = action;
        }
        ASSERT_NE(item, nullptr);
        // Emitting the signal runs the same validation as opening the menu, without a popup that
        // would wait for input.
        Q_EMIT row.menu->aboutToShow();
        EXPECT_EQ(item->isEnabled(), row.enabled);
    }
    area.viewer.calls.clear();
    // The loop above has already validated this menu, and triggering a disabled action has no
    // effect. The list was cleared just before, so any entry would come from these rows.
    for (QAction* action : area.controller->sharingContextMenu()->actions())
        action->trigger();
    EXPECT_TRUE(area.viewer.calls.isEmpty());
    // Refused page turns disable the transforms as the menu opens.
    area.viewer.pageMoves = false;
    // The enabled state is worked out as the menu opens, so the signal has to be sent again after
    // pageMoves changes.
    Q_EMIT area.controller->defaultContextMenu()->aboutToShow();
    EXPECT_FALSE(area.item(QStringLiteral("rotateClockwiseInRegion:"))->isEnabled());
}
