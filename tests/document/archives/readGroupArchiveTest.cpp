/*
 * Opens whole books through readItemSourceGroup, as the application would, with a viewer that
 * records the results and answers password questions. Opening starts work on a queue and ends with
 * one completion status at the viewer; after that a test looks at the sources, pages, thumbnails
 * and failure reason. Nested archives and PDFs become sources of their own, backed by files in the
 * temporary root that prepareRemove has to clear. The last tests hold a password question open and
 * stop the group meanwhile. A group must be told prepareRemove before it goes, which openedGroup
 * does in its destructor.
 */
#include "archiveTestSupport.h"

#include "document/archives/tavoNormalArchiver.h"
#include "document/archives/unarBackend.h"
#include "document/readItemCodes.h"
#include "document/readItemSourceGroup.h"
#include "platform/OperationQueue.h"
#include "platform/TempFolder.h"
#include "recordingDocumentViewer.h"

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace archivetest;

namespace {

// The recording viewer, answering password questions as told.
class passwordViewer : public recordingDocumentViewer {
public:
    // Set before opening; it decides how showPasswordAlert replies.
    answer passwordAnswer = answer::ok;
    int questions = 0;
    // Holds the handler of an unanswered question. Setting it to null drops this copy, which
    // stands for a sheet closed without an answer.
    std::function<void(bool, const QString&)> kept;

    // Replies from within the call, except for drop and keep. The count goes up first, so the
    // replies that depend on the first or second question see 1 for the first.
    void showPasswordAlert(const QString& path, const std::function<void(bool, const QString&)>& handler) override
    {
        Q_UNUSED(path);
        ++questions;
        switch (passwordAnswer) {
        case answer::ok:
            handler(true, QStringLiteral("SECRET"));
            break;
        case answer::wrong:
            // A refused zip password is asked for again, so the second question is cancelled;
            // repeating WRONG would never come to an end.
            if (questions == 1)
                handler(true, QStringLiteral("WRONG"));
            else
                handler(false, QString());
            break;
        case answer::wrongThenOk:
            handler(true, questions == 1 ? QStringLiteral("WRONG") : QStringLiteral("SECRET"));
            break;
        case answer::cancel:
            handler(false, QString());
            break;
        // The handler is neither called nor kept. The group must notice that no answer can come
        // and fail instead of waiting.
        case answer::drop:
            break;
        case answer::keep:
            kept = handler;
            break;
        }
    }
};

// Opens paths in a group with the password viewer and waits for its one result.
struct openedGroup {
    // Declared before the group, which holds its address, so the viewer is destroyed after it.
    passwordViewer viewer;
    std::shared_ptr<readItemSourceGroup> group;

    // Returns the one completion status. It waits for the completion, then for the queue, and then
    // handles pending events, so that a late second completion would be counted by the check at
    // the end.
    int open(const QStringList& paths)
    {
        group = readItemSourceGroup::initWithPaths(paths, &viewer);
        group->makeSourceGroupWithEvent(0);
        EXPECT_TRUE(viewer.waitForCompletion());
        // The queue is optional and may be null by the time the completion has arrived.
        if (std::shared_ptr<platform::OperationQueue> queue = group->makingQueue())
            queue->waitUntilAllOperationsAreFinished();
        tavrintest::processEvents();
        EXPECT_EQ(viewer.completeStatuses.size(), 1);
        return viewer.completeStatuses.value(0, -99);
    }
    QStringList pageTitles() const
    {
        QStringList titles;
        for (qint64 i = 0; i < group->numberOfItems(); ++i)
            titles.append(group->itemAtIndex(i)->title());
        return titles;
    }
    // Decodes every archive page through its source; true when none is broken.
    bool allPagesDecode() const
    {
        qint64 decoded = 0;
        for (const std::shared_ptr<readItemSource>& source : group->readSources()) {
            // PDF pages are not archive entries and are left out of the decoded count.
            if (source->type() == readItemSourcePdf)
                continue;
            for (const std::shared_ptr<ReadItem>& page : source->readSource()) {
                page->makeImageDataWithReplace(true);
                const int type = page->imageType();
                const bool decodedImage
                    = type == readItemPngImage || (type == readItemStillImage && !page->imageData().isNull());
                if (!decodedImage) {
                    ADD_FAILURE() << page->title().toStdString() << " type " << page->imageType();
                    return false;
                }
                ++decoded;
            }
        }
        // A book without archive pages counts as a failure, as nothing was decoded.
        return decoded > 0;
    }
    ~openedGroup()
    {
        // The group is null when open was never called or a test has already reset it.
        if (group)
            group->prepareRemove();
    }
};

QStringList filesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QFileInfo(it.next()).absoluteFilePath());
    return files;
}

struct noUnarScope {
    // Gives unar a search path where nothing is found. The setting is shared by the process, so a
    // test declares this before its groups and the reset comes after they are gone.
    noUnarScope() { unarBackend::setSearchPathsForTesting({ QStringLiteral("/nonexistent-folder") }); }
    ~noUnarScope() { unarBackend::setSearchPathsForTesting({}); }
};

// The colour the fixture script gives its page number index.
QColor fixturePageColour(int index)
{
    // Each channel wraps at 256. Picture 3 gives 111, 273 - 256 = 17 and 159.
    return QColor((index * 37) % 256, (index * 91) % 256, (index * 53) % 256);
}

// A PDF of one 200 × 300 pt page per colour, each page filled with its colour.
bool writeColourPdf(const QString& path, const QList<QColor>& colours)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QSizeF(200, 300), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // Declared after the writer, so the painter is destroyed first, as QPainter needs its device
    // to outlive it.
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    for (qsizetype i = 0; i < colours.size(); ++i) {
        // The writer starts with a page of its own, so a new one is added before every colour but
        // the first; otherwise the PDF would begin with a blank page.
        if (i > 0)
            writer.newPage();
        painter.fillRect(QRect(0, 0, writer.width(), writer.height()), colours.at(i));
    }
    return painter.end();
}

// Compares channel by channel, since JPEG compression and scaling shift colours a little. With
// tolerance 12, a red of 111 accepts 99 to 123.
bool nearColour(const QColor& got, const QColor& want, int tolerance = 12)
{
    return std::abs(got.red() - want.red()) <= tolerance && std::abs(got.green() - want.green()) <= tolerance
        && std::abs(got.blue() - want.blue()) <= tolerance;
}

} // namespace

TEST(readGroupArchive, plainArchivesOpenOnceAndTheirPagesDecode)
{
    struct row {
        const char* file;
        QStringList titles; // in page order
    };
    // The titles i1.jpg and i2.jpg come from the nested inner.cbz and follow the book's own pages.
    // The archive nonsolid.cb7 has no nested file and so ends at 003.jpg.
    const QList<row> rows {
        { "nonsolid.cb7", { "001.jpg", "002.jpg", "003.jpg" } },
        { "solid.cb7", { "001.jpg", "002.jpg", "003.jpg", "i1.jpg", "i2.jpg" } },
        { "book.tar", { "001.jpg", "002.jpg", "i1.jpg", "i2.jpg" } },
        { "plain-rar4.cbr", { "001.jpg", "002.jpg", "i1.jpg", "i2.jpg" } },
        { "plain-rar5.cbr", { "001.jpg", "002.jpg", "i1.jpg", "i2.jpg" } },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.file);
        openedGroup opened;
        EXPECT_EQ(opened.open({ fixture(QString::fromUtf8(r.file)) }), loadingStatusReady);
        QStringList titles;
        // A title may carry its folder in the archive, as in sub/002.jpg, so the file name alone
        // is compared.
        for (const QString& title : opened.pageTitles())
            titles.append(QFileInfo(title).fileName());
        EXPECT_EQ(titles, r.titles);
        EXPECT_TRUE(opened.allPagesDecode());
        EXPECT_EQ(opened.viewer.questions, 0);
    }
}

TEST(readGroupArchive, pageThumbnailsAreMadeFromTheirOwnEntryOrPdfPage)
{
    tavrintest::BuildTreeTempDir dir;
    const QList<QColor> pdfColours { QColor(220, 30, 30), QColor(30, 200, 60), QColor(40, 60, 220) };
    const QString colourPdf = dir.filePath(QStringLiteral("colours.pdf"));
    ASSERT_TRUE(writeColourPdf(colourPdf, pdfColours));
    // Entries by file name, as the fixture script numbers their pictures.
    const QHash<QString, int> entryPictures { { QStringLiteral("001.jpg"), 0 }, { QStringLiteral("002.jpg"), 1 },
        { QStringLiteral("003.jpg"), 2 }, { QStringLiteral("i1.jpg"), 2 }, { QStringLiteral("i2.jpg"), 3 },
        { QStringLiteral("003.png"), 9 } };
    struct row {
        QString path;
        int pages; // over every source the file opens, nested ones included
    };
    // The 6 pages of book.cbz are 3 of its own, 2 in the nested cbz and 1 in the PDF. The two RAR
    // files have 2 + 2 and solid.cb7 has 3 + 2.
    const QList<row> rows {
        // Stored zip entries, a nested zip and a blank PDF page inside the zip.
        { fixture(QStringLiteral("book.cbz")), 6 },
        { fixture(QStringLiteral("plain-rar4.cbr")), 4 },
        { fixture(QStringLiteral("plain-rar5.cbr")), 4 },
        { fixture(QStringLiteral("nonsolid.cb7")), 3 },
        { fixture(QStringLiteral("solid.cb7")), 5 },
        { colourPdf, 3 },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.path.toStdString());
        openedGroup opened;
        ASSERT_EQ(opened.open({ r.path }), loadingStatusReady);
        int checked = 0;
        for (const std::shared_ptr<readItemSource>& source : opened.group->readSources()) {
            const bool pdf = source->type() == readItemSourcePdf;
            const QList<std::shared_ptr<ReadItem>> pages = source->readSource();
            for (qsizetype i = 0; i < pages.size(); ++i) {
                const std::shared_ptr<ReadItem>& page = pages.at(i);
                const QString name = QFileInfo(page->title()).fileName();
                SCOPED_TRACE(pdf ? QStringLiteral("PDF page %1").arg(i + 1).toStdString() : name.toStdString());
                QColor want = Qt::white; // the PDF inside book.cbz has a blank page
                // The expected colour depends on the source: the PDF made above goes by page
                // position, the PDF inside the zip stays white, and an archive page goes by its
                // file name.
                if (pdf && source->fullPath() == colourPdf)
                    want = pdfColours.value(i);
                else if (!pdf)
                    want = fixturePageColour(entryPictures.value(name, -1));
                // A name missing from the table gave index -1 above; the test ends here before
                // that colour is compared.
                ASSERT_TRUE(pdf || entryPictures.contains(name));
                // A thumbnail that already existed would hide whether the call below makes one.
                ASSERT_FALSE(page->hasThumbImage());
                EXPECT_TRUE(page->makeThumbImageData());
                EXPECT_FALSE(page->thumbnailWasBroken());
                const QImage thumbnail = page->thumbCompressedImage();
                ASSERT_FALSE(thumbnail.isNull());
                // The fixture pages are 16 × 24 and kept at their size; the PDF pages keep their proportion.
                if (!pdf)
                    EXPECT_EQ(thumbnail.size(), QSize(16, 24));
                else
                    EXPECT_NEAR(double(thumbnail.height()) / thumbnail.width(), 1.5, 0.02);
                // The pages are filled with one colour, so the middle pixel stands for the whole
                // and keeps clear of the edges.
                const QColor got = thumbnail.pixelColor(thumbnail.width() / 2, thumbnail.height() / 2);
                EXPECT_TRUE(nearColour(got, want)) << "got " << got.name().toStdString() << ", want "
                                                   << want.name().toStdString();
                ++checked;
            }
        }
        // Makes sure that no source or page was missing, which the loops alone would not notice.
        EXPECT_EQ(checked, r.pages);
    }
}

TEST(readGroupArchive, cbzListsImagesSkipsHiddenAndOpensItsNestedCbz)
{
    openedGroup opened;
    ASSERT_EQ(opened.open({ fixture("book.cbz") }), loadingStatusReady);
    // Pages of book.cbz (hidden and resource-fork entries skipped), then the nested cbz's own source.
    QList<std::shared_ptr<readItemSource>> sources = opened.group->readSources();
    ASSERT_GE(sources.size(), 2);
    EXPECT_EQ(sources.at(0)->numberOfItems(), 3);
    std::shared_ptr<readItemSource> nested;
    for (const auto& s : sources) {
        // The PDF in the book is an enclosed source as well, so the title picks out the nested
        // cbz.
        if (s->enclosingReadSource())
            nested = s->title() == QStringLiteral("inner.cbz") ? s : nested;
    }
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->numberOfItems(), 2);
    // The nested archive is read from a file unpacked into the temporary root, not from within its
    // parent.
    EXPECT_TRUE(platform::TempFolder::isInsideRoot(nested->fullPath()));
    EXPECT_TRUE(opened.allPagesDecode());
}

TEST(readGroupArchive, encryptedZipAsksOnceAndOpensOnlyWithTheRightPassword)
{
    struct row {
        const char* file;
        answer reply;
        int status;
        int questions;
    };
    // The question count shows the path taken. Answering wrong gives 2, the refused password and
    // then the cancelled repeat, while wrongThenOk also gives 2 but opens the book. A dropped
    // question fails after 1, just like Cancel.
    const QList<row> rows {
        { "enc-trad.cbz", answer::ok, loadingStatusReady, 1 },
        { "enc-aes.cbz", answer::ok, loadingStatusReady, 1 },
        { "enc-trad.cbz", answer::cancel, loadingStatusFailed, 1 },
        // A refused password is asked for again: the right one opens the book, Cancel ends it.
        { "enc-aes.cbz", answer::wrong, loadingStatusFailed, 2 },
        { "enc-trad.cbz", answer::wrongThenOk, loadingStatusReady, 2 },
        { "enc-trad.cbz", answer::drop, loadingStatusFailed, 1 },
        { "enc.cb7", answer::ok, loadingStatusReady, 1 },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.file) + " answer " + std::to_string(int(r.reply)));
        openedGroup opened;
        opened.viewer.passwordAnswer = r.reply;
        EXPECT_EQ(opened.open({ fixture(QString::fromUtf8(r.file)) }), r.status);
        EXPECT_EQ(opened.viewer.questions, r.questions);
        if (r.status == loadingStatusReady) {
            EXPECT_EQ(opened.group->numberOfItems(), 3);
            EXPECT_TRUE(opened.allPagesDecode());
        }
    }
}

TEST(readGroupArchive, aWrongPasswordIsNamedAsTheReasonWithTheArchiveAsTitle)
{
    // Zip books ask again instead; a 7z book tells why it failed.
    for (const char* file : { "enc.cb7" }) {
        SCOPED_TRACE(file);
        openedGroup opened;
        opened.viewer.passwordAnswer = answer::wrong;
        ASSERT_EQ(opened.open({ fixture(QString::fromUtf8(file)) }), loadingStatusFailed);
        const QString reason = opened.group->loadingFailureReason();
        EXPECT_TRUE(reason.contains(QStringLiteral("password is wrong"))) << reason.toStdString();
        // The typed password must not appear in the message. The search is case sensitive, so the
        // ordinary word in the reason does not match.
        EXPECT_FALSE(reason.contains(QStringLiteral("WRONG")));
        EXPECT_EQ(opened.group->loadingFailureTitle(), QString::fromUtf8(file));
    }
    // A cancelled question is no wrong password.
    openedGroup cancelled;
    cancelled.viewer.passwordAnswer = answer::cancel;
    ASSERT_EQ(cancelled.open({ fixture("enc-trad.cbz") }), loadingStatusFailed);
    EXPECT_FALSE(cancelled.group->loadingFailureReason().contains(QStringLiteral("password is wrong")));
}

TEST(readGroupArchive, aZipOfACompressionMethodLibzipLacksIsReadByTheNextReader)
{
    // Without unar this zip cannot be opened; the next test covers that case.
    if (!unarBackend::isAvailable())
        GTEST_SKIP() << "unar is not installed";
    openedGroup opened;
    ASSERT_EQ(opened.open({ fixture("deflate64.cbz") }), loadingStatusReady);
    EXPECT_EQ(opened.group->numberOfItems(), 3);
    EXPECT_TRUE(opened.allPagesDecode());
    // Nothing is asked: the archive is not encrypted.
    EXPECT_EQ(opened.viewer.questions, 0);
}

TEST(readGroupArchive, aZipOfAnUnreadableMethodFailsWithItsReasonWithoutUnar)
{
    // Comes before the opened group, so unar stays hidden until the group has been torn down.
    noUnarScope noUnar;
    openedGroup opened;
    EXPECT_EQ(opened.open({ fixture("deflate64.cbz") }), loadingStatusFailed);
    EXPECT_EQ(opened.group->loadingFailureReason(), tavoNormalArchiver::unsupportedMethodReason());
    EXPECT_EQ(opened.viewer.questions, 0);
}

TEST(readGroupArchive, unreadableArchivesFailWithTheirReasonAtTheAddressBox)
{
    noUnarScope noUnar;
    const QList<const char*> files { "encrypted-entry-rar4.cbr", "encrypted-entry-rar5.cbr",
        "encrypted-headers-rar5.cbr", "solid-rar4.cbr", "volume-rar5.cbr", "enc.cb7", "garbage.cb7" };
    for (const char* file : files) {
        SCOPED_TRACE(file);
        openedGroup opened;
        EXPECT_EQ(opened.open({ fixture(QString::fromUtf8(file)) }), loadingStatusFailed);
        const QString reason = opened.group->loadingFailureReason();
        EXPECT_FALSE(reason.isEmpty());
        // The reason must reach the user through the viewer as well as being kept in the group.
        EXPECT_TRUE(opened.viewer.addressBoxTexts.contains(reason)) << reason.toStdString();
        EXPECT_EQ(opened.viewer.questions, 0);
        EXPECT_EQ(opened.group->numberOfItems(), 0);
    }
}

TEST(readGroupArchive, nestedChainStopsAtTheDepthLimit)
{
    openedGroup opened;
    ASSERT_EQ(opened.open({ fixture("deep6.cbz") }), loadingStatusReady);
    QStringList titles;
    for (const QString& title : opened.pageTitles())
        titles.append(QFileInfo(title).fileName());
    // Sorting makes the check one of which pages are present, whatever order the nested sources
    // came in.
    titles.sort();
    EXPECT_EQ(titles, QStringList({ "2.jpg", "3.jpg", "4.jpg", "5.jpg" }));
    int deepest = 0;
    for (const auto& s : opened.group->readSources())
        deepest = std::max(deepest, s->enclosingDepth());
    // The deepest source must sit exactly at the limit: a smaller depth would mean the chain ended
    // early, a larger one that the limit was not kept.
    EXPECT_EQ(deepest, readItemSourceGroup::maxEnclosingDepth);
}

TEST(readGroupArchive, nestedEntriesStayInTheirSubFoldersAndTeardownRemovesThem)
{
    const QString root = platform::TempFolder::ensureRoot();
    // Files already in the root are noted, because it is shared and other tests may have left some
    // there.
    const QStringList before = filesUnder(root);
    const QString fixtures = fixturesDir();
    const QStringList fixturesBefore = filesUnder(fixtures);
    {
        openedGroup opened;
        ASSERT_EQ(opened.open({ fixture("hostile-names.cbz"), fixture("twins.cbz") }), loadingStatusReady);
        QStringList folders;
        for (const QString& file : filesUnder(root)) {
            if (before.contains(file))
                continue;
            EXPECT_TRUE(platform::TempFolder::isInsideRoot(file)) << file.toStdString();
            folders.append(QFileInfo(file).absolutePath());
        }
        // Two entries of one name, and every hostile name, each get a folder of their own.
        EXPECT_GE(folders.size(), 6);
        // Equal counts mean that no two new files share a folder, so entries with the same name
        // cannot overwrite each other.
        EXPECT_EQ(QSet<QString>(folders.begin(), folders.end()).size(), folders.size());
        // Nothing may be unpacked beside the fixtures, where a name leading out of the root could
        // end up.
        EXPECT_EQ(filesUnder(fixtures), fixturesBefore);
        opened.group->prepareRemove();
        // The group is let go here, so the destructor of openedGroup finds null and does not call
        // prepareRemove again.
        opened.group.reset();
    }
    // Lets pending events run first, in case part of the teardown is still queued.
    tavrintest::processEvents();
    EXPECT_EQ(filesUnder(root), before);
}

// A stop asked for on a worker thread waits until the listing has ended; with the password sheet
// still open the listing is released as by a Cancel, so that stop returns without an answer.
TEST(readGroupArchive, stopOnAWorkerReturnsWhileThePasswordSheetStaysOpen)
{
    for (const char* name : { "enc-trad.cbz", "enc.cb7" }) {
        SCOPED_TRACE(name);
        passwordViewer viewer;
        viewer.passwordAnswer = answer::keep;
        std::shared_ptr<readItemSourceGroup> group
            = readItemSourceGroup::initWithPaths({ fixture(QString::fromLatin1(name)) }, &viewer);
        group->makeSourceGroupWithEvent(0);
        // Once one question has been counted, the sheet is open and the listing is waiting for its
        // answer.
        ASSERT_TRUE(tavrintest::waitUntil([&] { return viewer.questions == 1; }, 20000));
        std::atomic<bool> returned { false };
        // setAbort runs on its own thread here because a stop off the main thread waits for the
        // listing. The main thread meanwhile stays free in waitUntil.
        std::thread stopper([&] {
            group->setAbort(true);
            returned = true;
        });
        // The outcome is stored and checked after the join. A failing ASSERT here would leave the
        // test with a joinable std::thread, whose destructor ends the whole program.
        const bool stopReturned = tavrintest::waitUntil([&] { return returned.load(); }, 20000);
        // Either way the thread must end before the test does: a dropped sheet releases it.
        viewer.kept = nullptr;
        stopper.join();
        EXPECT_TRUE(stopReturned) << "the stop waited on the unanswered sheet";
        ASSERT_TRUE(viewer.waitForCompletion());
        if (std::shared_ptr<platform::OperationQueue> queue = group->makingQueue())
            queue->waitUntilAllOperationsAreFinished();
        tavrintest::processEvents();
        // The released listing must not add a failed status to the aborted one.
        EXPECT_EQ(viewer.completeStatuses, QList<int>({ loadingStatusAborted }));
        EXPECT_EQ(viewer.questions, 1);
        group->prepareRemove();
    }
}

TEST(readGroupArchive, abortWhileThePasswordSheetIsOpenEndsOnceAndClosingItReleasesTheWorker)
{
    passwordViewer viewer;
    viewer.passwordAnswer = answer::keep;
    std::shared_ptr<readItemSourceGroup> group
        = readItemSourceGroup::initWithPaths({ fixture("enc-trad.cbz") }, &viewer);
    group->makeSourceGroupWithEvent(0);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return viewer.questions == 1; }, 20000));
    // Called on the main thread this time, where the stop must return although the question is
    // still open and the worker waits.
    group->setAbort(true);
    ASSERT_TRUE(viewer.waitForCompletion());
    // The abort is reported while the handler is still kept, so the completion does not depend on
    // an answer.
    EXPECT_EQ(viewer.completeStatuses, QList<int>({ loadingStatusAborted }));
    // The sheet goes unanswered (its window closed): the waiting listing is released.
    viewer.kept = nullptr;
    // The queue can finish now that the handler is dropped. Waiting for it any earlier could block
    // on the open question.
    if (std::shared_ptr<platform::OperationQueue> queue = group->makingQueue())
        queue->waitUntilAllOperationsAreFinished();
    tavrintest::processEvents();
    // Checked a second time because the worker has ended since, and its end must not report
    // another status.
    EXPECT_EQ(viewer.completeStatuses, QList<int>({ loadingStatusAborted }));
    EXPECT_EQ(viewer.questions, 1);
    group->prepareRemove();
}
