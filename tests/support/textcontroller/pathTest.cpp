#include "textController.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const QString decomposedE = QStringLiteral("e\u0301"); // e + combining acute
const QString precomposedE = QStringLiteral("\u00e9");

struct StringCase {
    QString input;
    QString expected; // null = the operation answers null
};

void expectSame(const QString& actual, const QString& expected, const QString& input)
{
    EXPECT_EQ(actual.isNull(), expected.isNull()) << "input: " << input.toStdString();
    EXPECT_EQ(actual, expected) << "input: " << input.toStdString();
}

} // namespace

TEST(textControllerPaths, ExportedConstantsAndVersion)
{
    EXPECT_EQ(tavoAfpHeader, QStringLiteral("afp://"));
    EXPECT_EQ(tavoSmbHeader, QStringLiteral("smb://"));
    EXPECT_EQ(tavoFtpHeader, QStringLiteral("ftp://"));
    EXPECT_EQ(tavoAfp, QStringLiteral("afpfs"));
    EXPECT_EQ(tavoSmb, QStringLiteral("smbfs"));
    EXPECT_EQ(customIconResourceName.size(), 5);
    EXPECT_EQ(customIconResourceName, QStringLiteral("Icon\r"));
    EXPECT_EQ(volumesDiskInVolume, QStringLiteral("/Volumes/"));
    EXPECT_EQ(tavoDateFormat, QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(betweenRoundBrackets, 0);
    EXPECT_EQ(betweenSquareBrackets, 1);
    EXPECT_EQ(tavoTextControllerVersionNumber, 1.0);
    EXPECT_STREQ(reinterpret_cast<const char*>(tavoTextControllerVersionString),
        "@(#)PROGRAM:tavoTextController  PROJECT:tavoTextController-1\n");
}

TEST(textControllerPaths, Normalisation)
{
    EXPECT_TRUE(textController::normalizeString(QString()).isNull());
    EXPECT_TRUE(textController::normalizeString(QString("")).isNull());
    EXPECT_TRUE(textController::unNormalizeString(QString("")).isNull());
    EXPECT_EQ(textController::normalizeString(decomposedE), precomposedE);
    EXPECT_EQ(textController::unNormalizeString(precomposedE), decomposedE);
}

TEST(textControllerPaths, Slashes)
{
    const StringCase lastSlash[] = {
        { QStringLiteral("/"), QString("") },
        { QString(""), QString() },
        { QString(), QString() },
        { QStringLiteral("name//"), QStringLiteral("name/") },
        { QStringLiteral("/a/b/"), QStringLiteral("/a/b") },
        { QStringLiteral("/a/b"), QStringLiteral("/a/b") },
        { QStringLiteral("/caf") + decomposedE + QStringLiteral("/"), QStringLiteral("/caf") + precomposedE },
        { QStringLiteral("/caf") + decomposedE, QStringLiteral("/caf") + precomposedE },
    };
    for (const StringCase& c : lastSlash)
        expectSame(textController::stripLastSlashFromPath(c.input), c.expected, c.input);

    const StringCase firstSlash[] = {
        { QStringLiteral("/a/b"), QStringLiteral("a/b") },
        { QStringLiteral("//a"), QStringLiteral("/a") },
        { QStringLiteral("a"), QStringLiteral("a") },
        { QStringLiteral("/"), QString("") },
        { QStringLiteral("/") + decomposedE, precomposedE },
    };
    for (const StringCase& c : firstSlash)
        expectSame(textController::stripFirstSlashFromPath(c.input), c.expected, c.input);
}

TEST(textControllerPaths, Components)
{
    const StringCase first[] = {
        { QStringLiteral("/Users/me/x"), QStringLiteral("/Users/") },
        { QStringLiteral("name"), QString() },
        { QStringLiteral("/"), QStringLiteral("//") },
        { QStringLiteral("a/b"), QStringLiteral("/b/") },
        { QString(""), QString() },
    };
    for (const StringCase& c : first)
        expectSame(textController::getFirstPathComponentFromPath(c.input), c.expected, c.input);

    const StringCase deleteLast[] = {
        { QStringLiteral("/a/b"), QStringLiteral("/a") },
        { QStringLiteral("/a/b/"), QStringLiteral("/a") },
        { QStringLiteral("/a"), QStringLiteral("/") },
        { QStringLiteral("/"), QStringLiteral("/") },
        { QStringLiteral("a"), QString("") },
        { QStringLiteral("a/"), QString("") },
        { QString(""), QString() },
        { QStringLiteral("ftp://host/a/b"), QStringLiteral("ftp://host/a") },
        { QStringLiteral("ftp://host"), QString() },
    };
    for (const StringCase& c : deleteLast)
        expectSame(textController::deleteLastPathComponent(c.input), c.expected, c.input);
}

TEST(textControllerPaths, NetworkHeaders)
{
    struct Case {
        QString path;
        QString header;
        bool has;
    };
    const Case headers[] = {
        { QStringLiteral("ftp://host/a"), QStringLiteral("ftp://"), true },
        { QStringLiteral("smb://host"), QStringLiteral("smb://"), true },
        { QStringLiteral("/Volumes/x/ftp://y"), QStringLiteral("ftp://"), true }, // containment, not prefix
        { QStringLiteral("ftp://a/smb://b/afp://c"), QStringLiteral("afp://"), true }, // afp, smb, ftp order
        { QStringLiteral("/Users/me"), QString(), false },
        { QString(), QString(), false },
    };
    for (const Case& c : headers) {
        expectSame(textController::getHeaderFromPath(c.path), c.header, c.path);
        EXPECT_EQ(textController::hasNetworkHeader(c.path), c.has) << c.path.toStdString();
    }

    const StringCase strip[] = {
        { QStringLiteral("ftp://host/dir/"), QStringLiteral("host/dir") },
        { QStringLiteral("/Volumes/x/ftp://y"), QStringLiteral("es/x/ftp://y") }, // first six characters, all the same
        { QStringLiteral("/local/dir/"), QStringLiteral("/local/dir") },
        { QStringLiteral("ftp://"), QString() },
        { QString(""), QString() },
    };
    for (const StringCase& c : strip)
        expectSame(textController::stripHeaderFromPath(c.input), c.expected, c.input);

    EXPECT_EQ(textController::addPathComponentWithHeader(QStringLiteral("ftp://host/dir"), QStringLiteral("b")),
        QStringLiteral("ftp://host/dir/b"));
    EXPECT_EQ(textController::addPathComponentWithHeader(QStringLiteral("ftp://host/dir/"), QStringLiteral("b/")),
        QStringLiteral("ftp://host/dir/b"));
    EXPECT_EQ(textController::addPathComponentWithHeader(QStringLiteral("smb://"), QStringLiteral("share")),
        QStringLiteral("smb://share"));

    const StringCase withHeader[] = {
        { QStringLiteral("ftp://host/a/b"), QStringLiteral("ftp://host/a") },
        { QStringLiteral("ftp://host"), QString() },
        { QStringLiteral("ftp://"), QString() },
        { QStringLiteral("/a/b"), QString() },
    };
    for (const StringCase& c : withHeader)
        expectSame(textController::deleteLastPathComponentWithHeader(c.input), c.expected, c.input);

    const StringCase enclosing[] = {
        { QStringLiteral("ftp://host/a/b"), QStringLiteral("ftp://host/a") },
        { QStringLiteral("ftp://host"), QStringLiteral("ftp://") },
        { QString(), QString() },
    };
    for (const StringCase& c : enclosing)
        expectSame(textController::enclosingPathOfFtpPath(c.input), c.expected, c.input);
}

TEST(textControllerPaths, SeparateAddressAndSubDir)
{
    struct Case {
        QString path;
        QString address;
        QString subDir;
    };
    const Case cases[] = {
        { QStringLiteral("ftp://a/ba/c"), QStringLiteral("a/"), QStringLiteral("ba/c") },
        { QStringLiteral("ftp://host/"), QStringLiteral("host/"), QString("") },
        { QStringLiteral("ftp://host/dir/sub/"), QStringLiteral("host/"), QStringLiteral("dir/sub") },
        { QString(""), QString(), QString() },
    };
    for (const Case& c : cases) {
        const QStringList parts = textController::separateAddressAndSubDirFromPath(c.path);
        ASSERT_EQ(parts.size(), 2);
        expectSame(parts.at(0), c.address, c.path);
        expectSame(parts.at(1), c.subDir, c.path);
    }
}

TEST(textControllerPaths, ComposingUrls)
{
    struct Case {
        const char* name;
        QString address, subDir, user, password;
        qint32 port;
        qint64 type;
        QString expected;
    };
    const Case cases[] = {
        { "ftp example", "nas", "comics/new", "guest", "", 0, 2, "ftp://guest@nas:21/comics/new" },
        { "smb example", "smb://server/", "", "", "", 0, 1, "smb://server" },
        { "port kept", "nas", "", "", "", 2121, 2, "ftp://nas:2121" },
        { "afp no port", "nas", "", "", "", 2121, 0, "afp://nas" },
        { "smb no port", "nas", "", "", "", 2121, 1, "smb://nas" },
        { "leading slash", "nas", "/a", "", "", 0, 2, "ftp://nas:21/a" },
        { "no leading slash", "nas", "a", "", "", 0, 2, "ftp://nas:21/a" },
        { "double slash", "nas", "//", "", "", 0, 2, "ftp://nas:21" },
        { "lone slash", "nas", "/", "", "", 0, 2, "ftp://nas:21/" },
        { "password", "nas", "", "u", "p", 0, 1, "smb://u:p@nas" },
        { "password without user", "nas", "", "", "p", 0, 1, "smb://nas" },
        { "other type", "nas", "", "u", "", 0, -1, "" },
        { "nfc", QStringLiteral("nas"), QStringLiteral("caf") + decomposedE, "", "", 0, 0,
            QStringLiteral("afp://nas/caf") + precomposedE },
        // Login text is escaped so that it cannot change the host or the path.
        { "at in user", "host", "", "a@b", "", 0, 1, "smb://a%40b@host" },
        { "colon in user", "host", "", "a:b", "pw", 0, 1, "smb://a%3Ab:pw@host" },
        { "slash and at in password", "host", "", "u", "p/@:%", 0, 2, "ftp://u:p%2F%40%3A%25@host:21" },
        { "non-ASCII user", "host", "", QStringLiteral("\u00e9"), "", 0, 1, "smb://%C3%A9@host" },
        { "sub-delims stay", "host", "", "a!$&'()*+,;=b", "", 0, 1, "smb://a!$&'()*+,;=b@host" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text
            = textController::convertedUrlPathFromAddress(c.address, c.subDir, c.user, c.password, c.port, c.type);
        EXPECT_FALSE(text.isNull());
        EXPECT_EQ(text, c.expected);
        if (c.type >= 0 && c.type <= 2) {
            const QUrl url
                = textController::convertUrlFromAddress(c.address, c.subDir, c.user, c.password, c.port, c.type, false);
            ASSERT_TRUE(url.isValid());
            // The object names what the text names: same user, password, host, port and path.
            const QUrl parsed = QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode);
            ASSERT_TRUE(parsed.isValid());
            EXPECT_EQ(url.userName(QUrl::FullyDecoded), parsed.userName(QUrl::FullyDecoded));
            EXPECT_EQ(url.password(QUrl::FullyDecoded), parsed.password(QUrl::FullyDecoded));
            EXPECT_EQ(url.userName(QUrl::FullyDecoded), c.user.isEmpty() ? QString() : c.user);
            EXPECT_EQ(url.host(), parsed.host());
            EXPECT_EQ(url.port(), parsed.port());
            EXPECT_EQ(url.path(QUrl::FullyDecoded), parsed.path(QUrl::FullyDecoded));
            EXPECT_EQ(url.scheme(), parsed.scheme());
        }
    }
}

TEST(textControllerPaths, PlainUrlObjectsMatchTheTextByteForByte)
{
    EXPECT_EQ(textController::convertUrlFromAddress("nas", "comics/new", "guest", "", 0, 2, false).toString(),
        QStringLiteral("ftp://guest@nas:21/comics/new"));
    EXPECT_EQ(textController::convertUrlFromAddress("smb://server/", "", "", "", 0, 1, false).toString(),
        QStringLiteral("smb://server"));
    EXPECT_EQ(textController::convertUrlFromAddress("nas", "/", "", "", 2121, 2, false).toString(),
        QStringLiteral("ftp://nas:2121/"));
}

TEST(textControllerPaths, UnusableAddressesComposeNothing)
{
    const QString addresses[] = {
        QString(),
        QString(""),
        QStringLiteral("ftp://"),
        QStringLiteral("evil.example/x"),
        QStringLiteral("user@evil"),
        QStringLiteral("a b"),
        QStringLiteral("host\n"),
        QStringLiteral("ho\x01st"),
        QStringLiteral("host?q"),
        QStringLiteral("host#f"),
        QStringLiteral("ho\\st"),
    };
    for (const QString& address : addresses) {
        EXPECT_TRUE(textController::convertedUrlPathFromAddress(address, "d", "u", "p", 21, 2).isNull())
            << address.toStdString();
        EXPECT_TRUE(textController::convertUrlFromAddress(address, "d", "u", "p", 21, 2, false).isEmpty())
            << address.toStdString();
    }
}

TEST(textControllerPaths, UrlObjectKeepsFolderNamesWhole)
{
    const QUrl url = textController::convertUrlFromAddress(
        "nas", QStringLiteral("/books #1/what?/100%"), "u@x", "p:w", 0, 2, false);
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(url.host(), QStringLiteral("nas"));
    EXPECT_EQ(url.port(), 21);
    EXPECT_EQ(url.userName(), QStringLiteral("u@x"));
    EXPECT_EQ(url.password(), QStringLiteral("p:w"));
    EXPECT_EQ(url.path(QUrl::FullyDecoded), QStringLiteral("/books #1/what?/100%"));
    EXPECT_FALSE(url.hasFragment());
    EXPECT_FALSE(url.hasQuery());

    EXPECT_FALSE(textController::convertUrlFromAddress("nas", "", "", "", 70000, 2, false).isValid());
    EXPECT_FALSE(textController::convertUrlFromAddress("nas", "", "", "", -1, 2, false).isValid());
    EXPECT_EQ(textController::convertUrlFromAddress("[::1]", "d", "", "", 2121, 2, false).toString(),
        QStringLiteral("ftp://[::1]:2121/d"));
}

TEST(textControllerPaths, PercentEncodingFlagEncodesTheWholeText)
{
    const QUrl url = textController::convertUrlFromAddress("nas", "a b", "", "", 0, 2, true);
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(url.toString(QUrl::FullyEncoded), QStringLiteral("ftp%3A%2F%2Fnas%3A21%2Fa%20b"));
}
