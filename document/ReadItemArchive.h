#pragma once

#include "document/readItemCodes.h"
#include "ftp/ftpServer.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedCoding.h"
#include "platform/KeyedUnarchiver.h"

#include <QString>

#include <limits>
#include <memory>

// The archived form of a page ("ReadItem") as the viewer puts it on a drag or the pasteboard: where
// the page lives, how it is turned and whether effects are in use, and for a page of an FTP server
// the server's record. Reading restores only these fields.
//
// Any program can write the type, so decoding trusts nothing: a kind outside 0 to 5 or an index
// outside 0 to 2^31 - 1 refuses the archive, as does a path longer than maxPathLength or holding
// NUL; a turn code outside 1 to 8 reads as 1 (as stored), a missing number as 0; the server record
// never brings a password. Nothing is looked up on disk or on the network.
class ReadItemArchive : public platform::KeyedCoding {
public:
    // The longest path an archived page may name, in UTF-16 units.
    static constexpr qsizetype maxPathLength = 64 * 1024;

    QString fullPath;
    QString enclosingPath;
    qint32 type = -1;
    qint64 indexNumber = 0;
    qint32 transformation = transformationAsStored;
    qint32 transformationByMetadata = transformationAsStored;
    bool isUsingEffects = false;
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
    // An archived page from outside data, or null when the bytes are not one.
    static std::shared_ptr<ReadItemArchive> fromUntrustedData(const QByteArray& data)
    {
        const QVariant root
            = platform::KeyedUnarchiver::unarchivedObjectOfClasses(allowedArchiveClasses(), data, nullptr, false);
        return platform::keyedObjectCast<ReadItemArchive>(root);
    }

private:
    static bool isAcceptablePath(const QString& path)
    {
        return path.size() <= maxPathLength && !path.contains(QChar(0));
    }
    static qint32 acceptedTransformation(qint32 code)
    {
        return code >= transformationAsStored && code <= transformationTurnCounterClockwise ? code
                                                                                          : transformationAsStored;
    }
};

inline void ReadItemArchive::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    coder.encodeObject(QVariant(fullPath), QStringLiteral("fullPath"));
    coder.encodeObject(QVariant(enclosingPath), QStringLiteral("enclosingPath"));
    coder.encodeInt32(type, QStringLiteral("type"));
    coder.encodeInt64(indexNumber, QStringLiteral("indexNumber"));
    coder.encodeInt32(transformation, QStringLiteral("transformation"));
    coder.encodeInt32(transformationByMetadata, QStringLiteral("transformationByMetadata"));
    coder.encodeBool(isUsingEffects, QStringLiteral("isUsingEffects"));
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
    page->transformation = acceptedTransformation(coder.decodeInt32ForKey(QStringLiteral("transformation")));
    page->transformationByMetadata
        = acceptedTransformation(coder.decodeInt32ForKey(QStringLiteral("transformationByMetadata")));
    page->isUsingEffects = coder.decodeBoolForKey(QStringLiteral("isUsingEffects"));
    const QVariant server
        = coder.decodeObjectOfClasses({ QStringLiteral("ftpServer") }, QStringLiteral("sourceFtpServer"));
    page->sourceFtpServer = platform::keyedObjectCast<ftpServer>(server);
    if (page->sourceFtpServer)
        page->sourceFtpServer->setPasswordString(QString());
    if (coder.hasError())
        return nullptr;
    if (page->type < readItemKindMultiFormatArchiveEntry || page->type > readItemKindFtpFile || page->indexNumber < 0
        || page->indexNumber > std::numeric_limits<qint32>::max() || !isAcceptablePath(page->fullPath)
        || !isAcceptablePath(page->enclosingPath))
        return nullptr;
    return page;
}
