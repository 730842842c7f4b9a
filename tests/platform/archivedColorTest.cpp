/*
 * Checks the conversion between colours and keyed-archive bytes in both directions. Colours
 * written by the platform functions are either opened as a plist, to see the stored layout, or
 * read back and compared component by component. For the reader's edge cases a small hand-made
 * object passes through KeyedArchiver with whatever component bytes, type or class name a case
 * needs, so malformed archives still have a genuine outer structure. Colours that cannot be read
 * are expected as an empty optional.
 */
#include "platform/desktop/ArchivedColor.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedCoding.h"
#include "platform/Plist.h"

#include <QVariantMap>

#include <gtest/gtest.h>

using platform::ArchivedColorComponents;

namespace {

// An "NSColor" written key by key, as another writer might have made it.
class handMadeColor : public platform::KeyedCoding {
public:
    explicit handMadeColor(QVariant rgb, QString name = QStringLiteral("NSColor"))
        : m_rgb(std::move(rgb))
        , m_name(std::move(name))
    { }
    QString className() const override { return m_name; }
    // An invalid variant leaves the NSRGB key out altogether, which is how the table's last case
    // gets a colour that has a colour space but no components.
    void encodeWithCoder(platform::KeyedArchiver& coder) const override
    {
        coder.encodeInt32(1, QStringLiteral("NSColorSpace"));
        if (m_rgb.isValid())
            coder.encodeObject(m_rgb, QStringLiteral("NSRGB"));
    }

private:
    QVariant m_rgb;
    QString m_name;
};

// The variant's type is kept on the way to the archive, so a QByteArray is stored as data and a
// QString as text; the tests rely on that difference.
QByteArray archiveOf(const QVariant& rgb, const QString& name = QStringLiteral("NSColor"))
{
    return platform::KeyedArchiver::archivedDataWithRootObject(
        platform::keyedObjectVariant(std::make_shared<handMadeColor>(rgb, name)));
}

} // namespace

TEST(ArchivedColor, ArchiveHoldsOneColourObjectInThePlatformForm)
{
    const QByteArray data = platform::archivedColorComponents({ 0.297, 0.313, 0.379, 1 });
    const auto plist = platform::readPlist(data);
    ASSERT_TRUE(plist.has_value());
    const QVariantMap top = plist->toMap();
    EXPECT_EQ(top.value(QStringLiteral("$archiver")).toString(), QStringLiteral("NSKeyedArchiver"));
    const QVariantList objects = top.value(QStringLiteral("$objects")).toList();
    QVariantMap color;
    // The colour is found by its NSRGB key, so the test does not depend on where in the object
    // table the archiver puts it.
    for (const QVariant& object : objects) {
        if (object.toMap().contains(QStringLiteral("NSRGB")))
            color = object.toMap();
    }
    EXPECT_EQ(color.value(QStringLiteral("NSColorSpace")).toLongLong(), 1);
    // The components are a data object the colour refers to by UID.
    const qint64 uid = color.value(QStringLiteral("NSRGB")).toMap().value(QStringLiteral("CF$UID")).toLongLong();
    // UID 0 is the archive's "$null" entry, so a real reference must be above it. Both bounds stop
    // the test before objects.at() can be given an index outside the list.
    ASSERT_GT(uid, 0);
    ASSERT_LT(uid, objects.size());
    EXPECT_EQ(objects.at(uid).toByteArray(), QByteArray("0.297 0.313 0.379 1"));

    const QByteArray device = platform::archivedColorComponents({ 0, 0, 1, 1 }, platform::archivedColorDeviceRGB);
    // More than two entries means "$null" and the colour are joined by at least one further object
    // for the components.
    EXPECT_TRUE(platform::readPlist(device)->toMap().value(QStringLiteral("$objects")).toList().size() > 2);
}

TEST(ArchivedColor, RoundTripAndClamping)
{
    // QColor keeps 16 bits per channel, so values do not return exactly: 0.25 is stored as 16384
    // of 65535, about 0.250004. That is why these comparisons allow 1e-4.
    const auto back
        = platform::colorFromArchivedData(platform::archivedColor(QColor::fromRgbF(0.25f, 0.5f, 0.75f, 0.5f)));
    ASSERT_TRUE(back.has_value());
    EXPECT_NEAR(back->redF(), 0.25, 1e-4);
    EXPECT_NEAR(back->greenF(), 0.5, 1e-4);
    EXPECT_NEAR(back->blueF(), 0.75, 1e-4);
    EXPECT_NEAR(back->alphaF(), 0.5, 1e-4);

    // Named colours are stored as RGB.
    const auto gray = platform::colorComponentsFromArchivedData(platform::archivedColor(QColor(Qt::white)));
    ASSERT_TRUE(gray.has_value());
    EXPECT_DOUBLE_EQ(gray->red, 1.0);
    EXPECT_DOUBLE_EQ(gray->blue, 1.0);
}

TEST(ArchivedColor, ReadsThreeOrFourComponentsAndRefusesTheRest)
{
    struct Case {
        QVariant rgb;
        std::optional<ArchivedColorComponents> expected;
    };
    // A missing fourth component means alpha 1, and out-of-range numbers are clamped, so "-1 2 0.5
    // 7" becomes 0, 1, 0.5, 1. The length 16 takes in the literal's terminator after its 15
    // characters. The 300 digits form one long number with no separators.
    const Case cases[] = {
        { QByteArray("0.1 0.2 0.3"), ArchivedColorComponents { 0.1, 0.2, 0.3, 1 } },
        { QByteArray("0.1 0.2 0.3 0.4"), ArchivedColorComponents { 0.1, 0.2, 0.3, 0.4 } },
        { QByteArray("0.1 0.2 0.3 0.4", 16), ArchivedColorComponents { 0.1, 0.2, 0.3, 0.4 } }, // trailing NUL
        { QByteArray("-1 2 0.5 7"), ArchivedColorComponents { 0, 1, 0.5, 1 } },
        { QByteArray("0.1 0.2"), std::nullopt },
        { QByteArray("0.1 0.2 0.3 0.4 0.5"), std::nullopt },
        { QByteArray("red green blue"), std::nullopt },
        { QByteArray("nan 0 0"), std::nullopt },
        { QByteArray("inf 0 0"), std::nullopt },
        { QByteArray(""), std::nullopt },
        { QByteArray(300, '1'), std::nullopt },
        { QVariant(QStringLiteral("0.1 0.2 0.3")), std::nullopt }, // text, not data
        { QVariant(), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rgb.toByteArray().left(40).toStdString());
        const auto got = platform::colorComponentsFromArchivedData(archiveOf(c.rgb));
        // This must stop the test on a mismatch, because the lines below dereference c.expected
        // whenever a colour was read.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_DOUBLE_EQ(got->red, c.expected->red);
            EXPECT_DOUBLE_EQ(got->green, c.expected->green);
            EXPECT_DOUBLE_EQ(got->blue, c.expected->blue);
            EXPECT_DOUBLE_EQ(got->alpha, c.expected->alpha);
        }
    }
}

TEST(ArchivedColor, CorruptArchivesGiveNothing)
{
    const QByteArray good = platform::archivedColorComponents({ 0.5, 0.5, 0.5, 1 });
    // The last two inputs are well-formed archives: one holds readable components under another
    // class name, the other has a plain string as its root instead of a colour object.
    const QByteArray inputs[] = {
        QByteArray(),
        QByteArray("not an archive"),
        good.left(good.size() / 2),
        archiveOf(QByteArray("0.1 0.2 0.3"), QStringLiteral("NSImage")),
        platform::KeyedArchiver::archivedDataWithRootObject(QStringLiteral("0.1 0.2 0.3")),
    };
    for (const QByteArray& data : inputs)
        EXPECT_FALSE(platform::colorFromArchivedData(data).has_value());
}
