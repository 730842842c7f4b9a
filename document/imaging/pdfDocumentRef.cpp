#include "document/imaging/pdfDocumentRef.h"

#include "platform/SystemLog.h"

#include <poppler-qt6.h>

#include <atomic>
#include <mutex>

namespace {

// What the PDF library says about a damaged document goes to the log, not to the terminal; a document
// can say it thousands of times, so only the first lines are kept.
void logPdfLibrary(const QString& message, const QVariant&)
{
    constexpr int maxLines = 20;
    static std::atomic<int> written { 0 };
    if (written.fetch_add(1, std::memory_order_relaxed) < maxLines)
        platform::systemLog(QStringLiteral("Poppler"), QStringLiteral("error"), message);
}

void routeLibraryMessages()
{
    static std::once_flag once;
    std::call_once(once, [] { Poppler::setDebugErrorFunction(&logPdfLibrary, QVariant()); });
}

} // namespace

std::shared_ptr<pdfDocumentRef> pdfDocumentRef::adopt(std::unique_ptr<Poppler::Document> document, QByteArray data)
{
    // A locked document must not be asked anything else: its pages would be unreadable.
    if (!document || document->isLocked())
        return nullptr;
    document->setRenderHint(Poppler::Document::Antialiasing, true);
    document->setRenderHint(Poppler::Document::TextAntialiasing, true);
    return std::shared_ptr<pdfDocumentRef>(new pdfDocumentRef(std::move(document), std::move(data)));
}

std::shared_ptr<pdfDocumentRef> pdfDocumentRef::createFromFile(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    routeLibraryMessages();
    return adopt(Poppler::Document::load(path), {});
}

std::shared_ptr<pdfDocumentRef> pdfDocumentRef::createFromData(const QByteArray& data)
{
    if (data.isEmpty())
        return nullptr;
    routeLibraryMessages();
    return adopt(Poppler::Document::loadFromData(data), data);
}

pdfDocumentRef::pdfDocumentRef(std::unique_ptr<Poppler::Document> document, QByteArray data)
    : m_data(std::move(data))
    , m_document(std::move(document))
{ }

pdfDocumentRef::~pdfDocumentRef() = default;

int pdfDocumentRef::pageCount() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_document->numPages();
}

QString pdfDocumentRef::info(const QString& key) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_document->infoKeys().contains(key))
        return QString();
    return m_document->info(key);
}
