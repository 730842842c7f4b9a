#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Fontconfig's answer for the banner font, remembered between processes. A file manager starts the thumbnailer
// once per file, and reading fontconfig's configuration costs more than the rest of a cover; its answer only
// changes when the configuration or the installed fonts do, so it is kept in a small file together with the
// state of the places those live in, and asked again when any of them changed or the remembered font is gone.
class fontconfigMemo {
public:
    // The file the answer is kept in: tavrin/folwen-banner-font in the user's cache folder; empty when there is
    // no home to keep it in.
    static QString defaultCacheFile();
    // What the answer depends on: each configuration and font folder fontconfig reads, with its modification
    // time and size (or its absence), and the variables that move them.
    static QString currentStamp();

    // The remembered answer when cacheFile holds one for stamp and its font file is there; otherwise ask()'s
    // answer, remembered in cacheFile when it is not empty (a private file written whole or not at all).
    static QString answer(const QString& cacheFile, const QString& stamp, const std::function<QString()>& ask);
};
