// A real viewer with the page position bar on, over the scripted page view and document, its
// timers on a manual clock: the rig of the position-bar and thumbnails-area tests.

#pragma once

#include "viewerOpening.h"

#include "testHelpers.h"
#include "ui/settingsTable.h"

#include <QApplication>
#include <QCursor>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

class barViewerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        clock = std::make_shared<platform::ManualClock>();
        for (const auto& [key, value] : { std::pair { "restoreHistory", 0 }, { "transitionEffect", 0 },
                 { "isSpread", 0 }, { "isRTL", 0 }, { "scalingOption", 0 }, { "thumbnailBarDisplayCondition", 0 } })
            settings.set(QString::fromLatin1(key), value);
        settings.set(QStringLiteral("hasProgressBar"), true);
        settings.touch(QStringLiteral("progressBarValue"));
        settings.touch(QStringLiteral("thumbnailsStyle"));
        settings.touch(QStringLiteral("previewThumbnailSize"));
    }

    void TearDown() override
    {
        viewer.reset();
        tavrintest::processEvents();
    }

    // An 800×600 window, shown and made active, on a book of pages pages at path, loaded and settled.
    viewerController& openViewer(qint64 pages, const QString& path)
    {
        auto env = scriptedEnvironment(std::make_shared<fakeDisplayMaker>(), std::make_shared<fakeHistory>(), clock,
            [pages, path](fakeReadGroup& g) {
                g.pageCount = pages;
                g.source->m_fullPath = path;
            });
        viewer = std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, env);
        viewerController& v = *viewer;
        v.window()->resize(800, 600);
        v.window()->show();
        QApplication::setActiveWindow(v.window());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(v.window()));
        // The pointer stays off the window: only the test's own pointer calls reach the bar.
        QCursor::setPos(v.window()->frameGeometry().bottomRight() + QPoint(200, 200));
        EXPECT_TRUE(openAndLoad(v, path, *clock, [&] { return v.progressBarCtr() != nullptr; }));
        settle();
        return v;
    }

    // Runs posted work and three short steps of the clock.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            tavrintest::processEvents();
            clock->advance(20);
        }
        tavrintest::processEvents();
    }

    std::shared_ptr<platform::ManualClock> clock;
    settingsScope settings;
    std::unique_ptr<viewerController> viewer;
};
