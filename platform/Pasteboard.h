#pragma once

#include <QString>

#include <memory>

class QMimeData;

// A named in-process pasteboard, kept for the program's life; no other program reads or writes it.
// The viewer's page view and strip put the pages they drag out on "tavoPasteboard" and empty it
// when the drag ends; a drop onto a viewer reads it after the drag's own data. Main thread only.

namespace platform {

class Pasteboard {
public:
    static Pasteboard& named(const QString& name = QStringLiteral("tavoPasteboard"));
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
