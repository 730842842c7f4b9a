// Turning pages with the page position bar on, on the program's own document model and page area,
// offscreen: what a turn repaints and what the bar shows after it.
#include "display/pageViewController.h"
#include "document/ReadItem.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/ArchivedColor.h"
#include "settingsScope.h"
#include "testHelpers.h"
#include "ui/settingsTable.h"
#include "viewer/progressBarController.h"
#include "viewer/progressBarView.h"
#include "viewer/tavoMainView.h"
#include "viewer/tavoViewerWindow.h"
#include "viewer/viewerController.h"
#include "viewer/viewerWiring.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QTest>
#include <QUrl>
#include <QVariantMap>

#include <cstdlib>
#include <memory>

namespace barTurnTests {

constexpr int turnBookPages = 20;
constexpr int turnSettleMs = 60000;

class viewerProgressBarTurnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        settings.set(plainReading);
        settings.set(QStringLiteral("hasProgressBar"), true);
        settings.touch(QStringLiteral("progressBarValue"));
        folder = temp.filePath(QStringLiteral("book"));
        ASSERT_TRUE(QDir().mkpath(folder));
        for (int index = 0; index < turnBookPages; ++index) {
            QImage image(QSize(60, 90), QImage::Format_RGB32);
            image.fill(QColor::fromHsv(index * 17 % 360, 200, 200));
            ASSERT_TRUE(image.save(folder + QStringLiteral("/p%1.png").arg(index + 1, 2, 10, QLatin1Char('0'))));
        }
    }

    void TearDown() override
    {
        viewer.reset();
        tavrintest::processEvents();
    }

    void open()
    {
        viewer = std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, programViewerEnvironment());
        viewer->window()->resize(800, 600);
        viewer->showWindow();
        QApplication::setActiveWindow(viewer->window());
        viewer->openFile({ QUrl::fromLocalFile(folder) }, openEventLocalFiles);
        ASSERT_TRUE(
            tavrintest::waitUntil([&] { return viewer->hasPageView() && viewer->isCompleteLoading(); }, turnSettleMs));
        ASSERT_TRUE(QTest::qWaitForWindowActive(viewer->window()));
        ASSERT_TRUE(showsSettled(0));
    }

    bool shows(qint64 index) const
    {
        const std::shared_ptr<ReadItem> item = viewer->readGroup()->itemAtIndex(index);
        return item && viewer->pageViewCtr() && viewer->pageViewCtr()->isDisplayedItem(item);
    }

    bool showsSettled(qint64 index) const
    {
        return tavrintest::waitUntil(
            [&] {
                if (!shows(index) || viewer->readGroup()->currentIndex() != index || viewer->isUpdateProgress()
                    || viewer->readGroup()->isProgressSetViewer()
                    || platform::OperationQueue::mainQueue().operationCount() != 0)
                    return false;
                const std::shared_ptr<ReadItem> next = viewer->readGroup()->itemAtIndex(index + 1);
                return !next || (next->hasImageData() && !next->isMakingImageData());
            },
            turnSettleMs);
    }

    tavrintest::BuildTreeTempDir temp;
    QString folder;
    settingsScope settings;
    std::unique_ptr<viewerController> viewer;
};

// Counts the paint events of the page area (the page controller's view, as the turn benchmark does).
struct pagePaints : QObject {
    QWidget* area = nullptr;
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == area && event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The colour drawn at x in the middle of the bar, as the window shows it.
QColor barPixel(const viewerController& viewer, double x)
{
    const progressBarView* bar = viewer.progressBarCtr()->view();
    QWidget* window = viewer.window();
    const QPoint at = bar->mapTo(window, QPoint(int(x), bar->height() / 2));
    return window->grab(QRect(at, QSize(1, 1))).toImage().pixelColor(0, 0);
}

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 4 && std::abs(a.green() - b.green()) <= 4
        && std::abs(a.blue() - b.blue()) <= 4;
}

// A turn with the bar on (Right, or Left right to left): the page area paints once, in the pass that shows the
// new page with the bar over it; the bar then shows the new place, with its bookmarks.
TEST_F(viewerProgressBarTurnTest, aTurnPaintsThePageAreaOnceAndTheBarShowsTheNewPlace)
{
    const QColor progress(220, 30, 30);
    const QColor remain(30, 200, 30);
    const QColor mark(20, 20, 230);
    platform::UserDefaults::standard().setObject(
        QVariantMap {
            { QStringLiteral("progressBarAlpha"), 1.0 },
            { QStringLiteral("progressBarIsAutoHide"), false },
            { QStringLiteral("progressBarProgressColor"), platform::archivedColor(progress) },
            { QStringLiteral("progressBarRemainColor"), platform::archivedColor(remain) },
            { QStringLiteral("progressBarBookmarkColor"), platform::archivedColor(mark) },
        },
        QStringLiteral("progressBarValue"));
    for (const bool rtl : { false, true }) {
        SCOPED_TRACE(rtl ? "right to left" : "left to right");
        settings.set(QStringLiteral("isRTL"), rtl ? 1 : 0);
        open();
        ASSERT_TRUE(viewer->hasProgressBar());
        ASSERT_EQ(viewer->isRtl(), rtl);
        for (const qint64 index : { 4, 11 })
            viewer->addBookmarkAtIndex(index);
        const Qt::Key forwards = rtl ? Qt::Key_Left : Qt::Key_Right;
        // Away from the bar's rounded ends, where a turn repaints only the strip at the fill's edge.
        for (qint64 index = 1; index <= 5; ++index) {
            QTest::keyClick(viewer->window(), forwards);
            ASSERT_TRUE(showsSettled(index));
        }
        progressBarView* bar = viewer->progressBarCtr()->view();
        ASSERT_TRUE(bar->isVisible());
        // What the bar's earlier changes left dirty is painted before the turn.
        QEvent flush(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(viewer->window(), &flush);

        pagePaints counted;
        counted.area = viewer->pageViewCtr()->view();
        qApp->installEventFilter(&counted);
        QTest::keyClick(viewer->window(), forwards);
        const bool turned = showsSettled(6);
        QCoreApplication::sendEvent(viewer->window(), &flush);
        tavrintest::processEvents();
        qApp->removeEventFilter(&counted);
        ASSERT_TRUE(turned);
        EXPECT_EQ(counted.paints, 1);

        // Pages 1 to 7 are read; the bookmarks on pages 5 and 12 still show.
        const QRectF track = bar->progressBarRect();
        const struct {
            qint64 page;
            QColor colour;
        } expected[] = { { 2, progress }, { 4, mark }, { 6, progress }, { 7, remain }, { 11, mark }, { 15, remain } };
        for (const auto& [page, colour] : expected) {
            const double x = progressBarView::bookmarkRect(track, 2, page, turnBookPages, rtl).center().x();
            const QColor shown = barPixel(*viewer, x);
            EXPECT_TRUE(near(shown, colour)) << "page index " << page << ": " << shown.name().toStdString();
        }
        viewer.reset();
        tavrintest::processEvents();
    }
}

} // namespace barTurnTests
