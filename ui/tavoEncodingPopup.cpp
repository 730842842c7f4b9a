/*
 * Fills a combo box with named text encodings in a natural order and stores each encoding number
 * as item data, so selection works by number and not by position. The list is built from the
 * platform's encodings, translated, then sorted with compareNames, whose result depends on the
 * characters alone and not on the locale.
 */
#include "ui/tavoEncodingPopup.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// One character folded for comparing without case: Unicode's simple case folding, which does not
// depend on the locale.
char32_t caseFoldedForEncodingName(char32_t c)
{
    return QChar::toCaseFolded(c);
}

} // namespace

tavoEncodingPopup::tavoEncodingPopup(QWidget* parent)
    : QComboBox(parent)
{ }

// Walks both names with separate indexes, because equal numbers may differ in length. "A-2" sorts
// before "A-10": the prefixes match, then a run of one digit meets a run of two and the result is
// -1.
int tavoEncodingPopup::compareNames(const QString& a, const QString& b)
{
    // Whole code points are compared, so a character outside the basic plane counts as one and not
    // as two surrogates.
    const QList<uint> x = a.toUcs4();
    const QList<uint> y = b.toUcs4();
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < x.size() && j < y.size()) {
        const bool xDigit = x[i] >= '0' && x[i] <= '9';
        const bool yDigit = y[j] >= '0' && y[j] <= '9';
        if (xDigit && yDigit) {
            // Runs of digits compare by value: leading zeros dropped, then the longer run is larger,
            // then digit by digit.
            qsizetype xs = i;
            qsizetype ys = j;
            // After this "007" and "7" both leave the run "7" and tie. A run of zeros becomes
            // empty, so "0" and "00" tie as well.
            while (xs < x.size() && x[xs] == '0')
                ++xs;
            while (ys < y.size() && y[ys] == '0')
                ++ys;
            qsizetype xe = xs;
            qsizetype ye = ys;
            while (xe < x.size() && x[xe] >= '0' && x[xe] <= '9')
                ++xe;
            while (ye < y.size() && y[ye] >= '0' && y[ye] <= '9')
                ++ye;
            if (xe - xs != ye - ys)
                return xe - xs < ye - ys ? -1 : 1;
            for (qsizetype k = 0; k < xe - xs; ++k) {
                if (x[xs + k] != y[ys + k])
                    return x[xs + k] < y[ys + k] ? -1 : 1;
            }
            // Equal numbers: both indexes jump past their own run, zeros included, and the walk
            // goes on.
            i = xe;
            j = ye;
            continue;
        }
        const char32_t cx = caseFoldedForEncodingName(x[i]);
        const char32_t cy = caseFoldedForEncodingName(y[j]);
        if (cx != cy)
            return cx < cy ? -1 : 1;
        ++i;
        ++j;
    }
    // One name is a prefix of the other so far; the one with characters left sorts later.
    if (i < x.size())
        return 1;
    if (j < y.size())
        return -1;
    return 0;
}

QList<tavoEncodingPopup::encodingEntry> tavoEncodingPopup::encodings()
{
    QList<encodingEntry> entries;
    for (const platform::StringEncoding::Code code : platform::StringEncoding::allEncodings()) {
        if (code == platform::StringEncoding::unicode)
            continue;
        const QString name = platform::StringEncoding::displayName(code);
        if (name.isEmpty())
            continue;
        // Translated before sorting, so the order follows the names the user sees.
        entries.append({ QCoreApplication::translate("Encodings", name.toUtf8().constData()), code });
    }
    // Names can compare equal while being spelled differently, as with case or leading zeros; the
    // stable sort keeps those in their original order.
    std::stable_sort(entries.begin(), entries.end(),
        [](const encodingEntry& a, const encodingEntry& b) { return compareNames(a.name, b.name) < 0; });
    return entries;
}

void tavoEncodingPopup::buildEncodingListHasAutoDetect(bool hasAutoDetect)
{
    clear();
    for (const encodingEntry& entry : encodings())
        addItem(entry.name, QVariant::fromValue<qint64>(entry.encoding));
    if (hasAutoDetect) {
        // Both inserts go to index 0, so the separator ends up at 1 and the encodings start at 2.
        insertSeparator(0);
        insertItem(
            0, QCoreApplication::translate("Localizable", "Auto Detect Encoding"), QVariant::fromValue<qint64>(0));
    }
}

void tavoEncodingPopup::selectItemWithTag(qint64 tag)
{
    // The tag is wrapped as qint64, the type the items were stored with. Tag 0 finds the automatic
    // entry when the list has one.
    setCurrentIndex(findData(QVariant::fromValue<qint64>(tag)));
}

qint64 tavoEncodingPopup::selectedTag() const
{
    const int index = currentIndex();
    return index < 0 ? -1 : itemData(index).toLongLong();
}
