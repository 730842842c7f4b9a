// Size, date, file-name group, search and encoding operations of textController.
#include "textController.h"
#include "textScanner.h"

#include "platform/StringEncoding.h"

#include <QCollator>
#include <QCoreApplication>
#include <QLocale>
#include <QFile>
#include <QRegularExpression>
#include <QVarLengthArray>

#include <charconv>
#include <limits>
#include <optional>

namespace {

// The file-name patterns are matched by hand: each is simple enough to state exactly, and one
// regular-expression match costs as much as the whole of a name's category, writer and title.
//   (^\([^\)]*\))  and  (^\[[^\]]*\])   a leading group: the opening bracket first, its closing one later
//   (?<=(\))).*     and  (?<=(\])).*       first match: after the first closing bracket, up to a line feed
struct bracketPair {
    QChar open;
    QChar close;
};

std::optional<bracketPair> bracketsOf(int kind)
{
    if (kind == betweenRoundBrackets)
        return bracketPair { QLatin1Char('('), QLatin1Char(')') };
    if (kind == betweenSquareBrackets)
        return bracketPair { QLatin1Char('['), QLatin1Char(']') };
    return std::nullopt;
}

bool beginsWithGroup(QStringView text, bracketPair b)
{
    // The search for the closing bracket starts at index 1, right after the opening one, so "()"
    // counts as a group while "(a" and "a (b)" do not.
    return text.startsWith(b.open) && text.indexOf(b.close, 1) >= 0;
}

// Gives a null view when the bracket is missing. For "(a) b\nc" it gives " b": the line feed and
// everything after it are dropped too, so stripping a group from a text of several lines keeps one
// line at most.
QStringView firstMatchAfterClose(QStringView text, QChar close)
{
    const qsizetype at = text.indexOf(close);
    if (at < 0)
        return QStringView();
    const QStringView rest = text.mid(at + 1);
    const qsizetype lineEnd = rest.indexOf(QLatin1Char('\n'));
    return lineEnd < 0 ? rest : rest.left(lineEnd);
}

// White space as the pattern ^\s* sees it (Unicode white space); ^(\t)* is the tab-only form.
bool isPatternSpace(QChar c)
{
    // Qt does not count U+180E as a space, since current Unicode classes it as a format character,
    // so it is added by hand.
    return c.isSpace() || c.unicode() == 0x180E;
}

QStringView withoutLeadingSpace(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && isPatternSpace(text.at(i)))
        ++i;
    return text.mid(i);
}

// The steps of getStrippedString with the kind's own pattern, on views of the text.
QStringView strippedView(QStringView text, bracketPair b)
{
    QStringView result = text;
    // Each pass cuts off at least the two brackets, so the loop ends. A group with nothing behind
    // it on its line stays: "(a)(b)" becomes "(b)", and the next pass finds an empty rest and
    // stops. "(a) " becomes empty instead, because its rest is a space that is trimmed afterwards.
    while (beginsWithGroup(result, b)) {
        const QStringView whole = firstMatchAfterClose(result, b.close);
        if (whole.isEmpty())
            break;
        result = withoutLeadingSpace(whole);
    }
    return result;
}

// The text a view of it stands for, sharing the text itself when the view is all of it.
QString textOfView(const QString& text, QStringView view)
{
    // Comparing sizes is enough only because the callers pass views cut from this same text.
    return view.size() == text.size() ? text : view.toString();
}

// searchString, handing out a view into the scanner's text.
QStringView searchView(textScanner& scanner, QStringView from, QStringView to)
{
    // The results of the three scans are not checked, since a failed one leaves the view and the
    // position alone. In "(a) b" the view is "a" and the scanner stops on the ")", not behind it,
    // so the next call goes on from there. Without from, the first scan runs to the end and the
    // view stays empty; without to, the view reaches the end of the text.
    QStringView result;
    scanner.scanUpToStringView(from, nullptr);
    scanner.scanString(from);
    scanner.scanUpToStringView(to, &result);
    return result;
}

// printf's "%1.Nf" without the locale: always ".", round-half-to-even on exact ties.
QString fixedText(float value, int precision)
{
    char buffer[64];
    const std::to_chars_result r
        = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, precision);
    // The largest float has 39 digits before the point, so 64 characters hold any value at the
    // precisions of 0 and 1 used here.
    if (r.ec != std::errc())
        return QString();
    return QString::fromLatin1(buffer, r.ptr - buffer);
}

bool isSearchSeparator(QChar c)
{
    // The category takes in the no-break space and the ideographic space U+3000, but not a line
    // feed, which therefore stays part of a word.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

// ---- Sizes and dates

QString textController::sizeStringFromSize(qint64 size)
{
    // The largest qint64 is the mark for an unknown size (fileInfoSizeNotFound), so it gives a
    // null string and not billions of gigabytes.
    if (size == std::numeric_limits<qint64>::max())
        return QString();
    // Each limit lies one above the round number, so a round size stays in the smaller unit:
    // 1000000000 gives "1000 MB", and 1000 gives "1000 Bytes" while 1001 gives "1.0 KB".
    if (size >= 1000000001)
        return fixedText(float(double(size) / 1000000000.0), 1) + QStringLiteral(" GB");
    if (size >= 1000001)
        return convertStringFromFileSize(float(double(size) / 1000000.0), QStringLiteral("MB"));
    if (size >= 1001)
        return convertStringFromFileSize(float(double(size) / 1000.0), QStringLiteral("KB"));
    // A count of bytes is whole: "96 Bytes", not "96.0 Bytes".
    return QString::number(size) + QLatin1Char(' ') + QCoreApplication::translate("textController", "Bytes");
}

QString textController::convertStringFromFileSize(float value, const QString& unit)
{
    // Above 99 the decimal is dropped: 98.76 gives "98.8" and 512.4 gives "512", while exactly 99
    // still gives "99.0".
    return fixedText(value, value > 99.0f ? 0 : 1) + QLatin1Char(' ') + unit;
}

QString textController::getDateStringFrom(const QDateTime& date)
{
    if (!date.isValid())
        return QString();
    // The conversion to local time comes before the date is taken, because near midnight the UTC
    // day can differ from the local one.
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

// Takes the first group of the kind whose content does not occur in a group of the other kind. For
// square brackets in "(a [b]) [c] d" the exclusions are "a [b]", so "b" is passed over and "c" is
// returned. Every failure gives an empty string that is not null.
QString textController::getStringIn(const QString& text, int kind)
{
    const std::optional<bracketPair> own = bracketsOf(kind);
    if (!own)
        return QString("");
    // Past the check above kind is one of the two known kinds, so the opposite kind has a pair and
    // the dereference holds.
    const bracketPair other = *bracketsOf(kind == betweenRoundBrackets ? betweenSquareBrackets : betweenRoundBrackets);
    const QStringView open(&own->open, 1);
    const QStringView close(&own->close, 1);
    const QStringView otherOpen(&other.open, 1);
    const QStringView otherClose(&other.close, 1);

    // Without the own opening bracket the scan below can take nothing.
    if (!text.contains(own->open))
        return QString("");
    // These views point into the string of a scanner that is gone after the block below. They stay
    // valid because that string shares its data with text, which outlives them.
    QVarLengthArray<QStringView, 4> exclusions;
    if (text.contains(other.open)) {
        textScanner scanner(text);
        while (!scanner.isAtEnd()) {
            const qsizetype before = scanner.scanLocation();
            const QStringView s = searchView(scanner, otherOpen, otherClose);
            if (!s.isEmpty())
                exclusions.append(s);
            // A pass that moves nothing would repeat forever, so it ends the loop.
            if (scanner.scanLocation() == before)
                break;
        }
    }

    QStringView taken;
    textScanner scanner(text);
    while (!scanner.isAtEnd()) {
        const qsizetype before = scanner.scanLocation();
        const QStringView candidate = searchView(scanner, open, close);
        if (!candidate.isEmpty()) {
            bool inside = false;
            for (QStringView entry : exclusions) {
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
    const qsizetype at = QStringView(text).indexOf(taken);
    // In "a [b]" the content "b" is at 3, and 3 + 1 equals 5 - 1, so the result is empty; in "a
    // [b] c" it is "b".
    if (at + taken.size() == text.size() - 1)
        return QString("");
    return taken.toString();
}

// Each pass resumes on the to that ended the last one. When from and to are equal, that same mark
// opens the next run: "|a|b|" with "|" twice gives "a" and "b". Runs without content add nothing
// to the list.
QStringList textController::getStringsIn(const QString& text, const QString& from, const QString& to)
{
    QStringList found;
    if (!text.contains(from))
        return found;
    textScanner scanner(text);
    while (!scanner.isAtEnd()) {
        const qsizetype before = scanner.scanLocation();
        const QStringView s = searchView(scanner, from, to);
        if (!s.isEmpty())
            found.append(s.toString());
        if (scanner.scanLocation() == before)
            break;
    }
    return found;
}

QString textController::searchString(textScanner& scanner, const QString& from, const QString& to)
{
    // Stays a null string when nothing lies between the two marks.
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
    const bracketPair round = *bracketsOf(betweenRoundBrackets);
    const bracketPair square = *bracketsOf(betweenSquareBrackets);
    QStringView current = text;
    // One round is not enough when the kinds alternate: "[x] (y) [z] Title" leaves the first round
    // as "(y) [z] Title" and the second as "Title". A text that is nothing but a group, such as
    // "(a)", cannot shrink and leaves by the size test.
    for (;;) {
        const QStringView start = current;
        current = strippedView(strippedView(current, round), square);
        if (!beginsWithGroup(current, round) && !beginsWithGroup(current, square))
            break;
        // Every step keeps a tail of the text, so equal sizes mean equal texts.
        if (current.size() == start.size())
            break;
    }
    // Groups followed by nothing but spaces strip down to nothing; the full text then serves as
    // the title.
    return current.isEmpty() ? text : textOfView(text, current);
}

QString textController::stripBracketIn(const QString& text, int kind)
{
    const std::optional<bracketPair> b = bracketsOf(kind);
    if (!b)
        return text;
    return textOfView(text, strippedView(text, *b));
}

QString textController::getStrippedString(const QString& text, const QRegularExpression& regex, int kind)
{
    QString result = text;
    if (checkFrontBracketInString(result, kind))
        return result;
    for (;;) {
        // Only the first string is used, which is the whole of the first match. The pattern has to
        // leave out the leading group, because a match as long as the text would keep this loop
        // running.
        const QStringList matches = getMatchingArrayIn(result, regex);
        if (matches.isEmpty() || matches.constFirst().isEmpty())
            break;
        result = stripSpaceInheaderOfString(matches.constFirst());
        if (checkFrontBracketInString(result, kind))
            break;
    }
    return result;
}

// True means that no complete group stands at the front, the reverse of what the name suggests. An
// unknown kind is also true, which makes getStrippedString return the text unchanged.
bool textController::checkFrontBracketInString(const QString& text, int kind)
{
    const std::optional<bracketPair> b = bracketsOf(kind);
    return !b || !beginsWithGroup(text, *b);
}

QStringList textController::getMatchingArrayIn(const QString& text, const QRegularExpression& regex)
{
    QStringList strings;
    QRegularExpressionMatchIterator it = regex.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // The list is flat: each whole match is followed by its captures. A group that took no
        // part is added as an empty string when a later group matched, and is left out when it
        // trails.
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
    return textOfView(text, withoutLeadingSpace(text));
}

QString textController::removeTabChracterAtHeader(const QString& text)
{
    // Null stays null and empty stays empty. Only tabs are removed, so "\t\t a" gives " a".
    if (text.isNull())
        return QString();
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char('\t'))
        ++i;
    return textOfView(text, QStringView(text).mid(i));
}

bool textController::isContainOnlySpace(const QString& text)
{
    // An empty text passes as well, while a tab or any space other than U+0020 and U+3000 fails.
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
    // Every word must occur somewhere, in any order and also inside longer words: "foo bar" finds
    // "Barfoo". Both sides are lowered so that case does not count.
    const QString haystack = text.toLower();
    bool anyWord = false;
    qsizetype i = 0;
    while (i < words.size()) {
        while (i < words.size() && isSearchSeparator(words.at(i)))
            ++i;
        const qsizetype start = i;
        while (i < words.size() && !isSearchSeparator(words.at(i)))
            ++i;
        // Separators at the end of words leave an empty piece here, which must not count as a
        // word.
        if (i == start)
            continue;
        anyWord = true;
        if (!haystack.contains(QStringView(words).mid(start, i - start).toString().toLower()))
            return false;
    }
    // Words made up of separators alone find nothing.
    return anyWord;
}

// ---- Text encodings

QByteArray textController::getConvertedString(const QString& text, quint32 fromEncoding, quint32 toEncoding)
{
    if (text.isEmpty())
        return QByteArray();
    // The text is first turned back into bytes in the encoding of local file names; those bytes
    // are then read as fromEncoding and written as toEncoding. A null reading ends in an empty
    // array.
    const QString read = platform::StringEncoding::decode(QFile::encodeName(text), fromEncoding);
    if (read.isNull())
        return QByteArray();
    return platform::StringEncoding::encode(read, toEncoding, true);
}

// ---- Ordering

const QCollator& textController::titleCollator()
{
    // Each thread builds its own collator on first use, as QCollator is not meant to be shared
    // between threads without locking. The returned reference is therefore for the calling thread
    // and ends with it.
    thread_local const QCollator collator = [] {
        // The C locale collates bytes and ignores numeric mode, so it falls back to a real language.
        const QLocale system = QLocale::system();
        QCollator made { system.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : system };
        // Runs of digits compare as numbers, so "Vol 2" sorts before "Vol 10".
        made.setNumericMode(true);
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator;
}
