#pragma once

#include "locations/defaultHistoryItem.h"

#include <Qt>

#include <memory>

// Data the list model answers beyond Qt's own roles, read by the list's cell delegates.
//
// Per column: Qt::DisplayRole is the cell's text ("FileName": the item's title; "Rates": the star
// string; "Category": the category; "Writer", "Size", "pixelSize", "ModDate": their texts, empty when
// unknown). "FileName" also answers Qt::DecorationRole with the row's 16-px icon or thumbnail (QImage).
namespace listCellRoles {
// "FileName": the reading-history record of the row's book, a std::shared_ptr<defaultHistoryItem>;
// an invalid QVariant (or an empty pointer) when the book has none.
inline constexpr int historyRecordRole = Qt::UserRole + 1;
// Any column: whether the row's item lives on an FTP server (bool).
inline constexpr int isFtpRole = Qt::UserRole + 2;
// "Rates": the item's number of stars, 0 to 5 (int).
inline constexpr int ratesRole = Qt::UserRole + 3;
} // namespace listCellRoles
