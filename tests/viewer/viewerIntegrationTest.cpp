// The viewer with the program's own document model and page area, on real files.
#include "app/settingsTable.h"
#include "document/readItemSourceGroupInterface.h"
#include "testHelpers.h"
#include "viewer/viewerController.h"
#include "viewer/viewerWiring.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QUrl>

namespace {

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
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }

    viewerController viewer(nullptr, nullptr, openEventLocalFiles, programViewerEnvironment());
    viewer.openFile({ QUrl::fromLocalFile(broken) }, openEventLocalFiles);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return viewer.isCompleteLoading(); }, 20000));
    EXPECT_TRUE(viewer.statusText().contains(QStringLiteral("Loading failed")));
    EXPECT_FALSE(viewer.hasPageView());

    // The same viewer then opens a readable book.
    viewer.openFile({ QUrl::fromLocalFile(folder) }, openEventLocalFiles);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return viewer.hasPageView(); }, 20000));
    ASSERT_NE(viewer.readGroup(), nullptr);
    EXPECT_EQ(viewer.readGroup()->numberOfItems(), 3);
    EXPECT_NE(viewer.pageViewCtr(), nullptr);
}

} // namespace
