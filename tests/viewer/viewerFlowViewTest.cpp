// The continuous strip in a real viewer: scaling option 3 shows the document as one strip.
#include "document/readItemSourceGroupInterface.h"
#include "platform/UserDefaults.h"
#include "testHelpers.h"
#include "ui/settingsTable.h"
#include "viewer/viewerController.h"
#include "viewer/viewerWiring.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QUrl>
#include <QWidget>

#include <memory>

namespace {

// The program's strip, with its close request counted.
class countingFlowView : public tavoFlowViewControllerInterface {
public:
    // Takes ownership of the real strip but only borrows the counter, so the int behind closes
    // must outlive this view.
    countingFlowView(std::unique_ptr<tavoFlowViewControllerInterface> inner, int* closes)
        : m_inner(std::move(inner))
        , m_closes(closes)
    { }
    QWidget* view() const override { return m_inner->view(); }
    void updateFrame(const QRect& frame) override { m_inner->updateFrame(frame); }
    void setCanUpdateViewer(bool value) override { m_inner->setCanUpdateViewer(value); }
    void setIsProgressInitialSetting(bool value) override { m_inner->setIsProgressInitialSetting(value); }
    bool isProgressInitialSetting() const override { return m_inner->isProgressInitialSetting(); }
    void setupInitialScrollIndex(qint64 index) override { m_inner->setupInitialScrollIndex(index); }
    qint64 initialScrollIndex() const override { return m_inner->initialScrollIndex(); }
    void reload() override { m_inner->reload(); }
    void turnOffIsProgressInitialSettingWithDelay() override { m_inner->turnOffIsProgressInitialSettingWithDelay(); }
    void updateIndex(qint64 index, bool force) override { m_inner->updateIndex(index, force); }
    void updateItem(const std::shared_ptr<ReadItem>& item, bool force) override { m_inner->updateItem(item, force); }
    void scrollToIndex(qint64 index) override { m_inner->scrollToIndex(index); }
    QList<qint64> displayedIndexSet() const override { return m_inner->displayedIndexSet(); }
    void setIsProgressScroll(bool value) override { m_inner->setIsProgressScroll(value); }
    bool isProgressScroll() const override { return m_inner->isProgressScroll(); }
    void setCurrentZoomFactor(float zoom) override { m_inner->setCurrentZoomFactor(zoom); }
    void prepareClose() override
    {
        // The count goes up before the real strip is told, and the call is still passed on so that
        // the strip does its own closing work.
        ++*m_closes;
        m_inner->prepareClose();
    }

private:
    std::unique_ptr<tavoFlowViewControllerInterface> m_inner;
    int* m_closes;
};

class countingMaker : public viewerDisplayMaker {
public:
    // Fetched once, when the maker is constructed. The test later swaps displayMaker only in its
    // own copy of the environment, so real stays the program's maker and makeFlowView does not
    // call itself.
    std::shared_ptr<viewerDisplayMaker> real = programViewerEnvironment().displayMaker;
    // Kept in the maker rather than in the strip, so the test can read it whatever the viewer has
    // done with the strip by then.
    int closes = 0;
    std::unique_ptr<pageViewControllerInterface> makePageView(viewerController& viewer, const QRect& frame) override
    {
        return real->makePageView(viewer, frame);
    }
    std::unique_ptr<tavoFlowViewControllerInterface> makeFlowView(viewerController& viewer, const QRect& frame) override
    {
        // The strip gets the address of closes, so this maker has to live longer than the strips
        // it makes. The test's own shared pointer, declared before the viewer, sees to that.
        return std::make_unique<countingFlowView>(real->makeFlowView(viewer, frame), &closes);
    }
    bool canMakeFlowView() const override { return real->canMakeFlowView(); }
};

} // namespace

TEST(viewerFlowView, scalingOptionThreeShowsTheStripAndClosingStopsIt)
{
    registerSettingsTable();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // Both values go into the shared standard defaults, not into a scope that restores itself,
    // which is why the test removes them at its end. They are set before the viewer exists, so it
    // is built and opens the folder under them.
    defaults.setInteger(3, QStringLiteral("scalingOption"));
    defaults.setInteger(0, QStringLiteral("restoreHistory"));
    tavrintest::BuildTreeTempDir temp;
    const QString folder = temp.filePath(QStringLiteral("strip"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int i = 0; i < 6; ++i) {
        QImage image(60, 200, QImage::Format_RGB32);
        // The hue is i * 50, so the six pages run from 0 to 250 and no two share a colour.
        image.fill(QColor::fromHsv(i * 50, 200, 200));
        ASSERT_TRUE(image.save(folder + QStringLiteral("/p%1.png").arg(i)));
    }

    auto maker = std::make_shared<countingMaker>();
    viewerEnvironment environment = programViewerEnvironment();
    environment.displayMaker = maker;
    // The null file list makes a viewer without a book; the folder is handed over by openFile once
    // the window has its size and is shown.
    auto viewer = std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, environment);
    viewer->window()->resize(600, 500);
    viewer->showWindow();
    viewer->openFile({ QUrl::fromLocalFile(folder) }, openEventLocalFiles);
    // This has to be a fatal check, because the lines below dereference flowViewInterface().
    ASSERT_TRUE(tavrintest::waitUntil([&] { return viewer->hasFlowView() && viewer->isCompleteLoading(); }, 60000));
    EXPECT_EQ(viewer->currentDisplayViewCategory(), 1);
    EXPECT_FALSE(viewer->hasPageView());
    EXPECT_TRUE(viewer->flowViewInterface()->view()->isVisible());
    // The set-up ends once the sizes are read, and the strip shows the first pages.
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !viewer->flowViewInterface()->isProgressInitialSetting(); }, 60000));
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !viewer->displayedIndexSetInFlowView().isEmpty(); }, 60000));
    EXPECT_EQ(viewer->displayedIndexSetInFlowView().first(), 0);

    viewer->window()->close();
    // The wait asks for exactly one call. If closing had reached the strip twice before the first
    // look, closes would be 2 and the wait would run out.
    EXPECT_TRUE(tavrintest::waitUntil([&] { return maker->closes == 1; }, 10000));
    // The viewer goes while the folder, the maker and the settings still exist, and the events it
    // leaves behind are run before the settings are removed.
    viewer.reset();
    tavrintest::processEvents();
    defaults.removeObjectForKey(QStringLiteral("scalingOption"));
    defaults.removeObjectForKey(QStringLiteral("restoreHistory"));
}
