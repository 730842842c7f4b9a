#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace platform {

// A named in-process pasteboard: data by type, kept for the program's life. Drags of pages out of
// the viewer put their promised data on "tavoPasteboard" and empty it when the drag ends.
// Main thread only.
class Pasteboard {
public:
    static Pasteboard& named(const QString& name);

    QString name() const { return m_name; }
    void clearContents() { m_data.clear(); }
    void setData(const QByteArray& data, const QString& type) { m_data.insert(type, data); }
    QByteArray dataForType(const QString& type) const { return m_data.value(type); }
    bool isEmpty() const { return m_data.isEmpty(); }

private:
    explicit Pasteboard(const QString& name)
        : m_name(name)
    { }

    QString m_name;
    QHash<QString, QByteArray> m_data;
};

} // namespace platform
