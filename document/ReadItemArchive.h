#pragma once

#include "ftp/ftpServer.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedCoding.h"
#include "platform/KeyedUnarchiver.h"

#include <QString>

#include <memory>

// The archived form of a page ("ReadItem") as another viewer puts it on a drag: where the page
// lives and, for a page of an FTP server, the server's record. Reading restores only these fields;
// the record never brings a password (a drop's data can come from any process).
class ReadItemArchive : public platform::KeyedCoding {
public:
    QString fullPath;
    QString enclosingPath;
    qint32 type = -1;
    qint64 indexNumber = 0;
    std::shared_ptr<ftpServer> sourceFtpServer;

    QString className() const override { return QStringLiteral("ReadItem"); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    static platform::KeyedObject initWithCoder(platform::KeyedUnarchiver& coder);
    // The classes an archived page may hold; registers the page's decoder on first use.
    static QStringList allowedArchiveClasses()
    {
        static const bool registered = platform::KeyedUnarchiver::registerClass(
            { QStringLiteral("ReadItem"), QStringLiteral("NSObject") }, &ReadItemArchive::initWithCoder);
        (void)registered;
        ftpServer::registerArchiveClass();
        return { QStringLiteral("ReadItem"), QStringLiteral("ftpServer") };
    }
};

inline void ReadItemArchive::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    coder.encodeObject(QVariant(fullPath), QStringLiteral("fullPath"));
    coder.encodeObject(QVariant(enclosingPath), QStringLiteral("enclosingPath"));
    coder.encodeInt32(type, QStringLiteral("type"));
    coder.encodeInt64(indexNumber, QStringLiteral("indexNumber"));
    if (sourceFtpServer) {
        // Pasteboard data carries no password.
        std::shared_ptr<ftpServer> server = sourceFtpServer->copy();
        server->setPasswordString(QString());
        coder.encodeObject(platform::KeyedObject(server), QStringLiteral("sourceFtpServer"));
    }
}

inline platform::KeyedObject ReadItemArchive::initWithCoder(platform::KeyedUnarchiver& coder)
{
    ftpServer::registerArchiveClass();
    auto page = std::make_shared<ReadItemArchive>();
    const QStringList strings { QStringLiteral("NSString") };
    page->fullPath = coder.decodeObjectOfClasses(strings, QStringLiteral("fullPath")).toString();
    page->enclosingPath = coder.decodeObjectOfClasses(strings, QStringLiteral("enclosingPath")).toString();
    page->type = coder.decodeInt32ForKey(QStringLiteral("type"));
    page->indexNumber = coder.decodeIntegerForKey(QStringLiteral("indexNumber"));
    const QVariant server
        = coder.decodeObjectOfClasses({ QStringLiteral("ftpServer") }, QStringLiteral("sourceFtpServer"));
    page->sourceFtpServer = platform::keyedObjectCast<ftpServer>(server);
    if (page->sourceFtpServer)
        page->sourceFtpServer->setPasswordString(QString());
    if (coder.hasError())
        return nullptr;
    return page;
}
