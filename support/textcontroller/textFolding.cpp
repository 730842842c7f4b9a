/*
 * Brings both sides of a search to one folded form, so that a plain substring test can compare
 * them.
 */
#include "textFolding.h"

QString foldedSearchString(const QString& text)
{
    // Decomposing has to come first: a precomposed "é" is one letter with no separate mark to
    // drop.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            folded.append(c);
    }
    return folded.toCaseFolded();
}

bool foldedStringContains(const QString& text, const QString& searchText)
{
    if (searchText.isEmpty())
        return true;
    return foldedSearchString(text).contains(foldedSearchString(searchText));
}
