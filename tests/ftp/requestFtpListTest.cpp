#include "ftpTestSupport.h"

#include "requestFtpList.h"

#include <QDateTime>

using namespace ftptest;

namespace {

class FtpListTest : public FtpTest {
protected:
    void makeTree()
    {
        ASSERT_TRUE(server.writeFile(QStringLiteral("a"), "alpha"));
        ASSERT_TRUE(server.writeFile(QStringLiteral("s/b"), "bravo!"));
    }

    // Lists path with category on a fresh client and waits for the one final report.
    ftpListingResult list(const std::shared_ptr<ftpServer>& record, int32_t category,
        std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>())
    {
        auto client = ftpManager::create();
        auto request = client->addFtpListWithServer(record, category, delegate);
        EXPECT_TRUE(request);
        EXPECT_TRUE(tavrintest::waitUntil([&] { return delegate->finals > 0 && client->isCompleted(); }, 20000));
        tavrintest::processEvents();
        EXPECT_EQ(delegate->finals, 1) << logs.lines().join(QLatin1Char('\n')).toStdString();
        return delegate->lists;
    }
};

TEST_F(FtpListTest, categoriesListTheFolderWithSizesTypesDatesAndAddress)
{
    makeTree();
    ASSERT_TRUE(server.start(loginOptions()));
    for (int32_t category : { 1, 2, 9 }) {
        SCOPED_TRACE(category);
        const ftpListingResult lists = list(record(), category);
        ASSERT_TRUE(lists);
        ASSERT_EQ(namesOf(lists), (QStringList { QStringLiteral("a"), QStringLiteral("s") }));
        const QVariantMap a = lists->at(0), s = lists->at(1);
        EXPECT_EQ(a.keys(),
            (QStringList { QStringLiteral("ftpFileModDate"), QStringLiteral("ftpFileName"),
                QStringLiteral("ftpFileSize"), QStringLiteral("ftpFileType"), QStringLiteral("serverAddress") }));
        EXPECT_EQ(a.value(QStringLiteral("ftpFileSize")).toLongLong(), 5);
        EXPECT_EQ(a.value(QStringLiteral("ftpFileType")).toInt(), 8);
        EXPECT_EQ(s.value(QStringLiteral("ftpFileType")).toInt(), 4);
        const QDateTime date = a.value(QStringLiteral("ftpFileModDate")).toDateTime();
        EXPECT_LT(qAbs(date.secsTo(QDateTime::currentDateTimeUtc())), 24 * 3600);
        EXPECT_EQ(a.value(QStringLiteral("serverAddress")).toString(), server.url());
    }
}
} // namespace
