/*
 * Turns the preview generator's calls into calls on the host's C function table. The entry point
 * builds an adapter on the stack, runs the generator with it and closes a page still open at the
 * end. Drawings reach the host as pages: beginPage() wraps the host's pixel memory in an image,
 * and endPage() drops that image and hands the page over. Finished data goes out in a single call
 * with its attachments.
 */
#include "guiPreview.h"

#include "archivePreview.h"
#include "themeIcons.h"

#include "platform/SystemLog.h"

#include <QFile>

#include <vector>

// Exported under its plain C name; the signature has to match folwenGuiPreviewFunction.
extern "C" __attribute__((visibility("default"))) void folwenGuiMakePreview(
    folwenPreviewRequestHandle* request, const char* path);

// The handle is kept, not copied, so it must outlive this object.
guiPreview::guiPreview(folwenPreviewRequestHandle* handle)
    : m_handle(handle)
{ }

QImage* guiPreview::createContext(const QSize& size)
{
    // One drawing (a WebP file's picture) is handed over as a single page.
    QImage* page = beginPage(QRectF(QPointF(0, 0), size));
    // Lets flush() end only a page that createContext() opened.
    m_singleContext = page != nullptr;
    return page;
}

void guiPreview::flush()
{
    if (m_singleContext)
        endPage();
    m_singleContext = false;
}

QImage* guiPreview::beginPage(const QRectF& mediaBox)
{
    // A page left open is ended first, so the host does not get a second beginPage inside an open
    // page.
    if (m_pageOpen)
        endPage();
    // Fractions are cut off: 595.28 × 841.89 becomes 595 × 841, and a side below 1 becomes 0 and
    // is refused.
    const int width = int(mediaBox.width());
    const int height = int(mediaBox.height());
    if (width <= 0 || height <= 0)
        return nullptr;
    ptrdiff_t stride = 0;
    uint8_t* pixels = m_handle->table->beginPage(m_handle, width, height, &stride);
    // Four bytes per pixel are needed, so a page 595 wide requires a stride of at least 2380.
    if (!pixels || stride < ptrdiff_t(width) * 4)
        return nullptr;
    // The caller gets a pointer to this member, which the next page reuses; it must not be painted
    // on after endPage().
    m_page = QImage(pixels, width, height, qsizetype(stride), QImage::Format_RGBA8888_Premultiplied);
    m_pageOpen = true;
    return &m_page;
}

void guiPreview::endPage()
{
    if (!m_pageOpen)
        return;
    // The image is dropped before the host is told, so nothing here still refers to the page's
    // memory once it is handed over. A painter on it must have ended by then.
    m_page = QImage();
    m_pageOpen = false;
    m_handle->table->endPage(m_handle);
}

void guiPreview::setDataRepresentation(
    const QByteArray& bytes, const QString& contentType, const QVariantMap& properties)
{
    const QVariantMap attachments = properties.value(QStringLiteral("attachments")).toMap();
    // Names, types and bytes stay alive until the host has taken them.
    std::vector<QByteArray> names, types, data;
    std::vector<folwenPreviewAttachment> list;
    names.reserve(size_t(attachments.size()));
    types.reserve(size_t(attachments.size()));
    data.reserve(size_t(attachments.size()));
    // QVariantMap is sorted by key, so the attachments go out in name order. A missing type or
    // missing data becomes an empty entry.
    for (auto it = attachments.cbegin(); it != attachments.cend(); ++it) {
        const QVariantMap one = it.value().toMap();
        names.push_back(it.key().toUtf8());
        types.push_back(one.value(QStringLiteral("mimeType")).toString().toUtf8());
        data.push_back(one.value(QStringLiteral("data")).toByteArray());
        list.push_back({ names.back().constData(), types.back().constData(),
            reinterpret_cast<const uint8_t*>(data.back().constData()), size_t(data.back().size()) });
    }
    const QByteArray type = contentType.toUtf8();
    m_handle->table->setData(m_handle, reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()),
        type.constData(), list.data(), list.size());
}

bool guiPreview::isCancelled() const
{
    return m_handle->table->isCancelled(m_handle) != 0;
}

QByteArray guiPreview::resource(const QString& name) const
{
    QString file;
    if (name == QLatin1String("archiveTemplate"))
        file = QStringLiteral(":/folwen/archiveTemplate.html");
    else if (name == QLatin1String("listStyle"))
        file = QStringLiteral(":/folwen/listStyle.css");
    QFile resourceFile(file);
    // An unknown name leaves file empty and gives a null array, the same as a resource that cannot
    // be opened.
    if (file.isEmpty() || !resourceFile.open(QIODevice::ReadOnly))
        return {};
    return resourceFile.readAll();
}

void folwenGuiMakePreview(folwenPreviewRequestHandle* request, const char* path)
{
    try {
        if (!request || !request->table || !path)
            return;
        guiPreview adapter(request);
        archivePreview::generate(adapter, QString::fromUtf8(path), { themeIcons::source() });
        // Does nothing when no page is open, so it is harmless after a data preview.
        adapter.endPage();
    } catch (...) {
        // Exceptions stop here because the caller uses a C interface; with no return value, the
        // log is the only report.
        platform::systemLog(
            QStringLiteral("Folwen>guiPreview"), QStringLiteral("folwenGuiMakePreview"), QStringLiteral("failed"));
    }
}
