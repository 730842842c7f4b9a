#pragma once

#include <QString>
#include <QVariant>

// The elements of a viewer's file list, as the open events name them: local file URLs and FTP items.

// The element's kind as an open event: 0 a URL, 1 an FTP item, 2 anything else.
int kindOfElement(const QVariant& element);
// The path the element names: a URL's path, an FTP item's full path on its server; null otherwise.
QString pathOfElement(const QVariant& element);
