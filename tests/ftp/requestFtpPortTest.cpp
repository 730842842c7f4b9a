#include "ftpTestSupport.h"

#include "requestFtpList.h"

using namespace ftptest;

namespace {

class FtpPortTest : public FtpTest {
protected:
    // Lists record's folder on a fresh client and waits for the one final report.
    ftpListingResult listWithPort(const std::shared_ptr<ftpServer>& record)
    {
        auto client = ftpManager::create();
        auto delegate = std::make_shared<RecordingDelegate>();
        auto request = client->addFtpListWithServer(record, ftpActionListForItemSource, delegate);
        EXPECT_TRUE(request);
        EXPECT_TRUE(tavrintest::waitUntil([&] { return delegate->finals > 0 && client->isCompleted(); }, 30000));
        tavrintest::processEvents();
        return delegate->lists;
    }
};

// A favourite keeps its host and folder in its address and its port apart: an address that names no
// port connects on the record's port, while a port written in the address wins over the record's.
TEST_F(FtpPortTest, anAddressWithoutAPortConnectsOnTheRecordsPort)
{
    ASSERT_TRUE(server.writeFile(QStringLiteral("comics/Vol 2.cbz"), "PK"));
    ASSERT_TRUE(server.start(loginOptions()));
    const auto entry = [&](const QString& address, int32_t port) {
        return ftpServer::setFtpAddress(
            address, QStringLiteral("tester"), QStringLiteral("s3cret-pw"), port, true, platform::StringEncoding::UTF8);
    };
    const QString bare = QStringLiteral("ftp://127.0.0.1/comics");
    EXPECT_EQ(namesOf(listWithPort(entry(bare, server.port()))), QStringList { QStringLiteral("Vol 2.cbz") });
    EXPECT_EQ(namesOf(listWithPort(entry(server.url(QStringLiteral("comics")), 1))),
        QStringList { QStringLiteral("Vol 2.cbz") });
    EXPECT_EQ(namesOf(listWithPort(entry(server.url(QStringLiteral("comics")), 0))),
        QStringList { QStringLiteral("Vol 2.cbz") });
}

} // namespace
