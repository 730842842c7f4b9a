#pragma once

#include "ftpConstants.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// Reads the bodies servers send for LIST: Unix "ls -l" lines and DOS lines, on raw bytes, so that
// names keep the bytes of the server's encoding until the record's encoding decodes them.
class TAVO_FTP_EXPORT ftpListingParser {
public:
    // Bounds on what a server may send.
    static constexpr qint64 maximumBodySize = 64LL * 1024 * 1024;
    static constexpr qint64 maximumLineSize = 64 * 1024;
    static constexpr qint64 maximumNameSize = 1024;

    enum class LineKind {
        entry, // an entry with a usable name
        dropped, // an entry whose name cannot be an item ("", ".", "..", "/" or NUL, too long)
        ignorable, // blank or "total N"
        unparsable, // anything else
    };

    struct Line {
        QByteArray name; // raw bytes as the server wrote them
        qint64 size = 0;
        QDateTime modDate; // UTC; invalid when the line gives none
        int type = 0; // directory-entry type code: 4 folder, 8 file, 10 link …
    };

    // One line without its terminator (CR already stripped). now is the moment of parsing, which
    // places year-less dates and stands in for missing ones.
    static LineKind parseLine(QByteArrayView line, const QDateTime& now, Line* out);

    // The entries of a whole body, in the server's order, as listing entries carrying
    // serverAddress. Names that are not valid text in encoding are left out and reported to
    // invalidName. Null when the body is over the size bound or unparsable (no line gave an entry
    // while some line is neither blank nor "total N"). progress runs every few thousand lines and
    // may answer false to stop: the result is then null.
    static std::optional<QList<QVariantMap>> parse(const QByteArray& body, qint64 encoding,
        const QString& serverAddress, const std::function<void()>& invalidName = {},
        const std::function<bool()>& progress = {});
};
