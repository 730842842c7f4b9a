#pragma once

#include "ftpConstants.h"

#include "platform/KeyedCoding.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>

namespace platform {
class KeyedArchiver;
class KeyedUnarchiver;
} // namespace platform

// Where a server folder is, how to log in, in which mode to connect and in which text encoding
// the server writes names. The address is percent-escaped in that encoding and ends in "/".
// The password is archived into the credential store, never into the archive.
class TAVO_FTP_EXPORT ftpServer : public platform::KeyedCoding {
public:
    ftpServer() = default;
    ftpServer(const ftpServer& other);
    ftpServer& operator=(const ftpServer&) = delete;

    // The record of address (unescaped text), with "/" appended when missing and escapes in
    // encoding. The address is null when the encoding is unknown or cannot hold the text.
    static std::shared_ptr<ftpServer> setFtpAddress(const QString& address, const QString& idString,
        const QString& passwordString, int32_t port, bool passive, qint64 encoding);
    // The same with the login "anonymous" and the empty password.
    static std::shared_ptr<ftpServer> setAnonymousAddress(
        const QString& address, int32_t port, bool passive, qint64 encoding);
    static QString checkLastComponentOfServer(const QString& address);

    // The address with its escapes replaced, read in the record's encoding; null when the escapes
    // are malformed or do not form valid text in that encoding.
    QString addressByPercentDecoding() const;
    // The decoded address without user information, for diagnostic lines.
    QString addressForLog() const;

    std::shared_ptr<ftpServer> copy() const;

    QString address() const;
    void setAddress(const QString& address);
    QString idString() const;
    void setIdString(const QString& idString);
    QString passwordString() const;
    void setPasswordString(const QString& passwordString);
    int32_t port() const;
    void setPort(int32_t port);
    bool isPassiveMode() const;
    void setIsPassiveMode(bool passive);
    qint64 encoding() const;
    void setEncoding(qint64 encoding);

    // The escaping rule of addresses: bytes of text in encoding; bytes of 0x80 and above, controls,
    // space and "#%;<>?[\]^`{|} become %XX. Null for an unknown encoding or text it cannot hold.
    static QString escapeAddress(const QString& text, qint64 encoding);
    // The escapes of text as raw bytes; false when an escape is malformed.
    static bool unescapeAddress(const QString& text, QByteArray* bytes);

    // Keyed archiving under the class name "ftpServer".
    QString className() const override;
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    static platform::KeyedObject initWithCoder(platform::KeyedUnarchiver& coder);
    // Registers initWithCoder with the unarchiver; done once when the library loads.
    static bool registerArchiveClass();

private:
    mutable std::mutex m_mutex;
    QString m_address;
    QString m_idString;
    QString m_passwordString;
    int32_t m_port = 0;
    bool m_passiveMode = false;
    qint64 m_encoding = 0;
};
