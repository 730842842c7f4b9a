#include "browser/window/sidebarCellDelegate.h"

#include "browser/window/sidebarOutlineModel.h"
#include "testHelpers.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// A list of three rows, the second offering the eject button, drawn by the sidebar's delegate.
struct sidebarCellRig {
    QStandardItemModel model;
    QTreeView view;
    sidebarCellDelegate* delegate = new sidebarCellDelegate(&view);

    sidebarCellRig()
    {
        for (const char* title : { "Startup", "Disk", "Folder" }) {
            auto* row = new QStandardItem(QString::fromUtf8(title));
            row->setData(QString::fromUtf8(title) == QStringLiteral("Disk"), sidebarOutlineModel::showsEjectRole);
            model.appendRow(row);
        }
        view.setModel(&model);
        view.setItemDelegate(delegate);
        view.setHeaderHidden(true);
        view.resize(240, 120);
    }
    QModelIndex row(int r) const { return model.index(r, 0); }
    QPoint ejectCentre(int r) const { return sidebarCellDelegate::ejectButtonRect(view.visualRect(row(r))).center(); }
};

} // namespace

TEST(sidebarCellDelegateTest, theEjectButtonAppearsATenthOfASecondAfterItsRowIsFirstDrawn)
{
    sidebarCellRig rig;
    // Not drawn yet: no button anywhere.
    EXPECT_FALSE(rig.delegate->ejectButtonIsShown(rig.row(1)));
    QElapsedTimer sinceDrawn;
    sinceDrawn.start();
    (void)rig.view.grab();
    if (sinceDrawn.elapsed() < sidebarCellDelegate::ejectButtonDelayMs) {
        EXPECT_FALSE(rig.delegate->ejectButtonIsShown(rig.row(1)));
    }
    EXPECT_TRUE(tavrintest::waitUntil([&] { return rig.delegate->ejectButtonIsShown(rig.row(1)); }));
    // Rows that do not offer it never show it.
    EXPECT_FALSE(rig.delegate->ejectButtonIsShown(rig.row(0)));
    EXPECT_FALSE(rig.delegate->ejectButtonIsShown(rig.row(2)));

    // A row taken out and put back is new again and waits once more.
    auto* moved = rig.model.takeRow(1).first();
    rig.model.insertRow(1, moved);
    EXPECT_FALSE(rig.delegate->ejectButtonIsShown(rig.row(1)));
    (void)rig.view.grab();
    EXPECT_TRUE(tavrintest::waitUntil([&] { return rig.delegate->ejectButtonIsShown(rig.row(1)); }));
}

TEST(sidebarCellDelegateTest, aClickWhereTheButtonWillBeSelectsTheRowUntilTheButtonShows)
{
    sidebarCellRig rig;
    rig.view.show();
    QSignalSpy ejects(rig.delegate, &sidebarCellDelegate::ejectClicked);
    // Before the row was drawn the place of the button is only part of the row.
    QTest::mouseClick(rig.view.viewport(), Qt::LeftButton, Qt::NoModifier, rig.ejectCentre(1));
    if (!rig.delegate->ejectButtonIsShown(rig.row(1))) {
        EXPECT_EQ(ejects.count(), 0);
        EXPECT_EQ(rig.view.currentIndex(), rig.row(1));
    }
    rig.view.setCurrentIndex(rig.row(0));
    (void)rig.view.grab();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return rig.delegate->ejectButtonIsShown(rig.row(1)); }));
    // Shown: a click presses it and leaves the selection alone.
    QTest::mouseClick(rig.view.viewport(), Qt::LeftButton, Qt::NoModifier, rig.ejectCentre(1));
    ASSERT_EQ(ejects.count(), 1);
    EXPECT_EQ(ejects.first().first().value<QModelIndex>(), rig.row(1));
    EXPECT_EQ(rig.view.currentIndex(), rig.row(0));
}
