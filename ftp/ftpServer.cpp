/*
 * Holds the login record of one FTP server and turns its address between readable text and percent
 * escapes. The factory adds the final slash and escapes the text in the record's encoding;
 * decoding reverses the escapes for display and logs. Accessors lock the mutex per call, so
 * several getter calls in a row are not one snapshot, while the copy constructor and the archiver
 * read all fields under a single lock. Archiving leaves the password out and files it in the
 * credential store, where unarchiving looks it up by address, user and port.
 */
#include "ftpServer.h"

#include "platform/desktop/CredentialStore.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/StringEncoding.h"

#include <cstring>

namespace {

const QString addressKey = QStringLiteral("_address");
const QString idStringKey = QStringLiteral("_idString");
const QString passwordKey = QStringLiteral("_passwordString");
const QString portKey = QStringLiteral("_port");
const QString passiveKey = QStringLiteral("_passiveMode");
const QString encodingKey = QStringLiteral("_encoding");

bool keepsAsIs(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // The test for zero comes first because strchr also finds the terminating NUL, which would let
    // a zero byte through unescaped. The percent sign is not in the set, so a literal one becomes
    // %25 and survives decoding.
    return c && std::strchr("-._~!$&'()*+,=:@/", c) != nullptr;
}

// Takes both letter cases, although escapeAddress writes capitals only; -1 marks a character that
// is no hex digit.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Filed under the port the record connects to, as the item model and the sidebar file theirs.
platform::CredentialStore::Key credentialKey(const QString& address, const QString& user, int32_t port)
{
    return platform::CredentialStore::keyForAddress(QStringLiteral("ftp"), address, user, int(port));
}

// The initializer matters for its side effect, the registration; the value itself is not read.
const bool archiveClassRegistered = ftpServer::registerArchiveClass();

} // namespace

ftpServer::ftpServer(const ftpServer& other)
    : platform::KeyedCoding()
{
    // Only the source needs the lock, since no other thread can see the object being built. The
    // mutex is not copied: the new record has its own.
    std::lock_guard lock(other.m_mutex);
    m_address = other.m_address;
    m_idString = other.m_idString;
    m_passwordString = other.m_passwordString;
    m_port = other.m_port;
    m_passiveMode = other.m_passiveMode;
    m_encoding = other.m_encoding;
}

std::shared_ptr<ftpServer> ftpServer::setFtpAddress(const QString& address, const QString& idString,
    const QString& passwordString, int32_t port, bool passive, qint64 encoding)
{
    auto server = std::make_shared<ftpServer>();
    // The text must still be unescaped, or its escapes are escaped again: "a%20b" would become
    // "a%2520b/". No lock is needed while the record is local to this function.
    server->m_address = escapeAddress(checkLastComponentOfServer(address), encoding);
    server->m_idString = idString;
    server->m_passwordString = passwordString;
    server->m_port = port;
    server->m_passiveMode = passive;
    server->m_encoding = encoding;
    return server;
}

std::shared_ptr<ftpServer> ftpServer::setAnonymousAddress(
    const QString& address, int32_t port, bool passive, qint64 encoding)
{
    // With an empty password encodeWithCoder files nothing in the credential store for this
    // record.
    return setFtpAddress(address, ftpAnonymous, QStringLiteral(""), port, passive, encoding);
}

QString ftpServer::checkLastComponentOfServer(const QString& address)
{
    if (address.endsWith(QLatin1Char('/')))
        return address;
    return address + QLatin1Char('/');
}

QString ftpServer::escapeAddress(const QString& text, qint64 encoding)
{
    const QByteArray bytes = platform::StringEncoding::encode(text, encoding, false);
    if (bytes.isNull())
        return {};
    static const char hex[] = "0123456789ABCDEF";
    QString escaped;
    // Three characters per byte is the worst case, when every byte is escaped.
    escaped.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // Where char is signed, byte 0xEA would be negative and index outside hex; as unsigned it
        // gives 14 and 10, written %EA.
        const auto c = static_cast<unsigned char>(ch);
        if (keepsAsIs(c)) {
            escaped += QLatin1Char(char(c));
        } else {
            escaped += QLatin1Char('%');
            escaped += QLatin1Char(hex[c >> 4]);
            escaped += QLatin1Char(hex[c & 15]);
        }
    }
    return escaped;
}

// On failure bytes keeps what was read before the malformed escape, so callers must test the
// result before using it.
bool ftpServer::unescapeAddress(const QString& text, QByteArray* bytes)
{
    bytes->clear();
    bytes->reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%')) {
            // Two digits must follow the percent sign: in a text of 5 characters one at index 2
            // still fits, one at index 3 fails.
            if (i + 2 >= text.size())
                return false;
            const int hi = hexValue(text.at(i + 1)), lo = hexValue(text.at(i + 2));
            if (hi < 0 || lo < 0)
                return false;
            // "%2F" gives 2 * 16 + 15 = 47, a slash. Bytes are gathered raw because one character
            // may span several escapes and can only be decoded as a whole.
            bytes->append(char(hi * 16 + lo));
            i += 2;
        } else if (c.unicode() < 0x80) {
            bytes->append(char(c.unicode()));
        } else {
            // Unescaped non-ASCII text in an address: its UTF-8 bytes.
            bytes->append(QString(c).toUtf8());
        }
    }
    return true;
}

QString ftpServer::addressByPercentDecoding() const
{
    const QString escaped = address();
    qint64 code = encoding();
    if (escaped.isNull())
        return {};
    QByteArray bytes;
    if (!unescapeAddress(escaped, &bytes))
        return {};
    return platform::StringEncoding::decode(bytes, code);
}

QString ftpServer::addressForLog() const
{
    QString decoded = addressByPercentDecoding();
    if (decoded.isNull())
        return QStringLiteral("(null)");
    // Drop "user[:password]@" between the scheme and the host.
    const qsizetype schemeEnd = decoded.indexOf(QLatin1String("://"));
    if (schemeEnd >= 0) {
        const qsizetype hostStart = schemeEnd + 3;
        qsizetype pathStart = decoded.indexOf(QLatin1Char('/'), hostStart);
        if (pathStart < 0)
            pathStart = decoded.size();
        const qsizetype at = decoded.lastIndexOf(QLatin1Char('@'), pathStart - 1);
        if (at >= hostStart)
            decoded.remove(hostStart, at + 1 - hostStart);
    }
    return decoded;
}

// The copy is independent: later changes to either record do not show in the other.
std::shared_ptr<ftpServer> ftpServer::copy() const
{
    return std::make_shared<ftpServer>(*this);
}

// Getters return by value, because a reference would be read after the lock is gone, while a
// setter may be writing.
QString ftpServer::address() const
{
    std::lock_guard lock(m_mutex);
    return m_address;
}
// Stores the text as it is: the caller passes it already escaped and with its final slash.
void ftpServer::setAddress(const QString& address)
{
    std::lock_guard lock(m_mutex);
    m_address = address;
}
QString ftpServer::idString() const
{
    std::lock_guard lock(m_mutex);
    return m_idString;
}
void ftpServer::setIdString(const QString& idString)
{
    std::lock_guard lock(m_mutex);
    m_idString = idString;
}
QString ftpServer::passwordString() const
{
    std::lock_guard lock(m_mutex);
    return m_passwordString;
}
void ftpServer::setPasswordString(const QString& passwordString)
{
    std::lock_guard lock(m_mutex);
    m_passwordString = passwordString;
}
int32_t ftpServer::port() const
{
    std::lock_guard lock(m_mutex);
    return m_port;
}
void ftpServer::setPort(int32_t port)
{
    std::lock_guard lock(m_mutex);
    m_port = port;
}
bool ftpServer::isPassiveMode() const
{
    std::lock_guard lock(m_mutex);
    return m_passiveMode;
}
void ftpServer::setIsPassiveMode(bool passive)
{
    std::lock_guard lock(m_mutex);
    m_passiveMode = passive;
}
qint64 ftpServer::encoding() const
{
    std::lock_guard lock(m_mutex);
    return m_encoding;
}
// The address is not escaped anew; its existing escapes are from now on read in the new encoding.
void ftpServer::setEncoding(qint64 encoding)
{
    std::lock_guard lock(m_mutex);
    m_encoding = encoding;
}

QString ftpServer::className() const
{
    return QStringLiteral("ftpServer");
}

void ftpServer::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    QString address, idString, password;
    int32_t port;
    bool passive;
    qint64 encoding;
    {
        // One lock over all six reads keeps a concurrent setter from mixing old and new values in
        // the archive.
        std::lock_guard lock(m_mutex);
        address = m_address;
        idString = m_idString;
        password = m_passwordString;
        port = m_port;
        passive = m_passiveMode;
        encoding = m_encoding;
    }
    coder.encodeObject(QVariant(address), addressKey);
    coder.encodeObject(QVariant(idString), idStringKey);
    coder.encodeInt32(port, portKey);
    coder.encodeBool(passive, passiveKey);
    coder.encodeInt64(encoding, encodingKey);
    // The password goes to the credential store, outside any lock: the store may wait for the user.
    if (!password.isEmpty() && !address.isEmpty())
        platform::CredentialStore::shared().storeIfChanged(credentialKey(address, idString, port), password);
}

platform::KeyedObject ftpServer::initWithCoder(platform::KeyedUnarchiver& coder)
{
    auto server = std::make_shared<ftpServer>();
    const QStringList strings { QStringLiteral("NSString") };
    server->m_address = coder.decodeObjectOfClasses(strings, addressKey).toString();
    server->m_idString = coder.decodeObjectOfClasses(strings, idStringKey).toString();
    server->m_port = coder.decodeInt32ForKey(portKey);
    server->m_passiveMode = coder.decodeBoolForKey(passiveKey);
    server->m_encoding = coder.decodeInt64ForKey(encodingKey);
    // Archives written by older versions carry the password; only the program's own files are
    // believed, so that pasted or dropped data cannot plant one.
    if (coder.isTrustedSource() && coder.containsValueForKey(passwordKey)) {
        // Such a password moves to the credential store the next time the record is encoded, if
        // neither it nor the address is empty.
        server->m_passwordString = coder.decodeObjectOfClasses(strings, passwordKey).toString();
    } else if (!server->m_address.isEmpty()) {
        // Address, user and port must be decoded before this point: they form the key under which
        // encodeWithCoder stored the password.
        server->m_passwordString = platform::CredentialStore::shared().lookup(
            credentialKey(server->m_address, server->m_idString, server->m_port));
    }
    // A reported decoding error discards the whole record, so the caller gets null and not a
    // half-filled server.
    if (coder.hasError())
        return nullptr;
    return server;
}

bool ftpServer::registerArchiveClass()
{
    // The local static lets registerClass run once per process, however many callers there are;
    // later calls return the first result.
    static const bool registered = platform::KeyedUnarchiver::registerClass(
        { QStringLiteral("ftpServer"), QStringLiteral("NSObject") }, &ftpServer::initWithCoder);
    return registered;
}
