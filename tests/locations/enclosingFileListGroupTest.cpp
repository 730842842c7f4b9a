#include "document/readItemSourceGroup.h"
#include "documentFolderMaker.h"
#include "enclosingListSupport.h"
#include "locations/enclosingFileLists.h"
#include "platform/Coalescer.h"
#include "recordingDocumentViewer.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace enclosingtest;

namespace {

struct serviceScope {
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    std::shared_ptr<enclosingFileLists> lists = enclosingFileLists::create(clock);
    serviceScope() { enclosingFileListsService::setService(lists); }
    ~serviceScope() { enclosingFileListsService::setService(nullptr); }
};

} // namespace

TEST(enclosingFileListGroup, aRealDocumentFindsItsSiblingsThroughTheInstalledLists)
{
    serviceScope scope;
    tavrintest::BuildTreeTempDir dir;
    // Three folder books A, B, C of two pages each, and a text file that is no book.
    for (const char* name : { "A", "B", "C" }) {
        for (int p = 0; p < 2; ++p)
            ASSERT_TRUE(documentFolderMaker::writeImage(dir.filePath(QStringLiteral("%1/p%2.png").arg(name).arg(p))));
    }
    ASSERT_TRUE(populate(dir.path(), { "notes.txt" }));
    recordingDocumentViewer viewer;
    const auto group = readItemSourceGroup::initWithPaths({ dir.filePath(QStringLiteral("B")) }, &viewer);
    group->makeSourceGroupWithEvent(0);
    ASSERT_TRUE(viewer.waitForCompletion());
    // The group takes its use when loading completes; the list is made in the background.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return group->enclosingFileItemsCount() == 3; }, 20000));
    EXPECT_EQ(group->nextItem().toUrl(), QUrl::fromLocalFile(dir.filePath(QStringLiteral("C"))));
    EXPECT_EQ(group->previousItem().toUrl(), QUrl::fromLocalFile(dir.filePath(QStringLiteral("A"))));
    const auto list = scope.lists->enclosingFileListItemAtPath(dir.path());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->count(), 1u);
    // The service's folder answer is the list's key, so the group's "same folder" test agrees with it.
    EXPECT_EQ(enclosingFileListsService::service()->enclosingFolderPathFromItemSource(group->currentReadSource()),
        list->normalizedFullPath());

    // Released: its use goes five seconds later, and the list with it.
    group->prepareRemove();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return scope.clock->pendingTimers() == 1; }));
    scope.clock->advance(enclosingFileLists::giveUpDelayMs);
    EXPECT_EQ(scope.lists->numberOfLists(), 0);
    EXPECT_EQ(list->count(), 0u);
}
