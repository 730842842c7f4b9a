#pragma once

#include "platform/StringEncoding.h"

#include <QComboBox>
#include <QList>
#include <QString>

// A popup of every text encoding the program can convert, by name, each item holding its encoding
// number (a qint64) as data; optionally led by "Auto Detect Encoding" (data 0) and a separator.
class tavoEncodingPopup : public QComboBox {
    Q_OBJECT
public:
    struct encodingEntry {
        QString name;
        platform::StringEncoding::Code encoding = 0;
    };

    explicit tavoEncodingPopup(QWidget* parent = nullptr);

    // The known encodings with a name, without UTF-16 with a byte-order mark (10), sorted by name:
    // case-insensitively, with runs of digits compared by value, the same under every locale.
    static QList<encodingEntry> encodings();
    // Orders two names as encodings() does: negative, 0 or positive.
    static int compareNames(const QString& a, const QString& b);

    // Replaces every item by the encoding list, led by the automatic entry when hasAutoDetect.
    void buildEncodingListHasAutoDetect(bool hasAutoDetect);
    void buildEncodingList() { buildEncodingListHasAutoDetect(false); }

    // Selects the item whose data is tag; selects nothing (index -1) when none has it.
    void selectItemWithTag(qint64 tag);
    // The data of the selected item, or -1 with none selected.
    qint64 selectedTag() const;
};
