/*
 * Drives the sidebar pane through choosing a network server, ejecting a disk and losing a share.
 * Tests build a sidebarServerPane, select by visible row number, end a mount by hand through the
 * fake mounter, then make the share's folder and reload the volume monitor so that it gains a row.
 * Openings reach the recording delegate late, so tests wait for a number of calls and use settle()
 * to show that no further one follows.
 */
#include "sidebarPaneFakes.h"

using namespace sidebartest;

namespace {

// 0 volumes, 1 "/", 2 DISK, [3 share when mounted], then favorites: A and the SMB server "Comics".
struct sidebarServerPane : sidebarPane {
    QString a = folder(QStringLiteral("A"));
    // The GVfs folder name carries the same host and share as the server address below.
    QString share = gvfs + QStringLiteral("/smb-share:server=nas.local,share=comics");
    QString server = QStringLiteral("smb://nas.local/comics");

    // The share's folder has to exist before make() reads the volumes. It then takes row 3 and
    // pushes A from row 4 to 5 and the server from 5 to 6.
    explicit sidebarServerPane(bool mounted)
    {
        if (mounted)
            QDir().mkpath(share);
        storeFavorites({ SidebarItem::initLocal(a),
            SidebarItem::initNetDrive(sidebarSmb, "nas.local/comics", "", "Comics", "alice", "", 0, false, 0) });
        mounter->mountPaths.insert(server, share);
        make();
    }
    bool waitForCalls(qsizetype count)
    {
        return tavrintest::waitUntil([&] { return delegate.calls.size() >= count; });
    }
    void mountShare()
    {
        QDir().mkpath(share);
        // The monitor does not watch for changes, so the new folder is noticed through this
        // reload.
        model->volumeMonitor().reload();
    }
};

} // namespace

TEST(sidebarPaneMount, anAlreadyMountedShareOpensItsVolume)
{
    sidebarServerPane f(true);
    ASSERT_EQ(f.rowOf(f.share), 3);
    ASSERT_EQ(f.rowOf(f.server), 6);
    f.pane->selectRow(6);
    EXPECT_TRUE(f.mounter->mounts.isEmpty());
    EXPECT_TRUE(f.passwordQuestions.isEmpty());
    EXPECT_EQ(f.selectedPath(), f.share);
    f.settle();
    // Comparing the whole list also shows that the server row had no opening of its own.
    EXPECT_EQ(f.delegate.calls, QStringList { QStringLiteral("1 ") + f.share });
    EXPECT_FALSE(f.pane->isVolumeChanged());
}

TEST(sidebarPaneMount, aMountedShareArrivesAsAVolumeAndOpens)
{
    sidebarServerPane f(false);
    f.pane->selectRow(5);
    ASSERT_EQ(f.mounter->mounts.size(), 1);
    EXPECT_EQ(f.mounter->mounts.first().url, QUrl(f.server));
    EXPECT_EQ(f.mounter->mounts.first().user, QStringLiteral("alice"));
    // No stored password: asked once, used for this mount only.
    EXPECT_EQ(f.passwordQuestions, QStringList { QStringLiteral("Comics") });
    EXPECT_EQ(f.mounter->mounts.first().password, QStringLiteral("typed"));
    // The typed password went to the mounter and is not written back to the favourite.
    EXPECT_TRUE(f.model->favorites().at(1)->passwordString().isEmpty());
    EXPECT_TRUE(f.pane->isMounting());
    // Success comes before the share's folder exists, so the pane must wait for the volume to
    // appear before it can open it.
    f.mounter->finish(platform::VolumeMounter::mountSucceeded);
    EXPECT_FALSE(f.pane->isMounting());
    f.mountShare();
    ASSERT_TRUE(f.waitForCalls(1));
    EXPECT_EQ(f.delegate.calls, QStringList { QStringLiteral("1 ") + f.share });
    EXPECT_EQ(f.selectedPath(), f.share);
    EXPECT_FALSE(f.pane->isFavoritesVolumeMounted());
    f.settle();
    EXPECT_EQ(f.delegate.calls.size(), 1);
}

TEST(sidebarPaneMount, aFailedMountShowsTheMessageAndGoesBack)
{
    sidebarServerPane f(false);
    f.pane->selectRow(4);
    ASSERT_TRUE(f.waitForCalls(1));
    f.pane->selectRow(5);
    ASSERT_EQ(f.mounter->mounts.size(), 1);
    // A was opened before the mount, so going back to it opens it a second time: two calls with
    // the same text.
    f.mounter->finish(platform::VolumeMounter::mountFailed, QStringLiteral("gio: refused"));
    EXPECT_EQ(f.failures, QStringList { QStringLiteral("gio: refused") });
    EXPECT_EQ(f.selectedPath(), f.a);
    ASSERT_TRUE(f.waitForCalls(2));
    EXPECT_EQ(f.delegate.calls.last(), QStringLiteral("1 ") + f.a);
    // A volume mounted later is not taken for the server.
    f.mountShare();
    f.settle();
    EXPECT_EQ(f.delegate.calls.size(), 2);
    EXPECT_EQ(f.selectedPath(), f.a);
}

TEST(sidebarPaneMount, aNewChoiceCancelsTheMountInProgress)
{
    sidebarServerPane f(false);
    f.pane->selectRow(5);
    ASSERT_TRUE(f.pane->isMounting());
    f.pane->selectRow(4);
    EXPECT_EQ(f.mounter->cancels, 1);
    EXPECT_FALSE(f.pane->isMounting());
    ASSERT_TRUE(f.waitForCalls(1));
    EXPECT_EQ(f.delegate.calls, QStringList { QStringLiteral("1 ") + f.a });
    // A mount cancelled by a new choice is not reported as a failure.
    EXPECT_TRUE(f.failures.isEmpty());
}

TEST(sidebarPaneMount, aCancelledPasswordQuestionMountsNothing)
{
    sidebarServerPane f(false);
    // A null answer stands for the cancelled question.
    f.passwordAnswer = QString();
    f.pane->selectRow(5);
    EXPECT_TRUE(f.mounter->mounts.isEmpty());
    // Back to the last place: on a first run, the first favourite.
    EXPECT_EQ(f.selectedPath(), f.a);
}

TEST(sidebarPaneMount, ejectingTheChosenVolumeOpensTheRowBefore)
{
    sidebarServerPane f(false);
    const QModelIndex diskIndex = f.pane->indexOfVisibleRow(2);
    EXPECT_TRUE(diskIndex.data(sidebarOutlineModel::showsEjectRole).toBool());
    EXPECT_FALSE(f.pane->indexOfVisibleRow(1).data(sidebarOutlineModel::showsEjectRole).toBool());
    EXPECT_FALSE(f.pane->indexOfVisibleRow(4).data(sidebarOutlineModel::showsEjectRole).toBool());
    f.pane->selectRow(2);
    ASSERT_TRUE(f.waitForCalls(1));
    f.pane->ejectVolume(f.pane->itemAtRow(2));
    EXPECT_EQ(f.mounter->unmounts, QStringList { f.disk });
    // The mount table is not rewritten here, so the move from row 2 to row 1 follows from the
    // eject itself.
    EXPECT_EQ(f.selectedPath(), QStringLiteral("/"));
    ASSERT_TRUE(f.waitForCalls(2));
    EXPECT_EQ(f.delegate.calls.last(), QStringLiteral("1 /"));
    // The first volume chosen and ejected: row 1 stays chosen.
    f.pane->ejectVolume(f.pane->itemAtRow(1));
    EXPECT_EQ(f.selectedPath(), QStringLiteral("/"));
}

TEST(sidebarPaneMount, anUnmountedChosenVolumeGivesWayToTheRowBefore)
{
    sidebarServerPane f(true);
    f.pane->selectRow(3);
    ASSERT_TRUE(f.waitForCalls(1));
    ASSERT_TRUE(QDir(f.share).removeRecursively());
    f.model->volumeMonitor().reload();
    EXPECT_EQ(f.rowOf(f.share), -1);
    EXPECT_EQ(f.selectedPath(), f.disk);
    ASSERT_TRUE(f.waitForCalls(2));
    EXPECT_EQ(f.delegate.calls.last(), QStringLiteral("1 ") + f.disk);
    // A volume mounted while a favourite is chosen keeps that favourite.
    f.pane->selectRow(f.rowOf(f.a));
    ASSERT_TRUE(f.waitForCalls(3));
    f.mountShare();
    EXPECT_EQ(f.selectedPath(), f.a);
    // The share's return moves A from row 4 to 5, and the remembered row number has to move along.
    EXPECT_EQ(f.pane->lastSelectedIndex(), f.pane->selectedRow());
    f.settle();
    // The three calls are the share, DISK and A.
    EXPECT_EQ(f.delegate.calls.size(), 3);
}
