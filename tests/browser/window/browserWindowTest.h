// A fixture for tests that drive a real browser window (offscreen): shows the window, opens folders through
// the sidebar and waits for their listing; the sidebar entries a test added are removed again.
#pragma once

#include "browser/content/baseViewController.h"
#include "browser/content/contentViewController.h"
#include "browser/window/browserController.h"
#include "browser/window/sideViewController.h"
#include "items/fileItemSourceManager.h"
#include "locations/SidebarItem.h"
#include "locations/sideViewItems.h"

#include "testHelpers.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

class browserWindowTest : public ::testing::Test {
protected:
    void forgetSidebarEntries()
    {
        for (const auto& entry : m_entries)
            sideViewItems::sharedInstance().deleteFavoriteItem(entry);
        m_entries.clear();
    }

    static std::unique_ptr<browserController> windowShown()
    {
        auto controller = std::make_unique<browserController>();
        controller->showWindow();
        tavrintest::waitUntil([&] { return controller->window()->isVisible(); });
        tavrintest::processEvents();
        return controller;
    }

    // Adds the sidebar entry, selects it and waits for the listing of count entries.
    void openEntry(browserController& controller, const std::shared_ptr<SidebarItem>& entry, qint64 count)
    {
        m_entries.append(entry);
        sideViewController* side = controller.sideViewCtr();
        side->addSidebarItem(entry);
        const qint64 row = side->indexOfItemAtPath(entry->fullPath(), nullptr, false);
        ASSERT_GE(row, 0);
        side->selectRow(row);
        ASSERT_TRUE(tavrintest::waitUntil(
            [&] { return controller.currentSelectedSidebarItemPath() == QString(entry->fullPath()); }));
        ASSERT_TRUE(
            tavrintest::waitUntil([&] { return controller.currentSelectedItemInTreeView() != nullptr; }, 15000));
        ASSERT_TRUE(waitForListing(controller, count));
    }
    void openFolder(browserController& controller, const QString& path, qint64 count)
    {
        openEntry(controller, SidebarItem::initLocal(path), count);
    }

    static bool waitForListing(browserController& controller, qint64 count)
    {
        return tavrintest::waitUntil(
            [&] {
                contentViewController* content = controller.contentViewCtrl();
                const auto manager = content ? content->itemSourceManager() : nullptr;
                // The view shows the listing a moment after it is in; a selection takes only the rows shown.
                const baseViewController* shown = content ? content->currentBaseViewCtr() : nullptr;
                return manager && !controller.isProgressLoading() && manager->numberOfItems() == count
                    && shown && shown->numberOfItems() == count;
            },
            15000);
    }

private:
    QList<std::shared_ptr<SidebarItem>> m_entries;
};
