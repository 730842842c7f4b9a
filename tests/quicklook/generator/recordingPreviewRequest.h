/*
 * Stands in for the host in preview tests: it hands the plug-in real QImages to draw on and stores
 * whatever comes back. A single drawing stays in image, while pages are drawn one at a time in
 * page and collected by endPage().
 */
#pragma once

#include "folwenPreviewRequest.h"

#include <QHash>
#include <QList>

// A preview request that keeps the drawing, the pages and the data the plug-in handed over.
class recordingPreviewRequest : public folwenPreviewRequest {
public:
    bool refuseContext = false;
    bool cancelled = false;
    // The plug-in's resources by name ("archiveTemplate", "listStyle").
    QHash<QString, QByteArray> resources;

    QList<QSize> contextSizes;
    QImage image;
    int flushes = 0;
    QList<QImage> pages;
    QImage page;
    QByteArray data;
    QString contentType;
    QVariantMap properties;

    QImage* createContext(const QSize& size) override
    {
        // The size is recorded before the refusal, so a test can see what was asked for even when
        // no context was given.
        contextSizes.append(size);
        if (refuseContext)
            return nullptr;
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return &image;
    }
    void flush() override { ++flushes; }
    QImage* beginPage(const QRectF& mediaBox) override
    {
        if (refuseContext)
            return nullptr;
        page = QImage(mediaBox.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        page.fill(Qt::white);
        return &page;
    }
    // The list shares the pixels, but the next beginPage() assigns a fresh image, so finished
    // pages keep their content.
    void endPage() override { pages.append(page); }
    void setDataRepresentation(const QByteArray& bytes, const QString& type, const QVariantMap& props) override
    {
        data = bytes;
        contentType = type;
        properties = props;
    }
    bool isCancelled() const override { return cancelled; }
    QByteArray resource(const QString& name) const override { return resources.value(name); }
};
