/*
 * Tells local file URLs from FTP items in a file list and reads the path out of either, choosing
 * by the same kind test, so kind and path cannot disagree.
 */
#include "document/openElements.h"

#include "document/viewerControllerInterface.h"
#include "items/FileListItem.h"
#include "platform/KeyedCoding.h"

#include <QUrl>

namespace {

platform::KeyedObject keyedObjectOf(const QVariant& element)
{
    // The stored type must match exactly; a null object then leaves the element at the undecided
    // kind.
    if (element.metaType() != QMetaType::fromType<platform::KeyedObject>())
        return nullptr;
    return element.value<platform::KeyedObject>();
}

} // namespace

int kindOfElement(const QVariant& element)
{
    if (element.metaType().id() == QMetaType::QUrl)
        return openEventLocalFiles;
    const platform::KeyedObject object = keyedObjectOf(element);
    if (object && object->classes().contains(QStringLiteral("FileListItem")))
        return openEventFtpItems;
    return openEventDecideFromFirst;
}

QString pathOfElement(const QVariant& element)
{
    switch (kindOfElement(element)) {
    case openEventLocalFiles:
        return element.toUrl().path();
    case openEventFtpItems: {
        // The kind was judged by a class name, so the cast is still tested.
        const auto item = std::dynamic_pointer_cast<FileListItem>(keyedObjectOf(element));
        return item ? item->fullPath() : QString();
    }
    default:
        return QString();
    }
}
