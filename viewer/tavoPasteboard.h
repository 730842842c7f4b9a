#pragma once

#include <QString>

#include <memory>

class QMimeData;

// The application's named pasteboard "tavoPasteboard": in-process only, no other program writes it.
// The viewer's page view and strip put the pages they drag on it and clear it when the drag ends;
// a drop onto a viewer reads it after the drag's own data.
class tavoPasteboard {
public:
    static tavoPasteboard& named(const QString& name = QStringLiteral("tavoPasteboard"));

    // Takes data; null clears the pasteboard.
    void setMimeData(std::unique_ptr<QMimeData> data);
    const QMimeData* mimeData() const { return m_data.get(); }
    void clear() { m_data.reset(); }

private:
    std::unique_ptr<QMimeData> m_data;
};
