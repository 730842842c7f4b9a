#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <memory>

namespace platform {

class KeyedArchiver;

// The key under which the top-level object of an archive is stored.
inline const QString KeyedArchiveRootObjectKey = QStringLiteral("root");

// A class of the program that writes itself into a keyed archive, key by key. Its reading side is a
// decoder function registered with KeyedUnarchiver::registerClass under the same class name.
class KeyedCoding {
public:
    virtual ~KeyedCoding() = default;
    // The name written as "$classname"; archives from older versions carry the same names.
    virtual QString className() const = 0;
    // The class and its ancestors, most derived first, written as "$classes".
    virtual QStringList classes() const { return { className(), QStringLiteral("NSObject") }; }
    virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
};

// An unordered collection of distinct values, archived as a set ("NSSet"); equality ignores order.
struct VariantSet {
    QVariantList values;
    bool operator==(const VariantSet& other) const;
};

// Objects of the program travel inside QVariants as shared pointers to the interface, so that one
// object referenced twice in an archive comes back as one object referenced twice.
using KeyedObject = std::shared_ptr<KeyedCoding>;

} // namespace platform

// Declared before the helpers below use them in QVariants.
Q_DECLARE_METATYPE(platform::VariantSet)
Q_DECLARE_METATYPE(platform::KeyedObject)

namespace platform {

inline QVariant keyedObjectVariant(const KeyedObject& object)
{
    return object ? QVariant::fromValue(object) : QVariant();
}

// The object held by value as a T, or null when it holds none or another class.
template <class T> std::shared_ptr<T> keyedObjectCast(const QVariant& value)
{
    if (value.metaType() != QMetaType::fromType<KeyedObject>())
        return nullptr;
    return std::dynamic_pointer_cast<T>(value.value<KeyedObject>());
}

} // namespace platform
