// The viewer's direction-following rows and thumbnail keys on the real stack: the program's own
// document and page area over a generated twelve-page folder read right to left, the application's
// menus installed, keys typed into the shown window.
#include "viewerFakes.h"

#include "app/AppDelegate.h"
#include "testHelpers.h"
#include "ui/responderChain.h"
#include "ui/settingsTable.h"
#include "viewer/viewerWiring.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

// The files are named from p01 to p12 while the reading index runs from 0 to 11.
constexpr int menuBookPages = 12;
constexpr int menuSettleMs = 60000;

// SetUp builds the delegate first and the viewer on top of it, then waits for the book to load, so
// each test starts on a viewer that already accepts page moves.
class viewerMenuRealStackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        // The first element names std::pair, so the braced ones after it take the same type. The
        // skip of 3 pages and the swapping setting decide which index and which titles the tests
        // below expect.
        for (const auto& [key, value] : { std::pair { "restoreHistory", 0 }, { "transitionEffect", 0 },
                 { "isSpread", 0 }, { "scalingOption", 0 }, { "defaultPageOrder", 2 }, { "shortcutSwappingInRtl", 1 },
                 { "viewerSkipPageNumber", 3 }, { "thumbnailsStyle", 0 } })
            settings.set(QString::fromLatin1(key), value);
        settings.set(QStringLiteral("hasProgressBar"), true);
        settings.touch(QStringLiteral("progressBarValue"));
        settings.touch(QStringLiteral("isRTL"));
        settings.touch(QStringLiteral("previewThumbnailSize"));
        folder = temp.filePath(QStringLiteral("book"));
        ASSERT_TRUE(QDir().mkpath(folder));
        // Hues run 0, 30, 60 up to 330, so no two pages share a colour. The number is padded to
        // two digits so that name order is page order: unpadded, p10 would sort before p2 as plain
        // text.
        for (int index = 0; index < menuBookPages; ++index) {
            QImage image(QSize(60, 90), QImage::Format_RGB32);
            image.fill(QColor::fromHsv(index * 30 % 360, 200, 200));
            ASSERT_TRUE(image.save(folder + QStringLiteral("/p%1.png").arg(index + 1, 2, 10, QLatin1Char('0'))));
        }
        delegate = std::make_unique<AppDelegate>();
        delegate->awakeFromNib();
        const QVariantList urls { QUrl::fromLocalFile(folder) };
        viewer = std::make_unique<viewerController>(
            delegate.get(), &urls, openEventLocalFiles, programViewerEnvironment());
        viewer->window()->resize(700, 500);
        viewer->showWindow();
        // Qt matches a window's shortcuts only while that window is active, so the typed keys need
        // this.
        QApplication::setActiveWindow(viewer->window());
        ASSERT_TRUE(tavrintest::waitUntil(
            [&] { return viewer->hasPageView() && viewer->isCompleteLoading() && viewer->canMovePage(); },
            menuSettleMs));
        ASSERT_TRUE(viewer->isRtl());
    }

    void TearDown() override
    {
        // The viewer was built with the delegate's raw pointer, so it goes first. GoogleTest runs
        // TearDown even when an assertion in SetUp failed, and resetting an empty pointer does
        // nothing.
        viewer.reset();
        delegate.reset();
        tavrintest::processEvents();
    }

    // The viewer window's menu titled title.
    QMenu* menuTitled(const QString& title) const
    {
        // The cast gives null when the window has no menu widget or one of another type. The loop
        // then runs over an empty list and the result is nullptr, which callers assert on.
        auto* bar = qobject_cast<QMenuBar*>(viewer->window()->menuWidget());
        for (QAction* top : bar ? bar->actions() : QList<QAction*>()) {
            if (top->menu() && top->text() == title)
                return top->menu();
        }
        return nullptr;
    }

    static QAction* rowNamed(QMenu* menu, const char* name)
    {
        for (QAction* row : menu->actions()) {
            // Rows are matched by the stored action name, not by their text, which can change with
            // state. A row without the property reads as an empty string and is passed over.
            if (row->property(responderChain::actionNameProperty).toString() == QLatin1String(name))
                return row;
        }
        return nullptr;
    }

    // Declared before the viewer, so the folder is destroyed after it.
    tavrintest::BuildTreeTempDir temp;
    QString folder;
    settingsScope settings;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<viewerController> viewer;
};

TEST_F(viewerMenuRealStackTest, ctrlLeftSkipsForwardInRightToLeftReading)
{
    QTest::keyClick(viewer->window(), Qt::Key_Left, Qt::ControlModifier);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return viewer->readGroup()->currentIndex() == 3; }, menuSettleMs));
    // The index can change before the viewer is ready for another move, so the second key waits
    // for that too.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return viewer->canMovePage(); }, menuSettleMs));
    QTest::keyClick(viewer->window(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return viewer->readGroup()->currentIndex() == 0; }, menuSettleMs));
    // The Go menu shows the window's own rows, titled for this direction.
    QMenu* go = menuTitled(QStringLiteral("Go"));
    ASSERT_NE(go, nullptr);
    // Emitting the signal by hand runs the slots that refresh the rows, without opening a popup.
    Q_EMIT go->aboutToShow();
    QAction* first = nullptr;
    for (QAction* row : go->actions()) {
        if (row->property(responderChain::tagProperty).toInt() == 122)
            first = row;
    }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), QStringLiteral("Skip Next"));
    EXPECT_EQ(first->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Left));
    Q_EMIT go->aboutToHide();
}

TEST_F(viewerMenuRealStackTest, upShowsAndDownHidesTheThumbnailsWhileAListKeepsItsArrows)
{
    ASSERT_FALSE(viewer->hasThumbnails());
    QTest::keyClick(viewer->window(), Qt::Key_Up);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return viewer->hasThumbnails(); }, menuSettleMs));
    // Down is typed only once the thumbnail row is valid again, since a key whose row is disabled
    // would do nothing.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return viewer->getValidOfThumbnailsMenuItem(); }, menuSettleMs));
    QTest::keyClick(viewer->window(), Qt::Key_Down);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !viewer->hasThumbnails(); }, menuSettleMs));

    // Another window's list takes Up itself: the viewer's keys are its window's own.
    QMainWindow other;
    auto* list = new QListWidget(&other);
    list->addItems({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") });
    // Starting on the last row, index 2, leaves room for Up to move to 1.
    list->setCurrentRow(2);
    other.setCentralWidget(list);
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_FALSE(viewer->hasThumbnails());
}

TEST_F(viewerMenuRealStackTest, viewMenuMarksRightToLeftAndFollowsTheToggle)
{
    QMenu* view = menuTitled(QStringLiteral("View"));
    ASSERT_NE(view, nullptr);
    QAction* rtl = rowNamed(view, "toggleRtl:");
    ASSERT_NE(rtl, nullptr);
    Q_EMIT view->aboutToShow();
    EXPECT_TRUE(rtl->isChecked());
    EXPECT_TRUE(rtl->isEnabled());
    Q_EMIT view->aboutToHide();
    // Called directly rather than through the row, so the check mark is read again only after the
    // menu is announced a second time.
    viewer->toggleRtl(nullptr);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return viewer->canMovePage(); }, menuSettleMs));
    Q_EMIT view->aboutToShow();
    EXPECT_FALSE(rtl->isChecked());
    // The thumbnail rows, now in the View menu as this window's own, say what Up and Down do.
    QAction* show = nullptr;
    for (QAction* row : view->actions()) {
        if (row->property(responderChain::tagProperty).toInt() == 1208)
            show = row;
    }
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->text(), QStringLiteral("Show Thumbnails Bar"));
    EXPECT_EQ(show->shortcut(), QKeySequence(Qt::Key_Up));
    Q_EMIT view->aboutToHide();
}

} // namespace
