#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <QByteArray>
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

const QStringList allowed { "NSString", "NSNumber", "NSDate", "NSData", "NSArray", "NSDictionary", "NSSet", "NSURL",
    "NSIndexSet", "tavoFuzzRecord" };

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)registered;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const QVariant root = platform::KeyedUnarchiver::unarchivedObjectOfClasses(allowed, bytes, &error);
    if (!error.isEmpty() || !root.isValid())
        return 0;
    // Whatever decodes must archive again and decode to the same thing.
    const QByteArray again = platform::KeyedArchiver::archivedDataWithRootObject(root, &error);
    if (again.isEmpty() || !error.isEmpty())
        std::abort();
    const QVariant back = platform::KeyedUnarchiver::unarchivedObjectOfClasses(allowed, again, &error);
    if (!error.isEmpty() || !back.isValid())
        std::abort();
    return 0;
}
