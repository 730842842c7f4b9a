#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QVariantMap>

// What a preview request offers the plug-in: one drawing context, a page sink for multi-page
// previews, or a finished data representation (the HTML list with its attachments). The host
// implements it; tests use a recording fake.
class folwenPreviewRequest {
public:
    virtual ~folwenPreviewRequest() = default;

    // A cleared ARGB32-premultiplied context of size; null when the host refuses.
    virtual QImage* createContext(const QSize& size) = 0;
    // Hands the context's drawing to the host as the preview.
    virtual void flush() = 0;

    // Pages: beginPage gives a cleared page of mediaBox's size (null when refused), endPage hands it over.
    virtual QImage* beginPage(const QRectF& mediaBox) = 0;
    virtual void endPage() = 0;

    // The preview as bytes of contentType; properties may carry the attachments under "attachments"
    // (a QVariantMap of name → QVariantMap with "data" and "mimeType").
    virtual void setDataRepresentation(
        const QByteArray& bytes, const QString& contentType, const QVariantMap& properties)
        = 0;

    virtual bool isCancelled() const = 0;
    // The bytes of a resource shipped with the plug-in; null when there is none of that name.
    virtual QByteArray resource(const QString& name) const = 0;
};
