/*
 * Checks the FTP server record on its own, without starting a server: how addresses are normalised
 * and percent-escaped, how copies behave, and what goes into an archive. The escaping tests feed a
 * raw address in through the factory and read it back both escaped and decoded. The archive tests
 * pass records through two helpers that turn a record into bytes and back. They lean on the
 * in-memory credential store that the base fixture installs, because the password travels through
 * that store and not through the bytes.
 */
#include "ftpTestSupport.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <QFile>

using namespace ftptest;
using platform::StringEncoding;

namespace {

class FtpServerRecordTest : public FtpTest { };

TEST_F(FtpServerRecordTest, factoryEndsTheAddressWithOneSlash)
{
    // Both spellings must end up as the same text, so a missing slash is added and an existing one
    // is not doubled.
    EXPECT_EQ(ftpServer::setFtpAddress("ftp://host/dir", "u", "p", 0, true, StringEncoding::UTF8)->address(),
        QStringLiteral("ftp://host/dir/"));
    EXPECT_EQ(ftpServer::setFtpAddress("ftp://host/dir/", "u", "p", 0, true, StringEncoding::UTF8)->address(),
        QStringLiteral("ftp://host/dir/"));
}

TEST_F(FtpServerRecordTest, escapesRoundTripInTheRecordsEncoding)
{
    struct Case {
        QString name;
        qint64 encoding;
        QString escaped;
    };
    // The input is raw text, so a literal percent sign is itself escaped: 100% becomes 100%25. The
    // same two Korean syllables give four escaped bytes in EUC-KR and six in UTF-8, which shows
    // that the record's encoding picks the bytes. The punctuation row must pass through unescaped.
    const Case cases[] = {
        { QStringLiteral("a b"), StringEncoding::UTF8, QStringLiteral("a%20b") },
        { QStringLiteral("x#1"), StringEncoding::UTF8, QStringLiteral("x%231") },
        { QStringLiteral("100%"), StringEncoding::UTF8, QStringLiteral("100%25") },
        { QStringLiteral("why?"), StringEncoding::UTF8, QStringLiteral("why%3F") },
        { QStringLiteral("a;b`c"), StringEncoding::UTF8, QStringLiteral("a%3Bb%60c") },
        { QStringLiteral("-._~!$&'()*+,=:@"), StringEncoding::UTF8, QStringLiteral("-._~!$&'()*+,=:@") },
        { QStringLiteral("한글"), StringEncoding::koreanEUC, QStringLiteral("%C7%D1%B1%DB") },
        { QStringLiteral("한글"), StringEncoding::UTF8, QStringLiteral("%ED%95%9C%EA%B8%80") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The slash is already present here, so the decoded address can be compared with the input
        // as a whole.
        const QString address = QStringLiteral("ftp://host/") + c.name + QLatin1Char('/');
        auto record = ftpServer::setFtpAddress(address, "u", "p", 0, true, c.encoding);
        EXPECT_EQ(record->address(), QStringLiteral("ftp://host/") + c.escaped + QLatin1Char('/'));
        EXPECT_EQ(record->addressByPercentDecoding(), address);
    }
}

TEST_F(FtpServerRecordTest, invalidEscapesAndUnknownEncodingsGiveNull)
{
    // EUC-KR matters for the first case: %C7 is a valid escape but only the first half of a
    // two-byte character. %G1 is not hexadecimal, and the last two are cut short. setAddress has
    // to take its text as already escaped; if it turned % into %25, decoding would succeed.
    auto record = ftpServer::setFtpAddress("ftp://host/dir", "u", "p", 0, true, StringEncoding::koreanEUC);
    for (const char* bad : { "ftp://host/%C7/", "ftp://host/%G1/", "ftp://host/%4", "ftp://host/%" }) {
        SCOPED_TRACE(bad);
        record->setAddress(QString::fromLatin1(bad));
        EXPECT_TRUE(record->addressByPercentDecoding().isNull());
    }
    // The factory still returns a record for an encoding it can't use; the failure shows as a null
    // address.
    EXPECT_TRUE(ftpServer::setFtpAddress("ftp://host/dir", "u", "p", 0, true, 0x7FFFFFF0)->address().isNull());
}

TEST_F(FtpServerRecordTest, anonymousRecordHasAnEmptyPasswordAndCopiesAreIndependent)
{
    auto record = ftpServer::setAnonymousAddress("ftp://host/dir", 2121, true, StringEncoding::UTF8);
    EXPECT_EQ(record->idString(), QStringLiteral("anonymous"));
    // A null QString also counts as empty, so both checks are needed to tell an empty password
    // from an absent one.
    EXPECT_FALSE(record->passwordString().isNull());
    EXPECT_TRUE(record->passwordString().isEmpty());

    auto copy = record->copy();
    EXPECT_EQ(copy->address(), record->address());
    EXPECT_EQ(copy->idString(), record->idString());
    EXPECT_EQ(copy->passwordString(), record->passwordString());
    EXPECT_EQ(copy->port(), 2121);
    EXPECT_EQ(copy->isPassiveMode(), true);
    EXPECT_EQ(copy->encoding(), StringEncoding::UTF8);
    // The copy is changed after the comparison, so a record that shared its state would now show
    // port 21 and the other host.
    copy->setAddress(QStringLiteral("ftp://other/"));
    copy->setPort(21);
    EXPECT_EQ(record->address(), QStringLiteral("ftp://host/dir/"));
    EXPECT_EQ(record->port(), 2121);
}

QByteArray archived(const std::shared_ptr<ftpServer>& record)
{
    return platform::KeyedArchiver::archivedDataWithRootObject(platform::keyedObjectVariant(record));
}

// The error check doesn't stop the test, so callers must still assert that the returned pointer is
// set. The flag is handed to the unarchiver and decides whether a password inside the data is
// accepted.
std::shared_ptr<ftpServer> unarchived(const QByteArray& data, bool trusted = true)
{
    QString error;
    const QVariant root
        = platform::KeyedUnarchiver::unarchivedObjectOfClasses({ QStringLiteral("ftpServer") }, data, &error, trusted);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return platform::keyedObjectCast<ftpServer>(root);
}

TEST_F(FtpServerRecordTest, archiveKeepsThePasswordInTheCredentialStoreOnly)
{
    auto record
        = ftpServer::setFtpAddress("ftp://host:2121/dir", "reader", "pa55-word", 2121, true, StringEncoding::koreanEUC);
    const QByteArray data = archived(record);
    ASSERT_FALSE(data.isEmpty());
    // Both the value and its key name are looked for in the raw bytes, so neither may be written.
    EXPECT_FALSE(data.contains("pa55-word"));
    EXPECT_FALSE(data.contains("_passwordString"));
    EXPECT_EQ(
        platform::CredentialStore::shared().lookup({ "ftp", "host", 2121, "reader" }), QStringLiteral("pa55-word"));

    // The bytes hold no password, so the one found here has to come from the store, under scheme,
    // host, port and user.
    auto back = unarchived(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->address(), record->address());
    EXPECT_EQ(back->idString(), QStringLiteral("reader"));
    EXPECT_EQ(back->passwordString(), QStringLiteral("pa55-word"));
    EXPECT_EQ(back->port(), 2121);
    EXPECT_TRUE(back->isPassiveMode());
    EXPECT_EQ(back->encoding(), StringEncoding::koreanEUC);
}

// An archive as earlier versions wrote it: the password inside, and no port.
class legacyServerRecord : public platform::KeyedCoding {
public:
    // Giving the real record's class name makes the unarchiver build an ftpServer from these
    // fields.
    QString className() const override { return QStringLiteral("ftpServer"); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override
    {
        // The key names must match those the record reads back. With no port key, the decoded port
        // is 0.
        coder.encodeObject(QVariant(QStringLiteral("ftp://old/dir/")), QStringLiteral("_address"));
        coder.encodeObject(QVariant(QStringLiteral("who")), QStringLiteral("_idString"));
        coder.encodeObject(QVariant(QStringLiteral("legacy-pw")), QStringLiteral("_passwordString"));
        coder.encodeBool(true, QStringLiteral("_passiveMode"));
        coder.encodeInt64(StringEncoding::UTF8, QStringLiteral("_encoding"));
    }
};

TEST_F(FtpServerRecordTest, legacyPasswordIsReadOnlyFromTrustedData)
{
    const QByteArray data = platform::KeyedArchiver::archivedDataWithRootObject(
        platform::keyedObjectVariant(std::make_shared<legacyServerRecord>()));
    auto trusted = unarchived(data, true);
    ASSERT_TRUE(trusted);
    EXPECT_EQ(trusted->passwordString(), QStringLiteral("legacy-pw"));
    EXPECT_EQ(trusted->port(), 0);

    // The same bytes are read again with the flag off: the password is dropped but the rest of the
    // record still loads.
    auto untrusted = unarchived(data, false);
    ASSERT_TRUE(untrusted);
    EXPECT_TRUE(untrusted->passwordString().isEmpty());
    EXPECT_EQ(untrusted->address(), QStringLiteral("ftp://old/dir/"));
}

} // namespace
