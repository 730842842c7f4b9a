/*
 * Turns the raw body of a LIST reply into listing entries. parse cuts the body into lines, and
 * classify sends each one to the DOS or the Unix reader by its first character. The readers split
 * the line into tokens, fill a Fields whose name still points into the body, and let finishName
 * judge the name. parse then decodes the name and builds the map, while parseLine hands out the
 * raw result of a single line. Year-less dates are placed by a Clock made once per parse call, and
 * local-time lookups are cached per thread.
 */
#include "ftpListingParser.h"

#include "platform/StringEncoding.h"

#include <QTimeZone>

#include <array>
#include <limits>
#include <map>

namespace {

// A view into the line, usable only while the line's bytes live. The end offset lets a reader go
// back to the untouched bytes after a token, so that a name keeps its inner spaces.
struct Token {
    QByteArrayView text;
    qsizetype end = 0; // offset just past the token in the line
};

// Up to max whitespace-separated tokens with their end offsets.
int tokenize(QByteArrayView line, Token* tokens, int max)
{
    int count = 0;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (count < max) {
        while (i < n && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= n)
            break;
        const qsizetype start = i;
        while (i < n && line[i] != ' ' && line[i] != '\t')
            ++i;
        tokens[count++] = Token { line.sliced(start, i - start), i };
    }
    return count;
}

bool isDigits(QByteArrayView text)
{
    // Eighteen digits stay below the qint64 limit of about 9.2e18, so toNumber cannot overflow on
    // text that passes here.
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Checks nothing itself: callers run isDigits first.
qint64 toNumber(QByteArrayView text)
{
    qint64 value = 0;
    for (char c : text)
        value = value * 10 + (c - '0');
    return value;
}

int monthOf(QByteArrayView text)
{
    static constexpr std::array<const char*, 12> months
        = { "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec" };
    if (text.size() != 3)
        return 0;
    for (int m = 0; m < 12; ++m) {
        bool same = true;
        // Setting bit 0x20 folds ASCII capitals to lower case, so "MAR", "Mar" and "mar" all give
        // 3. Zero means no month.
        for (int k = 0; k < 3; ++k)
            same = same && (text[k] | 0x20) == months[size_t(m)][k];
        if (same)
            return m + 1;
    }
    return 0;
}

// "hh:mm" → minutes of the day, or -1.
int timeOfDay(QByteArrayView text)
{
    const qsizetype colon = text.indexOf(':');
    // One or two hour digits and exactly two minute digits: "9:05" gives 545, while "9:5" and
    // "24:00" give -1.
    if (colon < 1 || colon > 2 || text.size() - colon - 1 != 2)
        return -1;
    const QByteArrayView h = text.first(colon), m = text.sliced(colon + 1);
    if (!isDigits(h) || !isDigits(m))
        return -1;
    const int hh = int(toNumber(h)), mm = int(toNumber(m));
    return hh < 24 && mm < 60 ? hh * 60 + mm : -1;
}

// The result goes out as the entry's type code; -1 is how isModeText learns that a line does not
// start with a known mode letter.
int typeOfUnixMode(char c)
{
    switch (c) {
    case 'd':
        return 4;
    case '-':
        return 8;
    case 'l':
        return 10;
    case 'p':
        return 1;
    case 'c':
        return 2;
    case 'b':
        return 6;
    case 's':
        return 12;
    default:
        return -1;
    }
}

bool isModeText(QByteArrayView text)
{
    // Only the first ten characters are checked, so a mode with an extra mark at its end, such as
    // "-rw-r--r--+", still passes.
    if (text.size() < 10 || typeOfUnixMode(text[0]) < 0)
        return false;
    for (int i = 1; i < 10; ++i)
        if (!QByteArrayView("rwxsStTl-").contains(text[i]))
            return false;
    return true;
}

// QDate's Julian day number for 1 January 1970, which makes that date day 0 below.
constexpr qint64 unixEpochJulianDay = 2440588;
constexpr qint64 msPerDay = 86400000;
// Dates before 1970 are negative, so -1 could be a real time; the smallest qint64 cannot come from
// a four-digit year.
constexpr qint64 invalidMs = std::numeric_limits<qint64>::min();

// Milliseconds since the epoch of a local date and time, or invalidMs for an impossible date.
qint64 localToUtcMs(int year, int month, int day, int minutes)
{
    const QDate date(year, month, day);
    if (!date.isValid())
        return invalidMs;
    // Local-time conversion is slow; listings repeat a few months, so each month's offset from
    // UTC (taken at its middle) is looked up once per thread.
    thread_local int cachedMonth = -1;
    thread_local int cachedOffset = 0;
    // Different for every year and month: December 2023 gives 24288 and January 2024 gives 24289.
    // No valid date gives the initial -1, so the first call fills the cache.
    const int key = year * 12 + month;
    if (key != cachedMonth) {
        cachedOffset = QDateTime(QDate(year, month, 15), QTime(12, 0), Qt::LocalTime).offsetFromUtc();
        cachedMonth = key;
    }
    // With an offset of 32400 seconds, 2 January 1970 09:00 is one day plus 32400 - 32400 seconds,
    // which is 86400000.
    return (date.toJulianDay() - unixEpochJulianDay) * msPerDay + (qint64(minutes) * 60 - cachedOffset) * 1000;
}

int localYear(const QDateTime& now)
{
    thread_local qint64 cachedHour = -1;
    thread_local int cachedYear = 0;
    // The year is looked up again only when the hour number changes. parseLine builds a Clock for
    // each line, so this spares it a time zone conversion per call.
    const qint64 hour = now.toSecsSinceEpoch() / 3600;
    if (hour != cachedHour) {
        cachedYear = now.toLocalTime().date().year();
        cachedHour = hour;
    }
    return cachedYear;
}

// What every line of one body is dated against, worked out once per body.
struct Clock {
    explicit Clock(const QDateTime& moment)
        : now(moment.toUTC())
        , tomorrowMs(now.toMSecsSinceEpoch() + msPerDay)
        , year(localYear(now))
    { }
    // Must stay the first member: the initialisers of the other two read it, and members are
    // initialised in the order of declaration.
    QDateTime now;
    qint64 tomorrowMs; // a year-less date after this was written last year
    int year; // the local year of now
};

// One parsed line; name points into the line.
struct Fields {
    QByteArrayView name;
    qint64 size = 0;
    qint64 modMs = invalidMs;
    int type = 0;
};

// Stores the name even when it refuses it, so parseLine can still report a dropped line. The size
// limit counts raw bytes, before decoding.
ftpListingParser::LineKind finishName(QByteArrayView name, Fields* out)
{
    out->name = name;
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/') || name.contains('\0')
        || name.size() > ftpListingParser::maximumNameSize)
        return ftpListingParser::LineKind::dropped;
    return ftpListingParser::LineKind::entry;
}

ftpListingParser::LineKind parseUnix(QByteArrayView line, const Clock& clock, Fields* out)
{
    Token t[9];
    const int count = tokenize(line, t, 9);
    // The shortest accepted layout has its month at index 3: three columns ending in the size,
    // then month, day, time or year, and a name.
    if (count < 7 || !isModeText(t[0].text))
        return ftpListingParser::LineKind::unparsable;
    // The month sits after the size: index 5 with a group column, 4 without one.
    for (int m = 3; m <= 5 && m + 2 < count; ++m) {
        const int month = monthOf(t[m].text);
        // In "-rw-r--r-- 1 ann staff 120 Mar 5 09:30 my book.txt" only index 5 is a month with a
        // number on both sides, giving size 120 and day 5.
        if (!month || !isDigits(t[m - 1].text) || !isDigits(t[m + 1].text))
            continue;
        const int day = int(toNumber(t[m + 1].text));
        const QByteArrayView stamp = t[m + 2].text;
        qint64 date = invalidMs;
        if (const int minutes = timeOfDay(stamp); minutes >= 0) {
            // Tried as this year first. Read on 3 January 2025, "Dec 28 10:00" lies far ahead and
            // becomes 2024, while a stamp up to one day ahead, as from a server in a later time
            // zone, keeps the current year.
            date = localToUtcMs(clock.year, month, day, minutes);
            // A year-less date more than a day ahead was written last year.
            if (date != invalidMs && date > clock.tomorrowMs)
                date = localToUtcMs(clock.year - 1, month, day, minutes);
        } else if (stamp.size() == 4 && isDigits(stamp)) {
            // This form carries no time of day, so local midnight is used.
            date = localToUtcMs(int(toNumber(stamp)), month, day, 0);
        } else {
            // With owner 1000 and a group called "may", index 3 passes the checks above, but the
            // stamp is then the real month, so the search moves on.
            continue;
        }
        if (date == invalidMs)
            return ftpListingParser::LineKind::unparsable;
        // The name follows the one space after the time or year, and may hold spaces itself.
        const qsizetype nameStart = t[m + 2].end + 1;
        // The line ended with the stamp. An offset equal to the size is let through and gives an
        // empty name, which finishName drops.
        if (nameStart > line.size())
            return ftpListingParser::LineKind::unparsable;
        QByteArrayView name = line.sliced(nameStart);
        out->type = typeOfUnixMode(t[0].text[0]);
        out->size = toNumber(t[m - 1].text);
        out->modMs = date;
        if (out->type == 10) {
            // A link is listed as "name -> target"; only the part before the first arrow is its
            // name.
            const qsizetype arrow = name.indexOf(" -> ");
            if (arrow >= 0)
                name = name.first(arrow);
        }
        return finishName(name, out);
    }
    return ftpListingParser::LineKind::unparsable;
}

ftpListingParser::LineKind parseDos(QByteArrayView line, Fields* out)
{
    Token t[3];
    if (tokenize(line, t, 3) < 3)
        return ftpListingParser::LineKind::unparsable;
    // MM-DD-YY or MM-DD-YYYY
    const QByteArrayView d = t[0].text;
    // The length test has to come first, since it is what makes reading positions 2 and 5 valid.
    if ((d.size() != 8 && d.size() != 10) || d[2] != '-' || d[5] != '-')
        return ftpListingParser::LineKind::unparsable;
    const QByteArrayView mo = d.first(2), da = d.sliced(3, 2), ye = d.sliced(6);
    if (!isDigits(mo) || !isDigits(da) || !isDigits(ye))
        return ftpListingParser::LineKind::unparsable;
    int year = int(toNumber(ye));
    // Two-digit years run from 1970 to 2069: "69" becomes 2069 and "70" becomes 1970.
    if (ye.size() == 2)
        year += year < 70 ? 2000 : 1900;
    // hh:mmAM / hh:mmPM
    const QByteArrayView tm = t[1].text;
    // The shortest valid form is "9:05AM", six characters.
    if (tm.size() < 6)
        return ftpListingParser::LineKind::unparsable;
    const QByteArrayView half = tm.last(2);
    const bool pm = (half[0] | 0x20) == 'p';
    if (!pm && (half[0] | 0x20) != 'a')
        return ftpListingParser::LineKind::unparsable;
    if ((half[1] | 0x20) != 'm')
        return ftpListingParser::LineKind::unparsable;
    int minutes = timeOfDay(tm.first(tm.size() - 2));
    if (minutes < 0 || minutes >= 13 * 60)
        return ftpListingParser::LineKind::unparsable;
    // Hour 12 counts as hour 0 before the afternoon half is added: 12:15AM goes from 735 to 15,
    // 12:15PM ends at 735 again, and 02:30PM becomes 870.
    if (minutes >= 12 * 60)
        minutes -= 12 * 60;
    if (pm)
        minutes += 12 * 60;
    const qint64 date = localToUtcMs(year, int(toNumber(mo)), int(toNumber(da)), minutes);
    if (date == invalidMs)
        return ftpListingParser::LineKind::unparsable;
    const QByteArrayView kind = t[2].text;
    if (kind == "<DIR>") {
        out->type = 4;
        out->size = 0;
    } else if (isDigits(kind)) {
        out->type = 8;
        out->size = toNumber(kind);
    } else {
        return ftpListingParser::LineKind::unparsable;
    }
    out->modMs = date;
    qsizetype nameStart = t[2].end;
    // Skips the whole run of blanks, unlike the Unix reader, which skips one character and so
    // keeps a name's leading spaces.
    while (nameStart < line.size() && (line[nameStart] == ' ' || line[nameStart] == '\t'))
        ++nameStart;
    return finishName(line.sliced(nameStart), out);
}

bool isTotalLine(QByteArrayView line)
{
    Token t[3];
    // Room for a third token shows whether anything follows the number; "total 12 x" counts three
    // and is not a total line.
    const int count = tokenize(line, t, 3);
    return count == 2 && t[0].text == "total" && isDigits(t[1].text);
}

ftpListingParser::LineKind classify(QByteArrayView line, const Clock& clock, Fields* out)
{
    if (line.size() > ftpListingParser::maximumLineSize)
        return ftpListingParser::LineKind::unparsable;
    const QByteArrayView trimmed = line.trimmed();
    if (trimmed.isEmpty() || (trimmed.startsWith("total") && isTotalLine(line)))
        return ftpListingParser::LineKind::ignorable;
    // A line with text left after trimming is not empty, so its first character exists. No Unix
    // mode starts with a digit, so a digit can only mean the DOS form.
    const char first = line[0];
    if (first >= '0' && first <= '9')
        return parseDos(line, out);
    return parseUnix(line, clock, out);
}

// The name rule again on the decoded text, which some encodings can change.
bool isUsableName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// Keys go in in their sorted order, so each insertion lands at the end without a search.
QVariantMap makeEntry(const QVariant& serverAddress, const QString& name, const Fields& fields)
{
    // The order below follows the text of the keys, not their variable names; if a key's text
    // changes, its place must be checked again. A wrong hint costs a search but leaves the map
    // correct.
    std::map<QString, QVariant> entry;
    entry.emplace_hint(entry.end(), tavoFtpFileModDate, QDateTime::fromMSecsSinceEpoch(fields.modMs, Qt::UTC));
    entry.emplace_hint(entry.end(), tavoFtpFileName, name);
    entry.emplace_hint(entry.end(), tavoFtpFileSize, fields.size);
    entry.emplace_hint(entry.end(), tavoFtpFileType, fields.type);
    entry.emplace_hint(entry.end(), ftpServerAddress, serverAddress);
    return QVariantMap(std::move(entry));
}

} // namespace

ftpListingParser::LineKind ftpListingParser::parseLine(QByteArrayView line, const QDateTime& now, Line* out)
{
    *out = Line();
    Fields fields;
    const LineKind kind = classify(line, Clock(now), &fields);
    // Both readers set size, date and type before they judge the name, so a dropped line is
    // reported as fully as an entry. For the other kinds the output stays at its defaults.
    if (kind == LineKind::entry || kind == LineKind::dropped) {
        out->name = fields.name.toByteArray();
        out->size = fields.size;
        out->modDate = QDateTime::fromMSecsSinceEpoch(fields.modMs, Qt::UTC);
        out->type = fields.type;
    }
    return kind;
}

std::optional<QList<QVariantMap>> ftpListingParser::parse(const QByteArray& body, qint64 encoding,
    const QString& serverAddress, const std::function<void()>& invalidName, const std::function<bool()>& progress)
{
    if (body.size() > maximumBodySize)
        return std::nullopt;
    // One moment serves the whole body, so a long parse cannot date its first and last lines
    // differently.
    const Clock clock(QDateTime::currentDateTimeUtc());
    const QVariant address(serverAddress);
    QList<QVariantMap> entries;
    bool sawEntry = false, sawGarbage = false;
    qsizetype offset = 0;
    int sinceProgress = 0;
    const QByteArrayView all(body);
    while (offset < all.size()) {
        qsizetype end = all.indexOf('\n', offset);
        // A last line without a newline runs to the end of the body; the offset then passes the
        // size and ends the loop.
        if (end < 0)
            end = all.size();
        QByteArrayView line = all.sliced(offset, end - offset);
        offset = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        Fields fields;
        switch (classify(line, clock, &fields)) {
        case LineKind::ignorable:
            break;
        case LineKind::unparsable:
            sawGarbage = true;
            break;
        case LineKind::dropped:
            sawEntry = true;
            break;
        case LineKind::entry: {
            sawEntry = true;
            // The name's bytes are only read during the call, so they need no copy of their own.
            const QString name = platform::StringEncoding::decode(
                QByteArray::fromRawData(fields.name.data(), fields.name.size()), encoding);
            // Leaves only the switch: the line has already counted as an entry, and the progress
            // count below still runs.
            if (name.isNull()) {
                if (invalidName)
                    invalidName();
                break;
            }
            // Decoding may produce a slash or a dot name that the raw bytes did not show. Such an
            // entry is left out without a call to invalidName.
            if (isUsableName(name))
                entries.append(makeEntry(address, name, fields));
            break;
        }
        }
        // Lines of every kind count here, so a body full of garbage can be stopped too.
        if (progress && ++sinceProgress >= 4096) {
            sinceProgress = 0;
            if (!progress())
                return std::nullopt;
        }
    }
    // "total 0" alone gives an empty list, a body of plain prose gives null, and one entry or
    // dropped name is enough to make garbage lines harmless.
    if (!sawEntry && sawGarbage)
        return std::nullopt;
    return entries;
}
