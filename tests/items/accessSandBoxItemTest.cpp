/*
 * Checks how accessSandBoxItem obtains, replaces and gives up access to a path. The fixture
 * installs a factory whose fake service appends each request to a shared log and answers with the
 * URL currently in grant, while SandboxFakes stands in for the readability tests, the chooser and
 * the start and stop calls. The tests then compare return values with both logs, so a request that
 * should not have happened shows up as well as a missing one.
 */
#include "items/accessSandBoxItem.h"
#include "../app/sandboxFakes.h"
#include "testHelpers.h"

#include <QFile>

#include <gtest/gtest.h>

using sandboxfakes::SandboxFakes;

namespace {

// A service that answers every grant request with a set URL and records what it was asked.
class FakeService final : public AppSandboxFileAccess {
public:
    explicit FakeService(QStringList* log, QUrl answer)
        : m_log(log)
        , m_answer(std::move(answer))
    { }
    QUrl allowedURL(const QUrl& url, bool persistPermission, bool askPermission, bool useDefault) override
    {
        // The three flags are written as adjacent digits in the order persist, ask, default, so a
        // persistent, asking request without the default reads "allowedURL <path> 110".
        m_log->append(QStringLiteral("allowedURL %1 %2%3%4")
                          .arg(url.toLocalFile())
                          .arg(int(persistPermission))
                          .arg(int(askPermission))
                          .arg(int(useDefault)));
        return m_answer;
    }
    QByteArray persistPermissionPath(const QString& path) override
    {
        m_log->append(QStringLiteral("persist ") + path);
        return QByteArray();
    }

private:
    // Borrowed from the fixture, so entries outlive the service that wrote them.
    QStringList* m_log;
    QUrl m_answer;
};

class AccessSandBoxItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Opening for writing creates an empty file; it has to exist, because a missing path fails
        // before the service is asked.
        file = dir.filePath(QStringLiteral("page.png"));
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        // The lambda reads grant when it runs, so a test can change the answer midway. It also
        // holds the fixture's address, which is why TearDown clears the factory.
        AppSandboxFileAccess::setFileAccessFactory(
            [this] { return std::make_shared<FakeService>(&serviceLog, QUrl::fromLocalFile(grant)); });
    }
    void TearDown() override { AppSandboxFileAccess::setFileAccessFactory(nullptr); }

    tavrintest::BuildTreeTempDir dir;
    SandboxFakes fakes;
    QString file;
    QString grant = QStringLiteral("/granted");
    QStringList serviceLog;
};

TEST_F(AccessSandBoxItemTest, startingAccess)
{
    struct Case {
        const char* name;
        QString path;
        bool useDefault;
        QStringList readable;
        bool result;
        bool askedService;
    };
    // With useDefault the root decides instead of the path: the last row makes page.png readable
    // but not "/", so the service is still asked and the logged flags are 111.
    const Case cases[] = {
        { "empty path", QString(), false, {}, false, false },
        { "missing path", dir.filePath(QStringLiteral("missing")), false, {}, false, false },
        { "readable path", file, false, { file }, true, false },
        { "unreadable path", file, false, {}, true, true },
        { "default tests the root", file, true, { QStringLiteral("/") }, true, false },
        { "default ignores the path", file, true, { file }, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serviceLog.clear();
        SandboxFakes local;
        for (const QString& p : c.readable)
            local.tester->allow(p, 0);
        AppSandboxFileAccess::setFileAccessFactory(
            [this] { return std::make_shared<FakeService>(&serviceLog, QUrl::fromLocalFile(grant)); });
        accessSandBoxItem item;
        EXPECT_EQ(item.startAccessPath(c.path, c.useDefault), c.result);
        if (c.askedService) {
            EXPECT_EQ(
                serviceLog, QStringList { QStringLiteral("allowedURL %1 11%2").arg(c.path).arg(int(c.useDefault)) });
            EXPECT_EQ(item.resolvedAccessUrl().toLocalFile(), grant);
        } else {
            EXPECT_TRUE(serviceLog.isEmpty());
            EXPECT_TRUE(item.resolvedAccessUrl().isEmpty());
            // Direct readability gives success without a grant, so there is nothing to stop even
            // where the start returned true.
            EXPECT_FALSE(item.stopAccess());
        }
        EXPECT_EQ(local.chooser->calls, 0);
    }
}

TEST_F(AccessSandBoxItemTest, oneGrantAtATimeAndReleasedWithTheRecord)
{
    {
        accessSandBoxItem item;
        ASSERT_TRUE(item.startAccessPath(file, false));
        ASSERT_TRUE(item.startAccessPath(file, false));
        EXPECT_EQ(fakes.access->log(),
            (QStringList {
                QStringLiteral("start /granted"), QStringLiteral("stop /granted"), QStringLiteral("start /granted") }));
        // A copy holds no grant of its own.
        accessSandBoxItem copy(item);
        EXPECT_TRUE(copy.resolvedAccessUrl().isEmpty());
    }
    // Three entries plus one final stop; a copy that shared the grant would have added a fifth.
    EXPECT_EQ(fakes.access->log().size(), 4);
    EXPECT_EQ(fakes.access->log().last(), QStringLiteral("stop /granted"));
}

TEST_F(AccessSandBoxItemTest, refusedGrantLeavesNoneOpen)
{
    accessSandBoxItem item;
    ASSERT_TRUE(item.startAccessPath(file, false));
    // An empty path becomes an empty URL, which counts as a refusal.
    grant = QString();
    EXPECT_FALSE(item.startAccessPath(file, false));
    EXPECT_TRUE(item.resolvedAccessUrl().isEmpty());
    // The earlier grant is given up even though the new request fails.
    EXPECT_EQ(fakes.access->log(), (QStringList { QStringLiteral("start /granted"), QStringLiteral("stop /granted") }));
    EXPECT_FALSE(item.processAccessPath(file, false, false));
    EXPECT_FALSE(item.stopAccess());
    EXPECT_FALSE(serviceLog.join(',').contains(QStringLiteral("persist")));
}

} // namespace
