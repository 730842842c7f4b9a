#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>

namespace Poppler {
class Document;
}

// An open PDF document. Poppler is not safe for concurrent calls on one document, so every call
// that reaches it takes the document's mutex; pages hold their document by shared_ptr.
class pdfDocumentRef {
public:
    // None for unreadable or password-locked documents.
    static std::shared_ptr<pdfDocumentRef> createFromFile(const QString& path);
    static std::shared_ptr<pdfDocumentRef> createFromData(const QByteArray& data);
    ~pdfDocumentRef();

    int pageCount() const;
    // An entry of the document's information dictionary ("Title", …); null when absent.
    QString info(const QString& key) const;

    // For the page layer: the document and the mutex that guards it.
    Poppler::Document* popplerDocument() const { return m_document.get(); }
    std::mutex& mutex() const { return m_mutex; }

private:
    explicit pdfDocumentRef(std::unique_ptr<Poppler::Document> document, QByteArray data);
    static std::shared_ptr<pdfDocumentRef> adopt(std::unique_ptr<Poppler::Document> document, QByteArray data);

    QByteArray m_data; // Poppler reads from these bytes for as long as the document lives
    std::unique_ptr<Poppler::Document> m_document;
    mutable std::mutex m_mutex;
};
