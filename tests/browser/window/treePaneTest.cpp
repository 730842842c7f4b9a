#include "browser/window/treeViewController.h"

#include "browser/window/browserTreeView.h"
#include "browser/window/treeOutlineModel.h"
#include "ftp/ftpManager.h"
#include "ftpTestServer.h"
#include "items/FileSystemItem.h"
#include "items/treeItemCodes.h"
#include "items/treeItemManager.h"
#include "platform/desktop/CredentialStore.h"
#include "platform/NotificationCenter.h"
#include "testHelpers.h"
#include "treePaneFakes.h"

#include <QDir>
#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QWidget>

#include <gtest/gtest.h>

using treepanetest::treePaneBrowser;
using treepanetest::treePaneContent;
using treepanetest::treePaneRig;

namespace {

// What a closing window does to its tree pane: stops the makings and the opening, lets go of the
// listed tree and takes the pane out.
void treePaneCloseAsAWindowDoes(treeViewController& pane)
{
    pane.abortMakeChildrenInItems();
    pane.setAbortOpenFolder(true);
    pane.removeAllChildrenOfRootItem();
    pane.prepareRemoveFromSuperView();
}

} // namespace

TEST(treePaneTest, eachRootStatusTakesItsOwnStep)
{
    struct statusCase {
        int status;
        const char* handedOver; // relative path, "." the root, nullptr none
        bool historyMove;
        const char* alertKind;
    };
    const statusCase cases[] = {
        { treeStatusRootFromSidebar, ".", false, nullptr },
        { treeStatusRootWithSubItem, "a/b", false, nullptr },
        { treeStatusSameRoot, "a/b", false, nullptr },
        { treeStatusRootFromHistoryMove, "a/b", true, nullptr },
        { treeStatusUserExpansion, nullptr, false, nullptr },
        { 8, nullptr, false, nullptr },
        { treeStatusConnectionErrorAfp, nullptr, false, "AFP" },
        { treeStatusConnectionErrorSmb, nullptr, false, "SMB" },
        { treeStatusConnectionErrorFtp, nullptr, false, "FTP" },
    };
    for (const statusCase& sc : cases) {
        SCOPED_TRACE(sc.status);
        treePaneRig rig({ QStringLiteral("a/b"), QStringLiteral("c") });
        QStringList alerts;
        std::function<void(bool)> answer;
        rig.pane->setAlertPresenter([&](const QString& message, const QString& informative, auto done) {
            alerts << message << informative;
            answer = done;
        });
        rig.setRoot(sc.status, rig.folder(QStringLiteral("a/b")));
        ASSERT_TRUE(rig.waitRootShown());
        // The root row is listed and open whatever the status.
        EXPECT_TRUE(rig.pane->treeView()->isRowExpanded(0));
        if (sc.handedOver) {
            ASSERT_TRUE(rig.waitHandOvers(1));
            const QString wanted = QString::fromUtf8(sc.handedOver) == QStringLiteral(".")
                ? rig.path()
                : rig.path(QString::fromUtf8(sc.handedOver));
            EXPECT_EQ(rig.content.handOvers.first().path, wanted);
            EXPECT_EQ(rig.content.handOvers.first().historyMove, sc.historyMove);
            EXPECT_FALSE(rig.pane->isSettled());
            EXPECT_FALSE(rig.pane->isProgressOpenFolder());
        } else {
            tavrintest::processEvents();
            EXPECT_TRUE(rig.content.handOvers.isEmpty());
            EXPECT_EQ(rig.pane->treeView()->selectedRow(), -1);
            EXPECT_TRUE(rig.pane->isSettled());
        }
        if (sc.status == treeStatusUserExpansion) {
            ASSERT_FALSE(rig.content.indicator.isEmpty());
            EXPECT_FALSE(rig.content.indicator.last());
        }
        if (sc.alertKind) {
            ASSERT_EQ(alerts.size(), 2);
            EXPECT_EQ(alerts[0], QStringLiteral("Connection Error"));
            EXPECT_EQ(alerts[1],
                QString::fromUtf8(sc.alertKind)
                    + QStringLiteral(" Server Connection Failed.\nPlease check server information."));
            EXPECT_TRUE(rig.content.failures.isEmpty());
            answer(true);
            EXPECT_EQ(rig.content.failures, QList<int> { sc.status });
            ASSERT_TRUE(rig.content.failedItem);
            EXPECT_EQ(rig.content.failedItem->fullPath(), rig.path());
        } else {
            EXPECT_TRUE(alerts.isEmpty());
        }
    }
}

TEST(treePaneTest, unreadableEmptyRootIsRefusedThroughTheInjectedCheck)
{
    struct sandboxCase {
        bool withChild;
        bool readable;
        bool refused;
    };
    for (const sandboxCase& sc : { sandboxCase { false, false, true }, sandboxCase { true, false, false },
             sandboxCase { false, true, false } }) {
        SCOPED_TRACE(QStringLiteral("child %1 readable %2").arg(sc.withChild).arg(sc.readable).toStdString());
        treePaneRig rig(sc.withChild ? QStringList { QStringLiteral("inside") } : QStringList {});
        QStringList asked;
        rig.pane->setReadableCheck([&](const QString& path) {
            asked.append(path);
            return sc.readable;
        });
        rig.setRoot(treeStatusRootFromSidebar);
        ASSERT_TRUE(rig.waitRootShown());
        if (sc.refused) {
            EXPECT_EQ(asked, QStringList { rig.path() });
            EXPECT_EQ(rig.browser.sandboxAlerts, QStringList { rig.path() });
            tavrintest::processEvents();
            EXPECT_TRUE(rig.content.handOvers.isEmpty());
            EXPECT_EQ(rig.pane->treeView()->selectedRow(), -1);
        } else {
            EXPECT_TRUE(rig.browser.sandboxAlerts.isEmpty());
            ASSERT_TRUE(rig.waitHandOvers(1));
            EXPECT_EQ(rig.content.handOvers.first().path, rig.path());
        }
    }
}

TEST(treePaneTest, listingsOfAnEarlierRootAndRootsTheSidebarLeftAreIgnored)
{
    treePaneRig rig({ QStringLiteral("a/inner"), QStringLiteral("b") });
    tavrintest::ListedTempDir other;
    QDir(other.path()).mkpath(QStringLiteral("x"));

    rig.setRoot(treeStatusRootFromSidebar);
    ASSERT_TRUE(rig.waitRootShown());
    ASSERT_TRUE(rig.waitHandOvers(1));
    const auto firstRoot = rig.pane->outlineModel()->rootItem();
    const auto staleChild = firstRoot->itemAtIndex(0);
    ASSERT_TRUE(staleChild);

    rig.browser.sidebarPath = other.path();
    rig.pane->setRootItemWithItem(FileSystemItem::initWithPath(other.path()), treeStatusRootFromSidebar, nullptr, {});
    ASSERT_TRUE(tavrintest::waitUntil([&] { return rig.content.handOvers.size() == 2; }));
    EXPECT_EQ(rig.content.handOvers.last().path, other.path());
    const QStringList shown = rig.visiblePaths();

    // A listing that finishes for a node of the first root changes nothing.
    staleChild->setChildren({ FileSystemItem::initWithPath(rig.path(QStringLiteral("a/inner")), staleChild) });
    rig.pane->checkItem(
        staleChild, treeMakeResultDone, treeStatusPaneOpening, nullptr, QList<std::shared_ptr<FileSystemItem>>(), {});
    tavrintest::processEvents();
    EXPECT_EQ(rig.visiblePaths(), shown);
    EXPECT_EQ(rig.content.handOvers.size(), 2);

    // Asking for a root the sidebar no longer shows keeps the tree as it is.
    rig.browser.sidebarPath = rig.path(QStringLiteral("b"));
    rig.pane->setRootItemWithItem(FileSystemItem::initWithPath(rig.path()), treeStatusRootFromSidebar, nullptr, {});
    tavrintest::processEvents();
    EXPECT_FALSE(rig.pane->isProgressSetRootItem());
    EXPECT_EQ(rig.visiblePaths(), shown);

    // The sidebar moves on while a root is listed: the listed root is not shown, the indicator stops.
    rig.browser.sidebarPath = rig.path();
    rig.pane->setRootItemWithItem(FileSystemItem::initWithPath(rig.path()), treeStatusRootFromSidebar, nullptr, {});
    EXPECT_TRUE(rig.pane->isProgressSetRootItem());
    rig.browser.sidebarPath = other.path();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !rig.pane->isProgressSetRootItem(); }));
    tavrintest::processEvents();
    EXPECT_EQ(rig.visiblePaths(), shown);
    EXPECT_EQ(rig.content.handOvers.size(), 2);
    // A row's listing that started meanwhile may hold the indicator a moment longer.
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !rig.content.indicator.last(); }));

    // A listing that ended without anything to list or was cancelled ends a running opening.
    for (const qint32 result : { treeMakeResultFailed, treeMakeResultAborted }) {
        rig.pane->setIsProgressOpenFolder(true);
        rig.pane->checkItem(
            nullptr, result, treeStatusUserExpansion, nullptr, QList<std::shared_ptr<FileSystemItem>>(), {});
        EXPECT_FALSE(rig.pane->isProgressOpenFolder());
        EXPECT_FALSE(rig.content.indicator.last());
    }
}

TEST(treePaneTest, openingADeepFolderByPathExpandsTheWayAndHandsItOver)
{
    treePaneRig rig({ QStringLiteral("a/b/c/d"), QStringLiteral("a/x"), QStringLiteral("z") });
    rig.setRoot(treeStatusRootFromSidebar);
    ASSERT_TRUE(rig.waitRootShown());
    ASSERT_TRUE(rig.waitHandOvers(1));

    rig.pane->openFolder(rig.folder(QStringLiteral("a/b/c")), false);
    ASSERT_TRUE(rig.waitHandOvers(2));
    EXPECT_EQ(rig.content.handOvers.last().path, rig.path(QStringLiteral("a/b/c")));
    EXPECT_TRUE(rig.waitOpeningEnded());
    EXPECT_EQ(rig.selectedPath(), rig.path(QStringLiteral("a/b/c")));
    const int row = rig.pane->findRowAtPath(rig.path(QStringLiteral("a/b/c")));
    EXPECT_EQ(row, rig.pane->treeView()->selectedRow());
    EXPECT_TRUE(
        tavrintest::waitUntil([&] { return rig.pane->findRowAtPath(rig.path(QStringLiteral("a/b/c/d"))) == row + 1; }));
    EXPECT_EQ(rig.pane->findRowAtPath(rig.path(QStringLiteral("a/b"))), row - 1);
    EXPECT_EQ(rig.pane->findRowAtPath(rig.path(QStringLiteral("a/bc"))), -1);
    EXPECT_EQ(rig.pane->findRowAtPath(rig.path(QStringLiteral("a/x")),
                  rig.pane->itemManager()->itemInChildrenAtPath(rig.path(QStringLiteral("a")))),
        1);
    // Listings the expansions started end too, and with them the indicator.
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !rig.content.indicator.last(); }));

    // Opening with a title hands the precomposed title over with the folder.
    const QString decomposed = QStringLiteral("Cafe\u0301.cbz");
    rig.pane->openFolderWithSelectTitle(rig.folder(QStringLiteral("a/x")), false, decomposed);
    ASSERT_TRUE(rig.waitHandOvers(3));
    EXPECT_EQ(rig.content.handOvers.last().path, rig.path(QStringLiteral("a/x")));
    EXPECT_EQ(rig.content.handOvers.last().title, QStringLiteral("Caf\u00e9.cbz"));

    // Opening the folder already selected hands nothing over; the title goes to chooseFile.
    rig.pane->openFolderWithSelectTitle(rig.folder(QStringLiteral("a/x")), false, QStringLiteral("Vol 2.cbz"));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !rig.content.chosenFiles.isEmpty(); }));
    EXPECT_EQ(rig.content.chosenFiles, QStringList { QStringLiteral("Vol 2.cbz") });
    EXPECT_EQ(rig.content.handOvers.size(), 3);

    // Opening the root itself selects the root row.
    rig.pane->openFolder(rig.folder(QString()), false);
    ASSERT_TRUE(rig.waitHandOvers(4));
    EXPECT_EQ(rig.content.handOvers.last().path, rig.path());
    EXPECT_EQ(rig.pane->treeView()->selectedRow(), 0);
}

// Records, for every paint of the rows, whether the folder being opened was on screen and chosen.
class treePaneOpeningPaints : public QObject {
public:
    treePaneOpeningPaints(treeViewController* pane, QString target)
        : m_pane(pane)
        , m_target(std::move(target))
    { }
    struct frame {
        bool shown = false;
        bool chosen = false;
    };
    QList<frame> frames;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            browserTreeView* view = m_pane->treeView();
            const auto chosen = view->selectedItem();
            const auto item = view->outlineModel()->announcedItemAtPath(m_target);
            const QRect row = item ? view->visualRect(view->outlineModel()->indexOfItem(item)) : QRect();
            frames.append({ row.isValid() && view->viewport()->rect().intersects(row),
                chosen && chosen->fullPath() == m_target });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    treeViewController* m_pane;
    QString m_target;
};

TEST(treePaneTest, anOpeningByPathDrawsTheFoundFolderOnlyChosenAndLeavesTheTreeDrawing)
{
    // A level longer than the pane: the opening scrolls, and the scroll bar changes on the way.
    QStringList folders;
    for (int i = 0; i < 150; ++i)
        folders.append(QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0')));
    treePaneRig rig(folders);
    browserTreeView* view = rig.pane->treeView();
    const QString target = rig.path(QStringLiteral("f149"));
    treePaneOpeningPaints paints(rig.pane.get(), target);
    view->viewport()->installEventFilter(&paints);
    // Opened as soon as the root is laid out, before its rows are first drawn.
    rig.setRoot(treeStatusUserExpansion);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return rig.pane->itemManager()->rootItem() != nullptr; }));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !rig.pane->isProgressSetRootItem(); }));

    rig.pane->openFolder(rig.folder(QStringLiteral("f149")), false);
    ASSERT_TRUE(rig.waitHandOvers(1));
    ASSERT_TRUE(rig.waitOpeningEnded());
    // The rows draw again after the opening, and the last frame shows the folder chosen.
    EXPECT_TRUE(view->updatesEnabled());
    EXPECT_TRUE(view->viewport()->updatesEnabled());
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !paints.frames.isEmpty() && paints.frames.last().chosen; }));
    // No frame showed the folder on screen before it was chosen.
    for (const auto& frame : std::as_const(paints.frames))
        EXPECT_TRUE(!frame.shown || frame.chosen);
    view->viewport()->removeEventFilter(&paints);
}

TEST(treePaneTest, openingsThatCannotFindTheirFolderEndAndSelectTheRoot)
{
    treePaneRig rig({ QStringLiteral("a/b"), QStringLiteral(".hidden/inner") });
    tavrintest::ListedTempDir outside;
    QDir(outside.path()).mkpath(QStringLiteral("elsewhere"));

    // No root yet: the opening ends at once.
    rig.pane->openFolder(rig.folder(QStringLiteral("a")), false);
    EXPECT_FALSE(rig.pane->isProgressOpenFolder());

    rig.setRoot(treeStatusRootFromSidebar);
    ASSERT_TRUE(rig.waitRootShown());
    ASSERT_TRUE(rig.waitHandOvers(1));

    struct strayCase {
        const char* name;
        QString path;
    };
    const strayCase cases[] = {
        { "outside the root", outside.filePath(QStringLiteral("elsewhere")) },
        { "missing below the root", rig.path(QStringLiteral("a/gone")) },
        { "a prefix of the root's name", rig.path() + QStringLiteral("-sibling/x") },
        { "a folder the tree does not list", rig.path(QStringLiteral(".hidden/inner")) },
    };
    for (const strayCase& sc : cases) {
        SCOPED_TRACE(sc.name);
        rig.pane->openFolder(rig.folder(QStringLiteral("a/b")), false);
        ASSERT_TRUE(tavrintest::waitUntil([&] { return rig.selectedPath() == rig.path(QStringLiteral("a/b")); }));
        ASSERT_TRUE(rig.waitOpeningEnded());
        const qsizetype before = rig.content.handOvers.size();

        rig.pane->openFolder(FileListItem::initWithPath(sc.path, -1, true), false);
        ASSERT_TRUE(rig.waitOpeningEnded());
        ASSERT_TRUE(rig.waitHandOvers(before + 1));
        EXPECT_EQ(rig.content.handOvers.last().path, rig.path());
        EXPECT_EQ(rig.pane->treeView()->selectedRow(), 0);
        // Listing the root again may turn the indicator on after the hand-over; it must end off.
        EXPECT_TRUE(tavrintest::waitUntil([&] { return !rig.content.indicator.last(); }));
    }
}

TEST(treePaneTest, anOpeningStartedBeforeTheFirstRowIsChosenIsNotEndedByIt)
{
    treePaneRig rig({ QStringLiteral("a/b/c"), QStringLiteral("z") });
    rig.setRoot(treeStatusRootFromSidebar);
    ASSERT_TRUE(rig.waitRootShown());
    ASSERT_TRUE(rig.waitHandOvers(1));
    rig.pane->openFolder(rig.folder(QStringLiteral("z")), false);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return rig.selectedPath() == rig.path(QStringLiteral("z")); }));
    ASSERT_TRUE(rig.waitOpeningEnded());

    // Nothing to open chooses the first row on the next turn; an opening by path starts before that
    // turn and walks down while the choice waits. The opening's folder is chosen, not the first row.
    const qsizetype before = rig.content.handOvers.size();
    rig.pane->openFolder(std::shared_ptr<FileListItem>(), false);
    rig.pane->openFolder(rig.folder(QStringLiteral("a/b/c")), false);
    ASSERT_TRUE(rig.pane->isProgressOpenFolder());
    ASSERT_TRUE(rig.waitOpeningEnded());
    // The opening ends as it asks for its row; the choice itself follows on the event loop.
    tavrintest::waitUntil([&] { return rig.selectedPath() == rig.path(QStringLiteral("a/b/c")); });
    EXPECT_EQ(rig.selectedPath().toStdString(), rig.path(QStringLiteral("a/b/c")).toStdString());
    ASSERT_TRUE(tavrintest::waitUntil([&] { return rig.content.handOvers.size() > before; }));
    EXPECT_EQ(rig.content.handOvers.last().path, rig.path(QStringLiteral("a/b/c")));
}

TEST(treePaneTest, collapsingMovesTheSelectionOnlyOutOfItsOwnBranch)
{
    treePaneRig rig({ QStringLiteral("a/b/inner"), QStringLiteral("a/bc") });
    rig.setRoot(treeStatusRootWithSubItem, rig.folder(QStringLiteral("a/bc")));
    ASSERT_TRUE(rig.waitRootShown());
    ASSERT_TRUE(rig.waitHandOvers(1));
    ASSERT_EQ(rig.content.handOvers.last().path, rig.path(QStringLiteral("a/bc")));
    ASSERT_TRUE(rig.waitOpeningEnded());

    browserTreeView* view = rig.pane->treeView();
    const int bRow = rig.pane->findRowAtPath(rig.path(QStringLiteral("a/b")));
    ASSERT_GE(bRow, 0);
    // The expansion lists the row's children itself; nothing needs to draw it.
    view->expandRow(bRow);
    ASSERT_TRUE(tavrintest::waitUntil(
        [&] { return rig.pane->findRowAtPath(rig.path(QStringLiteral("a/b/inner"))) == bRow + 1; }));

    // /a/b does not hold /a/bc: the selection stays.
    view->collapse(rig.pane->outlineModel()->indexAtVisibleRow(bRow));
    tavrintest::processEvents();
    EXPECT_EQ(rig.selectedPath(), rig.path(QStringLiteral("a/bc")));
    EXPECT_EQ(rig.content.handOvers.size(), 1);

    // /a holds it: the selection moves up to the collapsing folder, which is handed over.
    view->collapse(rig.pane->outlineModel()->indexAtVisibleRow(rig.pane->findRowAtPath(rig.path(QStringLiteral("a")))));
    ASSERT_TRUE(rig.waitHandOvers(2));
    EXPECT_EQ(rig.content.handOvers.last().path, rig.path(QStringLiteral("a")));
    EXPECT_EQ(rig.selectedPath(), rig.path(QStringLiteral("a")));
}

TEST(treePaneTest, aPaneNeverDrawnListsTheRowsItOpensAndChoosesButNotTheOthers)
{
    treePaneRig rig({ QStringLiteral("a/inner"), QStringLiteral("b/deep"), QStringLiteral("c/other") }, false);
    rig.setRoot(treeStatusRootFromSidebar);
    ASSERT_TRUE(rig.waitRootShown());
    ASSERT_TRUE(rig.waitHandOvers(1));
    ASSERT_FALSE(rig.pane->view()->isVisible());
    browserTreeView* view = rig.pane->treeView();
    treeOutlineModel* model = rig.pane->outlineModel();
    const auto node
        = [&](const char* relative) { return model->announcedItemAtPath(rig.path(QString::fromUtf8(relative))); };
    ASSERT_TRUE(node("a") && node("b") && node("c"));
    // Rows that are only laid out list nothing.
    tavrintest::processEvents();
    EXPECT_TRUE(node("a")->canMakeChildren());
    EXPECT_TRUE(node("c")->canMakeChildren());

    // An expansion by code lists the row and shows its children.
    const int aRow = rig.pane->findRowAtPath(rig.path(QStringLiteral("a")));
    ASSERT_GE(aRow, 0);
    view->expandRow(aRow);
    ASSERT_TRUE(tavrintest::waitUntil(
        [&] { return rig.pane->findRowAtPath(rig.path(QStringLiteral("a/inner"))) == aRow + 1; }));

    // A choice lists the chosen row, so it gets its triangle and is handed over.
    const int bRow = rig.pane->findRowAtPath(rig.path(QStringLiteral("b")));
    ASSERT_GE(bRow, 0);
    view->selectRow(bRow, false);
    ASSERT_TRUE(rig.waitHandOvers(2));
    EXPECT_EQ(rig.content.handOvers.last().path, rig.path(QStringLiteral("b")));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return model->hasChildren(model->indexOfItem(node("b"))); }));
    EXPECT_EQ(node("b")->numberOfChildren(), 1);

    // The user's expansion of the chosen row shows its child, and the indicator it started ends off.
    // The listing's report is handled first: it finds the row closed and announces nothing.
    for (int i = 0; i < 4; ++i)
        tavrintest::processEvents();
    view->expand(model->indexOfItem(node("b")));
    EXPECT_TRUE(
        tavrintest::waitUntil([&] { return rig.pane->findRowAtPath(rig.path(QStringLiteral("b/deep"))) == bRow + 1; }));
    EXPECT_TRUE(
        tavrintest::waitUntil([&] { return !rig.content.indicator.isEmpty() && !rig.content.indicator.last(); }));

    // A row neither opened, chosen nor drawn is still unlisted.
    EXPECT_TRUE(node("c")->canMakeChildren());
}

// Records where the outline really paints a disclosure triangle, open or closed: the style is
// asked for a branch with children there, inside the region a paint event of the view's viewport
// brings to the screen. Drawing outside that region is clipped away and never seen.
class treePaneTriangleStyle : public QProxyStyle {
public:
    QList<QRect> triangles;
    QRegion painting;

    void drawPrimitive(
        PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override
    {
        if (element == PE_IndicatorBranch && option && (option->state & State_Children)
            && painting.intersects(option->rect))
            const_cast<treePaneTriangleStyle*>(this)->triangles.append(option->rect);
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painting = static_cast<QPaintEvent*>(event)->region();
        return QProxyStyle::eventFilter(watched, event);
    }
    bool shownAtRowOf(const QRect& row) const
    {
        for (const QRect& triangle : triangles) {
            if (row.isValid() && triangle.top() == row.top())
                return true;
        }
        return false;
    }
};

TEST(treePaneTest, aDrawnRowWithSubfoldersShowsItsTriangleOnceTheViewRestsWithoutAClick)
{
    // Made before the pane, so it outlives the view that paints with it.
    const auto style = std::make_unique<treePaneTriangleStyle>();
    treePaneRig rig({ QStringLiteral("Old Books/Inner"), QStringLiteral("Plain") });
    browserTreeView* view = rig.pane->treeView();
    view->setStyle(style.get());
    view->viewport()->installEventFilter(style.get());
    rig.setRoot(treeStatusRootFromSidebar);
    ASSERT_TRUE(rig.waitRootShown());
    ASSERT_TRUE(rig.waitHandOvers(1));
    ASSERT_TRUE(view->isVisible());
    treeOutlineModel* model = rig.pane->outlineModel();
    const auto books = model->announcedItemAtPath(rig.path(QStringLiteral("Old Books")));
    const auto plain = model->announcedItemAtPath(rig.path(QStringLiteral("Plain")));
    ASSERT_TRUE(books && plain);
    const QModelIndex booksIndex = model->indexOfItem(books);

    // The rows are painted, and once the view rests both are listed without being chosen.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !books->canMakeChildren() && !plain->canMakeChildren(); }));
    // The row with a subfolder then shows its triangle, closed, on the screen; the other none.
    EXPECT_TRUE(tavrintest::waitUntil([&] { return style->shownAtRowOf(view->visualRect(booksIndex)); }));
    EXPECT_FALSE(style->shownAtRowOf(view->visualRect(model->indexOfItem(plain))));
    EXPECT_TRUE(model->hasChildren(booksIndex));
    EXPECT_EQ(model->rowCount(booksIndex), 1);
    EXPECT_FALSE(view->isExpanded(booksIndex));
    EXPECT_FALSE(model->hasChildren(model->indexOfItem(plain)));
    // Nothing was chosen or opened on the way.
    EXPECT_EQ(rig.content.handOvers.size(), 1);
    EXPECT_EQ(rig.selectedPath(), rig.path());

    // Opening it shows the subfolder in the row below.
    view->expand(booksIndex);
    const int booksRow = rig.pane->findRowAtPath(rig.path(QStringLiteral("Old Books")));
    EXPECT_TRUE(tavrintest::waitUntil(
        [&] { return rig.pane->findRowAtPath(rig.path(QStringLiteral("Old Books/Inner"))) == booksRow + 1; }));
    view->viewport()->removeEventFilter(style.get());
}

TEST(treePaneTest, resortingKeepsSelectionAndOpenRowsWithoutReloadingTheContent)
{
    treePaneRig rig({ QStringLiteral("b1"), QStringLiteral("a1"), QStringLiteral("c1/inner") });
    rig.browser.sortOrder = 0;
    rig.setRoot(treeStatusRootWithSubItem, rig.folder(QStringLiteral("c1")));
    ASSERT_TRUE(rig.waitRootShown());
    ASSERT_TRUE(rig.waitHandOvers(1));
    ASSERT_TRUE(rig.waitOpeningEnded());
    rig.pane->treeView()->expandRow(rig.pane->findRowAtPath(rig.path(QStringLiteral("c1"))));
    const QStringList ascending { rig.path(), rig.path(QStringLiteral("a1")), rig.path(QStringLiteral("b1")),
        rig.path(QStringLiteral("c1")), rig.path(QStringLiteral("c1/inner")) };
    ASSERT_TRUE(tavrintest::waitUntil([&] { return rig.visiblePaths() == ascending; }));
    const auto persistent
        = QPersistentModelIndex(rig.pane->outlineModel()->indexOfItem(rig.pane->lastSelectedTreeItem()));
    ASSERT_EQ(persistent.row(), 2);

    rig.browser.sortOrder = 1;
    rig.pane->updateSortInformationOfRootItem();
    // Another window's notification leaves this tree alone.
    treePaneBrowser otherWindow;
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("browserFileSortOrderIsChanged"), &otherWindow);
    tavrintest::processEvents();
    EXPECT_EQ(rig.visiblePaths(), ascending);

    platform::NotificationCenter::defaultCenter().post(QStringLiteral("browserFileSortOrderIsChanged"), &rig.browser);
    const QStringList descending { rig.path(), rig.path(QStringLiteral("c1")), rig.path(QStringLiteral("c1/inner")),
        rig.path(QStringLiteral("b1")), rig.path(QStringLiteral("a1")) };
    ASSERT_TRUE(tavrintest::waitUntil([&] { return rig.visiblePaths() == descending; }));
    tavrintest::processEvents();
    EXPECT_EQ(rig.selectedPath(), rig.path(QStringLiteral("c1")));
    EXPECT_EQ(rig.pane->treeView()->selectedRow(), 1);
    EXPECT_TRUE(persistent.isValid());
    EXPECT_EQ(persistent.row(), 0);
    EXPECT_EQ(rig.content.handOvers.size(), 1);
}

// An FTP root listed through the local server, opened by path down to a sub-folder.
TEST(treePaneTest, ftpFolderOpensByPathThroughTheServer)
{
    platform::CredentialStore::setShared(platform::CredentialStore::createInMemory());
    tavrintest::ftpTestServer server;
    for (const char* folder : { "d/sub/inner/deep", "d/alpha" })
        ASSERT_TRUE(server.makeFolder(QString::fromUtf8(folder)));
    ASSERT_TRUE(server.start(
        { QStringLiteral("--user"), QStringLiteral("tester"), QStringLiteral("--password"), QStringLiteral("pw") }));
    const QString rootAddress = server.url(QStringLiteral("d"));
    {
        treePaneBrowser browser;
        browser.client = ftpManager::create();
        browser.sidebarPath = rootAddress;
        treePaneContent content;
        treeViewController pane(&browser);
        pane.setDelegate(&content);
        pane.view()->resize(320, 480);
        pane.view()->show();
        pane.setRootItemWithItem(FileSystemItem::initWithFtp(rootAddress, QStringLiteral("tester"),
                                     QStringLiteral("pw"), 0, true, utf8ItemEncoding),
            treeStatusRootFromSidebar, nullptr, {});
        ASSERT_TRUE(tavrintest::waitUntil([&] { return !content.handOvers.isEmpty(); }, 20000));
        EXPECT_EQ(content.handOvers.first().path, rootAddress);
        EXPECT_EQ(pane.itemManager()->numberOfChildren(), 2);

        const QString target = rootAddress + QStringLiteral("/sub/inner");
        const auto folder = FileListItem::initWithFtp(
            target, QStringLiteral("tester"), QStringLiteral("pw"), 0, true, utf8ItemEncoding);
        folder->setIsFolder(true);
        pane.openFolder(folder, false);
        ASSERT_TRUE(tavrintest::waitUntil([&] { return content.handOvers.size() == 2; }, 20000));
        EXPECT_EQ(content.handOvers.last().path, target);
        EXPECT_TRUE(tavrintest::waitUntil([&] { return !pane.isProgressOpenFolder(); }));
        EXPECT_EQ(pane.findRowAtPath(target), pane.treeView()->selectedRow());
        EXPECT_GT(pane.findRowAtPath(rootAddress + QStringLiteral("/sub")), 0);
        // The rows it shows end their listings before the pane closes: closing while a listing is on
        // the wire is the stalled-server test's case.
        EXPECT_TRUE(tavrintest::waitUntil(
            [&] {
                for (int row = 0; row < pane.treeView()->numberOfRows(); ++row) {
                    const auto item = pane.treeView()->itemAtRow(row);
                    if (item && item->isProgressMakingChildren())
                        return false;
                }
                return true;
            },
            20000));
        pane.prepareRemoveFromSuperView();
    }
    platform::CredentialStore::setShared(nullptr);
}

TEST(treePaneTest, aTitleWaitingForTheFirstHandOverGoesWithIt)
{
    // A path revealed in a pane that has shown nothing yet: the root comes with the folder to open
    // and the title to select, and both reach the content area together.
    treePaneRig rig({ QStringLiteral("Series/Vol 1") });
    rig.pane->setChooseTitle(QStringLiteral("Vol 1.cbz"));
    rig.setRoot(treeStatusRootWithSubItem, rig.folder(QStringLiteral("Series")));
    ASSERT_TRUE(rig.waitRootShown());
    ASSERT_TRUE(rig.waitHandOvers(1));
    EXPECT_EQ(rig.content.handOvers.first().path, rig.path(QStringLiteral("Series")));
    EXPECT_EQ(rig.content.handOvers.first().title, QStringLiteral("Vol 1.cbz"));
    EXPECT_TRUE(rig.pane->chooseTitle().isEmpty());

    // The root already shown: the title goes with the next hand-over only.
    rig.pane->setChooseTitle(QStringLiteral("Vol 2.cbz"));
    rig.pane->openFolder(rig.folder(QStringLiteral("Series/Vol 1")), false);
    ASSERT_TRUE(rig.waitHandOvers(2));
    EXPECT_EQ(rig.content.handOvers.last().title, QStringLiteral("Vol 2.cbz"));
    rig.pane->openFolder(rig.folder(QString()), false);
    ASSERT_TRUE(rig.waitHandOvers(3));
    EXPECT_TRUE(rig.content.handOvers.last().title.isEmpty());
}

TEST(treePaneTest, aPaneClosedWhileItsTreeListsHearsNothingLate)
{
    tavrintest::ListedTempDir dir;
    for (int i = 0; i < 600; ++i)
        QDir(dir.path()).mkpath(QStringLiteral("f%1").arg(i));
    treePaneBrowser browser;
    browser.sidebarPath = dir.path();
    treePaneContent content;
    std::weak_ptr<treeItemManager> manager;
    {
        treeViewController pane(&browser);
        pane.setDelegate(&content);
        manager = pane.itemManager();
        pane.setRootItemWithItem(FileSystemItem::initWithPath(dir.path()), treeStatusRootWithSubItem,
            FileListItem::initWithPath(dir.filePath(QStringLiteral("f599")), -1, true), {});
        // Gone before the listing reports, as a window closed at once.
        pane.abortMakeChildrenInItems();
        pane.setAbortOpenFolder(true);
        pane.prepareRemoveFromSuperView();
    }
    // Whatever was still queued runs now and finds no pane.
    EXPECT_TRUE(tavrintest::waitUntil([&] { return manager.expired(); }));
    for (int pass = 0; pass < 20; ++pass)
        tavrintest::processEvents();
    EXPECT_TRUE(content.handOvers.isEmpty());
}

namespace {

// Whether the tree under root has listed its way down to path, one folder level at a time.
bool treeHoldsPath(std::shared_ptr<FileSystemItem> item, const QString& rootPath, const QString& path)
{
    QString walked = rootPath;
    const QStringList below = path.mid(rootPath.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& name : below) {
        if (!item)
            return false;
        walked += QLatin1Char('/') + name;
        item = item->itemAtPath(walked);
    }
    return item != nullptr;
}

} // namespace

TEST(treePaneTest, aPaneClosedWhileItsOpeningWalksDownLetsTheWholeTreeGo)
{
    // Levels wide enough that the walk is still listing one when the pane closes.
    tavrintest::ListedTempDir dir;
    QString deep = dir.path();
    for (int level = 0; level < 5; ++level) {
        for (int i = 0; i < 200; ++i)
            QDir(deep).mkpath(QStringLiteral("f%1").arg(i));
        deep += QStringLiteral("/f199");
    }
    treePaneBrowser browser;
    browser.sidebarPath = dir.path();
    // Closed at once, and once the walk has brought in each of the next levels down.
    for (const int levels : { 0, 2, 3, 4 }) {
        SCOPED_TRACE(levels);
        QString reached = dir.path();
        for (int level = 0; level < levels; ++level)
            reached += QStringLiteral("/f199");
        treePaneContent content;
        std::weak_ptr<treeItemManager> manager;
        std::weak_ptr<FileSystemItem> root;
        {
            treeViewController pane(&browser);
            pane.setDelegate(&content);
            manager = pane.itemManager();
            pane.setRootItemWithItem(FileSystemItem::initWithPath(dir.path()), treeStatusRootFromSidebar, nullptr, {});
            // The root is shown and chosen first: a choice made while the opening runs ends it.
            ASSERT_TRUE(tavrintest::waitUntil([&] {
                return !pane.isProgressSetRootItem() && pane.itemManager()->rootItem() && !content.handOvers.isEmpty();
            }));
            root = pane.itemManager()->rootItem();
            pane.openFolder(FileListItem::initWithPath(deep, -1, true), false);
            ASSERT_TRUE(pane.isProgressOpenFolder());
            // The walk has brought a level in once the tree holds its folder (the outline of a pane that
            // is never drawn may not show it yet).
            if (levels > 0)
                ASSERT_TRUE(tavrintest::waitUntil([&] { return treeHoldsPath(root.lock(), dir.path(), reached); }));
            treePaneCloseAsAWindowDoes(pane);
        }
        EXPECT_TRUE(tavrintest::waitUntil([&] { return manager.expired(); }));
        // Nothing of the walk keeps the tree: its root goes with the pane.
        EXPECT_TRUE(tavrintest::waitUntil([&] { return root.expired(); }));
    }
}

TEST(treePaneTest, aPaneClosedWhileAStalledServerListsAFolderLetsItsTreeGo)
{
    platform::CredentialStore::setShared(platform::CredentialStore::createInMemory());
    tavrintest::ftpTestServer server;
    // The root's short listing goes through; the long listing of "sub" stops after its first bytes and
    // never ends.
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(server.makeFolder(QStringLiteral("d/sub/folder %1").arg(i)));
    ASSERT_TRUE(server.start({ QStringLiteral("--user"), QStringLiteral("tester"), QStringLiteral("--password"),
        QStringLiteral("pw"), QStringLiteral("--stall-after"), QStringLiteral("1000") }));
    const QString rootAddress = server.url(QStringLiteral("d"));
    std::weak_ptr<FileSystemItem> root;
    std::weak_ptr<treeItemManager> manager;
    treePaneContent content;
    {
        treePaneBrowser browser;
        browser.client = ftpManager::create();
        browser.sidebarPath = rootAddress;
        treeViewController pane(&browser);
        pane.setDelegate(&content);
        manager = pane.itemManager();
        pane.setRootItemWithItem(FileSystemItem::initWithFtp(rootAddress, QStringLiteral("tester"),
                                     QStringLiteral("pw"), 0, true, utf8ItemEncoding),
            treeStatusRootFromSidebar, nullptr, {});
        ASSERT_TRUE(tavrintest::waitUntil([&] { return !content.handOvers.isEmpty(); }, 20000));
        root = pane.itemManager()->rootItem();
        const auto sub = pane.outlineModel()->announcedItemAtPath(rootAddress + QStringLiteral("/sub"));
        ASSERT_TRUE(sub);
        pane.treeView()->expandItem(sub);
        ASSERT_TRUE(tavrintest::waitUntil([&] { return sub->isProgressMakingListInServer(); }));
        ASSERT_TRUE(tavrintest::waitUntil([&] { return server.stallCount() > 0; }, 20000));
        tavrintest::processEvents();
        // With the listing stalled.
        treePaneCloseAsAWindowDoes(pane);
    }
    EXPECT_TRUE(tavrintest::waitUntil([&] { return manager.expired(); }));
    EXPECT_TRUE(tavrintest::waitUntil([&] { return root.expired(); }));
    platform::CredentialStore::setShared(nullptr);
}
