/*
 * Renders desktop theme icons to PNG bytes for the list preview. source() hands out callbacks that
 * turn a path, an extension or a fixed kind into a list of icon names, and pngOfIcon() tries those
 * names in order until one renders. The first pngOfIcon() call sets up the process-wide QIcon
 * theme state through prepareThemes(), which reads the user's choice with gtkIconTheme(). A lookup
 * that finds nothing gives an empty array.
 */
#include "themeIcons.h"

#include "offscreenApplication.h"

#include "document/imaging/pngWriter.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMimeDatabase>
#include <QMimeType>
#include <QPixmap>
#include <QStandardPaths>

namespace {

constexpr int archiveIconSide = 256;
constexpr int listIconSide = 32;

// Points the icon lookup at the user's GTK theme (else Adwaita), with Adwaita and hicolor behind it; once per
// process.
bool prepareThemes()
{
    // The static keeps the outcome of the first call, failure included, so a theme changed later
    // in the process has no effect.
    static const bool ready = [] {
        if (!offscreenApplication::ensure())
            return false;
        const QString settings = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/gtk-3.0/settings.ini");
        const QString chosen = themeIcons::gtkIconTheme(settings);
        // The offscreen platform knows no icon folders: the desktop's are ~/.icons and icons/ in each data
        // folder.
        QStringList folders { QDir::homePath() + QStringLiteral("/.icons") };
        for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
            folders.append(data + QStringLiteral("/icons"));
        // Qt's own search paths go last, so the desktop's folders are searched before them.
        folders.append(QIcon::themeSearchPaths());
        QIcon::setThemeSearchPaths(folders);
        QIcon::setThemeName(chosen.isEmpty() ? QStringLiteral("Adwaita") : chosen);
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    return ready;
}

// Specific name first, generic second, so a theme without an icon for the exact type can still
// supply the family's. An invalid type gives no names, and so no icon.
QStringList iconNamesOf(const QMimeType& type)
{
    QStringList names;
    if (!type.isValid())
        return names;
    names << type.iconName() << type.genericIconName();
    return names;
}

} // namespace

QString themeIcons::gtkIconTheme(const QString& settingsFile)
{
    QFile file(settingsFile);
    // A missing, unreadable or over 1 MiB file counts as naming no theme, which makes
    // prepareThemes() choose Adwaita.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || file.size() > 1024 * 1024)
        return {};
    bool inSettings = false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            // Each header switches the state again, so the key counts only inside [Settings].
            inSettings = line == QLatin1String("[Settings]");
            continue;
        }
        if (!inSettings)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0 || line.left(equals).trimmed() != QLatin1String("gtk-icon-theme-name"))
            continue;
        QString value = line.mid(equals + 1).trimmed();
        // Strips one pair of quotes; the size check keeps a lone quote from counting as both ends.
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        // A theme is a folder name: nothing that leads elsewhere.
        if (value.contains(u'/') || value == QLatin1String("..") || value == QLatin1String("."))
            return {};
        // The first matching line decides, even when its value is empty.
        return value;
    }
    return {};
}

QByteArray themeIcons::pngOfIcon(const QStringList& names, int side)
{
    if (!prepareThemes())
        return {};
    for (const QString& name : names) {
        if (name.isEmpty() || !QIcon::hasThemeIcon(name))
            continue;
        QImage image = QIcon::fromTheme(name).pixmap(QSize(side, side)).toImage();
        if (image.isNull())
            continue;
        // A theme may lack this size and give a smaller pixmap. Scaling without regard to aspect
        // keeps the promised square.
        if (image.size() != QSize(side, side))
            image = image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return pngWriter::encode(image);
    }
    return {};
}

archiveListPage::iconSource themeIcons::source()
{
    archiveListPage::iconSource icons;
    // Uses the default match mode, which may look at the file's content as well as its name.
    icons.forFile = [](const QString& path) {
        return pngOfIcon(iconNamesOf(QMimeDatabase().mimeTypeForFile(path)), archiveIconSide);
    };
    icons.folder = [] { return pngOfIcon({ QStringLiteral("folder") }, listIconSide); };
    icons.forExtension = [](const QString& extension) {
        // Only the made-up name "x." plus the extension is matched, so no such file has to exist.
        const QMimeType type
            = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
        return pngOfIcon(iconNamesOf(type), listIconSide);
    };
    icons.genericDocument = [] {
        return pngOfIcon({ QStringLiteral("text-x-generic"), QStringLiteral("application-x-generic") }, listIconSide);
    };
    return icons;
}
