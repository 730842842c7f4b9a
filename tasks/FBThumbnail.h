#pragma once

#include <QImage>
#include <QSizeF>

// A thumbnail slot of a file-information entry: a picture and the size it was made for.
class FBThumbnail {
public:
    FBThumbnail() = default;
    FBThumbnail(const QImage& thumbnail, const QSizeF& thumbnailSize);

    QImage thumbnail() const { return m_thumbnail; }
    void setThumbnail(const QImage& thumbnail) { m_thumbnail = thumbnail; }
    QSizeF thumbnailSize() const { return m_thumbnailSize; }
    void setThumbnailSize(const QSizeF& size) { m_thumbnailSize = size; }

private:
    QImage m_thumbnail;
    QSizeF m_thumbnailSize;
};
