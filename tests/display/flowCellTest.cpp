#include "flowTestSupport.h"

#include "display/tavoFlowBaseView.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>

#include <gtest/gtest.h>

using namespace displaytest;

namespace {

// A source of pages: a folder, or an archive, on this machine.
class fakeSource : public readItemSourceInterface {
public:
    explicit fakeSource(bool folder)
        : m_folder(folder)
    { }
    QString title() const override { return m_folder ? QStringLiteral("book") : QStringLiteral("vol.cbz"); }
    bool isFolder() const override { return m_folder; }

private:
    bool m_folder;
};

tavoFlowViewItem* cellAt(const flowStrip& s, qint64 index)
{
    return qobject_cast<tavoFlowViewItem*>(s.strip()->itemAtIndex(index));
}

QMenu* rightClick(tavoFlowViewItem* cell)
{
    const QPoint pos(20, 20);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, cell->view()->mapToGlobal(pos));
    QApplication::sendEvent(cell->view(), &event);
    return cell->contextMenu();
}

QAction* findAction(QMenu* menu, const QString& name)
{
    for (QAction* action : menu->actions()) {
        if (action->menu()) {
            if (QAction* inner = findAction(action->menu(), name))
                return inner;
        } else if (action->property(responderChain::actionNameProperty).toString() == name) {
            return action;
        }
    }
    return nullptr;
}

} // namespace

TEST(flowCell, menuActsOnTheRightClickedPage)
{
    flowStrip s;
    s.scrollTo(300); // pages 0 and 1 on screen; the current page stays 0
    s.viewer.group->current = 0;
    s.viewer.bookmarked = { 1 };
    tavoFlowViewItem* cell = cellAt(s, 1);
    ASSERT_TRUE(cell);
    QMenu* menu = rightClick(cell);
    ASSERT_TRUE(menu);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return menu->isVisible(); }));

    QAction* rotate = findAction(menu, QStringLiteral("rotateClockwise:"));
    ASSERT_TRUE(rotate);
    EXPECT_EQ(rotate->text(), QStringLiteral("Rotate Clockwise: ") + s.viewer.group->pages[1]->title());
    QAction* bookmark = findAction(menu, QStringLiteral("toggleBookmark:"));
    ASSERT_TRUE(bookmark);
    EXPECT_EQ(bookmark->text(), QStringLiteral("Delete Bookmark"));
    EXPECT_TRUE(bookmark->isEnabled());

    rotate->trigger();
    bookmark->trigger();
    EXPECT_EQ(s.viewer.pageActions, QStringList({ QStringLiteral("rotate0 1"), QStringLiteral("bookmark 1") }));
    menu->hide();

    // Page 0's bookmark row reads for page 0.
    QMenu* first = rightClick(cellAt(s, 0));
    EXPECT_EQ(findAction(first, QStringLiteral("toggleBookmark:"))->text(), QStringLiteral("Add Bookmark"));
    first->hide();

    // Without access to the pages (a sheet open) the bookmark is disabled and does nothing.
    s.viewer.canAccess = false;
    QMenu* again = rightClick(cell);
    EXPECT_FALSE(findAction(again, QStringLiteral("toggleBookmark:"))->isEnabled());
    again->hide();
}

TEST(flowCell, theMenuFollowsWhatTheViewerIsDoing)
{
    flowStrip s;
    tavoFlowViewItem* cell = cellAt(s, 0);
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->wasMadeSharingMenu());
    s.viewer.sharing = true;
    QMenu* sharing = rightClick(cell);
    EXPECT_EQ(sharing, cell->sharingContextMenu());
    EXPECT_TRUE(cell->wasMadeSharingMenu());
    const int rows = int(sharing->actions().size());
    sharing->hide();
    // Filled once: a second right click adds nothing.
    EXPECT_EQ(rightClick(cell), sharing);
    EXPECT_EQ(sharing->actions().size(), rows);
    EXPECT_TRUE(findAction(sharing, QStringLiteral("toggleSharing:"))->isEnabled());
    sharing->hide();

    s.viewer.sharing = false;
    s.viewer.makingIcon = true;
    QMenu* icon = rightClick(cell);
    EXPECT_EQ(icon, cell->iconGeneratorContextMenu());
    // No selection box yet: nothing to make an icon of.
    EXPECT_FALSE(findAction(icon, QStringLiteral("settleIconAtCurrentSelection:"))->isEnabled());
    icon->hide();

    s.viewer.makingIcon = false;
    QMenu* menu = rightClick(cell);
    EXPECT_EQ(menu, cell->defaultContextMenu());
    menu->hide();
}

TEST(flowCell, deleteGoesThroughTheRightPathForThePagesSource)
{
    auto folder = std::make_shared<fakeSource>(true);
    auto archive = std::make_shared<fakeSource>(false);
    struct row {
        const char* name;
        std::shared_ptr<readItemSourceInterface> current;
        std::shared_ptr<readItemSourceInterface> pageSource;
        bool archivePage;
        bool enabled;
        QStringList calls;
    } rows[] = {
        { "a folder image of the current folder", folder, folder, false, true, { QStringLiteral("deleteAt 1") } },
        // A page inside the current archive is deleted with its document, not as a file of its own.
        { "a page of the current archive", archive, archive, true, true, { QStringLiteral("deleteDocument") } },
        // The current page is a folder image but the clicked page lies in an archive beside it.
        { "an archive page while a folder image is current", folder, archive, true, false, {} },
        { "no current source", nullptr, nullptr, false, false, {} },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        flowStrip s;
        s.scrollTo(300);
        s.viewer.group->currentSource = r.current;
        s.viewer.group->sources.assign(s.viewer.group->pages.size(), r.current);
        s.viewer.group->sources[1] = r.pageSource;
        if (r.archivePage) {
            auto entry = ReadItem::initWithPath(
                QStringLiteral("p2.png"), 1, {}, QStringLiteral("/book/vol.cbz"), nullptr, QString());
            entry->setOriginalImageSize(QSizeF(1000, 1000));
            s.viewer.group->pages[1] = entry;
            s.controller->reload();
        }
        tavoFlowViewItem* cell = cellAt(s, 1);
        ASSERT_TRUE(cell);
        QMenu* menu = rightClick(cell);
        QAction* remove = findAction(menu, QStringLiteral("deleteFile:"));
        ASSERT_TRUE(remove);
        EXPECT_EQ(remove->isEnabled(), r.enabled);
        remove->trigger();
        menu->hide();
        EXPECT_EQ(s.viewer.pageActions, r.calls);
    }
}

TEST(flowCell, settingAPageKeepsItsAnimationStateAndHoldsIt)
{
    flowStrip s(QSize(500, 400), 2);
    tavoFlowViewItem cell;
    auto playing = s.viewer.group->pages[0];
    playing->resumeAnimation();
    cell.setItem(playing);
    // A still picture is not an animation: nothing resumes it, yet its pause state is not lost.
    EXPECT_EQ(playing->isPaused(), !tavoPageView::isAnimationFile(playing.get()));

    // A page shown by a strip cell is held; letting the cell go releases it.
    QList<ReadItem*> released;
    auto page = s.viewer.group->pages[1];
    page->setIsCached(false);
    cell.setItem(
        page, [](const std::shared_ptr<ReadItem>&) {},
        [&](const std::shared_ptr<ReadItem>& item) { released.append(item.get()); });
    EXPECT_TRUE(page->isCached());
    cell.prepareForReuse();
    EXPECT_EQ(released, QList<ReadItem*>({ page.get() }));
    EXPECT_FALSE(cell.item());
}

// Pages too tall for a picture are drawn band by band through one band buffer shared by every cell:
// each cell still shows its own page, however often and in whichever order they are drawn.
TEST(flowCell, tallPagesDrawnThroughTheSharedBandEachShowTheirOwnPage)
{
    flowStrip s(QSize(500, 400), 2, QSizeF(1000, 4000)); // cells of 500 × 2000, beyond the picture bound
    s.viewer.group->pages[0] = makeStripPage(QSizeF(1000, 4000), Qt::red);
    s.viewer.group->pages[1] = makeStripPage(QSizeF(1000, 4000), Qt::blue);
    s.controller->reload();
    s.scrollTo(1900); // the last 100 points of page 0 above the first 300 of page 1
    ASSERT_EQ(s.strip()->indexPathsForVisibleItems(), QList<qint64>({ 0, 1 }));
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        const QImage shot = s.window->grab().toImage();
        EXPECT_EQ(shot.pixelColor(250, 50), QColor(Qt::red));
        EXPECT_EQ(shot.pixelColor(250, 300), QColor(Qt::blue));
    }
}
