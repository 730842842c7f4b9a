#include "textController.h"
#include "textScanner.h"

#include <QDate>
#include <QRegularExpression>
#include <QThread>
#include <QTime>

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

struct SizeCase {
    qint64 size;
    const char* text;
};

const SizeCase sizeCases[] = {
    { 0, "0 Bytes" },
    { 50, "50 Bytes" },
    { 100, "100 Bytes" },
    { 1000, "1000 Bytes" },
    { 1001, "1.0 KB" },
    { 150000, "150 KB" },
    { 1000000, "1000 KB" },
    { 1000001, "1.0 MB" },
    { 1500000000, "1.5 GB" },
    { 2000000000000, "2000.0 GB" },
    // Exact ties round to even, as printf does.
    { 100500, "100 KB" },
    { 101500, "102 KB" },
    { 98500, "98.5 KB" },
    { 99, "99 Bytes" },
    { -5, "-5 Bytes" },
};

void expectSizes()
{
    for (const SizeCase& c : sizeCases)
        EXPECT_EQ(textController::sizeStringFromSize(c.size), QString::fromLatin1(c.text)) << c.size;
    EXPECT_TRUE(textController::sizeStringFromSize(std::numeric_limits<qint64>::max()).isNull());
}

// Sets TZ for the lifetime of the object.
class scopedTimeZone {
public:
    explicit scopedTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        else
            m_hadNone = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~scopedTimeZone()
    {
        if (m_hadNone)
            unsetenv("TZ");
        else
            setenv("TZ", m_old.c_str(), 1);
        tzset();
    }

private:
    std::string m_old;
    bool m_hadNone = false;
};

} // namespace

TEST(textControllerSizes, DisplayText)
{
    expectSizes();
}

TEST(textControllerSizes, IndependentOfTheNumericLocale)
{
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    expectSizes();
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(textControllerSizes, ConvertStringFromFileSize)
{
    EXPECT_EQ(textController::convertStringFromFileSize(99.0f, "X"), QStringLiteral("99.0 X"));
    EXPECT_EQ(textController::convertStringFromFileSize(99.5f, "X"), QStringLiteral("100 X"));
    EXPECT_EQ(textController::convertStringFromFileSize(0.25f, "X"), QStringLiteral("0.2 X"));
}

TEST(textControllerDates, LateEveningStaysOnItsLocalDay)
{
    EXPECT_TRUE(textController::getDateStringFrom(QDateTime()).isNull());
    // One zone behind UTC (the UTC date is already 1 February) and one far ahead of it.
    for (const char* zone : { "EST5", "NZST-12" }) {
        SCOPED_TRACE(zone);
        scopedTimeZone tz(zone);
        const QDateTime local(QDate(2026, 1, 31), QTime(23, 30), Qt::LocalTime);
        const QDateTime utc = local.toUTC();
        EXPECT_EQ(textController::getDateStringFrom(utc), QStringLiteral("2026-01-31"));
    }
}

TEST(textControllerGroups, CategoryAndWriter)
{
    struct Case {
        QString name;
        QString category;
        QString writer;
    };
    const Case cases[] = {
        { "(Drama) [Anon] Long Road", "Drama", "Anon" },
        { "[Anon] Long Road", "", "Anon" },
        { "Long Road [Anon]", "", "" }, // the group closes on the last character
        { "(Drama [Anon]) Long Road", "Drama [Anon]", "" }, // square group inside the round one
        { "[ Anon] x", "", "Anon" }, // white space after the bracket is skipped
        { "[Anon ] x", "", "Anon " }, // trailing blanks stay
        { "[] (Drama) x", "Drama", "" },
        { "([Anon]) [Bob] x", "[Anon]", "Bob" }, // first writer excluded, next one taken
        { "Long Road", "", "" },
        { "", "", "" },
        { QString(), "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QStringList both = textController::getCategoryAndWriterFrom(c.name);
        ASSERT_EQ(both.size(), 2);
        EXPECT_EQ(both.at(0), c.category);
        EXPECT_EQ(both.at(1), c.writer);
        EXPECT_FALSE(both.at(0).isNull());
        EXPECT_FALSE(both.at(1).isNull());
        EXPECT_EQ(textController::getCategoryFrom(c.name), c.category);
        EXPECT_EQ(textController::getWriterFrom(c.name), c.writer);
    }
    EXPECT_EQ(textController::getStringIn("(a) [b] c", 7), QString(""));
}

TEST(textControllerGroups, StringsInAndScanner)
{
    EXPECT_EQ(textController::getStringsIn("(a) x (b)(c) ()", "(", ")"), QStringList({ "a", "b", "c" }));
    EXPECT_EQ(textController::getStringsIn("(open", "(", ")"), QStringList({ "open" }));
    EXPECT_TRUE(textController::getStringsIn("none", "(", ")").isEmpty());

    textScanner scanner(QStringLiteral("  [ \tx y ]  "));
    EXPECT_EQ(textController::searchString(scanner, "[", "]"), QStringLiteral("x y "));
    EXPECT_FALSE(scanner.isAtEnd());
    EXPECT_TRUE(scanner.scanString(QStringLiteral("]")));
    EXPECT_TRUE(scanner.isAtEnd()); // only skipped characters remain
    textScanner empty(QStringLiteral("[]"));
    EXPECT_TRUE(textController::searchString(empty, "[", "]").isNull());
}

TEST(textControllerGroups, ShortTitle)
{
    struct Case {
        QString name;
        QString title;
    };
    const Case cases[] = {
        { "(Drama) [Anon] Long Road", "Long Road" },
        { "[Anon](Drama)  Long Road", "Long Road" },
        { "(Drama)", "(Drama)" }, // nothing follows the group
        { "Long Road (Drama)", "Long Road (Drama)" }, // the group does not lead
        { "(a)(b)[c] (d) Title", "Title" },
        { "(a) ", "(a) " }, // only blanks follow: the name given
        { "(open Title", "(open Title" },
        { "(a)\tTitle", "Title" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(textController::makeShortTitleFrom(c.name), c.title) << c.name.toStdString();
    EXPECT_TRUE(textController::makeShortTitleFrom(QString("")).isNull());
    EXPECT_TRUE(textController::makeShortTitleFrom(QString()).isNull());
}

TEST(textControllerGroups, ShortTitleFromManyThreads)
{
    std::atomic<int> wrong { 0 };
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back(QThread::create([&wrong, t] {
            for (int i = 0; i < 2000; ++i) {
                const QString n = QString::number(t * 10000 + i);
                if (textController::makeShortTitleFrom("(C" + n + ") [W] T" + n) != "T" + n)
                    ++wrong;
                if (textController::getCategoryFrom("(C" + n + ") x") != "C" + n)
                    ++wrong;
            }
        }));
        threads.back()->start();
    }
    for (auto& thread : threads)
        thread->wait();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(textControllerGroups, BracketHelpers)
{
    struct Case {
        QString text;
        int kind;
        bool noLeadingGroup;
        QString stripped;
    };
    const Case cases[] = {
        { "(a) b", 0, false, "b" },
        { "(a)(b) c", 0, false, "c" },
        { "[a] b", 0, true, "[a] b" },
        { "[a] [b] c", 1, false, "c" },
        { "(a b", 0, true, "(a b" },
        { "x (a)", 0, true, "x (a)" },
        { "(a) b", 5, true, "(a) b" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(textController::checkFrontBracketInString(c.text, c.kind), c.noLeadingGroup);
        EXPECT_EQ(textController::stripBracketIn(c.text, c.kind), c.stripped);
    }

    const QRegularExpression afterRound(QStringLiteral("(?<=(\\))).*"));
    EXPECT_EQ(textController::getMatchingArrayIn("a)b)c", afterRound), QStringList({ "b)c", ")" }));
    EXPECT_EQ(textController::getMatchingArrayIn("(x)", afterRound), QStringList({ "", ")" }));
    EXPECT_EQ(textController::getMatchingArrayIn("ab", QRegularExpression("(a)|(z)")), QStringList({ "a", "a" }));
    EXPECT_EQ(textController::getMatchingArrayIn("z", QRegularExpression("(a)|(z)")), QStringList({ "z", "", "z" }));
}

TEST(textControllerText, SmallHelpers)
{
    EXPECT_EQ(textController::stripSpaceInheaderOfString(QStringLiteral(" \t\u3000x y ")), QStringLiteral("x y "));
    EXPECT_EQ(textController::stripSpaceInheaderOfString("x"), QStringLiteral("x"));
    EXPECT_TRUE(textController::stripSpaceInheaderOfString(QString("")).isNull());
    EXPECT_EQ(textController::removeTabChracterAtHeader("\t\t x"), QStringLiteral(" x"));
    EXPECT_EQ(textController::removeTabChracterAtHeader("x\t"), QStringLiteral("x\t"));

    struct Case {
        QString text;
        bool onlySpace;
    };
    const Case spaces[] = {
        { QStringLiteral(" \u3000 "), true },
        { "\t", false },
        { "\n", false },
        { " a ", false },
        { "", true },
        { QString(), true },
    };
    for (const Case& c : spaces)
        EXPECT_EQ(textController::isContainOnlySpace(c.text), c.onlySpace) << c.text.toStdString();
}

TEST(textControllerText, AndSearch)
{
    struct Case {
        QString text;
        QString words;
        bool found;
    };
    const Case cases[] = {
        { "Long Road vol 1", "road LONG", true }, { "Long Road vol 1", "road red", false },
        { "Long Road vol 1", "   ", false }, { "", "road", false },
        { "Long Road vol 1", QStringLiteral("long\u3000road\u00a0vol\t1"), true },
        { QStringLiteral("\u00c9t\u00e9"), QStringLiteral("\u00e9T\u00c9"), true },
        { "Long Road", "long\nroad", false }, // a line break is not a separator
    };
    for (const Case& c : cases)
        EXPECT_EQ(textController::andSearchString(c.text, c.words), c.found)
            << c.text.toStdString() << " / " << c.words.toStdString();
}

namespace {

// The Part's steps written with the patterns themselves, as the reference for the scanners.
QString referenceStripped(QString text, int kind)
{
    const QRegularExpression leading(
        kind == 0 ? QStringLiteral("(^\\([^\\)]*\\))") : QStringLiteral("(^\\[[^\\]]*\\])"));
    const QRegularExpression after(kind == 0 ? QStringLiteral("(?<=(\\))).*") : QStringLiteral("(?<=(\\])).*"));
    const QRegularExpression space(QStringLiteral("^\\s*"), QRegularExpression::UseUnicodePropertiesOption);
    if (!leading.match(text).hasMatch())
        return text;
    for (;;) {
        const QStringList matches = textController::getMatchingArrayIn(text, after);
        if (matches.isEmpty() || matches.first().isEmpty())
            break;
        text = matches.first();
        text.replace(space, QString());
        if (!leading.match(text).hasMatch())
            break;
    }
    return text;
}

} // namespace

TEST(textControllerGroups, ScannersAgreeWithThePatterns)
{
    const QString names[] = {
        "(a) b",
        "(a)(b)  c",
        "(a\nb) c",
        "(a) b\nc (d)",
        "(a)\n(b) c",
        "(a)\r\n c",
        QStringLiteral("(a)\u180e\u3000\u00a0b"),
        QStringLiteral("(a)\u2028b"),
        "[a] [b] (c) d",
        "[a](b)[c] d",
        "(a",
        "a)",
        "()",
        "(",
        ")(",
        "[]",
        "([)] x",
        "(a) ]b",
        "",
        " (a) b",
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        for (int kind : { 0, 1 }) {
            EXPECT_EQ(textController::stripBracketIn(name, kind), referenceStripped(name, kind)) << kind;
            const QRegularExpression leading(
                kind == 0 ? QStringLiteral("(^\\([^\\)]*\\))") : QStringLiteral("(^\\[[^\\]]*\\])"));
            EXPECT_EQ(textController::checkFrontBracketInString(name, kind), !leading.match(name).hasMatch());
        }
        QString spaced = name;
        spaced.replace(
            QRegularExpression(QStringLiteral("^\\s*"), QRegularExpression::UseUnicodePropertiesOption), QString());
        EXPECT_EQ(textController::stripSpaceInheaderOfString(QStringLiteral("\u180e \t") + name), spaced);
    }
}
