/*
 * Keeps the picture and size as given, without comparing them.
 */
#include "tasks/FBThumbnail.h"

FBThumbnail::FBThumbnail(const QImage& thumbnail, const QSizeF& thumbnailSize)
    : m_thumbnail(thumbnail)
    , m_thumbnailSize(thumbnailSize)
{ }
