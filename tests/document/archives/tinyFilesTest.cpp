// Files of a few hundred bytes whose headers or compressed data declare gigabytes: opened as a reader opens
// them (each alone, as a book) and as a file manager's thumbnailer does (the only entry of a cbz), each must
// stay within a bounded amount of memory: shown at the size its data justify, or refused.
#include "bench/common/benchMemory.h"
#include "document/readItemCodes.h"
#include "document/readItemSourceGroup.h"
#include "platform/OperationQueue.h"
#include "recordingDocumentViewer.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zip.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr const char* probeVariable = "TAVRIN_TINY_FILE_PROBE";
// What a reader may spend on a tiny file beyond what it takes to run at all, and what the thumbnailer's
// process may take in all.
constexpr long viewerGrowthKiB = 250 * 1024;
constexpr long thumbnailerPeakKiB = 300 * 1024;

// The tiny files, made once per run by their fixture script into the build tree.
QString tinyFilesDir()
{
    static const QString dir = [] {
        const QString out = QDir(tavrintest::binaryDir()).absoluteFilePath(QStringLiteral("test-fixtures/tiny-files"));
        QProcess maker;
        maker.start(QStringLiteral("/usr/bin/python3"),
            { (tavrintest::sourceDir().isEmpty() ? QStringLiteral(TAVRIN_TEST_SOURCE_DIR) : tavrintest::sourceDir())
                    + QStringLiteral("/tools/make-tiny-files.py"),
                out });
        maker.waitForFinished(300000);
        if (maker.exitStatus() != QProcess::NormalExit || maker.exitCode() != 0)
            qFatal("the tiny-file script failed: %s", maker.readAllStandardError().constData());
        return out;
    }();
    return dir;
}

struct finished {
    bool exited = false;
    int status = -1;
    long peakKiB = -1;
    QByteArray output;
};

// Runs arguments with extra environment entries, its output to a file; waits for its end with a generous
// deadline (a process that hangs is killed and reported).
finished run(const QStringList& arguments, const QStringList& extraEnvironment, const QString& outputPath)
{
    std::vector<std::string> argStore, envStore;
    for (const QString& a : arguments)
        argStore.push_back(a.toStdString());
    for (char** e = environ; *e; ++e)
        envStore.emplace_back(*e);
    for (const QString& e : extraEnvironment)
        envStore.push_back(e.toStdString());
    std::vector<char*> argv, envp;
    for (std::string& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = outputPath.toStdString();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    finished result;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return result;
    int status = 0;
    struct rusage usage {};
    for (int waited = 0;; ++waited) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (waited > 600 * 10) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            return result;
        }
        usleep(100 * 1000);
    }
    result.exited = WIFEXITED(status);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.peakKiB = usage.ru_maxrss;
    QFile file(outputPath);
    if (file.open(QIODevice::ReadOnly))
        result.output = file.readAll();
    return result;
}

// A cbz (stored) whose only entry is the file.
bool writeCbz(const QString& cbz, const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(cbz).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
    zip_source_t* source = zip_source_buffer(zip, bytes.constData(), zip_uint64_t(bytes.size()), 0);
    const zip_int64_t index
        = source ? zip_file_add(zip, QFileInfo(file).fileName().toUtf8().constData(), source, ZIP_FL_OVERWRITE) : -1;
    if (index < 0) {
        zip_source_free(source);
        zip_discard(zip);
        return false;
    }
    zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0);
    return zip_close(zip) == 0;
}

} // namespace

// Run in a child process by the test below: opens the file named by the environment as a book, decodes its
// pages as the reader does and prints how far the peak resident memory rose.
TEST(tinyFiles, probe)
{
    const QString path = qEnvironmentVariable(probeVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by tinyFiles.stayWithinBoundedMemory";
    const long before = benchStatusKiB("VmRSS:");
    recordingDocumentViewer viewer;
    std::shared_ptr<readItemSourceGroup> group = readItemSourceGroup::initWithPaths({ path }, &viewer);
    group->makeSourceGroupWithEvent(0);
    ASSERT_TRUE(viewer.waitForCompletion());
    if (std::shared_ptr<platform::OperationQueue> queue = group->makingQueue())
        queue->waitUntilAllOperationsAreFinished();
    tavrintest::processEvents();
    int pages = 0, shown = 0;
    for (qint64 i = 0; i < group->numberOfItems(); ++i) {
        const std::shared_ptr<ReadItem> page = group->itemAtIndex(i);
        page->makeImageDataWithReplace(true);
        ++pages;
        shown += page->imageType() != readItemBrokenPlaceholder ? 1 : 0;
    }
    group->prepareRemove();
    std::printf("grewKiB %ld pages %d shown %d\n", benchStatusKiB("VmHWM:") - before, pages, shown);
    std::fflush(stdout);
}

TEST(tinyFiles, stayWithinBoundedMemoryInTheReaderAndTheThumbnailer)
{
    if (qEnvironmentVariableIsSet(probeVariable))
        GTEST_SKIP();
    const QStringList files = QDir(tinyFilesDir()).entryList(QDir::Files, QDir::Name);
    ASSERT_GE(files.size(), 12) << "missing fixtures in " << tinyFilesDir().toStdString() << "";
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString thumbnailer = tavrintest::binaryDir() + QStringLiteral("/bin/folwen-thumbnailer");
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        // Each alone in a folder, as a book.
        const QString folder = work.filePath(name + QStringLiteral(".d"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString alone = folder + u'/' + name;
        ASSERT_TRUE(QFile::copy(tinyFilesDir() + u'/' + name, alone));
        const finished opened = run({ self, QStringLiteral("--gtest_filter=tinyFiles.probe") },
            { QStringLiteral("%1=%2").arg(QLatin1String(probeVariable), alone) }, work.filePath(name + QStringLiteral(".out")));
        ASSERT_TRUE(opened.exited) << "the reader's probe did not end";
        EXPECT_EQ(opened.status, 0) << opened.output.toStdString();
        const qsizetype at = opened.output.indexOf("grewKiB ");
        ASSERT_GE(at, 0) << opened.output.toStdString();
        const long grew = opened.output.mid(at + 8).split(' ').value(0).toLong();
        EXPECT_LT(grew, viewerGrowthKiB) << "the reader rose by " << grew / 1024 << " MiB";
        // As the only entry of a cbz (an archive as itself), through the thumbnailer.
        const bool archive = name.endsWith(QLatin1String(".cbz")) || name.endsWith(QLatin1String(".cbt"));
        const QString input = archive ? alone : work.filePath(name + QStringLiteral(".cbz"));
        if (!archive) {
            ASSERT_TRUE(writeCbz(input, alone));
        }
        const finished thumbnailed = run({ thumbnailer, QStringLiteral("-s"), QStringLiteral("256"), input,
                                             work.filePath(name + QStringLiteral(".png")) },
            {}, work.filePath(name + QStringLiteral(".thumb")));
        ASSERT_TRUE(thumbnailed.exited) << "the thumbnailer did not end";
        EXPECT_LT(thumbnailed.peakKiB, thumbnailerPeakKiB) << "the thumbnailer took " << thumbnailed.peakKiB / 1024 << " MiB";
    }
}
