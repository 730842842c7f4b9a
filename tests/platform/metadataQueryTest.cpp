/*
 * Runs name searches over temporary folder trees and checks which files match, how the finish is
 * announced and what stopping or releasing a query does. A query is given a notification center,
 * scopes and a predicate, then started; its results are read once the finish notification has been
 * heard. Where silence is expected, a second query over the same folder serves as a clock: when it
 * has finished and pending events have run, a notification from the first would have shown up.
 */
#include "platform/MetadataQuery.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Creates an empty file along with its missing parent folders; the path needs a slash, as the part
// before the last one is taken as the folder. A failed ASSERT returns from this helper only, so
// the calling test carries on.
void touch(const QString& path)
{
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// A started query's finish, as its observer sees it.
struct finishLog {
    int count = 0;
    // Starts true and is combined with each delivery, so a single one off the main thread leaves
    // it false for good.
    bool onMainThread = true;
    const void* object = nullptr;
};

// Registers for the finish of this one query by passing its address as the object filter. The
// callback keeps a reference to the log, so the log must outlive the registration; callers end it
// by removing the returned token.
platform::NotificationCenter::Token observe(
    platform::NotificationCenter& center, platform::MetadataQuery& query, finishLog& log)
{
    return center.addObserver(
        platform::metadataQueryDidFinishGatheringNotification, &query, [&log](const platform::Notification& note) {
            ++log.count;
            log.object = note.object();
            log.onMainThread = log.onMainThread && platform::isMainThread();
        });
}

// Reduces paths to file names in a set, so the order of the results doesn't matter. A set also
// hides duplicates, which is why the caller checks resultCount separately.
QSet<QString> namesOf(const QStringList& paths)
{
    QSet<QString> names;
    for (const QString& path : paths)
        names.insert(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
    return names;
}

TEST(MetadataQuery, matchesEveryWordIgnoringCaseAndDiacritics)
{
    struct matchCase {
        QString search;
        QString name;
        bool matches;
    };
    // The pairs cover words in another order, an accent written as a combining mark against a
    // precomposed letter, and ß folding to ss. One missing word is enough to fail, as with "cafe
    // lait". A search without words matches nothing, not even a name made of the same blanks.
    const matchCase cases[] = {
        { QStringLiteral("cafe"), QStringLiteral("Le Café.cbz"), true },
        { QStringLiteral("CAFÉ"), QStringLiteral("le cafe.cbz"), true },
        { QStringLiteral("e\u0301"), QStringLiteral("\u00e9t\u00e9.jpg"), true },
        { QStringLiteral("cafe noir"), QStringLiteral("Noir Café.zip"), true },
        { QStringLiteral("cafe lait"), QStringLiteral("Noir Café.zip"), false },
        { QStringLiteral("straße"), QStringLiteral("STRASSE.png"), true },
        { QStringLiteral(""), QStringLiteral("anything"), false },
        { QStringLiteral("   "), QStringLiteral("   "), false },
    };
    for (const matchCase& c : cases) {
        const auto predicate = platform::MetadataPredicate::displayNameContainsAllWordsOf(c.search);
        EXPECT_EQ(predicate.matches(c.name), c.matches) << c.search.toStdString() << " / " << c.name.toStdString();
    }
}

TEST(MetadataQuery, predicateFormatNamesTheWordsOrTheEmptyName)
{
    EXPECT_EQ(platform::MetadataPredicate::displayNameContainsAllWordsOf(QStringLiteral("  ")).predicateFormat(),
        QStringLiteral("kMDItemDisplayName.length == 0"));
    // The search splits at the space into a and "b, one clause per word joined by AND; the quote
    // inside the second word is escaped with a backslash so that it doesn't end the quoted text.
    EXPECT_EQ(platform::MetadataPredicate::displayNameContainsAllWordsOf(QStringLiteral("a \"b")).predicateFormat(),
        QStringLiteral("kMDItemDisplayName CONTAINS[cd] \"a\" AND kMDItemDisplayName CONTAINS[cd] \"\\\"b\""));
}

TEST(MetadataQuery, gathersMatchingPathsBelowTheScopeAndPostsItsOwnFinish)
{
    tavrintest::BuildTreeTempDir dir;
    touch(dir.filePath(QStringLiteral("Blue Moon.cbz")));
    touch(dir.filePath(QStringLiteral("sub/deeper/blue moon 2.zip")));
    touch(dir.filePath(QStringLiteral("sub/red moon.zip")));
    // This file and the next match by name; they are left out because a folder or the file itself
    // starts with a dot.
    touch(dir.filePath(QStringLiteral(".hidden/blue moon 3.zip")));
    touch(dir.filePath(QStringLiteral("sub/.blue moon 4.zip")));
    tavrintest::BuildTreeTempDir outside;
    touch(outside.filePath(QStringLiteral("blue moon outside.zip")));
    // The linked folder holds a matching file, so it would appear among the results if the walk
    // followed symbolic links.
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(),
                  QFile::encodeName(dir.filePath(QStringLiteral("link"))).constData()),
        0);

    platform::NotificationCenter center;
    platform::MetadataQuery query;
    query.setNotificationCenter(&center);
    query.setSearchScopes({ dir.path() });
    // The words are in the opposite order and in another case than in the file names, and both
    // must be present, which rules out "red moon.zip".
    query.setPredicate(platform::MetadataPredicate::displayNameContainsAllWordsOf(QStringLiteral("MOON blue")));
    finishLog log;
    const auto token = observe(center, query, log);
    ASSERT_TRUE(query.startQuery());
    EXPECT_FALSE(query.startQuery()) << "a started query does not start again";
    ASSERT_TRUE(tavrintest::waitUntil([&] { return log.count > 0; }));
    EXPECT_EQ(log.count, 1);
    EXPECT_EQ(log.object, &query);
    EXPECT_TRUE(log.onMainThread);
    EXPECT_FALSE(query.isGathering());
    EXPECT_EQ(namesOf(query.resultPaths()),
        (QSet<QString> { QStringLiteral("Blue Moon.cbz"), QStringLiteral("blue moon 2.zip") }));
    ASSERT_EQ(query.resultCount(), 2);
    EXPECT_TRUE(query.valueOfAttribute(platform::metadataItemPathKey, 0).toString().startsWith(dir.path()));
    // With two results the valid rows are 0 and 1, so row 2 gives an invalid value instead of
    // failing.
    EXPECT_FALSE(query.valueOfAttribute(platform::metadataItemPathKey, 2).isValid());
    // The row exists here, but an attribute that the query doesn't supply also gives an invalid
    // value.
    EXPECT_FALSE(query.valueOfAttribute(QStringLiteral("kMDItemFSSize"), 0).isValid());
    center.removeObserver(token);
}

TEST(MetadataQuery, refusesAMissingScopeAndAStoppedQueryPostsNothing)
{
    tavrintest::BuildTreeTempDir dir;
    platform::MetadataQuery missing;
    missing.setSearchScopes({ dir.filePath(QStringLiteral("nothing here")) });
    missing.setPredicate(platform::MetadataPredicate::displayNameContainsAllWordsOf(QStringLiteral("a")));
    EXPECT_FALSE(missing.startQuery());
    platform::MetadataQuery noScope;
    // Neither a scope nor a predicate has been set, and the start is refused rather than finishing
    // with no results.
    EXPECT_FALSE(noScope.startQuery());

    // Both %1 markers take the same number, giving f0/a0.jpg to f199/a199.jpg: 200 folders to walk
    // and 200 names containing "a".
    for (int i = 0; i < 200; ++i)
        touch(dir.filePath(QStringLiteral("f%1/a%1.jpg").arg(i)));
    platform::NotificationCenter center;
    platform::MetadataQuery stopped;
    stopped.setNotificationCenter(&center);
    stopped.setSearchScopes({ dir.path() });
    stopped.setPredicate(platform::MetadataPredicate::displayNameContainsAllWordsOf(QStringLiteral("a")));
    finishLog stoppedLog;
    const auto stoppedToken = observe(center, stopped, stoppedLog);
    ASSERT_TRUE(stopped.startQuery());
    // Stopped right after the start, with no event processing in between, so a finish heard later
    // would have been posted despite the stop.
    stopped.stopQuery();
    EXPECT_TRUE(stopped.isStopped());

    // A second query over the same folder shows when the first one's walk would have ended.
    platform::MetadataQuery other;
    other.setNotificationCenter(&center);
    other.setSearchScopes({ dir.path() });
    other.setPredicate(platform::MetadataPredicate::displayNameContainsAllWordsOf(QStringLiteral("a1")));
    finishLog otherLog;
    const auto otherToken = observe(center, other, otherLog);
    ASSERT_TRUE(other.startQuery());
    ASSERT_TRUE(tavrintest::waitUntil([&] { return otherLog.count > 0; }));
    // Lets notifications still waiting in the event queue arrive before the silence of the stopped
    // query is checked.
    tavrintest::processEvents();
    EXPECT_EQ(stoppedLog.count, 0) << "each observer hears only its own query";
    EXPECT_EQ(stopped.resultCount(), 0);
    EXPECT_EQ(otherLog.object, &other);

    // A stopped query starts again.
    ASSERT_TRUE(stopped.startQuery());
    ASSERT_TRUE(tavrintest::waitUntil([&] { return stoppedLog.count > 0; }));
    // Exactly the 200 files: the run that was stopped adds nothing to the results of the new one.
    EXPECT_EQ(stopped.resultCount(), 200);
    center.removeObserver(stoppedToken);
    center.removeObserver(otherToken);
}

TEST(MetadataQuery, aQueryReleasedWhileGatheringPostsNothing)
{
    tavrintest::BuildTreeTempDir dir;
    for (int i = 0; i < 50; ++i)
        touch(dir.filePath(QStringLiteral("b%1.jpg").arg(i)));
    platform::NotificationCenter center;
    int heard = 0;
    // A null object means no filter by sender, so this observer would hear the released query as
    // well as the witness.
    const auto token = center.addObserver(platform::metadataQueryDidFinishGatheringNotification, nullptr,
        [&](const platform::Notification&) { ++heard; });
    {
        // The inner scope destroys the query straight after its start, without waiting for a
        // finish.
        platform::MetadataQuery query;
        query.setNotificationCenter(&center);
        query.setSearchScopes({ dir.path() });
        query.setPredicate(platform::MetadataPredicate::displayNameContainsAllWordsOf(QStringLiteral("b")));
        ASSERT_TRUE(query.startQuery());
    }
    platform::MetadataQuery witness;
    witness.setNotificationCenter(&center);
    witness.setSearchScopes({ dir.path() });
    witness.setPredicate(platform::MetadataPredicate::displayNameContainsAllWordsOf(QStringLiteral("b")));
    ASSERT_TRUE(witness.startQuery());
    ASSERT_TRUE(tavrintest::waitUntil([&] { return heard > 0; }));
    tavrintest::processEvents();
    // One finish is the witness's own; a second would have come from the destroyed query.
    EXPECT_EQ(heard, 1);
    center.removeObserver(token);
}

} // namespace
