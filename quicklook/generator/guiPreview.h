#pragma once

#include "folwenPlugin.h"
#include "folwenPreviewRequest.h"

// The preview handler's side in the module loaded on demand (FolwenGui): the host's C request table seen as a
// folwenPreviewRequest, with the list's template and style sheet compiled into the module.
class guiPreview : public folwenPreviewRequest {
public:
    explicit guiPreview(folwenPreviewRequestHandle* handle);

    QImage* createContext(const QSize& size) override;
    void flush() override;
    QImage* beginPage(const QRectF& mediaBox) override;
    void endPage() override;
    void setDataRepresentation(
        const QByteArray& bytes, const QString& contentType, const QVariantMap& properties) override;
    bool isCancelled() const override;
    QByteArray resource(const QString& name) const override;

private:
    folwenPreviewRequestHandle* m_handle;
    QImage m_page; // over the host's page memory
    bool m_pageOpen = false;
    bool m_singleContext = false;
};
