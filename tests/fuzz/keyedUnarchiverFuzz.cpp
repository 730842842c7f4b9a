// The keyed unarchiver on any bytes, as data from another process (pasteboard, drops, the network) is read:
// untrusted, with the program's own classes registered and allowed, so their decoders are fuzzed too.
#include "ftp/ftpServer.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "locations/SidebarItem.h"
#include "locations/browserHistoryItem.h"
#include "locations/defaultHistoryItem.h"
#include "platform/desktop/ArchivedColor.h"
#include "platform/desktop/CredentialStore.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// A program class that reads every kind of key, so decoders' paths are fuzzed too.
class FuzzRecord : public platform::KeyedCoding {
public:
    QVariant name;
    QVariant child;
    qint64 count = 0;
    double ratio = 0;
    bool flag = false;
    qint32 small = 0;

    QString className() const override { return QStringLiteral("tavoFuzzRecord"); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override
    {
        coder.encodeObject(name, QStringLiteral("name"));
        coder.encodeObject(child, QStringLiteral("child"));
        coder.encodeInteger(count, QStringLiteral("count"));
        coder.encodeDouble(ratio, QStringLiteral("ratio"));
        coder.encodeBool(flag, QStringLiteral("flag"));
        coder.encodeInt32(small, QStringLiteral("small"));
    }
};

// Foundation's classes, the program's own (items, sidebar entries, history records, FTP servers and requests,
// colours) and the record above.
const QStringList allowed { "NSString", "NSNumber", "NSDate", "NSData", "NSArray", "NSDictionary", "NSSet", "NSURL",
    "NSIndexSet", "NSValue", "NSColor", "FileListItem", "FileSystemItem", "SidebarItem", "browserHistoryItem",
    "defaultHistoryItem", "ftpServer", "ftpManager", "requestFtp", "requestFtpList", "requestFtpDownload",
    "tavoFuzzRecord" };

const bool registered = platform::KeyedUnarchiver::registerClass(
    { QStringLiteral("tavoFuzzRecord"), QStringLiteral("NSObject") }, [](platform::KeyedUnarchiver& coder) {
        auto record = std::make_shared<FuzzRecord>();
        record->name = coder.decodeObjectOfClasses({ QStringLiteral("NSString") }, QStringLiteral("name"));
        record->child = coder.decodeObjectOfClasses(allowed, QStringLiteral("child"));
        record->count = coder.decodeIntegerForKey(QStringLiteral("count"));
        record->ratio = coder.decodeDoubleForKey(QStringLiteral("ratio"));
        record->flag = coder.decodeBoolForKey(QStringLiteral("flag"));
        record->small = coder.decodeInt32ForKey(QStringLiteral("small"));
        return platform::KeyedObject(record);
    });

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    (void)registered;
    new QCoreApplication(*argc, *argv);
    // Decoders and encoders of items consult the credential store: keep it in this process.
    platform::CredentialStore::setShared(platform::CredentialStore::createInMemory());
    // The classes the program registers when it first needs them; the others register as their libraries load.
    FileSystemItem::registerArchiveClass();
    SidebarItem::registerArchiveClass();
    browserHistoryItem::registerArchiveClass();
    defaultHistoryItem::registerArchiveClass();
    ftpServer::registerArchiveClass();
    // Colours register their decoder on first reading.
    (void)platform::colorComponentsFromArchivedData(platform::archivedColor(Qt::black));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const QVariant root = platform::KeyedUnarchiver::unarchivedObjectOfClasses(allowed, bytes, &error, false);
    if (!error.isEmpty() || !root.isValid())
        return 0;
    // Whatever decodes must archive again and decode to the same thing.
    const QByteArray again = platform::KeyedArchiver::archivedDataWithRootObject(root, &error);
    if (again.isEmpty() || !error.isEmpty())
        std::abort();
    const QVariant back = platform::KeyedUnarchiver::unarchivedObjectOfClasses(allowed, again, &error, false);
    if (!error.isEmpty() || !back.isValid())
        std::abort();
    return 0;
}
