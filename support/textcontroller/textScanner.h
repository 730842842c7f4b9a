#pragma once

#include <QString>
#include <QStringView>

// A forward scanner over a text that, before every scan step, skips white space and line breaks,
// as the file-name group operations expect. Trailing white space inside a scanned run is kept.
class textScanner {
public:
    explicit textScanner(const QString& text);

    const QString& string() const { return m_text; }
    qsizetype scanLocation() const { return m_location; }
    void setScanLocation(qsizetype location);

    // True when only skipped characters remain.
    bool isAtEnd() const;

    // Skips white space, then steps past s when the text continues with it.
    bool scanString(QStringView s);

    // Skips white space, then takes everything up to s (or to the end) into *into when into is
    // not null. False, with *into untouched, when nothing was taken.
    bool scanUpToString(QStringView s, QString* into);
    // The same, handing out a view into string() instead of a copy.
    bool scanUpToStringView(QStringView s, QStringView* into);

private:
    qsizetype skipped() const;

    QString m_text;
    qsizetype m_location = 0;
};
