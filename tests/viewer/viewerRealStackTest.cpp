// Turning pages with real keys on the program's own document model and page area, offscreen.
#include "app/settingsTable.h"
#include "display/pageViewController.h"
#include "document/ReadItem.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"
#include "testHelpers.h"
#include "viewer/tavoViewerWindow.h"
#include "viewer/transitionWaitOperations.h"
#include "viewer/viewerController.h"
#include "viewer/viewerWiring.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

constexpr int bookPages = 9;
constexpr int landscapePage = 3;
constexpr int corruptPage = 5;
// Generous: under the sanitizers, drawing the corrupt page's placeholder takes seconds on a busy machine.
constexpr int settleMs = 60000;

class viewerRealStackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        for (const auto& [key, value] : { std::pair { "restoreHistory", 0 }, { "transitionEffect", 0 },
                 { "viewerLoopEvent", 0 }, { "isSpread", 0 }, { "isRTL", 0 }, { "scalingOption", 0 } })
            set(QString::fromLatin1(key), value);
        folder = temp.filePath(QStringLiteral("book"));
        ASSERT_TRUE(QDir().mkpath(folder));
        for (int index = 0; index < bookPages; ++index) {
            const QString path = folder + QStringLiteral("/p%1.png").arg(index + 1, 2, 10, QLatin1Char('0'));
            if (index == corruptPage) {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, 'x'));
                continue;
            }
            QImage image(index == landscapePage ? QSize(120, 80) : QSize(60, 90), QImage::Format_RGB32);
            image.fill(QColor::fromHsv(index * 40 % 360, 200, 200));
            ASSERT_TRUE(image.save(path));
        }
    }

    void TearDown() override
    {
        viewer.reset();
        tavrintest::processEvents();
        for (const QString& key : touched)
            platform::UserDefaults::standard().removeObjectForKey(key);
    }

    void set(const QString& key, int value)
    {
        touched.append(key);
        platform::UserDefaults::standard().setInteger(value, key);
    }

    // A shown, active viewer on the fixture book at its first page.
    void open()
    {
        viewer = std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, programViewerEnvironment());
        viewer->window()->resize(800, 600);
        viewer->showWindow();
        QApplication::setActiveWindow(viewer->window());
        viewer->openFile({ QUrl::fromLocalFile(folder) }, openEventLocalFiles);
        ASSERT_TRUE(
            tavrintest::waitUntil([&] { return viewer->hasPageView() && viewer->isCompleteLoading(); }, settleMs));
        ASSERT_TRUE(QTest::qWaitForWindowActive(viewer->window()));
        ASSERT_EQ(viewer->readGroup()->numberOfItems(), bookPages);
        ASSERT_TRUE(showsSettled(0));
    }

    bool shows(qint64 index) const
    {
        const std::shared_ptr<ReadItem> item = viewer->readGroup()->itemAtIndex(index);
        return item && viewer->pageViewCtr() && viewer->pageViewCtr()->isDisplayedItem(item);
    }

    // The page area shows the page at index as the document's current page, with nothing in flight.
    bool showsSettled(qint64 index) const
    {
        return tavrintest::waitUntil(
            [&] {
                return shows(index) && viewer->readGroup()->currentIndex() == index && !viewer->isUpdateProgress()
                    && !viewer->readGroup()->isProgressSetViewer()
                    && platform::OperationQueue::mainQueue().operationCount() == 0;
            },
            settleMs);
    }

    void press(Qt::Key key) { QTest::keyClick(viewer->window(), key); }

    tavrintest::BuildTreeTempDir temp;
    QString folder;
    std::unique_ptr<viewerController> viewer;
    QStringList touched;
};

TEST_F(viewerRealStackTest, rightToTheEndAndBackThenEndAndHome)
{
    open();
    for (qint64 index = 1; index < bookPages; ++index) {
        press(Qt::Key_Right);
        ASSERT_TRUE(showsSettled(index)) << "Right to page " << index + 1;
    }
    EXPECT_TRUE(viewer->readGroup()->itemAtIndex(corruptPage)->hasImageData())
        << "the corrupt page shows a placeholder";
    press(Qt::Key_Right);
    EXPECT_TRUE(showsSettled(bookPages - 1)) << "the last page stays at the end";
    for (qint64 index = bookPages - 2; index >= 0; --index) {
        press(Qt::Key_Left);
        ASSERT_TRUE(showsSettled(index)) << "Left to page " << index + 1;
    }
    press(Qt::Key_End);
    EXPECT_TRUE(showsSettled(bookPages - 1));
    press(Qt::Key_Home);
    EXPECT_TRUE(showsSettled(0));
}

TEST_F(viewerRealStackTest, loopingPastTheEndShowsTheFirstPage)
{
    set(QStringLiteral("viewerLoopEvent"), 1);
    open();
    press(Qt::Key_End);
    ASSERT_TRUE(showsSettled(bookPages - 1));
    press(Qt::Key_Right);
    EXPECT_TRUE(showsSettled(0));
}

// Each Right is pressed as soon as the viewer takes keys again, while the turn before it may still wait
// in the main operation queue: the queued turns run one at a time, in order, and leave nothing behind.
TEST_F(viewerRealStackTest, fiveQuickAnimatedRightsEndOnTheSixthPage)
{
    set(QStringLiteral("transitionEffect"), 1);
    open();
    for (int turn = 0; turn < 5; ++turn) {
        press(Qt::Key_Right);
        ASSERT_TRUE(tavrintest::waitUntil([&] { return !viewer->performKeyEquivalent(nullptr); }, settleMs))
            << "keys are taken again after Right " << turn + 1;
    }
    EXPECT_TRUE(showsSettled(5));
    EXPECT_TRUE(!viewer->transitionWaits() || !viewer->transitionWaits()->hasOperation());
}

} // namespace
