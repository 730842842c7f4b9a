/*
 * Tests a settings store that lays stored values over registered defaults, converts them on typed
 * reads, calls observers on changes and saves each domain as a property list file. In-memory
 * instances serve for the rules on values and observers. The tests on files give each case its own
 * domain, so that nothing saved by one reaches another, and often load it again after the first
 * object is gone. The failure cases put unusable things at the settings path or make writes fail,
 * then check what is read, what stays on disk and what is reported. The recorders of warnings and
 * notices have to exist before the calls they observe.
 */
#include "platform/UserDefaults.h"
#include "platform/Plist.h"
#include "platform/WholeFile.h"

#include "noticeRecorder.h"
#include "testHelpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <unistd.h>
#include <utime.h>

using platform::UserDefaults;

namespace {

// One observer call, kept so that the values can be checked after all writes are done.
struct Change {
    QVariant oldValue;
    QVariant newValue;
};

// Collects the warnings printed while it lives.
class WarningCapture {
public:
    WarningCapture()
    {
        // Held while the shared list is cleared, so that a capture starts without the warnings of
        // the one before it.
        std::lock_guard lock(mutex());
        captured().clear();
        // The handler is a plain function pointer, so the lambda cannot capture this and reaches
        // the list through static functions. Messages of other types are dropped while the capture
        // lives, since the previous handler is not called.
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtWarningMsg) {
                std::lock_guard lock(mutex());
                captured().append(message);
            }
        });
    }
    // Puts back the handler found at construction, so captures that overlap have to end in reverse
    // order.
    ~WarningCapture() { qInstallMessageHandler(m_previous); }
    QStringList warnings() const
    {
        // Warnings may come from another thread, so the list is copied under the lock.
        std::lock_guard lock(mutex());
        return captured();
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    // One list serves all captures, and a new one empties it, so two captures alive at once would
    // mix their warnings.
    static QStringList& captured()
    {
        static QStringList list;
        return list;
    }
    QtMessageHandler m_previous = nullptr;
};

// Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper, and the
// calling test goes on.
void writeDefaultsFile(const QString& path, const QByteArray& bytes)
{
    // The settings folder may not exist yet if no object has saved anything.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file that cannot be opened reads as empty bytes, so callers that must tell it from an empty
// file check for existence themselves.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lists the names, without their folder, of regular files called like the settings file plus
// ".damaged-" and any ending.
QStringList damagedCopies(const QString& path)
{
    const QFileInfo info(path);
    return QDir(info.absolutePath()).entryList({ info.fileName() + QStringLiteral(".damaged-*") }, QDir::Files);
}

const QString key = QStringLiteral("loupeSizeWidth");

} // namespace

TEST(UserDefaults, StoredValuesOverRegisteredOnes)
{
    auto defaults = UserDefaults::inMemory();
    defaults->registerDefaults({ { key, 200 }, { QStringLiteral("title"), QStringLiteral("Comics") } });
    EXPECT_EQ(defaults->integerForKey(key), 200);
    EXPECT_FALSE(defaults->objectForKey(QStringLiteral("missing")).isValid());

    defaults->setInteger(300, key);
    EXPECT_EQ(defaults->integerForKey(key), 300);
    EXPECT_EQ(defaults->dictionaryRepresentation().value(key).toLongLong(), 300);
    // Only the stored 300 goes, so the key reads as the registered 200 again.
    defaults->removeObjectForKey(key);
    EXPECT_EQ(defaults->integerForKey(key), 200);

    // Registering again overrides the registration, never a stored value.
    defaults->setString(QStringLiteral("Books"), QStringLiteral("title"));
    // Nothing is stored for the first key any more, so it follows the new registration to 250,
    // while the title keeps its stored text.
    defaults->registerDefaults({ { key, 250 }, { QStringLiteral("title"), QStringLiteral("Manga") } });
    EXPECT_EQ(defaults->integerForKey(key), 250);
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("title")), QStringLiteral("Books"));
}

TEST(UserDefaults, StoredDictionaryReplacesTheRegisteredOneWhole)
{
    auto defaults = UserDefaults::inMemory();
    const QString progress = QStringLiteral("progressBarValue");
    defaults->registerDefaults({ { progress,
        QVariantMap {
            { QStringLiteral("height"), 4 }, { QStringLiteral("alpha"), 0.5 }, { QStringLiteral("show"), true } } } });
    EXPECT_EQ(defaults->dictionaryForKey(progress).size(), 3);

    // Layering works on whole top-level values and does not merge dictionaries. Storing only a
    // height hides the registered alpha and show too.
    defaults->setObject(QVariantMap { { QStringLiteral("height"), 8 } }, progress);
    const QVariantMap stored = defaults->dictionaryForKey(progress);
    EXPECT_EQ(stored.keys(), QStringList { QStringLiteral("height") });
    EXPECT_EQ(stored.value(QStringLiteral("height")).toLongLong(), 8);
    EXPECT_FALSE(stored.contains(QStringLiteral("alpha")));
}

TEST(UserDefaults, TypedReadsFollowThePlatformRules)
{
    auto defaults = UserDefaults::inMemory();
    // Leading blanks are skipped, and neither a sign nor leading zeros decide the result: "007" is
    // true because a 7 follows the zeros, while "+0" has no other digit and is false. Words count
    // as true when they start with Y or T in either case.
    const struct {
        const char* text;
        bool expected;
    } texts[] = {
        { "NO", false },
        { "YES", true },
        { "  yes", true },
        { "true", true },
        { "false", false },
        { "0", false },
        { "007", true },
        { "-1", true },
        { "+0", false },
        { "", false },
        { "N", false },
        { "\t T", true },
    };
    for (const auto& c : texts) {
        SCOPED_TRACE(c.text);
        defaults->registerDefaults({ { key, QString::fromLatin1(c.text) } });
        EXPECT_EQ(defaults->boolForKey(key), c.expected);
        // The conversion to bool works on the text as it was given, which still reads back with
        // its blanks and zeros.
        EXPECT_EQ(defaults->stringForKey(key), QString::fromLatin1(c.text));
    }

    // Reals lose their fraction towards zero, so -3.9 reads as -3, and 1e30 is held at the largest
    // qint64 instead of overflowing. Text is read as far as it is a number: "  42.5abc" gives 42
    // and 42.5. Data is not converted at all, even when its bytes spell a digit.
    const struct {
        const char* name;
        QVariant value;
        bool asBool;
        qint64 asInteger;
        double asDouble;
        QString asString;
    } values[] = {
        { "integer", 2, true, 2, 2.0, QStringLiteral("2") },
        { "real", 3.9, true, 3, 3.9, QStringLiteral("3.9") },
        { "negative real", -3.9, true, -3, -3.9, QStringLiteral("-3.9") },
        { "zero real", 0.0, false, 0, 0.0, QStringLiteral("0") },
        { "huge real", 1e30, true, std::numeric_limits<qint64>::max(), 1e30, QStringLiteral("1e+30") },
        { "bool", true, true, 1, 1.0, QStringLiteral("1") },
        { "numeric text", QStringLiteral("  42.5abc"), true, 42, 42.5, QStringLiteral("  42.5abc") },
        { "other text", QStringLiteral("abc"), false, 0, 0.0, QStringLiteral("abc") },
        { "data", QByteArray("1"), false, 0, 0.0, QString() },
        { "absent", QVariant(), false, 0, 0.0, QString() },
    };
    const QString typed = QStringLiteral("typed");
    for (const auto& c : values) {
        SCOPED_TRACE(c.name);
        // Each row replaces the one before. The last passes an invalid QVariant over the stored
        // data, after which the key must read as absent.
        defaults->setObject(c.value, typed);
        EXPECT_EQ(defaults->boolForKey(typed), c.asBool);
        EXPECT_EQ(defaults->integerForKey(typed), c.asInteger);
        EXPECT_DOUBLE_EQ(defaults->doubleForKey(typed), c.asDouble);
        EXPECT_EQ(defaults->stringForKey(typed), c.asString);
        // QString compares null and empty as equal, so the check for null has to be made
        // separately.
        EXPECT_EQ(defaults->stringForKey(typed).isNull(), c.asString.isNull());
    }

    defaults->setObject(QStringList { QStringLiteral("a"), QStringLiteral("b") }, key);
    EXPECT_EQ(defaults->stringArrayForKey(key), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    EXPECT_EQ(defaults->arrayForKey(key).size(), 2);
    // Reading an array as a dictionary or as data gives an empty result, not a conversion.
    EXPECT_TRUE(defaults->dictionaryForKey(key).isEmpty());
    EXPECT_TRUE(defaults->dataForKey(key).isNull());
    // A single element that is not a string makes the whole string array read as empty, not just
    // shorter.
    defaults->setObject(QVariantList { QStringLiteral("a"), 1 }, key);
    EXPECT_TRUE(defaults->stringArrayForKey(key).isEmpty());
}

TEST(UserDefaults, ValuesThatCannotBeStoredAreRefused)
{
    auto defaults = UserDefaults::inMemory();
    defaults->setInteger(1, key);
    WarningCapture capture;
    // A QPoint has no property list form. The next call shows that the check goes into containers:
    // one invalid value inside refuses the whole dictionary.
    EXPECT_FALSE(defaults->setObject(QPoint(1, 2), key));
    EXPECT_FALSE(defaults->setObject(QVariantMap { { QStringLiteral("a"), QVariant() } }, key));
    // A refused write leaves the value stored before it in place.
    EXPECT_EQ(defaults->integerForKey(key), 1);
    EXPECT_EQ(capture.warnings().size(), 2);
}

TEST(UserDefaults, ObserverIsCalledOncePerRealChange)
{
    auto defaults = UserDefaults::inMemory();
    defaults->registerDefaults({ { key, 200 } });
    std::vector<Change> changes;
    const auto token = defaults->observe(key, [&](const QVariant& o, const QVariant& n) {
        changes.push_back({ o, n });
    });
    defaults->observe(QStringLiteral("other"), [&](const QVariant&, const QVariant&) { ADD_FAILURE() << "wrong key"; });

    // These nine calls give four notices: 200 to 300, back to 200 on removal, 200 to 220 on
    // registering, and the dictionary. What counts is the value the key reads as, so storing 200
    // over a registered 200, or removing it again, tells nobody.
    defaults->setInteger(300, key);
    defaults->setInteger(300, key); // the same value again
    defaults->removeObjectForKey(key);
    defaults->removeObjectForKey(key); // nothing stored any more
    defaults->setInteger(200, key); // equal to the registered value
    defaults->removeObjectForKey(key);
    defaults->registerDefaults({ { key, 220 } }); // changes what the key reads as
    // Dictionaries are compared by content, so the second, separately built one is no change.
    defaults->setObject(QVariantMap { { QStringLiteral("a"), 1 } }, key);
    defaults->setObject(QVariantMap { { QStringLiteral("a"), 1 } }, key);

    // Has to stop the test on failure, because the lines below index into the vector.
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[0].oldValue.toLongLong(), 200);
    EXPECT_EQ(changes[0].newValue.toLongLong(), 300);
    EXPECT_EQ(changes[1].oldValue.toLongLong(), 300);
    EXPECT_EQ(changes[1].newValue.toLongLong(), 200);
    EXPECT_EQ(changes[2].oldValue.toLongLong(), 200);
    EXPECT_EQ(changes[2].newValue.toLongLong(), 220);
    EXPECT_EQ(changes[3].newValue.toMap().value(QStringLiteral("a")).toLongLong(), 1);

    defaults->removeObserver(token);
    defaults->setInteger(1, key);
    EXPECT_EQ(changes.size(), 4u);
}

TEST(UserDefaults, ObserverMayCorrectTheValueAndRemoveObservers)
{
    auto defaults = UserDefaults::inMemory();
    std::vector<Change> changes;
    // Declared before the first observer, which captures it by reference. It receives its token
    // before the first write, so the observer finds the right one when it runs.
    UserDefaults::Token removed = 0;
    // A range correction: an out-of-range value is written back as the bound, which arrives as a further change.
    defaults->observe(key, [&](const QVariant& o, const QVariant& n) {
        changes.push_back({ o, n });
        // Takes the second observer away while the change to 50 is being delivered, so that one
        // must be passed over even for this change. The correction brings the observer here again
        // with a token already removed.
        defaults->removeObserver(removed);
        if (n.toLongLong() > 10)
            defaults->setInteger(10, key);
    });
    removed
        = defaults->observe(key, [&](const QVariant&, const QVariant&) { ADD_FAILURE() << "removed observer called"; });

    // The observer gets nothing to 50 and writes 10, then gets 50 to 10. Since 10 is not above the
    // bound it writes no more, which ends the chain.
    defaults->setInteger(50, key);
    EXPECT_EQ(defaults->integerForKey(key), 10);
    ASSERT_EQ(changes.size(), 2u);
    // Nothing was registered or stored for the key, so the first old value is invalid and not 0.
    EXPECT_FALSE(changes[0].oldValue.isValid());
    EXPECT_EQ(changes[0].newValue.toLongLong(), 50);
    EXPECT_EQ(changes[1].oldValue.toLongLong(), 50);
    EXPECT_EQ(changes[1].newValue.toLongLong(), 10);
}

TEST(UserDefaults, ObserversRunOnTheWritingThreadAndManyThreadsMayWrite)
{
    auto defaults = UserDefaults::inMemory();
    // Atomic because the observer may run on several workers at the same time.
    std::atomic<int> calls { 0 };
    std::atomic<int> wrongThread { 0 };
    // Each thread has its own copy, and only the workers set theirs to true. The observer reads
    // the copy of the thread it runs on, so a call made on any other thread is counted as wrong.
    thread_local bool writing = false;
    defaults->observe(key, [&](const QVariant&, const QVariant&) {
        if (!writing)
            ++wrongThread;
        ++calls;
    });
    constexpr int threads = 4;
    constexpr int writesEach = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            writing = true;
            // Thread 0 writes 1 to 500, thread 1 writes 501 to 1000, and so on up to 2000, so no
            // two writes to the shared key are equal.
            for (int i = 0; i < writesEach; ++i) {
                // Unique values, so every write is a real change.
                defaults->setInteger(qint64(t) * writesEach + i + 1, key);
                // A key for each thread has a known last value, 499, whereas the last value of the
                // shared key depends on timing.
                defaults->setInteger(i, QStringLiteral("count") + QString::number(t));
                (void)defaults->integerForKey(key);
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    // 4 threads with 500 writes each must give exactly 2000 calls, none lost and none merged.
    EXPECT_EQ(calls.load(), threads * writesEach);
    EXPECT_EQ(wrongThread.load(), 0);
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(defaults->integerForKey(QStringLiteral("count") + QString::number(t)), writesEach - 1);
}

TEST(UserDefaults, StandardDomainLivesInTheConfigFolder)
{
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/tavrin/rupek.tavrin2.plist");
    EXPECT_EQ(UserDefaults::standard().filePath(), expected);
    EXPECT_EQ(UserDefaults::standard().domain(), QStringLiteral("rupek.tavrin2"));
    // Compares addresses: every call has to return the same object.
    EXPECT_EQ(&UserDefaults::standard(), &UserDefaults::standard());
    // The path is worked out from the domain alone, without making an object for it.
    EXPECT_TRUE(UserDefaults::filePathForDomain(QStringLiteral("rupek.folwen"))
                    .endsWith(QStringLiteral("/tavrin/rupek.folwen.plist")));
}

TEST(UserDefaults, ValuesSurviveAReloadFromDisk)
{
    const QString domain = QStringLiteral("test.reload");
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1600000000250LL, Qt::UTC);
    // One value for each kind that can be stored, with containers holding others. The data begins
    // with a zero byte, so its length is given; without it the array would end there. The date has
    // 250 milliseconds to show that fractions of a second survive.
    const QVariantMap values {
        { QStringLiteral("bool"), true },
        { QStringLiteral("integer"), qint64(-7) },
        { QStringLiteral("real"), 0.25 },
        { QStringLiteral("text"), QStringLiteral("ü") },
        { QStringLiteral("data"), QByteArray("\0\1", 2) },
        { QStringLiteral("date"), date },
        { QStringLiteral("list"), QVariantList { 1, QStringLiteral("x") } },
        { QStringLiteral("dict"), QVariantMap { { QStringLiteral("tavo_/a"), QByteArray("b") } } },
    };
    {
        // Has to be gone before the reload. Live objects of one domain share their values, so one
        // left alive could hide a save that failed.
        UserDefaults defaults(domain);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            ASSERT_TRUE(defaults.setObject(it.value(), it.key()));
        ASSERT_TRUE(defaults.synchronize());
        // These bytes open a property list in the binary format.
        EXPECT_TRUE(readFile(defaults.filePath()).startsWith("bplist00"));
        // Settings are private to the user, so neither the group nor others may read the file.
        EXPECT_EQ(QFileInfo(defaults.filePath()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    }
    UserDefaults reloaded(domain);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        SCOPED_TRACE(qPrintable(it.key()));
        // Stored values are compared in their normalized form, which may differ in type from what
        // was passed in.
        EXPECT_EQ(reloaded.objectForKey(it.key()), *platform::normalizedPlistValue(it.value()));
        // QVariant can call numbers of different types equal, so the type is compared as well.
        EXPECT_EQ(reloaded.objectForKey(it.key()).metaType(), platform::normalizedPlistValue(it.value())->metaType());
    }
    // Only the temporary file's rename touched the folder: nothing is left beside the settings.
    EXPECT_EQ(
        QDir(QFileInfo(reloaded.filePath()).absolutePath()).entryList({ domain + QStringLiteral("*") }, QDir::Files),
        QStringList { domain + QStringLiteral(".plist") });
}

TEST(UserDefaults, ObjectsOfOneDomainShareTheirValues)
{
    const QString domain = QStringLiteral("test.shared");
    {
        UserDefaults first(domain);
        UserDefaults second(domain);
        int seen = 0;
        // Observes through one object while the write comes through the other.
        second.observe(key, [&](const QVariant&, const QVariant&) { ++seen; });
        first.setInteger(1, key);
        second.setInteger(2, QStringLiteral("other"));
        EXPECT_EQ(second.integerForKey(key), 1);
        EXPECT_EQ(seen, 1);
        // Saving through the second object also has to write the value set through the first.
        ASSERT_TRUE(second.synchronize());
    }
    UserDefaults reloaded(domain);
    EXPECT_EQ(reloaded.integerForKey(key), 1);
    EXPECT_EQ(reloaded.integerForKey(QStringLiteral("other")), 2);
}

TEST(UserDefaults, ThreadsWritingAndSavingAtOnceLoseNothing)
{
    const QString domain = QStringLiteral("test.threads");
    constexpr int threads = 4;
    constexpr int writesEach = 200;
    {
        UserDefaults defaults(domain);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (int i = 1; i <= writesEach; ++i) {
                    defaults.setInteger(i, QStringLiteral("count") + QString::number(t));
                    // Each worker saves 10 times during its 200 writes, so saves run while other
                    // threads are changing values.
                    if (i % 20 == 0) {
                        EXPECT_TRUE(defaults.synchronize());
                    }
                }
            });
        }
        for (std::thread& worker : workers)
            worker.join();
    }
    UserDefaults reloaded(domain);
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(reloaded.integerForKey(QStringLiteral("count") + QString::number(t)), writesEach);
    // Saves that overlap must not leave temporary files behind either.
    EXPECT_EQ(
        QDir(QFileInfo(reloaded.filePath()).absolutePath()).entryList({ domain + QStringLiteral("*") }, QDir::Files),
        QStringList { domain + QStringLiteral(".plist") });
}

TEST(UserDefaults, ChangesAreWrittenSoonWithoutSynchronize)
{
    const QString domain = QStringLiteral("test.debounce");
    UserDefaults defaults(domain);
    for (int i = 1; i <= 20; ++i)
        defaults.setInteger(i, key);
    // Reads the file afresh on each call and gives -1 as long as it holds no readable property
    // list.
    const auto storedValue = [&] {
        const std::optional<QVariant> content = platform::readPlist(readFile(defaults.filePath()));
        return content ? content->toMap().value(key).toLongLong() : -1;
    };
    // Nothing here calls synchronize, and the object stays alive, so only a save started by the
    // store itself can bring the last value, 20, to disk.
    EXPECT_TRUE(tavrintest::waitUntil([&] { return storedValue() == 20; }));
}

TEST(UserDefaults, PendingChangesAreWrittenWhenTheObjectGoes)
{
    const QString domain = QStringLiteral("test.destroy");
    {
        UserDefaults defaults(domain);
        // The object is destroyed right after the change, so its destruction must not drop a save
        // that is still due.
        defaults.setBool(true, key);
    }
    UserDefaults reloaded(domain);
    EXPECT_TRUE(reloaded.boolForKey(key));
}

TEST(UserDefaults, DamagedFileIsMovedAsideAndDefaultsAreUsed)
{
    // A valid file to cut in half below, so that the truncated case has a proper beginning and
    // fails only further in.
    QByteArray good
        = platform::writeBinaryPlist(QVariantMap { { key, 5 }, { QStringLiteral("more"), QStringLiteral("text") } });
    ASSERT_FALSE(good.isEmpty());
    // None of these can give settings. The array is a well-formed property list, but it counts as
    // damaged because the top level has to be a dictionary.
    const QList<std::pair<const char*, QByteArray>> cases {
        { "garbage", QByteArray("this is not a property list") },
        { "truncated binary", good.left(good.size() / 2) },
        { "truncated XML", platform::writeXmlPlist(QVariantMap { { key, 5 } }).left(60) },
        { "not a dictionary", platform::writeBinaryPlist(QVariantList { 1, 2 }) },
        { "empty", QByteArray() },
    };
    int round = 0;
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // The counter gives each case its own file, so a copy set aside in one round is not
        // counted in the next.
        const QString domain = QStringLiteral("test.damaged") + QString::number(round++);
        const QString path = UserDefaults::filePathForDomain(domain);
        writeDefaultsFile(path, bytes);

        // Made before the object, because the damaged file is found and reported while it loads.
        WarningCapture capture;
        UserDefaults defaults(domain);
        defaults.registerDefaults({ { key, 200 } });
        EXPECT_EQ(defaults.integerForKey(key), 200);
        EXPECT_FALSE(QFileInfo::exists(path));
        const QStringList aside = damagedCopies(path);
        ASSERT_EQ(aside.size(), 1);
        // The file is moved with its bytes unchanged, so the user can still recover something from
        // it.
        EXPECT_EQ(readFile(QFileInfo(path).absolutePath() + QLatin1Char('/') + aside.first()), bytes);
        ASSERT_EQ(capture.warnings().size(), 1);
        EXPECT_TRUE(capture.warnings().first().contains(path));
        EXPECT_TRUE(capture.warnings().first().contains(QStringLiteral("damaged")));

        // Settings work and are saved again.
        defaults.setInteger(7, key);
        ASSERT_TRUE(defaults.synchronize());
        // Reads the bytes directly, since asking the object would only show its values in memory.
        const std::optional<QVariant> saved = platform::readPlist(readFile(path));
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(saved->toMap().value(key).toLongLong(), 7);
    }
}

// Read straight from the file, as an object of the domain would load it, and the file left as it is:
// a damaged one is moved aside only by the object that loads it.
TEST(UserDefaults, StoredValueIsReadFromTheFileAlone)
{
    const QList<std::pair<const char*, QByteArray>> cases {
        { "stored", platform::writeBinaryPlist(QVariantMap { { key, 5 } }) },
        { "not stored", platform::writeBinaryPlist(QVariantMap { { QStringLiteral("other"), 5 } }) },
        { "garbage", QByteArray("this is not a property list") },
        { "not a dictionary", platform::writeBinaryPlist(QVariantList { 1, 2 }) },
        { "no file", QByteArray() },
    };
    int round = 0;
    // The counter goes up before the checks, so it is 1 during the first case, the only one that
    // stores the key.
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const QString domain = QStringLiteral("test.fileAlone") + QString::number(round++);
        const QString path = UserDefaults::filePathForDomain(domain);
        if (!bytes.isEmpty())
            writeDefaultsFile(path, bytes);
        const QVariant value = UserDefaults::storedValueInFile(domain, key);
        EXPECT_EQ(value.isValid(), round == 1);
        if (value.isValid())
            EXPECT_EQ(value.toLongLong(), 5);
        // The lookup must neither create a file nor take one away.
        EXPECT_EQ(QFileInfo::exists(path), !bytes.isEmpty());
        EXPECT_TRUE(damagedCopies(path).isEmpty());
    }
}

// A settings file that is a link to a device (or a pipe in its place) is set aside like a damaged one,
// at once, without reading the device for ever; the user is told once, in a window.
TEST(UserDefaults, SettingsPathThatIsADeviceIsSetAside)
{
    // The two devices never reach an end, and opening a pipe for reading waits for a writer that
    // never comes. The last entry is a label, not a path: the pipe is made at the settings path
    // itself.
    for (const char* target : { "/dev/urandom", "/dev/zero", "fifo" }) {
        SCOPED_TRACE(target);
        tavrintest::NoticeRecorder notices;
        // Takes the part after the last slash, so "/dev/zero" gives the domain "test.devicezero".
        const QString domain
            = QStringLiteral("test.device") + QString::fromLatin1(target).section(QLatin1Char('/'), -1);
        const QString path = UserDefaults::filePathForDomain(domain);
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (QString::fromLatin1(target) == QLatin1String("fifo"))
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            ASSERT_TRUE(QFile::link(QString::fromLatin1(target), path));
        {
            WarningCapture capture;
            UserDefaults defaults(domain);
            defaults.registerDefaults({ { key, 200 } });
            EXPECT_EQ(defaults.integerForKey(key), 200);
            // damagedCopies lists regular files only, so the filter is widened here to find a link
            // or a pipe that was moved.
            EXPECT_EQ(QDir(QFileInfo(path).absolutePath())
                          .entryList({ QFileInfo(path).fileName() + QStringLiteral(".damaged-*") },
                              QDir::AllEntries | QDir::System | QDir::Hidden)
                          .size(),
                1);
            defaults.setInteger(7, key);
            ASSERT_TRUE(defaults.synchronize());
        }
        // Saving has to put a regular file at the path, not write through the link into the
        // device.
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_TRUE(QFileInfo(path).isFile());
        // The result is not used: if the wait runs out, the count below fails the test.
        tavrintest::waitUntil([&] { return !notices.told().isEmpty(); });
        ASSERT_EQ(notices.told().size(), 1);
        EXPECT_TRUE(notices.told().first().contains(QStringLiteral(".damaged-"))) << qPrintable(notices.told().first());
    }
}

// A full disk: the file saved before stays whole, no temporary file is left, and the user is told
// once however often the write is tried again.
TEST(UserDefaults, AFullDiskKeepsTheSavedSettings)
{
    tavrintest::NoticeRecorder notices;
    const QString domain = QStringLiteral("test.fullDisk");
    const QString path = UserDefaults::filePathForDomain(domain);
    {
        UserDefaults defaults(domain);
        defaults.setInteger(5, key);
        ASSERT_TRUE(defaults.synchronize());
    }
    const QByteArray saved = readFile(path);
    ASSERT_FALSE(saved.isEmpty());
    {
        // Fails as the system call does on a full disk, with -1 and errno set. The replacement
        // applies to the whole program, so it has to be taken back before the object is destroyed
        // and before other tests save.
        platform::setWholeFileWriteFunction([](int, const char*, size_t) -> ssize_t {
            errno = ENOSPC;
            return -1;
        });
        WarningCapture capture;
        UserDefaults defaults(domain);
        // Four saves fail in turn, for the values 6 to 9, yet the last one stays readable in
        // memory and the file keeps its old bytes.
        for (int value = 6; value < 10; ++value) {
            defaults.setInteger(value, key);
            EXPECT_FALSE(defaults.synchronize());
        }
        EXPECT_EQ(defaults.integerForKey(key), 9);
        EXPECT_EQ(readFile(path), saved);
        // The pattern matches anything whose name begins with that of the settings file, so a
        // temporary file left over would show up.
        EXPECT_EQ(QDir(QFileInfo(path).absolutePath())
                      .entryList({ QFileInfo(path).fileName() + QStringLiteral("*") }, QDir::Files | QDir::Hidden),
            QStringList { QFileInfo(path).fileName() });
        EXPECT_FALSE(capture.warnings().isEmpty());
        platform::setWholeFileWriteFunction({});
        // Room again: the change is saved after all.
        ASSERT_TRUE(defaults.synchronize());
    }
    tavrintest::waitUntil([&] { return !notices.told().isEmpty(); });
    // Gives a second notice the chance to arrive before they are counted.
    tavrintest::processEvents();
    ASSERT_EQ(notices.told().size(), 1);
    EXPECT_TRUE(notices.told().first().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
        << qPrintable(notices.told().first());
    EXPECT_EQ(UserDefaults::storedValueInFile(domain, key).toLongLong(), 9);
}

// The temporary files of a writer killed before its rename are removed when the settings are read.
TEST(UserDefaults, StaleTemporaryFilesGoWhenTheSettingsAreRead)
{
    const QString domain = QStringLiteral("test.stale");
    const QString path = UserDefaults::filePathForDomain(domain);
    writeDefaultsFile(path, platform::writeBinaryPlist(QVariantMap { { key, 5 } }));
    // Named as a temporary file of the settings would be: the full path, a dot and six characters.
    const QString stale = path + QStringLiteral(".Ab12Cd");
    writeDefaultsFile(stale, "partial");
    // Sets the file a minute into the past, so that it looks abandoned and not like one still
    // being written.
    const utimbuf times { std::time(nullptr) - 60, std::time(nullptr) - 60 };
    ASSERT_EQ(::utime(QFile::encodeName(stale).constData(), &times), 0);
    UserDefaults defaults(domain);
    EXPECT_EQ(defaults.integerForKey(key), 5);
    EXPECT_FALSE(QFileInfo::exists(stale));
}

TEST(UserDefaults, SettingsPathThatCannotBeReadIsLeftAlone)
{
    // A folder in the file's place, and (where permissions apply) a file we may not read: neither is
    // ours to replace, so the settings stay in memory for the session.
    const QByteArray content = platform::writeBinaryPlist(QVariantMap { { key, 5 } });
    // The second round uses a file with valid content, so only the missing permission stands in
    // the way of reading it.
    for (const bool folder : { true, false }) {
        SCOPED_TRACE(folder ? "folder" : "unreadable file");
        if (!folder && geteuid() == 0)
            continue; // permissions do not stop root
        const QString domain = folder ? QStringLiteral("test.folder") : QStringLiteral("test.unreadable");
        const QString path = UserDefaults::filePathForDomain(domain);
        if (folder) {
            ASSERT_TRUE(QDir().mkpath(path));
        } else {
            writeDefaultsFile(path, content);
            // Keeps write permission only, so that the file could still be overwritten but not
            // read. The test shows that this is not taken as leave to replace it.
            QFile::setPermissions(path, QFileDevice::WriteOwner);
        }
        {
            WarningCapture capture;
            UserDefaults defaults(domain);
            EXPECT_EQ(capture.warnings().size(), 1);
            defaults.setInteger(9, key);
            EXPECT_EQ(defaults.integerForKey(key), 9);
            // The value is kept in memory, but the save has to report failure because nothing
            // reached the disk.
            EXPECT_FALSE(defaults.synchronize());
        }
        if (folder) {
            EXPECT_TRUE(QFileInfo(path).isDir());
        } else {
            // Reading is allowed again only after the object is gone, so the check below also
            // covers whatever its destruction does.
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            EXPECT_EQ(readFile(path), content);
        }
        EXPECT_TRUE(damagedCopies(path).isEmpty());
    }
}

TEST(UserDefaults, DomainThatIsNotAFileNameStaysInMemory)
{
    // Names that lead to another folder, begin with a dot or are too long: 300 characters exceed
    // the 255 that common file systems allow.
    for (const QString& domain : { QStringLiteral("../escape"), QStringLiteral("a/b"), QStringLiteral(""),
             QStringLiteral(".hidden"), QString(300, QLatin1Char('x')) }) {
        SCOPED_TRACE(qPrintable(domain));
        WarningCapture capture;
        UserDefaults defaults(domain);
        EXPECT_TRUE(defaults.filePath().isEmpty());
        defaults.setInteger(3, key);
        EXPECT_EQ(defaults.integerForKey(key), 3);
        EXPECT_FALSE(defaults.synchronize());
        // Setting and saving add no warnings to the one for the name itself.
        EXPECT_EQ(capture.warnings().size(), 1);
    }
}

TEST(UserDefaults, InMemoryInstanceNeverTouchesTheDisk)
{
    const QString folder
        = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/tavrin");
    // Other tests save in the same folder, so the listing is compared with an earlier one and not
    // expected to be empty.
    const QStringList before = QDir(folder).entryList(QDir::Files);
    {
        auto defaults = UserDefaults::inMemory();
        EXPECT_TRUE(defaults->filePath().isEmpty());
        defaults->setInteger(1, key);
        EXPECT_FALSE(defaults->synchronize());
    }
    // Lets a delayed write happen, if one was wrongly planned, before the folder is listed again.
    tavrintest::processEvents();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), before);
}
