// Writing page data into the user's folders: the access asked for, a save's replacing write and a
// drop's new file, on real folders with a recording access service.
#include "document/imaging/drawController.h"

#include "access/AppSandboxFileAccess.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Answers every request from a table instead of grants and choosers, and records what was asked.
class exportRecordingAccess : public AppSandboxFileAccess {
public:
    // The defaulted comparison lets a test match a whole list of requests, with their arguments,
    // in one check.
    struct request {
        QString path;
        bool persist;
        int permission;
        bool useDefault;
        bool operator==(const request&) const = default;
    };
    bool refuse = false;
    QList<request> requests;
    std::mutex mutex;

    bool accessFilePath(const QString& path, bool persist, int permission, bool useDefault,
        const std::function<void()>& block) override
    {
        {
            // Requests can come from a worker thread, so the append is locked. The lock ends with
            // its braces, before block() runs, so work inside the block could ask for access again
            // without deadlocking.
            std::lock_guard<std::mutex> lock(mutex);
            requests.append({ path, persist, permission, useDefault });
        }
        if (refuse)
            return false;
        // The block runs on the calling thread before the return, so its work is finished when the
        // caller sees true.
        block();
        return true;
    }
};

// Installs the recorder for one test and clears the factory when the test ends. The factory holds
// its own shared pointer to the recorder that the test inspects.
struct exportAccessScope {
    std::shared_ptr<exportRecordingAccess> access = std::make_shared<exportRecordingAccess>();
    exportAccessScope()
    {
        AppSandboxFileAccess::setFileAccessFactory([a = access] { return a; });
    }
    ~exportAccessScope() { AppSandboxFileAccess::setFileAccessFactory(nullptr); }
};

// A file that cannot be opened gives "<missing>", which a test can tell from a file that exists
// but is empty.
QByteArray exportTestRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Hidden and system entries are listed too, so a temporary file left behind by a failed write
// would show.
QStringList exportTestEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(drawControllerExport, aSaveReplacesOnlyWithACompleteFileWithWritableAccessToItsFolder)
{
    exportAccessScope scope;
    tavrintest::BuildTreeTempDir dir;
    const QString path = dir.filePath(QStringLiteral("page.jpg"));
    // Leaves an empty page.jpg behind, so the save has an existing file to replace.
    ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly));

    EXPECT_TRUE(drawController::writeImageData("new bytes", path));
    EXPECT_EQ(exportTestRead(path), "new bytes");
    using request = exportRecordingAccess::request;
    // Access is asked for the containing folder, not for page.jpg itself.
    EXPECT_EQ(scope.access->requests, (QList<request> { { dir.path(), true, 1, false } }));

    // An empty path asks for nothing; no data and a refusal write nothing.
    scope.access->requests.clear();
    EXPECT_FALSE(drawController::writeImageData("bytes", QString()));
    EXPECT_TRUE(scope.access->requests.isEmpty());
    EXPECT_FALSE(drawController::writeImageData(QByteArray(), path));
    scope.access->refuse = true;
    EXPECT_FALSE(drawController::writeImageData("refused", path));
    scope.access->refuse = false;
    // A folder that is a file (ENOTDIR, which even root meets).
    EXPECT_FALSE(drawController::writeImageData("under a file", path + QStringLiteral("/x.jpg")));
    // The failed calls left both the earlier bytes and the folder's entries as they were.
    EXPECT_EQ(exportTestRead(path), "new bytes");
    EXPECT_EQ(exportTestEntries(dir.path()), QStringList { "page.jpg" });
}

TEST(drawControllerExport, aDropWritesANewFileUnderAFreeNameFromAnyThread)
{
    exportAccessScope scope;
    tavrintest::BuildTreeTempDir dir;
    const QString folder = dir.filePath(QStringLiteral("shelf"));
    ASSERT_TRUE(QDir().mkpath(folder));

    EXPECT_EQ(drawController::writeImageDataToFolder("one", folder, QStringLiteral("p.jpg")),
        folder + QStringLiteral("/p.jpg"));
    // A drop from a worker, as promised files are written.
    const QString second = QtConcurrent::run([&] {
        return drawController::writeImageDataToFolder("two", folder, QStringLiteral("p.jpg"));
    }).result();
    // The first drop took p.jpg, so the second gets a number, starting at 2, before the extension.
    EXPECT_EQ(second, folder + QStringLiteral("/p 2.jpg"));
    // The slash in the name becomes an underscore, so "../p.jpg" names a file inside the folder,
    // not one in its parent.
    EXPECT_EQ(drawController::writeImageDataToFolder("three", folder, QStringLiteral("../p.jpg")),
        folder + QStringLiteral("/.._p.jpg"));
    EXPECT_EQ(exportTestRead(folder + QStringLiteral("/p.jpg")), "one");
    EXPECT_EQ(exportTestRead(second), "two");
    using request = exportRecordingAccess::request;
    EXPECT_EQ(scope.access->requests.size(), 3);
    EXPECT_EQ(scope.access->requests.value(0), (request { folder, true, 1, false }));

    // Refused, no folder, no data: nothing.
    scope.access->refuse = true;
    EXPECT_TRUE(drawController::writeImageDataToFolder("refused", folder, QStringLiteral("q.jpg")).isNull());
    scope.access->refuse = false;
    EXPECT_TRUE(drawController::writeImageDataToFolder("bytes", QString(), QStringLiteral("q.jpg")).isNull());
    EXPECT_TRUE(drawController::writeImageDataToFolder(QByteArray(), folder, QStringLiteral("q.jpg")).isNull());
    // The name starting with a dot appears because hidden entries are listed.
    EXPECT_EQ(exportTestEntries(folder), (QStringList { ".._p.jpg", "p 2.jpg", "p.jpg" }));
    EXPECT_EQ(exportTestEntries(dir.path()), QStringList { "shelf" });
}

} // namespace
