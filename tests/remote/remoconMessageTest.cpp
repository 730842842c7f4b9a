// The protocol's messages: what decodes as a command, and replies written as the companion reads them.
#include "remote/remoconMessage.h"
#include "platform/KeyedArchiver.h"
#include "platform/Plist.h"
#include "testHelpers.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QVariantMap>

#include <limits>
#include <optional>

namespace {

// A missing file is only a non-fatal failure here: readAll() on the unopened file gives empty
// bytes, and the caller goes on with those.
QByteArray fixture(const char* name)
{
    QFile file(tavrintest::binaryDir() + QStringLiteral("/fixtures/remote/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name << " is missing: run the remoteFixtures test first";
    return file.readAll();
}

// The archive with every UID replaced by the object it names, and the class records dropped to their
// names and ancestry: two archives of the same values compare equal however their objects are ordered.
QVariant resolved(const QVariant& value, const QVariantList& objects, int depth = 0)
{
    // References can form a cycle, so the walk stops here. Every container and every reference
    // costs one level: a string in a root array is reached at depth 4, by way of the root
    // reference, the array object, its NS.objects list and the element's own reference. Anything
    // below depth 16 becomes an invalid variant.
    if (depth > 16)
        return QVariant();
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        // Only a map with this single key is a reference; a larger map is an object whose values
        // are walked in turn. An index past the end of objects gives an invalid variant, not a
        // crash.
        if (map.size() == 1 && map.contains(QStringLiteral("CF$UID")))
            return resolved(objects.value(map.value(QStringLiteral("CF$UID")).toInt()), objects, depth + 1);
        QVariantMap out;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            out[it.key()] = resolved(it.value(), objects, depth + 1);
        return out;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList out;
        for (const QVariant& item : value.toList())
            out.append(resolved(item, objects, depth + 1));
        return out;
    }
    return value;
}

// Starts at the "root" entry of $top and follows it into $objects. Bytes that are no property list
// give an invalid variant, as does an archive without a root, so callers must check isValid()
// before they trust a comparison.
QVariant rootOf(const QByteArray& archive)
{
    const std::optional<QVariant> plist = platform::readPlist(archive);
    if (!plist)
        return QVariant();
    const QVariantMap top = plist->toMap();
    const QVariantList objects = top.value(QStringLiteral("$objects")).toList();
    return resolved(top.value(QStringLiteral("$top")).toMap().value(QStringLiteral("root")), objects);
}

} // namespace

TEST(remoconMessage, goldenRepliesAreWrittenAsTheCompanionsPlatformWritesThem)
{
    const struct {
        const char* file;
        QVariantList reply;
    } cases[] = {
        { "reply-2000.archive", remoconMessage::reply(2000, 5) },
        { "reply-3000.archive", { QStringLiteral("3000"), true, false } },
    };
    for (const auto& c : cases) {
        const QByteArray golden = fixture(c.file);
        const QByteArray ours = remoconMessage::encode(c.reply);
        ASSERT_FALSE(ours.isEmpty()) << c.file;
        EXPECT_EQ(rootOf(ours), rootOf(golden)) << c.file;
        // Two unreadable archives would both give an invalid variant and compare equal, so the
        // comparison before this means something only together with this check.
        EXPECT_TRUE(rootOf(ours).isValid()) << c.file;
        // Both directions: the golden decodes to the reply, and so does ours.
        EXPECT_EQ(remoconMessage::decode(golden), std::optional<QVariantList>(c.reply)) << c.file;
        EXPECT_EQ(remoconMessage::decode(ours), std::optional<QVariantList>(c.reply)) << c.file;
    }
    // The flags are boolean numbers, not strings.
    const QVariantList state = rootOf(remoconMessage::encode({ QStringLiteral("3000"), true, false }))
                                   .toMap()
                                   .value(QStringLiteral("NS.objects"))
                                   .toList();
    // Stops the test before at(1) could reach past the end of a shorter list.
    ASSERT_EQ(state.size(), 3);
    EXPECT_EQ(state.at(1).typeId(), QMetaType::Bool);
}

TEST(remoconMessage, receivedMessagesDecodeOnlyAsArraysWithACommandNumber)
{
    const struct {
        const char* file;
        std::optional<qint64> command;
    } cases[] = {
        { "command-1016.archive", 1016 },
        { "command-number.archive", 1001 },
        { "command-crlf.archive", 20002 },
        { "not-array.archive", std::nullopt },
        { "other-class.archive", std::nullopt },
    };
    for (const auto& c : cases) {
        const std::optional<QVariantList> message = remoconMessage::decode(fixture(c.file));
        // Whether a message decodes at all is checked first; the numbers are compared only when
        // both sides have one, so a wrong table row is reported without reading an empty optional.
        EXPECT_EQ(message.has_value(), c.command.has_value()) << c.file;
        if (message && c.command)
            EXPECT_EQ(remoconMessage::commandNumber(*message), c.command) << c.file;
    }
    const std::optional<QVariantList> jump = remoconMessage::decode(fixture("command-1016.archive"));
    ASSERT_TRUE(jump);
    // Element 0 is the command number, so index 1 is the first argument.
    EXPECT_EQ(remoconMessage::integerElement(*jump, 1), 5);
    EXPECT_EQ(remoconMessage::stringElement(*remoconMessage::decode(fixture("command-crlf.archive")), 1),
        QStringLiteral("/a\r\nb"));
}

TEST(remoconMessage, elementZeroIsReadThroughItsIntegerValue)
{
    const struct {
        QVariantList message;
        std::optional<qint64> command;
    } cases[] = {
        { { QStringLiteral("1001") }, 1001 },
        { { QStringLiteral("  -12abc") }, -12 },
        { { QStringLiteral("+7") }, 7 },
        // No digits reads 0: "any other number".
        { { QStringLiteral("next") }, 0 },
        { { QStringLiteral("") }, 0 },
        { { QStringLiteral("99999999999999999999999") }, std::numeric_limits<qint64>::max() },
        { { qint64(3000) }, 3000 },
        { { QVariant(QVariantList { QStringLiteral("1001") }) }, std::nullopt },
        { { true }, std::nullopt },
        { { 1.5 }, std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(remoconMessage::commandNumber(c.message), c.command) << c.message.value(0).toString().toStdString();
        // Each row is checked twice: on the bare list, and archived and decoded again. decode()
        // must refuse just those lists whose element 0 gives no number: "next" reads as 0 and
        // still decodes, while 1.5 and true do not.
        const std::optional<QVariantList> decoded
            = remoconMessage::decode(platform::KeyedArchiver::archivedDataWithRootObject(c.message));
        EXPECT_EQ(decoded.has_value(), c.command.has_value()) << c.message.value(0).toString().toStdString();
    }
}

TEST(remoconMessage, emptyOverlongJunkAndCutMessagesAreNoMessages)
{
    QVariantList overlong;
    // The <= makes this one element more than the limit: 65 when maximumElements is 64.
    for (int i = 0; i <= remoconMessage::maximumElements; ++i)
        overlong.append(QStringLiteral("1001"));
    // Dropping the first element leaves exactly the limit, so the two rows stand on either side of
    // the boundary.
    QVariantList longest = overlong.mid(1);
    const QByteArray whole = remoconMessage::encode(remoconMessage::reply(1001, 1));
    const struct {
        const char* name;
        QByteArray data;
        bool decodes;
    } cases[] = {
        { "empty array", platform::KeyedArchiver::archivedDataWithRootObject(QVariantList()), false },
        { "65 elements", platform::KeyedArchiver::archivedDataWithRootObject(overlong), false },
        { "64 elements", platform::KeyedArchiver::archivedDataWithRootObject(longest), true },
        { "junk", QByteArray("hello\r\n"), false },
        { "no bytes", QByteArray(), false },
        { "cut short", whole.left(whole.size() / 2), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(remoconMessage::decode(c.data).has_value(), c.decodes) << c.name;
}

TEST(remoconMessage, aLineDecodesWithOrWithoutItsCrLf)
{
    const QByteArray archive = fixture("command-crlf.archive");
    // The archive's own CR LF is no end of the line: the bytes before it are no message.
    const qsizetype inner = archive.indexOf("\r\n");
    // Guards the check that follows. Without a CR LF in the fixture, indexOf would give -1 and
    // left(1) would be refused for being a single byte, which proves nothing about line ends.
    ASSERT_GT(inner, 0);
    // The + 2 keeps both bytes of the CR LF, so the cut piece ends just as a finished line does.
    EXPECT_FALSE(remoconMessage::decodeLine(archive.left(inner + 2)));
    EXPECT_TRUE(remoconMessage::decodeLine(archive + "\r\n"));
    EXPECT_TRUE(remoconMessage::decodeLine(archive));
}
