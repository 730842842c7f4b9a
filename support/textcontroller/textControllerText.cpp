// Size, date, file-name group, search and encoding operations of textController.
#include "textController.h"
#include "textScanner.h"

#include "platform/StringEncoding.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <charconv>
#include <limits>

namespace {

// The four patterns shared by every thread: made once, optimised at creation, then only matched.
QRegularExpression makeShared(const QString& pattern)
{
    QRegularExpression regex(pattern);
    regex.optimize();
    return regex;
}

const QRegularExpression& afterRoundGroupRegex()
{
    static const QRegularExpression regex = makeShared(QStringLiteral("(?<=(\\))).*"));
    return regex;
}

const QRegularExpression& afterSquareGroupRegex()
{
    static const QRegularExpression regex = makeShared(QStringLiteral("(?<=(\\])).*"));
    return regex;
}

const QRegularExpression& leadingRoundGroupRegex()
{
    static const QRegularExpression regex = makeShared(QStringLiteral("(^\\([^\\)]*\\))"));
    return regex;
}

const QRegularExpression& leadingSquareGroupRegex()
{
    static const QRegularExpression regex = makeShared(QStringLiteral("(^\\[[^\\]]*\\])"));
    return regex;
}

// printf's "%1.Nf" without the locale: always ".", round-half-to-even on exact ties.
QString fixedText(float value, int precision)
{
    char buffer[64];
    const std::to_chars_result r
        = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, precision);
    if (r.ec != std::errc())
        return QString();
    return QString::fromLatin1(buffer, r.ptr - buffer);
}

bool isSearchSeparator(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

// ---- Sizes and dates

QString textController::sizeStringFromSize(qint64 size)
{
    if (size == std::numeric_limits<qint64>::max())
        return QString();
    if (size >= 1000000001)
        return fixedText(float(double(size) / 1000000000.0), 1) + QStringLiteral(" GB");
    if (size >= 1000001)
        return convertStringFromFileSize(float(double(size) / 1000000.0), QStringLiteral("MB"));
    if (size >= 1001)
        return convertStringFromFileSize(float(double(size) / 1000.0), QStringLiteral("KB"));
    return convertStringFromFileSize(float(size), QCoreApplication::translate("textController", "Bytes"));
}

QString textController::convertStringFromFileSize(float value, const QString& unit)
{
    return fixedText(value, value > 99.0f ? 0 : 1) + QLatin1Char(' ') + unit;
}

QString textController::getDateStringFrom(const QDateTime& date)
{
    if (!date.isValid())
        return QString();
    return date.toLocalTime().date().toString(tavoDateFormat);
}

// ---- File-name groups

QString textController::getCategoryFrom(const QString& text)
{
    return getStringIn(text, betweenRoundBrackets);
}

QString textController::getWriterFrom(const QString& text)
{
    return getStringIn(text, betweenSquareBrackets);
}

QStringList textController::getCategoryAndWriterFrom(const QString& text)
{
    return { getCategoryFrom(text), getWriterFrom(text) };
}

QString textController::getStringIn(const QString& text, int kind)
{
    if (kind != betweenRoundBrackets && kind != betweenSquareBrackets)
        return QString("");
    const bool round = kind == betweenRoundBrackets;
    const QString& open = round ? roundBracketHeader : squareBracketHeader;
    const QString& close = round ? roundBracketFooter : squareBracketFooter;
    const QString& otherOpen = round ? squareBracketHeader : roundBracketHeader;
    const QString& otherClose = round ? squareBracketFooter : roundBracketFooter;

    // A name without the own opening bracket has no group; spare the scans.
    if (!text.contains(open))
        return QString("");
    const QStringList exclusions = getStringsIn(text, otherOpen, otherClose);

    QString taken;
    textScanner scanner(text);
    while (!scanner.isAtEnd()) {
        const qsizetype before = scanner.scanLocation();
        const QString candidate = searchString(scanner, open, close);
        if (!candidate.isEmpty()) {
            bool inside = false;
            for (const QString& entry : exclusions) {
                if (entry.contains(candidate)) {
                    inside = true;
                    break;
                }
            }
            if (!inside) {
                taken = candidate;
                break;
            }
        }
        if (scanner.scanLocation() == before)
            break;
    }
    if (taken.isEmpty())
        return QString("");
    // A group that closes on the last character (a folder name ending in "]") is not a group.
    const qsizetype at = text.indexOf(taken);
    if (at + taken.size() == text.size() - 1)
        return QString("");
    return taken;
}

QStringList textController::getStringsIn(const QString& text, const QString& from, const QString& to)
{
    QStringList found;
    if (!text.contains(from))
        return found;
    textScanner scanner(text);
    while (!scanner.isAtEnd()) {
        const qsizetype before = scanner.scanLocation();
        const QString s = searchString(scanner, from, to);
        if (!s.isEmpty())
            found.append(s);
        if (scanner.scanLocation() == before)
            break;
    }
    return found;
}

QString textController::searchString(textScanner& scanner, const QString& from, const QString& to)
{
    QString result;
    scanner.scanUpToString(from, nullptr);
    scanner.scanString(from);
    scanner.scanUpToString(to, &result);
    return result;
}

QString textController::makeShortTitleFrom(const QString& text)
{
    if (text.isEmpty())
        return QString();
    QString current = text;
    for (;;) {
        const QString start = current;
        current = stripBracketIn(stripBracketIn(current, betweenRoundBrackets), betweenSquareBrackets);
        if (checkFrontBracketInString(current, betweenRoundBrackets)
            && checkFrontBracketInString(current, betweenSquareBrackets))
            break;
        if (current == start)
            break;
    }
    return current.isEmpty() ? text : current;
}

QString textController::stripBracketIn(const QString& text, int kind)
{
    if (kind == betweenRoundBrackets)
        return getStrippedString(text, afterRoundGroupRegex(), kind);
    if (kind == betweenSquareBrackets)
        return getStrippedString(text, afterSquareGroupRegex(), kind);
    return text;
}

QString textController::getStrippedString(const QString& text, const QRegularExpression& regex, int kind)
{
    QString result = text;
    if (checkFrontBracketInString(result, kind))
        return result;
    for (;;) {
        // Only the first match is read; it is the first entry getMatchingArrayIn would give.
        const QRegularExpressionMatch match = regex.match(result);
        if (!match.hasMatch())
            break;
        const QString whole = match.captured(0);
        if (whole.isEmpty())
            break;
        result = stripSpaceInheaderOfString(whole);
        if (checkFrontBracketInString(result, kind))
            break;
    }
    return result;
}

bool textController::checkFrontBracketInString(const QString& text, int kind)
{
    const QRegularExpression* regex = nullptr;
    QChar open;
    if (kind == betweenRoundBrackets) {
        regex = &leadingRoundGroupRegex();
        open = QLatin1Char('(');
    } else if (kind == betweenSquareBrackets) {
        regex = &leadingSquareGroupRegex();
        open = QLatin1Char('[');
    } else {
        return true;
    }
    // The pattern is anchored at an opening bracket; any other first character cannot match.
    if (!text.startsWith(open))
        return true;
    return !regex->match(text).hasMatch();
}

QStringList textController::getMatchingArrayIn(const QString& text, const QRegularExpression& regex)
{
    QStringList strings;
    QRegularExpressionMatchIterator it = regex.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        for (int i = 0; i <= match.lastCapturedIndex(); ++i) {
            const QString captured = match.captured(i);
            strings.append(captured.isNull() ? QString("") : captured);
        }
    }
    return strings;
}

QString textController::stripSpaceInheaderOfString(const QString& text)
{
    if (text.isEmpty())
        return QString();
    // Nothing to replace when the text does not begin with white space.
    if (!text.front().isSpace())
        return text;
    static const QRegularExpression leadingSpace = [] {
        QRegularExpression regex(QStringLiteral("^\\s*"), QRegularExpression::UseUnicodePropertiesOption);
        regex.optimize();
        return regex;
    }();
    QString result = text;
    return result.replace(leadingSpace, QString());
}

QString textController::removeTabChracterAtHeader(const QString& text)
{
    if (text.isNull())
        return QString();
    if (!text.startsWith(QLatin1Char('\t')))
        return text;
    static const QRegularExpression leadingTabs = [] {
        QRegularExpression regex(QStringLiteral("^(\\t)*"));
        regex.optimize();
        return regex;
    }();
    QString result = text;
    return result.replace(leadingTabs, QString());
}

bool textController::isContainOnlySpace(const QString& text)
{
    for (QChar c : text) {
        if (c != QChar(0x0020) && c != QChar(0x3000))
            return false;
    }
    return true;
}

// ---- Search

bool textController::andSearchString(const QString& text, const QString& words)
{
    if (text.isEmpty())
        return false;
    const QString haystack = text.toLower();
    bool anyWord = false;
    qsizetype i = 0;
    while (i < words.size()) {
        while (i < words.size() && isSearchSeparator(words.at(i)))
            ++i;
        const qsizetype start = i;
        while (i < words.size() && !isSearchSeparator(words.at(i)))
            ++i;
        if (i == start)
            continue;
        anyWord = true;
        if (!haystack.contains(QStringView(words).mid(start, i - start).toString().toLower()))
            return false;
    }
    return anyWord;
}

// ---- Text encodings

QByteArray textController::getConvertedString(const QString& text, quint32 fromEncoding, quint32 toEncoding)
{
    if (text.isEmpty())
        return QByteArray();
    const QString read = platform::StringEncoding::decode(QFile::encodeName(text), fromEncoding);
    if (read.isNull())
        return QByteArray();
    return platform::StringEncoding::encode(read, toEncoding, true);
}
