#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <memory>

class QMimeData;

// A named in-process pasteboard, kept for the program's life; no other program reads or writes it.
// The viewer's page view and strip put the pages they drag out on "tavoPasteboard" and empty it
// when the drag ends; a drop onto a viewer reads it after the drag's own data. Main thread only.

namespace platform {

// One dragged or copied item of a QMimeData, which carries all of them in one set of formats.
struct PasteboardItem {
    QUrl url; // its URL of "text/uri-list", or empty
    bool hasObjectData = false; // the object format was offered for it
    QVariant object; // the decoded object (a KeyedObject variant); invalid when it did not decode
};

class Pasteboard {
public:
    static Pasteboard& named(const QString& name = QStringLiteral("tavoPasteboard"));

    // Items beyond this count, and object data beyond this size, are not read.
    static constexpr qsizetype maxItems = 10000;
    static constexpr qsizetype maxObjectDataSize = 16 * 1024 * 1024;

    // The items of data: one per "text/uri-list" URL, paired in order with the keyed archive of
    // objectType, whose root is one object (for one item) or an array aligned with the URLs by
    // position. The archive is outside data: it is decoded as untrusted with only allowedClasses;
    // when it does not decode, every item reports hasObjectData with no object. Main thread.
    static QList<PasteboardItem> itemsFromMimeData(
        const QMimeData* data, const QString& objectType, const QStringList& allowedClasses);
    ~Pasteboard();

    QString name() const { return m_name; }
    // Takes data; null empties the pasteboard.
    void setMimeData(std::unique_ptr<QMimeData> data);
    const QMimeData* mimeData() const { return m_data.get(); }
    void clearContents();
    bool isEmpty() const { return !m_data; }

private:
    explicit Pasteboard(const QString& name);

    QString m_name;
    std::unique_ptr<QMimeData> m_data;
};

} // namespace platform
