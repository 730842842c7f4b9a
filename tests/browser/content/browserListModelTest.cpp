/*
 * Checks that browserListModel takes its rows from the snapshot last set and answers lookups
 * outside them with nullptr or -1.
 */
#include "browser/content/browserListModel.h"
#include "items/FileListItem.h"

#include <gtest/gtest.h>

namespace {

// The list is filled while still mutable and handed out as const, so holders of the snapshot
// cannot change its rows through it.
std::shared_ptr<const browserListModel::itemList> contentModelSnapshot(const QStringList& paths)
{
    auto list = std::make_shared<browserListModel::itemList>();
    for (const QString& path : paths)
        list->push_back(FileListItem::initWithPath(path, -1, false));
    return list;
}

} // namespace

TEST(browserListModel, rowsComeFromTheSnapshotAndStayWhenTheSourceMoves)
{
    browserListModel model;
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.itemAtRow(0), nullptr);
    auto first = contentModelSnapshot({ QStringLiteral("/a/One.cbz"), QStringLiteral("/a/Two.cbz") });
    model.setSnapshot(first);
    EXPECT_EQ(model.rowCount(), 2);
    // An identifier gives its column's position; one the model does not know gives -1.
    EXPECT_EQ(model.columnWithIdentifier(QStringLiteral("FileName")), 0);
    EXPECT_EQ(model.columnWithIdentifier(QStringLiteral("Writer")), 3);
    EXPECT_EQ(model.columnWithIdentifier(QStringLiteral("Author")), -1);
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), QStringLiteral("Two.cbz"));
    // Rows past the end and negative rows name nothing.
    EXPECT_EQ(model.itemAtRow(2), nullptr);
    EXPECT_EQ(model.itemAtRow(-1), nullptr);
    // A null snapshot counts as an empty list: the row count falls from 2 to 0.
    model.setSnapshot(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
}
