#include "displayTestSupport.h"

#include "document/documentViewerInterface.h"
#include "document/readItemSourceGroup.h"

#include <gtest/gtest.h>

using namespace displaytest;

namespace {

const QColor background(backgroundGrey, backgroundGrey, backgroundGrey);

// The viewer side of a read group that puts each page it is given into the page area, as the
// viewer does for a single page.
class pageAreaDocumentViewer : public QObject, public documentViewerInterface {
public:
    explicit pageAreaDocumentViewer(pageArea& area)
        : m_area(area)
    { }
    std::weak_ptr<readItemSourceGroup> group;
    QList<int> completions;
    QList<qint64> shown;

    bool hasPageView() const override { return true; }
    void completeMakeSourceGroup(int loadingStatus) override { completions.append(loadingStatus); }
    void setViewerWithIndex(
        qint64 index, bool spread, int event, int transition, bool isInitialSetting, bool isQuickLoading) override
    {
        Q_UNUSED(spread);
        Q_UNUSED(transition);
        const std::shared_ptr<readItemSourceGroup> owner = group.lock();
        if (!owner)
            return;
        m_area.controller->renderImageAtCenterIsInitialSettingIsQuickLoadingIsForward(
            owner->itemAtIndex(index), isInitialSetting, isQuickLoading, event != 2);
        shown.append(index);
    }

private:
    pageArea& m_area;
};

// A flat-colour page with the dark marker square at its top-left, written as a PNG.
bool writePage(const QString& path, QColor colour)
{
    QImage image(QSize(300, 450), QImage::Format_RGB32);
    image.fill(colour);
    QPainter(&image).fillRect(QRect(0, 0, 30, 30), markerColour);
    return image.save(path, "PNG");
}

} // namespace

TEST(pageAreaEndToEnd, aFolderOpenedInAReadGroupTurnsPagesInThePageArea)
{
    tavrintest::BuildTreeTempDir dir;
    const QList<QColor> colours { QColor(200, 40, 40), QColor(40, 180, 60), QColor(50, 70, 210) };
    for (qsizetype i = 0; i < colours.size(); ++i)
        ASSERT_TRUE(writePage(dir.filePath(QStringLiteral("p%1.png").arg(i)), colours.at(i)));

    pageArea area;
    pageAreaDocumentViewer viewer(area);
    std::shared_ptr<readItemSourceGroup> group = readItemSourceGroup::initWithPaths({ dir.path() }, &viewer);
    viewer.group = group;
    group->makeSourceGroupWithEvent(0);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !viewer.completions.isEmpty(); }, 20000));
    ASSERT_EQ(viewer.completions, QList<int> { loadingStatusReady });
    ASSERT_EQ(group->numberOfItems(), 3);

    struct row {
        int event;
        qint64 index;
    };
    // Go to the first page, then next, next, and previous.
    const row rows[] = { { 0, 0 }, { 3, 1 }, { 3, 2 }, { 2, 1 } };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "event " << r.event << " to page " << r.index);
        const qsizetype before = viewer.shown.size();
        group->prepareViewer(r.event == 0 ? r.index : group->currentIndex(), r.event, 0, 0);
        ASSERT_TRUE(tavrintest::waitUntil([&] { return viewer.shown.size() > before; }, 20000));
        EXPECT_EQ(viewer.shown.last(), r.index);
        const QImage shot = area.grab();
        // 300 × 450 fitted into 1280 × 800: 533 × 800, centred.
        const QRect page = area.inWindow(area.controller->centerImageRect());
        EXPECT_NEAR(page.width(), 534, 1);
        EXPECT_EQ(page.height(), 800);
        EXPECT_NEAR(page.center().x(), 640, 1);
        const QColor colour = colours.at(r.index);
        EXPECT_TRUE(filledWith(shot,
            QRect(page.left() + page.width() / 5, page.top() + page.height() / 5, page.width() / 2, page.height() / 2),
            colour));
        EXPECT_TRUE(near(shot.pixelColor(page.left() + 5, page.top() + 5), markerColour));
        EXPECT_TRUE(near(shot.pixelColor(100, 400), background));
        EXPECT_TRUE(near(shot.pixelColor(1200, 400), background));
    }
    group->prepareRemove();
    group.reset();
    tavrintest::processEvents();
}
