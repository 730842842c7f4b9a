#pragma once

#include <QString>

// Name search that ignores case and diacritics: the text is decomposed (NFD), its non-spacing marks
// are dropped and the rest is case-folded, so "Éte", "ete" and "e\u0301te" fold alike.
QString foldedSearchString(const QString& text);

// Whether the folded text contains the folded search text; an empty search text is contained.
bool foldedStringContains(const QString& text, const QString& searchText);
