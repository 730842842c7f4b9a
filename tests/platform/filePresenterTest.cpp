/*
 * Runs FilePresenter against real folders in a temporary directory and checks what it reports when
 * they, or their contents, are renamed, trashed, deleted or filled. A test installs handlers that
 * turn reports into text lines in a Recorder, starts the presenter, changes the disk, waits, and
 * compares the lines. Reports arrive later through a DispatchQueue, so a test either waits for a
 * known number of lines or makes a last change, the sentinel, whose report shows that earlier
 * events have been read. Handlers, content watching and scopes are set before start(). The later
 * tests cover the kernel's limits: lost events, the watch cap, and polling where a folder cannot
 * be watched.
 */
#include "platform/FilePresenter.h"
#include "platform/DispatchQueue.h"
#include "platform/Volumes.h"
#include "testHelpers.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

using platform::FilePresenter;

namespace {

// Reports of every presenter of a test, in the order the shared queue ran them.
class Recorder {
public:
    // Handlers append here while the test's own thread keeps calling lines(), so both go through
    // the mutex.
    void add(const QString& line)
    {
        QMutexLocker lock(&m_mutex);
        m_lines.append(line);
    }
    // Returns a copy taken under the lock. Lines added afterwards do not show in it, so a caller
    // that checks several things should check them on one copy.
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    // Mutable because lines() is const and still has to lock it.
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// Points the home Trash into the test's folder (so moves into it stay on one file system).
class ScopedDataHome {
public:
    // The old value is read in the initializer, before the body overwrites the variable. Tests
    // declare this after their temporary directory, so it is destroyed first and the environment
    // is put back while that directory object still exists.
    explicit ScopedDataHome(const QString& path)
        : m_old(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(path));
    }
    ~ScopedDataHome() { qputenv("XDG_DATA_HOME", m_old); }

private:
    QByteArray m_old;
};

// Reports only the folder's own moves, with no content watching. The handlers are in place before
// start(), so an early event finds them. The recorder is held as a bare pointer and has to outlive
// the presenter. A failed start is noted with EXPECT, since ASSERT cannot be used in a function
// that returns a value, and the presenter is returned even then.
std::shared_ptr<FilePresenter> watch(
    const QString& path, const std::shared_ptr<platform::DispatchQueue>& queue, Recorder* recorder)
{
    auto presenter = FilePresenter::create(path, queue);
    presenter->setRenamedHandler(
        [recorder](const QString& from, const QString& to) { recorder->add("renamed " + from + " -> " + to); });
    presenter->setRemovedHandler([recorder](const QString& from) { recorder->add("removed " + from); });
    EXPECT_TRUE(presenter->start());
    return presenter;
}

} // namespace

// Each case moves or deletes its own folder and expects one line or none. A move to another name
// in the same parent is a rename, a move into the home Trash is a removal, and a real deletion or
// a move to a folder that no presenter watches goes unreported to these two handlers.
TEST(FilePresenter, ReportsOnlyMovesOfTheWatchedFolder)
{
    tavrintest::BuildTreeTempDir dir;
    ScopedDataHome dataHome(dir.filePath("data"));
    // Symbolic links are resolved first, because the expected lines are compared with the reported
    // paths character by character.
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const QString books = root + "/books";
    // Has to agree with the data home set above: the home Trash keeps its files in Trash/files
    // below XDG_DATA_HOME.
    const QString trash = root + "/data/Trash/files";
    ASSERT_TRUE(QDir().mkpath(books));
    ASSERT_TRUE(QDir().mkpath(root + "/elsewhere"));

    struct Case {
        const char* name;
        std::function<void(const QString& folder)> act;
        QString expected; // "" = nothing reported
    };
    // The case name is also the folder name, so the paths in the expected lines repeat it. The
    // "looks-like-trash" case checks that a name merely ending in ".Trashes" still counts as a
    // plain rename.
    const Case cases[] = {
        { "rename", [&](const QString& f) { QDir().rename(f, books + "/Renamed"); },
            "renamed " + books + "/rename -> " + books + "/Renamed" },
        { "looks-like-trash", [&](const QString& f) { QDir().rename(f, books + "/Old.Trashes"); },
            "renamed " + books + "/looks-like-trash -> " + books + "/Old.Trashes" },
        { "trashed", [&](const QString& f) { QDir().rename(f, trash + "/trashed"); }, "removed " + books + "/trashed" },
        { "deleted", [&](const QString& f) { QDir(f).removeRecursively(); }, QString("") },
        { "moved-away", [&](const QString& f) { QDir().rename(f, root + "/elsewhere/moved-away"); }, QString("") },
    };
    // Shared by the presenter and its witness. The sentinel's line can only vouch for the case's
    // events because both are delivered through this one queue.
    auto queue = platform::DispatchQueue::create("presenterTest");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = books + "/" + c.name;
        // Lies directly in the root rather than in "books", so its rename is not mixed up with the
        // moves the cases make there.
        const QString sentinel = root + "/sentinel-" + c.name;
        ASSERT_TRUE(QDir().mkpath(folder + "/inside"));
        ASSERT_TRUE(QDir().mkpath(sentinel));
        // New for each case, so that a line from one case cannot satisfy or spoil the next.
        Recorder recorder;
        auto presenter = watch(folder, queue, &recorder);
        auto witness = watch(sentinel, queue, &recorder);

        c.act(folder);
        // The sentinel's rename comes after the case's events on the same queue, so once it is in,
        // anything the case would report is in too.
        ASSERT_TRUE(QDir().rename(sentinel, sentinel + "-done"));
        const QString done = "renamed " + sentinel + " -> " + sentinel + "-done";
        ASSERT_TRUE(tavrintest::waitUntil([&] { return recorder.lines().contains(done); }));
        // The case's line has to come before the sentinel's. For "deleted" the list holds the
        // sentinel's line alone, so a stray report makes the comparison fail.
        QStringList expected;
        if (!c.expected.isEmpty())
            expected.append(c.expected);
        expected.append(done);
        EXPECT_EQ(recorder.lines(), expected);
        presenter->stop();
        witness->stop();
        // Clears the targets left by the two rename cases. For the other cases the folders do not
        // exist, and removeRecursively() then does nothing.
        QDir(books + "/Renamed").removeRecursively();
        QDir(books + "/Old.Trashes").removeRecursively();
    }
}

// Moves one folder twice and checks that the presenter goes on from its new place: the second
// report has to start from the path where the first one ended.
TEST(FilePresenter, FollowsTheFolderAcrossRenames)
{
    tavrintest::BuildTreeTempDir dir;
    ScopedDataHome dataHome(dir.filePath("data"));
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    ASSERT_TRUE(QDir().mkpath(root + "/a/Series"));
    ASSERT_TRUE(QDir().mkpath(root + "/b"));
    Recorder recorder;
    auto queue = platform::DispatchQueue::create("presenterTest");
    auto presenter = watch(root + "/a/Series", queue, &recorder);
    // The path "b/unused" is never created. Starting works all the same because its parent exists,
    // and it is the parent that gets watched.
    auto other = watch(root + "/b/unused", queue, &recorder); // makes "b" a watched folder

    ASSERT_TRUE(QDir().rename(root + "/a/Series", root + "/a/Series 2"));
    // The first report has to be in before path() is read and before the folder moves again, as
    // the presenter learns its new path from that event.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return recorder.lines().size() == 1; }));
    EXPECT_EQ(presenter->path(), root + "/a/Series 2");

    ASSERT_TRUE(QDir().rename(root + "/a/Series 2", root + "/b/Series 2"));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return recorder.lines().size() == 2; }));
    EXPECT_EQ(recorder.lines(),
        (QStringList { "renamed " + root + "/a/Series -> " + root + "/a/Series 2",
            "renamed " + root + "/a/Series 2 -> " + root + "/b/Series 2" }));
}

TEST(FilePresenter, ReleasedPresenterReportsNothingAndBadPathsDoNotStart)
{
    // Three paths that cannot be watched: an empty one, a relative one, and one whose parent
    // folder does not exist. A missing folder in an existing parent does start, as "b/unused"
    // shows in the test above.
    EXPECT_FALSE(FilePresenter::create(QString())->start());
    EXPECT_FALSE(FilePresenter::create("relative/folder")->start());
    EXPECT_FALSE(FilePresenter::create("/no/such/parent/folder")->start());

    tavrintest::BuildTreeTempDir dir;
    ScopedDataHome dataHome(dir.filePath("data"));
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    ASSERT_TRUE(QDir().mkpath(root + "/gone"));
    ASSERT_TRUE(QDir().mkpath(root + "/sentinel"));
    Recorder recorder;
    auto queue = platform::DispatchQueue::create("presenterTest");
    auto released = watch(root + "/gone", queue, &recorder);
    auto witness = watch(root + "/sentinel", queue, &recorder);
    // Drops the test's only reference without calling stop() first, so this covers a presenter
    // that is simply let go while its handlers are still set.
    released.reset();
    ASSERT_TRUE(QDir().rename(root + "/gone", root + "/gone2"));
    ASSERT_TRUE(QDir().rename(root + "/sentinel", root + "/sentinel2"));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !recorder.lines().isEmpty(); }));
    // "gone" was renamed before the sentinel, so a report from the released presenter would have
    // come first and shown up in this list.
    EXPECT_EQ(recorder.lines(), QStringList { "renamed " + root + "/sentinel -> " + root + "/sentinel2" });
}

TEST(FilePresenter, ReportsTheDirectEntriesOfAFolderWhoseContentsItWatches)
{
    tavrintest::BuildTreeTempDir dir;
    ScopedDataHome dataHome(dir.filePath("data"));
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    // True only if the file opened and took all the bytes. It is closed when the lambda returns,
    // which ends the write before the next step of a case.
    const auto write = [](const QString& path, const QByteArray& bytes = "x") {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    struct Case {
        const char* name;
        std::function<void(const QString& folder)> prepare; // before the watch starts
        std::function<void(const QString& folder)> act;
        QStringList expected; // with "%f" for the folder
    };
    const QString elsewhere = root + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const auto nothing = [](const QString&) {};
    // An entry that leaves or vanishes is told as "changed" at its old path. One that comes from
    // outside, or from a hidden name, is "moved" with an empty source, hence the two spaces in
    // "moved  -> ". Names starting with a dot count as absent: renaming "a.cbz" to ".a.cbz" reads
    // like a move out, and writing ".hidden" reports nothing. Entries of sub-folders are not
    // reported either.
    const Case cases[] = {
        { "new file", nothing, [&](const QString& f) { write(f + "/new.cbz"); }, { "appeared %f/new.cbz" } },
        { "new folder", nothing, [&](const QString& f) { QDir().mkdir(f + "/sub"); }, { "appeared %f/sub" } },
        { "rename", [&](const QString& f) { write(f + "/a.cbz"); },
            [&](const QString& f) { QFile::rename(f + "/a.cbz", f + "/b.cbz"); }, { "moved %f/a.cbz -> %f/b.cbz" } },
        { "moved out", [&](const QString& f) { write(f + "/a.cbz"); },
            [&](const QString& f) { QFile::rename(f + "/a.cbz", elsewhere + "/out.cbz"); }, { "changed %f/a.cbz" } },
        { "moved in", [&](const QString&) { write(elsewhere + "/in.cbz"); },
            [&](const QString& f) { QFile::rename(elsewhere + "/in.cbz", f + "/in.cbz"); }, { "moved  -> %f/in.cbz" } },
        { "deleted", [&](const QString& f) { write(f + "/a.cbz"); },
            [&](const QString& f) { QFile::remove(f + "/a.cbz"); }, { "changed %f/a.cbz" } },
        { "rewritten", [&](const QString& f) { write(f + "/a.cbz"); },
            [&](const QString& f) { write(f + "/a.cbz", "yy"); }, { "changed %f/a.cbz" } },
        { "attributes", [&](const QString& f) { write(f + "/a.cbz"); },
            [&](const QString& f) { QFile(f + "/a.cbz").setPermissions(QFileDevice::ReadOwner); },
            { "changed %f/a.cbz" } },
        { "hidden made visible", [&](const QString& f) { write(f + "/.a.cbz"); },
            [&](const QString& f) { QFile::rename(f + "/.a.cbz", f + "/a.cbz"); }, { "moved  -> %f/a.cbz" } },
        { "visible made hidden", [&](const QString& f) { write(f + "/a.cbz"); },
            [&](const QString& f) { QFile::rename(f + "/a.cbz", f + "/.a.cbz"); }, { "changed %f/a.cbz" } },
        { "hidden file", nothing, [&](const QString& f) { write(f + "/.hidden"); }, {} },
        { "deeper entry", [&](const QString& f) { QDir().mkdir(f + "/sub"); },
            [&](const QString& f) { write(f + "/sub/deep.cbz"); }, {} },
    };
    auto queue = platform::DispatchQueue::create("presenterTest");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case has a folder of its own, "books1", "books2" and so on, so files left by one
        // case are not there for the next.
        const QString folder = root + QStringLiteral("/books%1").arg(++n);
        ASSERT_TRUE(QDir().mkpath(folder));
        // Runs before the presenter exists, so creating the starting files is not itself reported.
        c.prepare(folder);
        Recorder recorder;
        auto presenter = FilePresenter::create(folder, queue);
        presenter->setWatchesContents(true);
        presenter->setSubitemMovedHandler(
            [&recorder](const QString& from, const QString& to) { recorder.add("moved " + from + " -> " + to); });
        presenter->setSubitemChangedHandler([&recorder](const QString& at) { recorder.add("changed " + at); });
        presenter->setSubitemAppearedHandler([&recorder](const QString& at) { recorder.add("appeared " + at); });
        ASSERT_TRUE(presenter->start());
        c.act(folder);
        // A new folder after the case's events reports after them on the same queue.
        ASSERT_TRUE(QDir().mkdir(folder + "/zz-sentinel"));
        const QString done = "appeared " + folder + "/zz-sentinel";
        ASSERT_TRUE(tavrintest::waitUntil([&] { return recorder.lines().contains(done); }));
        // Each "%f" is replaced, so a rename line gets the folder on both sides of its arrow.
        QStringList expected;
        for (const QString& line : c.expected)
            expected.append(QString(line).replace("%f", folder));
        // A move out is told once its pair has had time to come: it may follow the sentinel.
        ASSERT_TRUE(tavrintest::waitUntil([&] { return recorder.lines().size() >= expected.size() + 1; }));
        // The sentinel's line is taken out wherever it stands, since a move out may be told after
        // it. What remains is still compared in order.
        QStringList lines = recorder.lines();
        lines.removeAll(done);
        EXPECT_EQ(lines, expected);
        presenter->stop();
    }
}

TEST(FilePresenter, ContentsFollowTheFolderWhenItIsRenamed)
{
    tavrintest::BuildTreeTempDir dir;
    ScopedDataHome dataHome(dir.filePath("data"));
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    // "ab" begins with the same letters as "a", so it would show a path check that compares plain
    // prefixes without regard to the slash.
    ASSERT_TRUE(QDir().mkpath(root + "/a") && QDir().mkpath(root + "/ab"));
    Recorder recorder;
    auto queue = platform::DispatchQueue::create("presenterTest");
    auto presenter = watch(root + "/a", queue, &recorder);
    // The helper has already started the presenter. It is stopped, set to watch contents, and
    // started again, which also covers a second start() on the same object.
    presenter->stop();
    presenter->setWatchesContents(true);
    presenter->setSubitemAppearedHandler([&recorder](const QString& at) { recorder.add("appeared " + at); });
    ASSERT_TRUE(presenter->start());
    ASSERT_TRUE(QDir().rename(root + "/a", root + "/c"));
    // The rename has to be known before anything is made in "c"; otherwise "y" could be told under
    // the old path.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return recorder.lines().size() == 1; }));
    // Entries of the renamed folder are told under its new path; its neighbour "ab" is not watched.
    ASSERT_TRUE(QDir().mkdir(root + "/ab/x"));
    ASSERT_TRUE(QDir().mkdir(root + "/c/y"));
    // "ab/x" was made before "c/y", so a wrong report for it would be among the first two lines
    // and break the comparison.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return recorder.lines().size() == 2; }));
    EXPECT_EQ(
        recorder.lines(), (QStringList { "renamed " + root + "/a -> " + root + "/c", "appeared " + root + "/c/y" }));
}

namespace {

// A presenter of folder reporting its sub-items (and its own moves) as lines.
std::shared_ptr<FilePresenter> watchScope(const QString& folder, const std::shared_ptr<platform::DispatchQueue>& queue,
    Recorder* recorder, const std::function<void(FilePresenter&)>& configure)
{
    auto presenter = FilePresenter::create(folder, queue);
    presenter->setWatchesContents(true);
    presenter->setRenamedHandler(
        [recorder](const QString& from, const QString& to) { recorder->add("renamed " + from + " -> " + to); });
    presenter->setSubitemMovedHandler(
        [recorder](const QString& from, const QString& to) { recorder->add("moved " + from + " -> " + to); });
    presenter->setSubitemChangedHandler([recorder](const QString& at) { recorder->add("changed " + at); });
    presenter->setSubitemAppearedHandler([recorder](const QString& at) { recorder->add("appeared " + at); });
    presenter->setNeedsRescanHandler([recorder] { recorder->add("rescan"); });
    // Runs after the handlers are set and before start(), the moment for adding content scopes.
    // Passing nullptr gives an empty function, which is skipped.
    if (configure)
        configure(*presenter);
    EXPECT_TRUE(presenter->start());
    return presenter;
}

// True only if all the bytes were taken. The file closes on return, so the kernel's event for the
// end of the write is raised before the caller goes on.
bool writeFile(const QString& path, const QByteArray& bytes = "x")
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// The presented folder is the parent of an open book; the book's own folder joins the scope,
// deeply or at one level.
TEST(FilePresenter, ReportsTheEntriesOfItsContentScope)
{
    tavrintest::BuildTreeTempDir dir;
    ScopedDataHome dataHome(dir.filePath("data"));
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    struct Case {
        const char* name;
        // True takes in sub-folders at every level, false only the book's direct entries. That is
        // why "s/p.png" is expected to give nothing in the one-level case, while "s/t/p.png" is
        // reported in the deep one.
        bool deep;
        std::function<void(const QString& book)> prepare;
        std::function<void(const QString& book)> act;
        QStringList expected; // "%b" the book folder
        // Lines that may come or not, depending on whether a watch was set before or after the change.
        QStringList racing = {};
    };
    const auto nothing = [](const QString&) {};
    const Case cases[] = {
        { "page in book", false, nothing, [](const QString& b) { writeFile(b + "/p.png"); }, { "appeared %b/p.png" } },
        { "deep page", true, [](const QString& b) { QDir().mkpath(b + "/s/t"); },
            [](const QString& b) { writeFile(b + "/s/t/p.png"); }, { "appeared %b/s/t/p.png" } },
        { "deep page, one level", false, [](const QString& b) { QDir().mkpath(b + "/s"); },
            [](const QString& b) { writeFile(b + "/s/p.png"); }, {} },
        { "page renamed deep", true, [](const QString& b) { QDir().mkpath(b + "/s"), writeFile(b + "/s/a.png"); },
            [](const QString& b) { QFile::rename(b + "/s/a.png", b + "/s/b.png"); },
            { "moved %b/s/a.png -> %b/s/b.png" } },
        // A folder made and filled at once: what was made before its watch is listed once.
        { "new folder filled", true, nothing,
            [](const QString& b) {
                // Two folders and a file are made in quick succession, so some may exist before
                // their parent is watched. They have to be found by listing the new folder;
                // waiting for events alone would miss them.
                QDir().mkpath(b + "/n/m");
                writeFile(b + "/n/m/q.png");
            },
            { "appeared %b/n", "appeared %b/n/m", "appeared %b/n/m/q.png" },
            // The file listed while it is still being written is also told changed when the write ends.
            { "changed %b/n/m/q.png" } },
        { "deleted page deep", true, [](const QString& b) { QDir().mkpath(b + "/s"), writeFile(b + "/s/a.png"); },
            [](const QString& b) { QFile::remove(b + "/s/a.png"); }, { "changed %b/s/a.png" } },
        // A move inside a deep scope rewrites the watches below the folder moved.
        { "sub-folder renamed", true, [](const QString& b) { QDir().mkpath(b + "/s/t"); },
            [](const QString& b) {
                // The file is written below "t", whose watch was set while its path was still
                // "s/t". Its report has to say "u/t", so the paths of the watches further down
                // must change with the rename.
                QDir().rename(b + "/s", b + "/u");
                writeFile(b + "/u/t/p.png");
            },
            { "moved %b/s -> %b/u", "appeared %b/u/t/p.png" } },
    };
    auto queue = platform::DispatchQueue::create("presenterTest");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The presenter is given the shelf, not the book. The book is an entry of the shelf, and
        // its contents are seen only through the scope added below.
        const QString presented = root + QStringLiteral("/shelf%1").arg(++n);
        const QString book = presented + "/book";
        ASSERT_TRUE(QDir().mkpath(book));
        c.prepare(book);
        Recorder recorder;
        auto presenter
            = watchScope(presented, queue, &recorder, [&](FilePresenter& p) { p.addContentScope(book, c.deep); });
        c.act(book);
        ASSERT_TRUE(QDir().mkdir(presented + "/zz-sentinel"));
        const QString done = "appeared " + presented + "/zz-sentinel";
        QStringList expected;
        for (const QString& line : c.expected)
            expected.append(QString(line).replace("%b", book));
        // Folder listings and the sentinel may arrive in either order: compare once all are in.
        ASSERT_TRUE(tavrintest::waitUntil([&] {
            // One copy serves both checks, so they judge the same moment.
            const QStringList lines = recorder.lines();
            return lines.contains(done)
                && std::all_of(expected.cbegin(), expected.cend(), [&](const QString& l) { return lines.contains(l); });
        }));
        // Duplicates are dropped by keeping the first of each, so order still counts. For "new
        // folder filled" the result has to be "n", "n/m", "n/m/q.png", whether or not the optional
        // "changed" line came.
        QStringList lines = recorder.lines();
        lines.removeAll(done);
        lines.removeDuplicates(); // a folder's entry may be listed and also reported by its own watch
        for (const QString& line : c.racing)
            lines.removeAll(QString(line).replace("%b", book));
        EXPECT_EQ(lines, expected);
        presenter->stop();
    }
}

TEST(FilePresenter, ReportsItsOwnDeletionAsAChangeAndGrandparentRenamesNotAtAll)
{
    tavrintest::BuildTreeTempDir dir;
    ScopedDataHome dataHome(dir.filePath("data"));
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    ASSERT_TRUE(QDir().mkpath(root + "/g/shelf/book") && QDir().mkpath(root + "/doomed/book"));
    Recorder recorder;
    auto queue = platform::DispatchQueue::create("presenterTest");
    // Both presenters write to one recorder, so a line that "kept" sent for the rename of "g"
    // would show up in the comparison below.
    auto kept = watchScope(root + "/g/shelf", queue, &recorder, nullptr);
    auto doomed = watchScope(root + "/doomed", queue, &recorder, nullptr);

    // Only the presented folder's parent is watched: a rename further up is not seen (the limit of
    // watching by folder), and the paths reported stay those last known.
    ASSERT_TRUE(QDir().rename(root + "/g", root + "/h"));
    // Folders are emptied before they are removed, so the book's line comes before that of
    // "doomed" itself.
    ASSERT_TRUE(QDir(root + "/doomed").removeRecursively());
    const QStringList expected { "changed " + root + "/doomed/book", "changed " + root + "/doomed" };
    ASSERT_TRUE(tavrintest::waitUntil([&] { return recorder.lines().size() >= expected.size(); }));
    EXPECT_EQ(recorder.lines(), expected);
    // The folder is now at "h/shelf", and the presenter still gives the old path.
    EXPECT_EQ(kept->path(), root + "/g/shelf");
}

// Moves pair by their cookies: a move out still waiting for a pair that never comes does not stop
// the next move from pairing.
TEST(FilePresenter, PairsMovesByCookieWhileAnotherWaits)
{
    tavrintest::BuildTreeTempDir dir;
    ScopedDataHome dataHome(dir.filePath("data"));
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const QString shelf = root + "/shelf";
    // "away" is not watched, so a file moved there leaves only the first half of a move to be
    // read.
    ASSERT_TRUE(QDir().mkpath(shelf) && QDir().mkpath(root + "/away"));
    ASSERT_TRUE(writeFile(shelf + "/a.png") && writeFile(shelf + "/b.png"));
    Recorder recorder;
    auto queue = platform::DispatchQueue::create("presenterTest");
    auto presenter = watchScope(shelf, queue, &recorder, nullptr);
    // Held so that both moves are read in one go.
    FilePresenter::setReadingPaused(true);
    ASSERT_TRUE(QFile::rename(shelf + "/a.png", root + "/away/a.png"));
    ASSERT_TRUE(QFile::rename(shelf + "/b.png", shelf + "/c.png"));
    FilePresenter::setReadingPaused(false);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return recorder.lines().size() >= 2; }));
    // "a.png" moved first but is told last. Its half waits for a partner, while both halves for
    // "b.png" are there and are told as one move. Once the wait is over, "a.png" becomes a plain
    // change.
    EXPECT_EQ(recorder.lines(),
        (QStringList { "moved " + shelf + "/b.png -> " + shelf + "/c.png", "changed " + shelf + "/a.png" }));
}

// Has two parts, each skipped when the kernel's settings rule it out. The first fills the event
// queue until events are lost; the second asks for more watches than the presenter takes. A skip
// in the first part ends the test, so the second is then not run.
TEST(FilePresenter, LostEventsAskForARescanAndScopesStopAtTheWatchCap)
{
    tavrintest::BuildTreeTempDir dir;
    ScopedDataHome dataHome(dir.filePath("data"));
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const QString shelf = root + "/shelf";
    ASSERT_TRUE(QDir().mkpath(shelf + "/book"));
    QFile limitFile("/proc/sys/fs/inotify/max_queued_events");
    // Falls back to 16384 when the setting cannot be read. Text that is not a number gives 0,
    // which leads to the skip below.
    const int queueLimit = limitFile.open(QIODevice::ReadOnly) ? limitFile.readAll().trimmed().toInt() : 16384;
    // Each new file gives two events (made, closed after writing).
    const int creates = 20000;
    // 20000 files give 40000 events, so a limit of 16384 overflows, while one of 40000 or more
    // would hold them all.
    if (queueLimit <= 0 || queueLimit >= 2 * creates)
        GTEST_SKIP() << "the kernel keeps " << queueLimit << " events; " << creates << " files would not overflow it";
    Recorder recorder;
    auto queue = platform::DispatchQueue::create("presenterTest");
    auto presenter = watchScope(shelf, queue, &recorder, nullptr);
    // With reading held, events pile up in the kernel instead of being drained while the files are
    // made.
    FilePresenter::setReadingPaused(true);
    for (int i = 0; i < creates; ++i) {
        QFile file(shelf + QStringLiteral("/p%1.png").arg(i, 5, 10, QLatin1Char('0')));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    FilePresenter::setReadingPaused(false);
    // Only the presence of "rescan" is checked, since which file events got through before the
    // overflow is not fixed. The wait is given a longer limit because thousands of events are read
    // first.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return recorder.lines().contains("rescan"); }, 30000));

    // A deep scope over more folders than the cap holds exactly the cap.
    QFile watchesFile("/proc/sys/fs/inotify/max_user_watches");
    const int watchLimit = watchesFile.open(QIODevice::ReadOnly) ? watchesFile.readAll().trimmed().toInt() : 0;
    // An unreadable setting counts as 0 and also ends up here.
    if (watchLimit < 2 * FilePresenter::maxWatches)
        GTEST_SKIP() << "the kernel allows " << watchLimit << " watches, too few to reach the cap";
    const QString wide = root + "/wide";
    // Makes five folders more than the cap, and "wide" itself comes on top, so a scope without a
    // limit would hold more watches than the number checked below.
    for (int i = 0; i < FilePresenter::maxWatches + 5; ++i)
        ASSERT_TRUE(QDir().mkpath(wide + QStringLiteral("/d%1").arg(i)));
    auto capped = FilePresenter::create(root + "/shelf", queue);
    capped->addContentScope(wide, true);
    ASSERT_TRUE(capped->start());
    EXPECT_EQ(capped->contentWatchCount(), FilePresenter::maxWatches);
}

// Where the kernel cannot watch a folder (its watch limit reached, or a network file system whose
// changes made on other machines it never reports), the folder is read again every 2 s: new names
// appear, names gone are changes at empty paths, and a folder made inside a deep scope is read in
// turn.
TEST(FilePresenter, PollsTheFoldersItCannotWatch)
{
    tavrintest::BuildTreeTempDir dir;
    ScopedDataHome dataHome(dir.filePath("data"));
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    // Two separate reasons for polling, which have to lead to the same reports: new watches are
    // refused, or the folder lies on a file system whose type marks it as remote.
    const struct {
        const char* name;
        bool limitReached;
        bool network;
    } cases[] = {
        { "the watch limit reached", true, false },
        { "a network file system", false, true },
    };
    auto queue = platform::DispatchQueue::create("presenterTest");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shelf = root + QStringLiteral("/polled%1").arg(++n);
        ASSERT_TRUE(QDir().mkpath(shelf + "/sub"));
        ASSERT_TRUE(writeFile(shelf + "/a.cbz"));
        if (c.network) {
            // Two lines in the layout of Linux's mountinfo: a local root, and the shelf mounted on
            // it with the network type cifs. Nothing is really mounted; only the table says so. It
            // has to be in place before the presenter starts.
            const QByteArray table = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:40 / " + QFile::encodeName(shelf)
                + " rw - cifs //host/share rw\n";
            platform::Volumes::setProvider(
                platform::Volumes::mountTableProvider(table, [](const QString&) { return std::optional<quint64>(); }));
        }
        FilePresenter::setWatchLimitReached(c.limitReached);
        // Both settings are shared by the whole process, so they are put back even when a failed
        // ASSERT leaves the test early. The guard is declared before the presenter and so runs
        // after it is destroyed.
        const auto restore = qScopeGuard([] {
            FilePresenter::setWatchLimitReached(false);
            platform::Volumes::setProvider(nullptr);
        });
        Recorder recorder;
        // The shelf is named twice, as the presented folder and as a deep scope, yet the count
        // below is 2: a folder covered both ways is polled once.
        auto presenter = watchScope(shelf, queue, &recorder, [&](FilePresenter& p) { p.addContentScope(shelf, true); });
        EXPECT_EQ(presenter->polledFolderCount(), 2); // the shelf and its sub-folder

        ASSERT_TRUE(writeFile(shelf + "/b.cbz"));
        ASSERT_TRUE(QFile::remove(shelf + "/a.cbz"));
        ASSERT_TRUE(QDir().mkpath(shelf + "/sub/new"));
        ASSERT_TRUE(writeFile(shelf + "/sub/new/p.png"));
        // These lines are looked for without regard to order, because a poll compares whole
        // listings and does not see the sequence of the changes.
        const QStringList first { "appeared " + shelf + "/b.cbz", "changed " + shelf + "/a.cbz",
            "appeared " + shelf + "/sub/new", "appeared " + shelf + "/sub/new/p.png" };
        ASSERT_TRUE(tavrintest::waitUntil(
            [&] {
                const QStringList lines = recorder.lines();
                return std::all_of(first.begin(), first.end(), [&](const QString& l) { return lines.contains(l); });
            },
            15000))
            << recorder.lines().join('\n').toStdString();
        // The new folder is read in turn; a file saved over another name by a rename is new there.
        ASSERT_TRUE(writeFile(shelf + "/sub/new/q.png"));
        // "b.tmp" may or may not be caught by a poll before it is renamed, so no check depends on
        // it.
        ASSERT_TRUE(writeFile(shelf + "/b.tmp"));
        // The C function is called directly because QFile::rename() refuses to replace an existing
        // file.
        ASSERT_EQ(::rename(QFile::encodeName(shelf + "/b.tmp").constData(), QFile::encodeName(shelf + "/b.cbz").constData()),
            0);
        const QString q = "appeared " + shelf + "/sub/new/q.png";
        // "b.cbz" has to be told twice as new, once when it was first written and once after being
        // replaced. Comparing names alone would miss the second, since the name never went away.
        ASSERT_TRUE(tavrintest::waitUntil(
            [&] { return recorder.lines().contains(q) && recorder.lines().count("appeared " + shelf + "/b.cbz") == 2; },
            15000))
            << recorder.lines().join('\n').toStdString();
        EXPECT_FALSE(recorder.lines().contains("changed " + shelf + "/b.cbz"));
        presenter->stop();
        EXPECT_EQ(presenter->polledFolderCount(), 0);
    }
}
