/*
 * Remembers the path of a font file in a small text file and gives it back for as long as a stamp
 * text still matches. The caller takes the stamp, which joins environment variables with the state
 * of a fixed list of places, and passes it to answer() with the cache file and a callback.
 * answer() compares the stored text with that stamp and with the font file's present state, and on
 * any mismatch runs the callback and writes a new memo. Nothing is kept in memory between calls.
 */
#include "fontconfigMemo.h"

#include "platform/WholeFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

constexpr qint64 largestMemo = 8192;

// One place's state: absent, or its modification time in nanoseconds and its size.
QString stateOf(const QString& path)
{
    struct stat info;
    const QByteArray encoded = QFile::encodeName(path);
    // Any failure of stat counts as absent, a folder that may not be searched included. Links are
    // followed, so the state is that of the target.
    if (stat(encoded.constData(), &info) != 0)
        return path + QStringLiteral(" -\n");
    // The nanoseconds are not padded with zeros: 5 ns after second 100 reads "100.5". That is
    // enough because the text is only compared for equality.
    return QStringLiteral("%1 %2.%3 %4\n")
        .arg(path)
        .arg(qint64(info.st_mtim.tv_sec))
        .arg(qint64(info.st_mtim.tv_nsec))
        .arg(qint64(info.st_size));
}

QString environmentFolder(const char* variable, const QString& fallback)
{
    // An unset, empty or relative value gives the fallback.
    const QString value = QString::fromLocal8Bit(qgetenv(variable));
    return value.startsWith(u'/') ? value : fallback;
}

} // namespace

QString fontconfigMemo::defaultCacheFile()
{
    const QString home = QDir::homePath();
    // QDir::homePath() gives the root folder when HOME is not set, so "/" counts as having no
    // home.
    if (home.isEmpty() || home == QLatin1String("/"))
        return {};
    return environmentFolder("XDG_CACHE_HOME", home + QStringLiteral("/.cache"))
        + QStringLiteral("/tavrin/folwen-banner-font");
}

QString fontconfigMemo::currentStamp()
{
    const QString home = QDir::homePath();
    const QString config = environmentFolder("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    const QString data = environmentFolder("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    const QString cache = environmentFolder("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
    QString stamp;
    for (const char* variable : { "FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT" })
        stamp += QStringLiteral("%1=%2\n").arg(QLatin1String(variable), QString::fromLocal8Bit(qgetenv(variable)));
    // The configuration, the system's font caches (rewritten whenever fonts are installed or removed) and the
    // user's own configuration, fonts and caches.
    const QStringList places = { QStringLiteral("/etc/fonts/fonts.conf"), QStringLiteral("/etc/fonts/conf.d"),
        QStringLiteral("/etc/fonts/local.conf"), QStringLiteral("/var/cache/fontconfig"),
        QStringLiteral("/usr/share/fonts"), QStringLiteral("/usr/local/share/fonts"),
        config + QStringLiteral("/fontconfig"), config + QStringLiteral("/fontconfig/fonts.conf"),
        config + QStringLiteral("/fontconfig/conf.d"), home + QStringLiteral("/.fonts.conf"),
        home + QStringLiteral("/.fonts.conf.d"), data + QStringLiteral("/fonts"), home + QStringLiteral("/.fonts"),
        cache + QStringLiteral("/fontconfig") };
    // The order must stay fixed, since answer() compares the stamp as one prefix.
    for (const QString& place : places)
        stamp += stateOf(place);
    return stamp;
}

QString fontconfigMemo::answer(const QString& cacheFile, const QString& stamp, const std::function<QString()>& ask)
{
    if (!cacheFile.isEmpty()) {
        const platform::wholeFileContents memo = platform::readWholeFile(cacheFile, largestMemo);
        if (memo.status == platform::wholeFileStatus::read) {
            const QString text = QString::fromUtf8(memo.bytes);
            // The stamp, then the font file and its own state on the last two lines.
            if (text.startsWith(stamp)) {
                // The memo ends with a newline; skipping empty parts drops the piece after it, so
                // a whole memo leaves exactly two.
                const QStringList rest = text.mid(stamp.size()).split(u'\n', Qt::SkipEmptyParts);
                // split() took the newline off that stateOf() ends with, so it is put back before
                // comparing. The isFile() test is still needed, because a missing file also has a
                // state that could match.
                if (rest.size() == 2 && rest[0].startsWith(u'/') && stateOf(rest[0]) == rest[1] + u'\n'
                    && QFileInfo(rest[0]).isFile())
                    return rest[0];
            }
        }
    }
    const QString file = ask ? ask() : QString();
    // A newline in the path would break the two-line ending, so such an answer is returned but not
    // kept. An empty one is not kept either, and the next call asks again.
    if (file.isEmpty() || cacheFile.isEmpty() || file.contains(u'\n'))
        return file;
    // The stamp was taken before ask() ran, so a change made meanwhile causes a mismatch next time
    // rather than a stale answer.
    platform::writeWholeFile(cacheFile, (stamp + file + u'\n' + stateOf(file)).toUtf8(), 0600);
    return file;
}
