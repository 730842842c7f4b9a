/*
 * Checks the thumbnailer host mostly from outside: it is started as a child process and judged by
 * its exit status, its streams and the files it leaves, while argument parsing and the path and
 * URI conversions are called directly in the test's own process. runHost turns one run into a
 * hostRun, and the process tests put the books they make and the outputs they ask for into the
 * fixture's temporary directory. One test also changes a preference that the child reads, so the
 * value has to be written out before the run and taken away afterwards, or later runs would make
 * nothing.
 */
#include "thumbnailerHost.h"
#include "coverFixtures.h"
#include "generatorFixtures.h"

#include "platform/UserDefaults.h"
#include "testHelpers.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace generatortest;

namespace {

// Shared by the skip check in SetUp and by runHost, so that the file looked for is the one that is
// run.
QString hostPath()
{
    return tavrintest::binaryDir() + QStringLiteral("/bin/folwen-thumbnailer");
}

// What one run left behind. The exit code stays -1 when the process did not start, crashed or ran
// out of time; no test accepts that value, so such a run fails wherever a status is compared.
struct hostRun {
    int exitCode = -1;
    QString error;
    QString output;
};

// Blocks until the child has ended. The arguments go to the process as a list and not through a
// shell, so spaces and # in a path arrive as they are. QProcess gathers both streams while it
// waits, so they can be read after the end.
hostRun runHost(const QStringList& arguments)
{
    QProcess process;
    process.start(hostPath(), arguments);
    hostRun r;
    // waitForFinished is false when the process failed to start as well as when the 120 seconds
    // are over. That limit lies above the host's own defaults of 30 and 60 seconds, so a slow run
    // is first ended by the host, with a status that can be checked.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        // kill returns at once; the wait after it lets the child end before the QProcess is
        // destroyed. The result returned here still has its -1 and two empty texts.
        process.kill();
        process.waitForFinished();
        return r;
    }
    r.exitCode = process.exitCode();
    r.error = QString::fromLocal8Bit(process.readAllStandardError());
    r.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    return r;
}

// The program's name is not part of the arguments. The accepted rows also pin the defaults: size
// 256, and a timeout of 30 seconds for a thumbnail but 60 for a preview. With --preview the folder
// ends up in output and the one remaining argument in input.
TEST(thumbnailerHostTest, argumentsAreReadAsTheUsageSays)
{
    struct row {
        std::vector<std::string> arguments;
        bool ok = false;
        // From here on the members count only for accepted rows, so a refused row may stop after
        // ok.
        bool preview = false;
        int size = 0;
        double timeout = 0;
        std::string input {}, output {};
    };
    // 1024 is accepted and 1025 refused, so the upper bound belongs to the range, while 0 does
    // not. "12x" shows that a number has to be used up whole, and "--" lets an input's name begin
    // with a dash.
    const row rows[] = {
        { { "in.cbz", "out.png" }, true, false, 256, 30, "in.cbz", "out.png" },
        { { "-s", "128", "in.cbz", "out.png" }, true, false, 128, 30, "in.cbz", "out.png" },
        { { "-s", "1024", "--timeout", "1", "--", "-in.cbz", "out.png" }, true, false, 1024, 1, "-in.cbz", "out.png" },
        { { "--preview", "dir", "in.cbz" }, true, true, 256, 60, "in.cbz", "dir" },
        { { "--preview", "dir", "--timeout", "5", "in.cbz" }, true, true, 256, 5, "in.cbz", "dir" },
        { { "-s", "0", "in.cbz", "out.png" }, false },
        { { "-s", "1025", "in.cbz", "out.png" }, false },
        { { "-s", "12x", "in.cbz", "out.png" }, false },
        { { "-s" }, false },
        { { "in.cbz" }, false },
        { { "a", "b", "c" }, false },
        { { "--preview", "dir", "a", "b" }, false },
        { { "--timeout", "0", "in.cbz", "out.png" }, false },
        { { "-x", "in.cbz", "out.png" }, false },
    };
    for (const row& r : rows) {
        // New for each row, so that nothing set by the row before can pass for a result of this
        // one.
        thumbnailerHost::options o;
        std::string error;
        const bool ok = thumbnailerHost::parseArguments(r.arguments, o, error);
        // On a failure the message reads arguments[0], so a row needs at least one argument. The
        // empty command line is tried through the process instead, in exitStatusesSayWhatHappened.
        ASSERT_EQ(ok, r.ok) << r.arguments.size() << " " << r.arguments[0];
        if (!ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(o.preview, r.preview);
        EXPECT_EQ(o.size, r.size);
        EXPECT_EQ(o.timeoutSeconds, r.timeout);
        EXPECT_EQ(o.input, r.input);
        EXPECT_EQ(o.output, r.output);
    }
}

TEST(thumbnailerHostTest, inputsArePathsOrFileUris)
{
    // Plain paths are taken unchanged, relative or not; percent escapes are decoded in URIs alone,
    // and just once: %2541 gives %41, which a second pass would turn into A. A query and a
    // fragment are cut off, and the scheme may be in capitals.
    const std::pair<std::string, std::string> good[] = {
        { "/a/b c.cbz", "/a/b c.cbz" },
        { "relative.cbz", "relative.cbz" },
        { "file:///a/b%20c.cbz", "/a/b c.cbz" },
        { "file://localhost/a/%E6%BC%AB%E7%94%BB.cbz", "/a/\xe6\xbc\xab\xe7\x94\xbb.cbz" },
        { "FILE:///a/%2541.cbz", "/a/%41.cbz" },
        { "file:///a/b.cbz?x#y", "/a/b.cbz" },
    };
    for (const auto& [input, path] : good) {
        std::string out;
        EXPECT_TRUE(thumbnailerHost::localPathOf(input, out)) << input;
        EXPECT_EQ(out, path) << input;
    }
    // Another scheme, a host other than localhost and an escape that lacks its second digit are
    // refused. So is %00, which would end the path early wherever it is used as a C string.
    for (const char* bad :
        { "http://host/a.cbz", "smb://server/a.cbz", "file://server/a.cbz", "file:///a%2", "file:///a%00b", "" }) {
        std::string out;
        EXPECT_FALSE(thumbnailerHost::localPathOf(bad, out)) << bad;
    }
    // The URI handed to the plug-in reads back as the same path.
    const std::string odd = "/tmp/a b#c%d/\xc3\xa9?.cbz";
    std::string back;
    // Left unescaped, the # or the ? in this name would cut the path short, and the % would be
    // taken for the start of an escape.
    ASSERT_TRUE(thumbnailerHost::localPathOf(thumbnailerHost::fileUriOf(odd), back));
    EXPECT_EQ(back, odd);
    // QUrl serves as a second, independent reader: a mistake made alike in fileUriOf and
    // localPathOf would cancel out in the round trip above, but not here.
    EXPECT_EQ(QUrl(QString::fromStdString(thumbnailerHost::fileUriOf(odd))).toLocalFile(), QString::fromStdString(odd));
}

// Base of the tests that start the real program. gtest builds a new fixture object for each test,
// so m_dir is not shared between them and output names may repeat from test to test.
class thumbnailerProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test's body from running, so a build without the host reports
        // skipped tests and not a row of failures with -1.
        if (!QFile::exists(hostPath()))
            GTEST_SKIP() << "the host is not built";
    }
    // A zip whose one page is plain red. The default 2000 × 3000 fitted to 256 gives a width of
    // 2000 × 256 / 3000 = 170.7, hence the 171 × 256 expected below.
    QString book(const QString& name, int width = 2000, int height = 3000)
    {
        const QString path = m_dir.filePath(name);
        // EXPECT and not ASSERT: the fatal form returns without a value, which a function that
        // returns a path cannot do.
        EXPECT_TRUE(writeZip(path, { { QStringLiteral("001.jpg"), solidImage(width, height, QColor(200, 30, 30)) } }));
        return path;
    }
    tavrintest::BuildTreeTempDir m_dir;
};

TEST_F(thumbnailerProcessTest, writesTheCoverFittedToSize)
{
    // The space, the é and the # reach the host raw in the loop and percent-encoded in the URI run
    // after it, where a bare # would start a fragment.
    const QString input = book(QStringLiteral("a b \u00e9 #1.cbz"));
    for (const int size : { 128, 256, 512 }) {
        const QString output = m_dir.filePath(QStringLiteral("out-%1.png").arg(size));
        const hostRun r = runHost({ QStringLiteral("-s"), QString::number(size), input, output });
        ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
        const QImage image(output);
        EXPECT_EQ(qMax(image.width(), image.height()), size);
        // The mask keeps just the read bits of group and others, and Permissions() is the empty
        // set, so this holds when neither of them may read the picture.
        EXPECT_EQ(QFile::permissions(output) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }
    // The same file through a file:// URI, as file managers pass it.
    const QString output = m_dir.filePath(QStringLiteral("uri.png"));
    const hostRun r = runHost({ QUrl::fromLocalFile(input).toString(QUrl::FullyEncoded), output });
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_EQ(QImage(output).size(), QSize(171, 256));
    // Nothing is left beside the output.
    const QStringList left = QDir(m_dir.path()).entryList({ QStringLiteral(".folwen-*") }, QDir::Files | QDir::Hidden);
    // The listing asks for hidden files because names that begin with a dot are otherwise left
    // out, and the check would then pass whatever was left.
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
}

// 2 stands for arguments or an input that cannot be used, 1 for nothing made and 0 for a picture
// written. The runs share one output path, so their order counts: that the file is absent says
// something only while no earlier run has written it.
TEST_F(thumbnailerProcessTest, exitStatusesSayWhatHappened)
{
    const QString input = book(QStringLiteral("book.cbz"), 400, 600);
    const QString output = m_dir.filePath(QStringLiteral("out.png"));
    EXPECT_EQ(runHost({}).exitCode, 2);
    EXPECT_EQ(runHost({ QStringLiteral("http://example.com/a.cbz"), output }).exitCode, 2);
    EXPECT_EQ(runHost({ QStringLiteral("-s"), QStringLiteral("2000"), input, output }).exitCode, 2);
    EXPECT_FALSE(QFile::exists(output));
    // Nothing to draw: no file at all.
    const QString text = m_dir.filePath(QStringLiteral("notes.cbz"));
    // The zip itself is valid and opens; it just has no picture that could be a cover.
    ASSERT_TRUE(writeZip(text, { { QStringLiteral("notes.txt"), "hello" } }));
    EXPECT_EQ(runHost({ text, output }).exitCode, 1);
    EXPECT_FALSE(QFile::exists(output));
    // Hostile archives end with nothing, not a crash.
    for (const char* name : { "bomb.cbz", "truncated.cbz", "huge-header.cbz", "many.cbz" }) {
        // Either status will do, as long as the host ends by itself: a crash, or a hang beyond
        // runHost's limit, shows as -1.
        const hostRun r = runHost({ fixture(QLatin1String(name)), output });
        EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << name << " " << r.exitCode << r.error.toStdString();
    }
    // "disableMakeThumbnailIcon": nothing made.
    platform::UserDefaults defaults(QStringLiteral("rupek.folwen"));
    defaults.setBool(true, QStringLiteral("disableMakeThumbnailIcon"));
    // The host is another process, so the value has to be out of this one's memory before the run
    // starts.
    defaults.synchronize();
    // One of the archives above may have ended with 0 and left a picture, which would spoil the
    // check for no file.
    QFile::remove(output);
    EXPECT_EQ(runHost({ input, output }).exitCode, 1);
    EXPECT_FALSE(QFile::exists(output));
    // Removing the domain's file takes the setting away. The last run has the same input and
    // output as the one before, so its 0 shows that the setting alone had stopped that one.
    QFile::remove(platform::UserDefaults::filePathForDomain(QStringLiteral("rupek.folwen")));
    EXPECT_EQ(runHost({ input, output }).exitCode, 0);
}

TEST_F(thumbnailerProcessTest, coversThePlainPathDoesNotDecodeGoToTheModuleLoadedOnDemand)
{
    const QString input = m_dir.filePath(QStringLiteral("bmp.cbz"));
    ASSERT_TRUE(writeZip(input, { { QStringLiteral("001.bmp"), solidImage(400, 600, QColor(200, 30, 30), "BMP") } }));
    const QString output = m_dir.filePath(QStringLiteral("bmp.png"));
    const hostRun r = runHost({ QStringLiteral("-s"), QStringLiteral("256"), input, output });
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    const QImage image(output);
    EXPECT_EQ(image.size(), QSize(171, 256));
    // Column 85 is the middle of 171, and row 100 lies well above the banner, which takes about
    // the lowest 15 % and so begins near row 217. The tolerance leaves room for rounding when the
    // picture is scaled.
    const QRgb centre = image.pixel(85, 100);
    EXPECT_NEAR(qRed(centre), 200, 6);
    EXPECT_NEAR(qGreen(centre), 30, 6);
}

TEST_F(thumbnailerProcessTest, archivesReadThroughLibarchiveGiveTheSameCoverAsAZip)
{
    // The module loads libarchive only for these; each holds the zip's cover page (001.jpg) after a fork entry
    // or before another page. The banners differ by extension, so the picture above them is compared.
    const auto draw = [this](const QString& name) {
        // The book's extension stays in the name, as in fork.cbt.png, so that fork.cbz and
        // fork.cbt do not write over each other.
        const QString output = m_dir.filePath(name + QStringLiteral(".png"));
        const hostRun r = runHost({ QStringLiteral("-s"), QStringLiteral("256"), fixture(name), output });
        EXPECT_EQ(r.exitCode, 0) << name.toStdString() << ": " << r.error.toStdString();
        return QImage(output).convertToFormat(QImage::Format_ARGB32);
    };
    const QImage zip = draw(QStringLiteral("fork.cbz"));
    // A failed run yields a null image, which stops the test here or at the size check in the
    // loop, before pixel is asked for places outside it.
    ASSERT_EQ(zip.size(), QSize(171, 256));
    for (const QString name :
        { QStringLiteral("fork.cbt"), QStringLiteral("plain-rar4.cbr"), QStringLiteral("plain-rar5.cbr") }) {
        const QImage image = draw(name);
        ASSERT_EQ(image.size(), zip.size()) << name.toStdString();
        int worst = 0;
        // Samples each seventh pixel: rows 4 to 193 end above the banner, and columns 4 to 165
        // keep clear of the border at the edges.
        for (int y = 4; y < 200; y += 7) {
            for (int x = 4; x < 167; x += 7) {
                const QRgb a = image.pixel(x, y), b = zip.pixel(x, y);
                // Keeps the largest difference found in a single channel, so one check after the
                // loops covers the whole grid and tells how far off the picture was.
                worst = std::max({ worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                    std::abs(qBlue(a) - qBlue(b)) });
            }
        }
        EXPECT_LE(worst, 2) << name.toStdString();
    }
}

// The first run shows that the cover can be reached and also measures how long this machine takes;
// the second run's limit is derived from that, so the two cannot change places.
TEST_F(thumbnailerProcessTest, aSolidArchiveIsReadWithinTheTimeLimitOrEndsAtIt)
{
    // The cover ends a solid stream of incompressible pages: one forward pass reaches it within the default limit.
    const QString input = fixture(QStringLiteral("solid-cover-last.cb7"));
    const QString output = m_dir.filePath(QStringLiteral("solid.png"));
    QElapsedTimer clock;
    clock.start();
    const hostRun r = runHost({ input, output });
    const qint64 wholeRun = clock.elapsed();
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_FALSE(QImage(output).isNull());

    // A limit well inside that run ends it with the time-limit status and leaves no file, whole or partial.
    const QString limited = m_dir.filePath(QStringLiteral("limited.png"));
    // A tenth of the measured time, held between 0.01 and 1 second: 4000 ms gives 0.4, and 20000
    // ms would give 2 but is cut to 1. The lower bound keeps the argument above 0, which the
    // parser refuses.
    const double seconds = std::clamp(double(wholeRun) / 1000.0 / 10.0, 0.01, 1.0);
    const hostRun cut = runHost({ QStringLiteral("--timeout"), QString::number(seconds), input, limited });
    EXPECT_EQ(cut.exitCode, 3) << seconds << " " << cut.error.toStdString();
    // The limited run has an output path of its own, since solid.png already exists from the first
    // run and could not show whether this one wrote anything.
    EXPECT_FALSE(QFile::exists(limited));
    const QStringList left = QDir(m_dir.path()).entryList({ QStringLiteral(".folwen-*") }, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
}

TEST_F(thumbnailerProcessTest, theThumbnailerFileRunsTheHostAsAFileManagerDoes)
{
    QFile entry(tavrintest::binaryDir() + QStringLiteral("/share/thumbnailers/folwen.thumbnailer"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    QString exec;
    const QStringList lines = QString::fromUtf8(entry.readAll()).split(u'\n');
    for (const QString& line : lines) {
        // mid(5) drops the five characters of "Exec=".
        if (line.startsWith(QLatin1String("Exec=")))
            exec = line.mid(5);
    }
    ASSERT_FALSE(exec.isEmpty());
    const QString input = book(QStringLiteral("x y.cbz"));
    // Both names hold a space. The input's is escaped in the URI and the output's stays raw, which
    // works because the command is split into words before the field codes are replaced.
    const QString output = m_dir.filePath(QStringLiteral("by entry.png"));
    // Each field code becomes one argument of its own, as the desktop's factory substitutes them.
    QStringList words = exec.split(u' ', Qt::SkipEmptyParts);
    for (QString& word : words) {
        if (word == QLatin1String("%s"))
            word = QStringLiteral("128");
        else if (word == QLatin1String("%u"))
            word = QUrl::fromLocalFile(input).toString(QUrl::FullyEncoded);
        else if (word == QLatin1String("%o"))
            word = output;
    }
    QProcess process;
    // takeFirst hands over the program and leaves the arguments in words. start takes the list by
    // reference, so it sees the shortened list in whichever order the two are evaluated.
    process.start(words.takeFirst(), words);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // The cover is taller than wide, so the size put in for %s shows up as the height.
    EXPECT_EQ(QImage(output).height(), 128);
}

// With --preview the host fills a folder, which need not exist yet, and names the kind on standard
// output: "pages" with their number, or "list".
TEST_F(thumbnailerProcessTest, previewsArePagesOrTheListWithItsAttachments)
{
    // A book of images: its first 21 pages.
    const QString pages = m_dir.filePath(QStringLiteral("pages out"));
    hostRun r = runHost({ QStringLiteral("--preview"), pages, fixture(QStringLiteral("thirty.cbz")) });
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_EQ(r.output.trimmed(), QStringLiteral("pages 21"));
    // Hidden files are listed too, so a temporary left behind would raise the count above 21. The
    // three-digit numbers make the order by name the order of the pages.
    QStringList written = QDir(pages).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    ASSERT_EQ(written.size(), 21) << written.join(u' ').toStdString();
    EXPECT_EQ(written.first(), QStringLiteral("page-001.png"));
    EXPECT_EQ(written.last(), QStringLiteral("page-021.png"));
    EXPECT_FALSE(QImage(QDir(pages).filePath(written.first())).isNull());

    // Mostly other files: the list, with the attachments it names written beside it.
    const QString input = m_dir.filePath(QStringLiteral("notes & pictures.cbz"));
    // Two of the three entries are not pictures, which tips the book to the list. The ampersand in
    // its name has to come out escaped in the page's heading.
    ASSERT_TRUE(writeZip(input,
        { { QStringLiteral("a.txt"), "a" }, { QStringLiteral("b.txt"), "b" },
            { QStringLiteral("c.jpg"), solidImage(40, 60, Qt::red) } }));
    const QString list = m_dir.filePath(QStringLiteral("list"));
    r = runHost({ QStringLiteral("--preview"), list, QUrl::fromLocalFile(input).toString(QUrl::FullyEncoded) });
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_EQ(r.output.trimmed(), QStringLiteral("list"));
    QFile html(QDir(list).filePath(QStringLiteral("index.html")));
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QByteArray page = html.readAll();
    EXPECT_TRUE(page.startsWith("<!DOCTYPE html>"));
    EXPECT_TRUE(page.contains("cid:listStyle.css"));
    EXPECT_TRUE(page.contains("<h1>notes &amp; pictures.cbz</h1>"));
    // The start was checked above; the closing tags show that the page was written to its end.
    EXPECT_TRUE(page.endsWith("</body></html>"));
    QFile index(QDir(list).filePath(QStringLiteral("attachments.json")));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    // The keys are the names the page uses after "cid:", and the file member of each entry tells
    // which file in the folder holds the content.
    const QJsonObject attachments = QJsonDocument::fromJson(index.readAll()).object();
    const QJsonObject style = attachments.value(QStringLiteral("listStyle.css")).toObject();
    EXPECT_EQ(style.value(QStringLiteral("mimeType")).toString(), QStringLiteral("text/css"));
    EXPECT_TRUE(QFile::exists(QDir(list).filePath(style.value(QStringLiteral("file")).toString())));
    // Every attachment is a plain file in the folder.
    for (auto it = attachments.constBegin(); it != attachments.constEnd(); ++it) {
        const QString file = it.value().toObject().value(QStringLiteral("file")).toString();
        EXPECT_FALSE(file.contains(u'/')) << file.toStdString();
        EXPECT_TRUE(QFile::exists(QDir(list).filePath(file))) << file.toStdString();
    }

    // A WebP file is one page; a file that is no archive gives nothing.
    const QString webp = m_dir.filePath(QStringLiteral("webp"));
    r = runHost({ QStringLiteral("--preview"), webp, fixture(QStringLiteral("100x50.webp")) });
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_EQ(r.output.trimmed(), QStringLiteral("pages 1"));
    // A preview page keeps the picture's own 100 × 50, where a thumbnail would be fitted into the
    // square of 256.
    EXPECT_EQ(QImage(QDir(webp).filePath(QStringLiteral("page-001.png"))).size(), QSize(100, 50));
    const QString none = m_dir.filePath(QStringLiteral("none"));
    EXPECT_EQ(runHost({ QStringLiteral("--preview"), none, fixture(QStringLiteral("not-webp.webp")) }).exitCode, 1);
    // The folder must be one.
    EXPECT_EQ(runHost({ QStringLiteral("--preview"), input, fixture(QStringLiteral("thirty.cbz")) }).exitCode, 1);
}

// A one-page PDF of width × height points painted in colour.
QByteArray pdfPage(double width, double height, const QColor& colour)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block destroys the painter and then the writer before the buffer is read. The
        // end of the PDF is written when painting ends, so data taken earlier would be incomplete.
        QPdfWriter writer(&buffer);
        // At 72 dots per inch one unit of the painter is one point, so with no margins the
        // rectangle below covers the page exactly.
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QSizeF(width, height), QPageSize::Point));
        writer.setPageMargins(QMarginsF());
        QPainter painter(&writer);
        painter.fillRect(QRectF(0, 0, width, height), colour);
    }
    return buffer.data();
}

TEST_F(thumbnailerProcessTest, pdfAndEpsCoversAreDrawnByTheirOwnModule)
{
    const QString pdf = m_dir.filePath(QStringLiteral("pdf.cbz"));
    // The PDF page is blue and the JPEG after it red, so a host that passed over the PDF and took
    // the next page would fail the colour check.
    ASSERT_TRUE(writeZip(pdf,
        { { QStringLiteral("000.pdf"), pdfPage(300, 450, QColor(20, 40, 200)) },
            { QStringLiteral("001.jpg"), solidImage(400, 600, Qt::red) } }));
    // EPS through Ghostscript: a red 100 × 150 picture.
    const QByteArray eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 150\n"
                           "1 0 0 setrgbcolor 0 0 100 150 rectfill showpage\n";
    const QString epsBook = m_dir.filePath(QStringLiteral("eps.cbz"));
    ASSERT_TRUE(writeZip(epsBook, { { QStringLiteral("000.eps"), eps } }));
    struct row {
        QString input;
        QSize size;
        QColor centre;
        bool needsGhostscript;
    };
    // 300 × 450 is drawn at its own size, fitted to 256; 100 × 150 is scaled up until its shorter side is 256.
    const row rows[] = {
        { pdf, QSize(171, 256), QColor(20, 40, 200), false },
        { epsBook, QSize(171, 256), QColor(255, 0, 0), true },
    };
    for (const row& r : rows) {
        if (r.needsGhostscript && QStandardPaths::findExecutable(QStringLiteral("gs")).isEmpty()) {
            // A missing Ghostscript counts as a failure and not as a skip, but it does not end the
            // loop, so other rows are still checked.
            ADD_FAILURE() << "Ghostscript is not installed";
            continue;
        }
        const QString output = m_dir.filePath(QFileInfo(r.input).baseName() + QStringLiteral(".png"));
        const hostRun run = runHost({ QStringLiteral("-s"), QStringLiteral("256"), r.input, output });
        ASSERT_EQ(run.exitCode, 0) << r.input.toStdString() << run.error.toStdString();
        const QImage image(output);
        EXPECT_EQ(image.size(), r.size) << r.input.toStdString();
        // Half across and a third down, (85, 85) in a picture of 171 × 256, which is clear of the
        // banner.
        const QColor centre = image.pixelColor(image.width() / 2, image.height() / 3);
        EXPECT_NEAR(centre.red(), r.centre.red(), 8) << r.input.toStdString();
        EXPECT_NEAR(centre.green(), r.centre.green(), 8) << r.input.toStdString();
        EXPECT_NEAR(centre.blue(), r.centre.blue(), 8) << r.input.toStdString();
        // The banner still runs along the bottom.
        const QColor strip = image.pixelColor(4, image.height() - 4);
        // The channels have to add up to more than 600, so the strip must be light. Neither cover
        // comes near that: the blue page adds up to 260 and the red one to 255.
        EXPECT_GT(strip.red() + strip.green() + strip.blue(), 3 * 200) << r.input.toStdString();
    }
}

} // namespace
