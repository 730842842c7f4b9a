#pragma once

#include <QMimeData>
#include <QStringList>

#include <memory>

class FileListItem;

// Clipboard and drag data of one item, made only when a reader asks for a format: the file or
// server URL ("text/uri-list"), the name ("text/plain") and the archived item
// ("rupek.tavrin2.item"). None of them holds a password.
class itemMimeData : public QMimeData {
    Q_OBJECT
public:
    explicit itemMimeData(std::shared_ptr<FileListItem> item);
    ~itemMimeData() override;

    std::shared_ptr<FileListItem> item() const { return m_item; }

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    std::shared_ptr<FileListItem> m_item;
};
