// Turning pages with real keys on the program's own document model and page area, offscreen.
#include "display/pageViewController.h"
#include "display/tavoPageView.h"
#include "document/ReadItem.h"
#include "document/readItemSourceGroup.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"
#include "settingsScope.h"
#include "testHelpers.h"
#include "ui/settingsTable.h"
#include "viewer/effectsDictionary.h"
#include "viewer/tavoMainView.h"
#include "viewer/tavoViewerToolbar.h"
#include "viewer/tavoViewerWindow.h"
#include "viewer/transitionWaitOperations.h"
#include "viewer/viewerController.h"
#include "viewer/viewerWiring.h"
#include "viewerFakes.h"

#include <gtest/gtest.h>

#include <QAnimationDriver>
#include <QApplication>
#include <QChildEvent>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <cstdlib>
#include <functional>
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
        settings.set(plainReading);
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
    }

    void set(const QString& key, int value)
    {
        settings.set(key, value);
    }

    // A shown, active viewer on the fixture book at its first page.
    void open() { openInto(viewer); }

    void openInto(std::unique_ptr<viewerController>& into)
    {
        into = std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, programViewerEnvironment());
        into->window()->resize(800, 600);
        into->showWindow();
        QApplication::setActiveWindow(into->window());
        into->openFile({ QUrl::fromLocalFile(folder) }, openEventLocalFiles);
        ASSERT_TRUE(tavrintest::waitUntil([&] { return into->hasPageView() && into->isCompleteLoading(); }, settleMs));
        ASSERT_TRUE(QTest::qWaitForWindowActive(into->window()));
        ASSERT_EQ(into->readGroup()->numberOfItems(), bookPages);
        ASSERT_TRUE(showsSettled(*into, 0));
    }

    bool shows(qint64 index) const { return shows(*viewer, index); }

    static bool shows(const viewerController& on, qint64 index)
    {
        const std::shared_ptr<ReadItem> item = on.readGroup()->itemAtIndex(index);
        return item && on.pageViewCtr() && on.pageViewCtr()->isDisplayedItem(item);
    }

    // The page area shows the page at index as the document's current page, with nothing in flight.
    bool showsSettled(qint64 index) const { return showsSettled(*viewer, index); }

    static bool showsSettled(const viewerController& on, qint64 index, const std::function<void()>& meanwhile = {})
    {
        return tavrintest::waitUntil(
            [&] {
                if (meanwhile)
                    meanwhile();
                return shows(on, index) && on.readGroup()->currentIndex() == index && !on.isUpdateProgress()
                    && !on.readGroup()->isProgressSetViewer()
                    && platform::OperationQueue::mainQueue().operationCount() == 0;
            },
            settleMs);
    }

    void press(Qt::Key key) { QTest::keyClick(viewer->window(), key); }

    tavrintest::BuildTreeTempDir temp;
    QString folder;
    std::unique_ptr<viewerController> viewer;
    settingsScope settings;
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

// How many pixels of the page at index the page area shows, left and right of its middle.
struct shownPixels {
    int left = 0;
    int right = 0;
    int total() const { return left + right; }
};

shownPixels pixelsOfPage(const viewerController& viewer, int index)
{
    const QImage shot = viewer.pageViewInterface()->view()->grab().toImage();
    const QColor want = QColor::fromHsv(index * 40 % 360, 200, 200);
    shownPixels found;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor got = shot.pixelColor(x, y);
            if (std::abs(got.red() - want.red()) <= 8 && std::abs(got.green() - want.green()) <= 8
                && std::abs(got.blue() - want.blue()) <= 8)
                (x < shot.width() / 2 ? found.left : found.right) += 1;
        }
    }
    return found;
}

TEST_F(viewerRealStackTest, zoomInGrowsThePageAndTheToolbarScales)
{
    open();
    int before = 0;
    ASSERT_TRUE(tavrintest::waitUntil([&] { return (before = pixelsOfPage(*viewer, 0).total()) > 0; }, settleMs));
    const float fitted = viewer->currentViewZoomFactor();
    viewer->zoomIn(nullptr);
    EXPECT_EQ(viewer->scalingOption(), 4);
    EXPECT_GT(viewer->zoomFactor(), fitted);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return pixelsOfPage(*viewer, 0).total() > before; }, settleMs))
        << "the page is drawn larger";
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey(QStringLiteral("scalingOption")), 0);

    // The toolbar's Actual Size button takes free zoom back to 1.
    QToolButton* actual = viewer->toolbar()->segmentButton(192);
    ASSERT_NE(actual, nullptr);
    actual->click();
    EXPECT_EQ(viewer->scalingOption(), 2);
    EXPECT_FLOAT_EQ(viewer->zoomFactor(), 1.0f);
    EXPECT_TRUE(actual->isChecked());
    // The 60 x 90 page at its own size.
    EXPECT_TRUE(
        tavrintest::waitUntil([&] { return std::abs(pixelsOfPage(*viewer, 0).total() - 60 * 90) < 300; }, settleMs))
        << pixelsOfPage(*viewer, 0).total();
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey(QStringLiteral("scalingOption")), 2);
}

TEST_F(viewerRealStackTest, spreadInRightToLeftShowsTheLaterPageOnTheLeft)
{
    open();
    viewer->toggleRtl(nullptr);
    ASSERT_TRUE(showsSettled(0));
    viewer->toggleSpread(nullptr);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return viewer->isDisplaySpreadAtView() && shows(1); }, settleMs));
    ASSERT_TRUE(showsSettled(0));
    const shownPixels first = pixelsOfPage(*viewer, 0);
    const shownPixels second = pixelsOfPage(*viewer, 1);
    EXPECT_GT(second.left, 10 * second.right) << second.left << " / " << second.right;
    EXPECT_GT(first.right, 10 * first.left) << first.left << " / " << first.right;
    // Both settings are kept for the next viewer.
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(QStringLiteral("isRTL")));
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(QStringLiteral("isSpread")));
}

// Animations that move only when the test says: every running animation of the thread (page
// turns, scrolling) reads this clock, so a turn can be held half-way for as long as a test needs.
class steppedAnimationDriver : public QAnimationDriver {
public:
    steppedAnimationDriver() { install(); }
    ~steppedAnimationDriver() override { uninstall(); }
    qint64 elapsed() const override { return m_ms; }
    void step(int ms)
    {
        m_ms += ms;
        advance();
    }

private:
    qint64 m_ms = 0;
};

// Animated turns of every viewer run one at a time on the one main queue: two viewers turning at
// once both arrive, each turn waiting for the other's to end.
TEST_F(viewerRealStackTest, twoViewersTurningAtOnceShareTheQueueAndBothArrive)
{
    set(QStringLiteral("transitionEffect"), 1);
    std::unique_ptr<viewerController> other;
    open();
    openInto(other);
    steppedAnimationDriver clock;
    auto pressIn = [](viewerController& on, Qt::Key key) {
        QApplication::setActiveWindow(on.window());
        QTest::keyClick(on.window(), key);
    };
    for (int turn = 1; turn <= 3; ++turn) {
        SCOPED_TRACE(turn);
        // Keys are refused until a little after each viewer's last turn has ended.
        ASSERT_TRUE(tavrintest::waitUntil(
            [&] { return !viewer->performKeyEquivalent(nullptr) && !other->performKeyEquivalent(nullptr); }, settleMs));
        pressIn(*viewer, Qt::Key_Right);
        pressIn(*other, Qt::Key_Right);
        ASSERT_TRUE(showsSettled(*viewer, turn, [&] { clock.step(16); }));
        ASSERT_TRUE(showsSettled(*other, turn, [&] { clock.step(16); }));
    }
    for (viewerController* each : { viewer.get(), other.get() })
        EXPECT_TRUE(!each->transitionWaits() || !each->transitionWaits()->hasOperation());
    other.reset();
}

// A viewer whose page area goes while its turn is half-way (its window closed, or the strip put in
// its place) answers that turn at once, so the other viewer's turn waiting behind it still runs.
TEST_F(viewerRealStackTest, aPageAreaGoneMidTurnDoesNotBlockTheOtherViewer)
{
    enum class loss { windowClosed, stripShown };
    const struct {
        const char* name;
        loss how;
    } rows[] = { { "window closed", loss::windowClosed }, { "strip shown", loss::stripShown } };
    set(QStringLiteral("transitionEffect"), 1);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::unique_ptr<viewerController> other;
        open();
        openInto(other);
        steppedAnimationDriver clock;
        QApplication::setActiveWindow(viewer->window());
        press(Qt::Key_Right);
        ASSERT_TRUE(tavrintest::waitUntil(
            [&] { return viewer->pageViewCtr() && viewer->pageViewCtr()->transitionAnimation(); }, settleMs))
            << "the first viewer's turn animates";
        clock.step(75);
        ASSERT_TRUE(viewer->pageViewCtr()->isTransition());
        QApplication::setActiveWindow(other->window());
        QTest::keyClick(other->window(), Qt::Key_Right);
        // Held half-way, the first turn keeps the queue: the second viewer's turn waits behind it.
        EXPECT_TRUE(tavrintest::waitUntil(
            [&] { return other->transitionWaits() && other->transitionWaits()->hasOperation(); }, settleMs));
        tavrintest::processEvents();
        EXPECT_TRUE(shows(*other, 0));
        if (r.how == loss::windowClosed)
            viewer.reset();
        else
            viewer->changeToFlowView();
        if (viewer)
            EXPECT_FALSE(viewer->hasPageView());
        EXPECT_TRUE(showsSettled(*other, 1, [&] { clock.step(16); }));
        other.reset();
        viewer.reset();
        tavrintest::processEvents();
    }
}

// A zoomed page keeps the same part in view when the window is made smaller, and is drawn at full
// quality again once the resize has ended.
TEST_F(viewerRealStackTest, resizingTheWindowKeepsTheZoomedPageCentred)
{
    open();
    viewer->window()->resize(1280, 800);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !viewer->window()->inLiveResize(); }, settleMs));
    pageViewController* area = viewer->pageViewCtr();
    ASSERT_NE(area, nullptr);
    viewer->setZoomFactor(30.0f);
    viewer->setScalingOption(4, false, false, true);
    ASSERT_TRUE(area->imageIsExceedVisibleRect());
    area->scrollView()->scrollToPoint(QPointF(300, 500));
    const QPointF centre = area->scrollView()->documentVisibleRect().center();
    int started = 0;
    int ended = 0;
    QObject::connect(viewer->window(), &tavoViewerWindow::liveResizeStarted, [&] { ++started; });
    QObject::connect(viewer->window(), &tavoViewerWindow::liveResizeEnded, [&] { ++ended; });
    const QSize target = viewer->window()->size() - QSize(280, 100);
    viewer->window()->resize(target);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return area->isQualityDown(); }, settleMs)) << "drawn quickly meanwhile";
    const QPointF now = area->scrollView()->documentVisibleRect().center();
    EXPECT_NEAR(now.x(), centre.x(), 1);
    EXPECT_NEAR(now.y(), centre.y(), 1);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !area->isQualityDown(); }, settleMs));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(viewer->readGroup()->currentEvent(), 12);
}

} // namespace

namespace {

// What the page area paints while its pages are re-made with new effects, and where the loading
// indicator over it was placed meanwhile, both in the page view's coordinates.
class remakePaints : public QObject {
public:
    remakePaints(const viewerController& viewer, QWidget* pageView)
        : m_viewer(viewer)
        , m_pageView(pageView)
    {
        pageView->installEventFilter(this);
        viewer.mainView()->installEventFilter(this);
    }

    QList<QRect> paints; // page view paints while the re-make ran
    QRegion indicatorPlaces;

    QString describe() const
    {
        QStringList parts;
        for (const QRect& r : paints)
            parts.append(QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
        const QRect places = indicatorPlaces.boundingRect();
        return QStringLiteral("paints [%1], indicator within %2,%3 %4x%5")
            .arg(parts.join(QStringLiteral("; ")))
            .arg(places.x())
            .arg(places.y())
            .arg(places.width())
            .arg(places.height());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched == m_pageView && type == QEvent::Paint && m_viewer.isRemakingEffects())
            paints.append(static_cast<QPaintEvent*>(event)->rect());
        if (type == QEvent::ChildAdded) {
            if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
                child->installEventFilter(this);
        }
        auto* widget = (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize)
            ? qobject_cast<QWidget*>(watched)
            : nullptr;
        if (widget && widget->isVisible() && widget == m_viewer.imageLoadingIndicatorView()) {
            const QRect place(m_pageView->mapFrom(widget->parentWidget(), widget->pos()), widget->size());
            indicatorPlaces += place;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const viewerController& m_viewer;
    QWidget* m_pageView;
};

bool centreIsGrey(const viewerController& viewer)
{
    const QImage shot = viewer.pageViewInterface()->view()->grab().toImage();
    if (shot.isNull())
        return false;
    const QColor centre = shot.pixelColor(shot.width() / 2, shot.height() / 2);
    return centre.red() == centre.green() && centre.green() == centre.blue();
}

} // namespace

// While the pages are re-made the loading indicator shows over the page, spinning: the page under it
// is repainted only where the indicator lies, and the whole page once, when the new one is in.
TEST_F(viewerRealStackTest, remakingEffectsRepaintsThePageOnlyUnderTheLoadingIndicator)
{
    open();
    tavoPageView* page = viewer->pageViewCtr()->pageView();
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(centreIsGrey(*viewer)) << "the fixture's pages are coloured";
    remakePaints recorded(*viewer, page);
    viewer->itemEffectsDictionary()->setValue(QStringLiteral("isGrayscale"), true);
    // At once rather than after the switch's delay.
    viewer->updateEffects();
    ASSERT_TRUE(viewer->isRemakingEffects());
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !viewer->isRemakingEffects(); }, settleMs));
    EXPECT_TRUE(tavrintest::waitUntil([&] { return centreIsGrey(*viewer); }, settleMs));
    for (const QRect& painted : std::as_const(recorded.paints))
        EXPECT_TRUE((QRegion(painted) - recorded.indicatorPlaces).isEmpty()) << recorded.describe().toStdString();
}

// A book never read before whose listing ends while its window is being built is placed in the window
// before the window shows, so that the first frame can hold its first page; it opens on that page.
TEST_F(viewerRealStackTest, aBookListedWhileItsWindowIsBuiltIsPlacedBeforeTheWindowShows)
{
    viewer.reset();
    viewerEnvironment environment = programViewerEnvironment();
    environment.history = std::make_shared<fakeHistory>();
    const QVariantList files { QUrl::fromLocalFile(folder) };
    viewer = std::make_unique<viewerController>(nullptr, &files, openEventLocalFiles, std::move(environment));
    const auto group = std::dynamic_pointer_cast<readItemSourceGroup>(viewer->readGroup());
    ASSERT_TRUE(group);
    // No event runs meanwhile: the listing's report has not come through the event loop.
    // The book may already be placed: a listing that ended while the controller was still being made
    // (a busy machine) is taken up there. Either way it is placed by the time the window shows.
    group->makingQueue()->waitUntilAllOperationsAreFinished();
    viewer->window()->resize(800, 600);
    viewer->showWindow();
    EXPECT_TRUE(viewer->hasPageView());
    EXPECT_FALSE(viewer->isDisplayLoadingStatusView());
    ASSERT_TRUE(tavrintest::waitUntil([&] { return viewer->isCompleteLoading(); }, settleMs));
    EXPECT_TRUE(showsSettled(0));
}

// A user whose settings keep page effects opens a book never read before, in a window already shown or
// in one still being built while the book is listed: its first page is shown with those effects at once.
TEST_F(viewerRealStackTest, aFreshBookShowsItsFirstPageWithTheDefaultPageEffects)
{
    settings.set(QStringLiteral("viewerItemEffects"), QVariantMap { { QStringLiteral("isGrayscale"), true } });
    for (const bool listedBeforeWindow : { false, true }) {
        SCOPED_TRACE(listedBeforeWindow ? "listed before the window" : "opened in a shown window");
        viewer.reset();
        // No book has a record: each opening is a fresh one.
        viewerEnvironment environment = programViewerEnvironment();
        environment.history = std::make_shared<fakeHistory>();
        const QVariantList files { QUrl::fromLocalFile(folder) };
        viewer = std::make_unique<viewerController>(
            nullptr, listedBeforeWindow ? &files : nullptr, openEventLocalFiles, std::move(environment));
        viewer->window()->resize(800, 600);
        viewer->showWindow();
        if (!listedBeforeWindow)
            viewer->openFile(files, openEventLocalFiles);
        ASSERT_TRUE(
            tavrintest::waitUntil([&] { return viewer->hasPageView() && viewer->isCompleteLoading(); }, settleMs));
        ASSERT_TRUE(showsSettled(0));
        EXPECT_TRUE(centreIsGrey(*viewer));
    }
}
