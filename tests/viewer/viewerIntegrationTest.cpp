// The viewer with the program's own document model and page area, on real files.
#include "viewerFakes.h"

#include "app/AppDelegate.h"
#include "document/defaultHistoryInterface.h"
#include "document/readItemSourceGroupInterface.h"
#include "locations/defaultHistory.h"
#include "testHelpers.h"
#include "ui/settingsTable.h"
#include "viewer/viewerController.h"
#include "viewer/viewerWiring.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QTest>
#include <QUrl>

namespace {

// Pages count from 1, so the first is p01.png with hue 50. The two-digit padding keeps name order
// and page order the same up to page 99.
void writePages(const QString& folder, int count)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int number = 1; number <= count; ++number) {
        QImage image(60, 80, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(number * 50 % 360, 200, 200));
        ASSERT_TRUE(image.save(folder + QStringLiteral("/p%1.png").arg(number, 2, 10, QLatin1Char('0'))));
    }
}

TEST(viewerIntegration, folderLoadsIntoThePageViewAndABrokenBookFailsPlainly)
{
    registerSettingsTable();
    tavrintest::BuildTreeTempDir temp;
    const QString folder = temp.filePath(QStringLiteral("book"));
    writePages(folder, 3);
    const QString broken = temp.filePath(QStringLiteral("broken.cbz"));
    {
        // The inner block closes the file, and so writes out its bytes, before the viewer opens
        // it.
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The name says archive, but the content is 4096 times the letter x, which has no zip
        // structure at all.
        file.write(QByteArray(4096, 'x'));
    }

    viewerController viewer(nullptr, nullptr, openEventLocalFiles, programViewerEnvironment());
    viewer.openFile({ QUrl::fromLocalFile(broken) }, openEventLocalFiles);
    // A failed load counts as complete too, so the failure is told by the status text and by the
    // lack of a page view.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return viewer.isCompleteLoading(); }, 20000));
    EXPECT_TRUE(viewer.statusText().contains(QStringLiteral("Loading failed")));
    EXPECT_FALSE(viewer.hasPageView());

    // The same viewer then opens a readable book.
    viewer.openFile({ QUrl::fromLocalFile(folder) }, openEventLocalFiles);
    // Waits for the page view and not for isCompleteLoading(), which was already true after the
    // broken book and could end the wait too early.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return viewer.hasPageView(); }, 20000));
    ASSERT_NE(viewer.readGroup(), nullptr);
    EXPECT_EQ(viewer.readGroup()->numberOfItems(), 3);
    EXPECT_NE(viewer.pageViewCtr(), nullptr);
}

// A page saved into the real reading history at closing comes back through the last-page sheet.
TEST(viewerIntegration, savedPageIsOfferedAgainThroughTheRealHistory)
{
    registerSettingsTable();
    platform::UserDefaults::standard().setInteger(2, QStringLiteral("restoreHistory"));
    tavrintest::BuildTreeTempDir temp;
    const QString folder = temp.filePath(QStringLiteral("book"));
    writePages(folder, 5);
    // The result is dropped: the call is there to bring the real history into being before a
    // viewer opens a book.
    defaultHistory::sharedInstance();

    QList<std::shared_ptr<fakeReadGroup>> groups;
    viewerEnvironment environment = programViewerEnvironment();
    environment.displayMaker = std::make_shared<fakeDisplayMaker>();
    // The page area and the document model are fakes here, while the viewer and the history are
    // real. Both viewers get a group with the same title and path, so the second open is the same
    // book to the history. The list keeps each group alive for the test, and groups.last() belongs
    // to the latest open.
    environment.makeReadGroup = [&](const QVariantList& items, int, viewerController& owner) {
        auto group = std::make_shared<fakeReadGroup>();
        group->viewer = &owner;
        group->items = items;
        group->source->m_title = QStringLiteral("book");
        group->source->m_fullPath = folder;
        groups.append(group);
        return group;
    };

    auto first = std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, environment);
    first->showWindow();
    first->openFile({ QUrl::fromLocalFile(folder) }, openEventLocalFiles);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !groups.last()->shownIndexes.isEmpty(); }));
    // Index 3 is the fourth page, which is why the sheet later speaks of page 4.
    groups.last()->current = 3;
    first->setViewerWithIndex(3, false, 0, 0, true, false);
    first->window()->close();
    first.reset();
    // The history applies its events later than they are sent, so the test waits for them before
    // looking for the file and opening the book again.
    defaultHistoryInterface::sharedInstance()->waitUntilAllEventsApplied();
    ASSERT_TRUE(QFile::exists(AppDelegate::tavoSupportDirectory() + QStringLiteral("/history.plist")));

    auto second = std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, environment);
    second->showWindow();
    second->openFile({ QUrl::fromLocalFile(folder) }, openEventLocalFiles);
    QMessageBox* sheet = nullptr;
    ASSERT_TRUE(tavrintest::waitUntil([&] {
        const QList<QDialog*> sheets = second->window()->sheets();
        // The cast gives null for a dialog that is no message box, so the wait goes on until the
        // right kind of sheet is first in the list.
        sheet = sheets.isEmpty() ? nullptr : qobject_cast<QMessageBox*>(sheets.first());
        return sheet != nullptr;
    }));
    EXPECT_TRUE(sheet->informativeText().startsWith(QStringLiteral("4 page is last read page of book.")));
    // Return takes the sheet's offer, and only then does the second group get a page to show.
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !groups.last()->shownIndexes.isEmpty(); }));
    // The first index shown must be 3 already, so a viewer that began at page 0 and jumped
    // afterwards would fail here.
    EXPECT_EQ(groups.last()->shownIndexes.first(), 3);
    second.reset();
    platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("restoreHistory"));
}

} // namespace
