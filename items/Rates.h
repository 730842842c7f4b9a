#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QAction;

// A file's rating, 0 to 5 stars, kept as one tag of one to five U+272D characters among the
// file's tags, where other programs see it too.
class Rates {
public:
    Rates() = delete;

    // The five rating tags, one star first.
    static QStringList ratesArray();
    // The file's first rating tag, or a null string. Reading never changes the file.
    static QString getRatesTagFrom(const QString& path);
    // 1 to 5 for the five tags, 0 for anything else.
    static int getRatesNumberFromRatesTag(const QString& tag);
    // The rating a chosen rating-menu entry stands for: its index in its menu, less one in the flat
    // menu whose entries carry the rated item as data. 0 when it is no rating entry.
    static int getRatesNumberFromMenu(const QAction* item);
    // Sets the rating (0 removes it), dropping any other rating tags; true when the tags were written.
    static bool setRatesTagAtPath(const QString& path, int rates);
    // Writes tagValue (the file's other tags; nothing when it had none) followed by ratesTag, with
    // write access to the file; true when the write succeeded.
    static bool doSetRatesTagAtPathUrl(
        const QUrl& url, int rates, const QString& ratesTag, const std::optional<QStringList>& tagValue);
};
