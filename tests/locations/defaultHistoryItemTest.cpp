/*
 * Checks defaultHistoryItem both as a value and as an archived record. Records go through
 * archivedDataWithItems and itemsWithArchivedData, and the bytes are also examined with a plain
 * plist reader and produced by Python, so that encoder and decoder cannot merely agree with each
 * other. Hand-made legacy records cover keys that are absent or hold old values, for which
 * decoding fills in defaults. The remaining tests cover the read mark, settings taken at creation,
 * copying, file names, and a nested archive that is carried along undecoded.
 */
#include "locations/defaultHistoryItem.h"

#include "platform/KeyedArchiver.h"
#include "platform/Plist.h"
#include "platform/UserDefaults.h"
#include "testHelpers.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using Items = QList<std::shared_ptr<defaultHistoryItem>>;

// Encodes one record in a list and decodes it again. The EXPECT checks report a failure but do not
// stop the test, so null is returned when there is not exactly one record, and callers assert on
// the result before using it.
std::shared_ptr<defaultHistoryItem> roundTrip(const std::shared_ptr<defaultHistoryItem>& item)
{
    QString error;
    const QByteArray data = defaultHistoryItem::archivedDataWithItems({ item }, &error);
    EXPECT_FALSE(data.isEmpty()) << error.toStdString();
    const std::optional<Items> back = defaultHistoryItem::itemsWithArchivedData(data, &error);
    EXPECT_TRUE(back.has_value()) << error.toStdString();
    if (!back || back->size() != 1)
        return nullptr;
    return back->first();
}

// Gives fields values that differ from what create() or a missing key would yield, such as
// openSubFolder false and a tolerance of 0.25 instead of 0.1. A field lost in the archive then
// shows up as a mismatch. A new archived field should be set here too.
std::shared_ptr<defaultHistoryItem> fullRecord()
{
    auto item = defaultHistoryItem::create();
    // The accented letters make sure that text outside ASCII survives the archive.
    item->setFullPath(QStringLiteral("/books/Été/vol 1.cbz"));
    item->setBookmark(QByteArray("bookmark-bytes"));
    item->setFileURL(QUrl(QStringLiteral("file:///mnt/share")));
    item->setCurrentIndex(7);
    item->setTotalPageNumber(40);
    item->setIsSpread(true);
    item->setIsRtl(true);
    item->setFirstPageIsCover(true);
    item->setOpenSubFolder(false);
    item->setScalingOption(3);
    // 1.5 and 0.25 have exact binary forms, so going from float to the stored double and back
    // loses nothing.
    item->setZoomFactor(1.5f);
    item->setTrimmingMargin(12);
    item->setAutoTrimTolerance(0.25f);
    item->setViewerOnlyEffectsDict(
        QVariantMap { { QStringLiteral("brightness"), 0.5 }, { QStringLiteral("curve"), QByteArray("\x01\x02", 2) } });
    item->setViewerItemEffectsDict(QVariantMap { { QStringLiteral("sharpen"), qint64(2) } });
    // A fixed time in UTC keeps the comparison independent of the machine's time zone.
    item->setLastSavedDate(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC));
    item->setNetworkType(1);
    item->setCategory(0);
    item->setKeyItemPath(QStringLiteral("/books/Été/vol 1.cbz/p04.png"));
    item->setSortOrder(5);
    item->setBookmarkedItems(
        QVariantList { QVariantMap { { QStringLiteral("normalizedKeyTitle"), QStringLiteral("p04") },
            { QStringLiteral("description"), QStringLiteral("fight") } } });
    item->setWasRead(true);
    return item;
}

TEST(defaultHistoryItemTest, archivesAndReadsBackEveryField)
{
    const auto item = fullRecord();
    const auto back = roundTrip(item);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fullPath(), item->fullPath());
    EXPECT_EQ(back->bookmark(), item->bookmark());
    EXPECT_EQ(back->fileURL(), item->fileURL());
    EXPECT_EQ(back->currentIndex(), 7);
    EXPECT_EQ(back->totalPageNumber(), 40);
    EXPECT_TRUE(back->isSpread());
    EXPECT_TRUE(back->isRtl());
    EXPECT_TRUE(back->firstPageIsCover());
    EXPECT_FALSE(back->openSubFolder());
    EXPECT_EQ(back->scalingOption(), 3);
    EXPECT_FLOAT_EQ(back->zoomFactor(), 1.5f);
    EXPECT_EQ(back->trimmingMargin(), 12);
    EXPECT_FLOAT_EQ(back->autoTrimTolerance(), 0.25f);
    EXPECT_EQ(back->viewerOnlyEffectsDict(), item->viewerOnlyEffectsDict());
    EXPECT_EQ(back->viewerItemEffectsDict(), item->viewerItemEffectsDict());
    EXPECT_EQ(back->lastSavedDate(), item->lastSavedDate());
    EXPECT_EQ(back->networkType(), 1);
    EXPECT_EQ(back->category(), 0);
    EXPECT_EQ(back->keyItemPath(), item->keyItemPath());
    EXPECT_EQ(back->sortOrder(), 5);
    EXPECT_EQ(back->bookmarkedItems(), item->bookmarkedItems());
    EXPECT_TRUE(back->wasRead());
}

// Reads the archive with the plain property-list reader, not the keyed decoder, and checks each
// record key's stored type.
TEST(defaultHistoryItemTest, keysAndTypesAsAnotherReaderSeesThem)
{
    QString error;
    const QByteArray data = defaultHistoryItem::archivedDataWithItems({ fullRecord() }, &error);
    const std::optional<QVariant> plist = platform::readPlist(data, &error);
    ASSERT_TRUE(plist.has_value()) << error.toStdString();
    // A keyed archive is a flat table. Records and strings sit side by side in "$objects" and
    // point to each other by index, so the record has to be searched for.
    const QVariantList objects = plist->toMap().value(QStringLiteral("$objects")).toList();
    QVariantMap record;
    for (const QVariant& object : objects) {
        const QVariantMap map = object.toMap();
        if (!map.contains(QStringLiteral("$class")))
            continue;
        // "$class" holds only an index. Following it to the class record gives the class name,
        // which tells the history record apart from the array that contains it.
        const qint64 classUid
            = map.value(QStringLiteral("$class")).toMap().value(QStringLiteral("CF$UID")).toLongLong();
        if (objects.value(classUid).toMap().value(QStringLiteral("$classname")) == QStringLiteral("defaultHistoryItem"))
            record = map;
    }
    ASSERT_FALSE(record.isEmpty());
    // Marks keys whose value is a reference into the object table, not a number or boolean stored
    // in place. A negative value cannot clash with a QMetaType id.
    const int uid = -1;
    // These spellings are the file format, "firstPageIsCorver" included. Changing one, even
    // together with the encoder, would leave that value unread in files already written. The types
    // matter as well, because another reader may tell an integer from a real or a boolean.
    const std::pair<const char*, int> keys[] = {
        { "filePath", uid },
        { "bookmark", uid },
        { "fileURL", uid },
        { "currentIndex", QMetaType::LongLong },
        { "totalPageNumber", QMetaType::LongLong },
        { "isSpread", QMetaType::Bool },
        { "isRTL", QMetaType::Bool },
        { "firstPageIsCorver", QMetaType::Bool },
        { "isOpenSubFolders", QMetaType::Bool },
        { "scalingOption", QMetaType::LongLong },
        { "zoomFactor", QMetaType::Double },
        { "trimmingMargin", QMetaType::LongLong },
        { "tolerance", QMetaType::Double },
        { "viewerOnlyEffects", uid },
        { "viewerItemEffects", uid },
        { "lastSavedDate", uid },
        { "networkType", QMetaType::LongLong },
        { "category", QMetaType::LongLong },
        { "keyImagePath", uid },
        { "viewerFileSortOrder", QMetaType::LongLong },
        { "bookmarkedItems", uid },
        { "wasRead", QMetaType::Bool },
    };
    QStringList expected { QStringLiteral("$class") };
    for (const auto& [key, type] : keys) {
        expected.append(QString::fromLatin1(key));
        const QVariant value = record.value(QString::fromLatin1(key));
        if (type == uid)
            EXPECT_TRUE(value.toMap().contains(QStringLiteral("CF$UID"))) << key;
        else
            EXPECT_EQ(value.metaType().id(), type) << key;
    }
    // Comparing the complete key lists catches keys the encoder adds as well as keys it drops. The
    // expected list follows the table above, so both are sorted first.
    QStringList actual = record.keys();
    expected.sort();
    actual.sort();
    EXPECT_EQ(actual, expected);
    // The nested values are archives of their own.
    const qint64 dateUid
        = record.value(QStringLiteral("lastSavedDate")).toMap().value(QStringLiteral("CF$UID")).toLongLong();
    EXPECT_TRUE(objects.value(dateUid).toByteArray().startsWith("bplist00"));
}

// A history file written by Python's plistlib, in the keyed-archive layout, with no "wasRead",
// "tolerance" 0 and no "networkType".
TEST(defaultHistoryItemTest, decodesAFileWrittenByAnotherWriter)
{
    // The test fails, and is not skipped, on a machine without python3.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    ASSERT_FALSE(python.isEmpty()) << "python3 is needed to write the fixture";
    tavrintest::BuildTreeTempDir dir;
    const QString out = dir.filePath(QStringLiteral("history.plist"));
    // The script is a raw string, so its quotes and line breaks reach Python unchanged. U(n) is a
    // reference to entry n of the list: the record at 2 takes its class from 4 and its path from
    // 5, and its "fileURL" points to 0, the "$null" entry.
    const char* script = R"PY(
import plistlib, sys
U = plistlib.UID
objects = ["$null",
  {"$class": U(3), "NS.objects": [U(2)]},
  {"$class": U(4), "filePath": U(5), "currentIndex": 9, "totalPageNumber": 10, "isRTL": False,
   "tolerance": 0.0, "category": 0, "viewerFileSortOrder": 2, "fileURL": U(0)},
  {"$classname": "NSMutableArray", "$classes": ["NSMutableArray", "NSArray", "NSObject"]},
  {"$classname": "defaultHistoryItem", "$classes": ["defaultHistoryItem", "NSObject"]},
  "/books/old.cbz"]
archive = {"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": {"root": U(1)}, "$objects": objects}
with open(sys.argv[1], "wb") as f:
    plistlib.dump(archive, f, fmt=plistlib.FMT_BINARY)
)PY";
    // The output path is passed as an argument, not pasted into the script, so no quoting is
    // needed. A process that fails to start or crashes gives a negative code and fails here too.
    ASSERT_EQ(QProcess::execute(python, { QStringLiteral("-c"), QString::fromLatin1(script), out }), 0);
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString error;
    const std::optional<Items> items = defaultHistoryItem::itemsWithArchivedData(file.readAll(), &error);
    ASSERT_TRUE(items.has_value()) << error.toStdString();
    ASSERT_EQ(items->size(), 1);
    const auto& item = items->first();
    EXPECT_EQ(item->fullPath(), QStringLiteral("/books/old.cbz"));
    // With no stored mark, it is worked out from the position: index 9 of 10 pages is the last
    // page, so the book counts as read.
    EXPECT_TRUE(item->wasRead());
    EXPECT_EQ(item->networkType(), 0);
    EXPECT_EQ(item->sortOrder(), 2);
    // A stored tolerance of 0 is taken as unset and replaced by the default 0.1, so 0 cannot come
    // back from a file.
    EXPECT_FLOAT_EQ(item->autoTrimTolerance(), 0.1f);
    EXPECT_TRUE(item->fileURL().isEmpty());
    // A key that is absent leaves a null string, not just an empty one.
    EXPECT_TRUE(item->keyItemPath().isNull());
}

// Archives as an older file would hold them: the read mark missing or the tolerance 0.
class legacyRecord : public platform::KeyedCoding {
public:
    qint64 index = 0;
    qint64 total = 0;
    bool rtl = false;
    bool withTolerance = false;
    // Writes the name of the real record class into the archive, so decoding builds a
    // defaultHistoryItem from what this stand-alone class encoded.
    QString className() const override { return QStringLiteral("defaultHistoryItem"); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override
    {
        // Writes only a few keys and leaves out "wasRead" and "networkType" on purpose, since
        // their absence is what the decoder has to deal with.
        coder.encodeObject(QStringLiteral("/b/x.zip"), QStringLiteral("filePath"));
        coder.encodeInt64(index, QStringLiteral("currentIndex"));
        coder.encodeInt64(total, QStringLiteral("totalPageNumber"));
        coder.encodeBool(rtl, QStringLiteral("isRTL"));
        // Separates a tolerance stored as 0 from one that is not stored at all.
        if (withTolerance)
            coder.encodeFloat(0, QStringLiteral("tolerance"));
    }
};

TEST(defaultHistoryItemTest, missingReadMarkFollowsTheReadMarkRule)
{
    struct Case {
        qint64 index;
        qint64 total;
        bool rtl;
        bool read;
    };
    // Reading left to right, 9 of 10 is the last index and counts as read, while 8 does not. Right
    // to left, the mark comes one page sooner: 8 of 10 is read and 7 is not. A record with no
    // pages at all, 0 of 0, is read as well.
    const Case cases[] = { { 9, 10, false, true }, { 8, 10, false, false }, { 8, 10, true, true },
        { 7, 10, true, false }, { 0, 0, false, true } };
    for (const Case& c : cases) {
        auto legacy = std::make_shared<legacyRecord>();
        legacy->index = c.index;
        legacy->total = c.total;
        legacy->rtl = c.rtl;
        legacy->withTolerance = true;
        QString error;
        // The record is wrapped in a list because a history file has an array at its root, and a
        // bare record would not be accepted.
        const QByteArray data = platform::KeyedArchiver::archivedDataWithRootObject(
            QVariantList { platform::keyedObjectVariant(legacy) }, &error);
        const std::optional<Items> items = defaultHistoryItem::itemsWithArchivedData(data, &error);
        ASSERT_TRUE(items && items->size() == 1) << error.toStdString();
        EXPECT_EQ(items->first()->wasRead(), c.read) << c.index << "/" << c.total << " rtl " << c.rtl;
        EXPECT_EQ(items->first()->networkType(), 0);
        EXPECT_FLOAT_EQ(items->first()->autoTrimTolerance(), 0.1f);
    }
}

TEST(defaultHistoryItemTest, readMarkRuleOfSavedRecords)
{
    struct Case {
        qint64 index;
        bool rtl;
        bool read;
    };
    // The same limits applied by checkLastPage to a live record of 20 pages: index 19 is needed
    // left to right, and 18 is enough right to left.
    for (const Case& c :
        { Case { 19, false, true }, Case { 18, false, false }, Case { 18, true, true }, Case { 17, true, false } }) {
        auto item = defaultHistoryItem::create();
        item->setTotalPageNumber(20);
        item->setCurrentIndex(c.index);
        item->setIsRtl(c.rtl);
        item->checkLastPage();
        EXPECT_EQ(item->wasRead(), c.read) << c.index << " rtl " << c.rtl;
    }
    // The rule sets the mark, never clears it.
    auto item = defaultHistoryItem::create();
    item->setWasRead(true);
    item->setTotalPageNumber(20);
    // The index is still 0 of 20, so the position alone would not count as read, and the mark set
    // before must survive the call.
    item->checkLastPage();
    EXPECT_TRUE(item->wasRead());
}

TEST(defaultHistoryItemTest, freshRecordsTakeTheUserSettings)
{
    // These are the process-wide settings that create() reads, not an in-memory set, so whatever
    // is written here is visible to other tests until it is removed.
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    defaults.setBool(true, QStringLiteral("isRTL"));
    defaults.setInteger(7, QStringLiteral("viewerFileSortOrder"));
    const auto item = defaultHistoryItem::create();
    // The settings go before the checks. The item must still answer true and 7, which shows that
    // it took the values when it was created and does not look them up later.
    defaults.removeObjectForKey(QStringLiteral("isRTL"));
    defaults.removeObjectForKey(QStringLiteral("viewerFileSortOrder"));
    EXPECT_TRUE(item->isRtl());
    EXPECT_EQ(item->sortOrder(), 7);
    EXPECT_TRUE(item->openSubFolder());
    EXPECT_FLOAT_EQ(item->autoTrimTolerance(), 0.1f);
    EXPECT_EQ(item->currentIndex(), 0);
    EXPECT_TRUE(item->fullPath().isNull());
}

TEST(defaultHistoryItemTest, copyIsNotReadAndSharesValues)
{
    const auto item = fullRecord();
    const auto copy = item->copy();
    EXPECT_NE(copy, item);
    // The source record is marked as read, so false here means that copying resets the mark while
    // the other compared fields carry over.
    EXPECT_FALSE(copy->wasRead());
    EXPECT_EQ(copy->fullPath(), item->fullPath());
    EXPECT_EQ(copy->bookmarkedItems(), item->bookmarkedItems());
    EXPECT_EQ(copy->lastSavedDate(), item->lastSavedDate());
    EXPECT_EQ(copy->isRtl(), item->isRtl());
}

TEST(defaultHistoryItemTest, fileNameIsTheLastComponent)
{
    // A trailing slash is ignored, so a folder path still gives the folder's name. Null and empty
    // paths both give a null name.
    const std::pair<QString, QString> cases[] = {
        { QStringLiteral("/a/b/c.cbz"), QStringLiteral("c.cbz") },
        { QStringLiteral("/a/folder/"), QStringLiteral("folder") },
        { QString(), QString() },
        { QString(""), QString() },
    };
    for (const auto& [path, name] : cases) {
        auto item = defaultHistoryItem::create();
        item->setFullPath(path);
        EXPECT_EQ(item->fileName(), name) << path.toStdString();
        // Qt treats a null and an empty string as equal, so the comparison above cannot tell them
        // apart and nullness is checked separately.
        EXPECT_EQ(item->fileName().isNull(), name.isNull());
    }
}

// The browser item stays as archived while no decoder of it is known, and is written back whole.
TEST(defaultHistoryItemTest, undecodedBrowserItemIsKeptWhole)
{
    // Any valid archive will do as content, because the record is expected to hand back these
    // bytes without looking inside.
    const QByteArray itemArchive = platform::KeyedArchiver::archivedDataWithRootObject(
        QVariantMap { { QStringLiteral("k"), QStringLiteral("v") } });
    auto legacy = std::make_shared<legacyRecord>();
    // A legacy record with one more key, "fileItem", whose value is the archive as raw bytes.
    class withItem : public legacyRecord {
    public:
        QByteArray archive;
        void encodeWithCoder(platform::KeyedArchiver& coder) const override
        {
            // The base class writes the ordinary keys first. Without that call the record would
            // have no path or page position.
            legacyRecord::encodeWithCoder(coder);
            coder.encodeObject(archive, QStringLiteral("fileItem"));
        }
    };
    auto record = std::make_shared<withItem>();
    record->archive = itemArchive;
    QString error;
    const QByteArray data = platform::KeyedArchiver::archivedDataWithRootObject(
        QVariantList { platform::keyedObjectVariant(record) }, &error);
    std::optional<Items> items = defaultHistoryItem::itemsWithArchivedData(data, &error);
    ASSERT_TRUE(items && items->size() == 1);
    EXPECT_EQ(items->first()->fileItemArchive(), itemArchive);
    // The second pass goes through the real encoder, so it proves that the bytes are also written
    // out again and not only kept after reading.
    const auto again = roundTrip(items->first());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->fileItemArchive(), itemArchive);
}

} // namespace
