#pragma once

#include <QSize>
#include <QString>

// Writes the benchmark books: JPEG pages with photo-like content (gradients, shapes, lines of text
// and grain), so that decoding costs what a scanned page costs.
namespace pageModelData {

// count pages of size named p0000.jpg … in folder; false when a page could not be written.
bool writeBook(const QString& folder, int count, QSize size);
// count pages in folder that are hard links to distinct pages made once, so that every page is
// still read and decoded while the data stays small.
bool writeLinkedBook(const QString& folder, int count, int distinct, QSize size);

} // namespace pageModelData
