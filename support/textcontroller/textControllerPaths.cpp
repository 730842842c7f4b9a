// Path, volume and URL operations of textController.
#include "textController.h"

#include "platform/Volumes.h"

#include <QSet>
#include <QStandardPaths>

namespace {

const QLatin1Char slash('/');

// The platform's removal of the last component, for paths without a network header:
// "/a/b" → "/a", "/a/b/" → "/a", "/a" → "/", "/" → "/", "a" → "", "a/" → "".
QString deleteLastComponentPlain(const QString& path)
{
    QStringView p(path);
    while (p.size() > 1 && p.endsWith(slash))
        p.chop(1);
    const qsizetype cut = p.lastIndexOf(slash);
    if (cut < 0)
        return QString("");
    if (cut == 0)
        return QStringLiteral("/");
    QStringView head = p.left(cut);
    while (head.size() > 1 && head.endsWith(slash))
        head.chop(1);
    return head.toString();
}

// base joined with path as one more component: single slashes between, no trailing slash.
QString appendPathComponent(const QString& base, const QString& path)
{
    const QStringList parts = path.split(slash, Qt::SkipEmptyParts);
    QString result = base;
    while (result.size() > 1 && result.endsWith(slash))
        result.chop(1);
    for (const QString& part : parts) {
        if (!result.isEmpty() && !result.endsWith(slash))
            result += slash;
        result += part;
    }
    return result;
}

// The text after the network header, as every header operation reads it.
QString pathWithoutHeader(const QString& path)
{
    return textController::stripHeaderFromPath(path);
}

// Characters that would end the host early or move the rest of the text into a path, a query or a
// fragment; no host name holds them.
bool isUnsafeHostCharacter(QChar c)
{
    return c == slash || c == QLatin1Char('@') || c == QLatin1Char('?') || c == QLatin1Char('#')
        || c == QLatin1Char('\\') || c.isSpace() || c.category() == QChar::Other_Control;
}

// Characters RFC 3986 allows unescaped in userinfo besides the unreserved ones; ":" is left out so
// that a colon in the user cannot start a password.
const QByteArray& userInfoSubDelims()
{
    static const QByteArray subDelims("!$&'()*+,;=");
    return subDelims;
}

QString percentEncodedUserInfo(const QString& text)
{
    return QString::fromLatin1(
        QUrl::toPercentEncoding(text.normalized(QString::NormalizationForm_C), userInfoSubDelims()));
}

// The pieces both URL operations are composed from; host is null when the address is unusable.
struct urlParts {
    QString host; // NFC, without header and trailing slash
    QString user; // NFC, unescaped
    QString password; // NFC, unescaped; empty when no user is given
    QString subPath; // "" for none, else the path without its leading "/" ("/" means: base + "/")
    bool hasSubPath = false;
};

urlParts urlPartsFrom(const QString& address, const QString& subDir, const QString& user, const QString& password)
{
    urlParts parts;
    if (address.isEmpty())
        return parts;
    const QString host = textController::stripHeaderFromPath(address);
    if (host.isEmpty())
        return parts;
    for (QChar c : host) {
        if (isUnsafeHostCharacter(c))
            return parts;
    }
    parts.host = host;
    if (!user.isEmpty()) {
        parts.user = user.normalized(QString::NormalizationForm_C);
        if (!password.isEmpty())
            parts.password = password.normalized(QString::NormalizationForm_C);
    }
    if (!subDir.isEmpty()) {
        const QString rest = textController::stripFirstSlashFromPath(subDir);
        if (rest != QLatin1String("/")) {
            parts.hasSubPath = true;
            parts.subPath = rest;
        }
    }
    return parts;
}

QString schemeForNetworkType(qint64 networkType)
{
    switch (networkType) {
    case 0:
        return QStringLiteral("afp");
    case 1:
        return QStringLiteral("smb");
    case 2:
        return QStringLiteral("ftp");
    default:
        return QString();
    }
}

int ftpPort(qint32 port)
{
    return port == 0 ? 21 : port;
}

} // namespace

QString textController::normalizeString(const QString& text)
{
    if (text.isEmpty())
        return QString();
    return text.normalized(QString::NormalizationForm_C);
}

QString textController::unNormalizeString(const QString& text)
{
    if (text.isEmpty())
        return QString();
    return text.normalized(QString::NormalizationForm_D);
}

QString textController::stripLastSlashFromPath(const QString& path)
{
    if (path.isEmpty())
        return QString();
    // A trailing "/" never composes with what precedes it, so it can go before normalising.
    if (path.endsWith(slash))
        return QStringView(path).chopped(1).toString().normalized(QString::NormalizationForm_C);
    return path.normalized(QString::NormalizationForm_C);
}

QString textController::stripFirstSlashFromPath(const QString& path)
{
    if (path.startsWith(slash))
        return QStringView(path).mid(1).toString().normalized(QString::NormalizationForm_C);
    return path.normalized(QString::NormalizationForm_C);
}

QString textController::getFirstPathComponentFromPath(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const qsizetype first = path.indexOf(slash);
    if (first < 0)
        return QString();
    qsizetype second = path.indexOf(slash, first + 1);
    if (second < 0)
        second = path.size();
    return slash + QStringView(path).mid(first + 1, second - first - 1) + slash;
}

QString textController::deleteLastPathComponent(const QString& path)
{
    if (path.isEmpty())
        return QString();
    if (hasNetworkHeader(path))
        return deleteLastPathComponentWithHeader(path);
    return deleteLastComponentPlain(path);
}

QString textController::getHeaderFromPath(const QString& path)
{
    for (const QString* header : { &tavoAfpHeader, &tavoSmbHeader, &tavoFtpHeader }) {
        if (path.contains(*header))
            return *header;
    }
    return QString();
}

bool textController::hasNetworkHeader(const QString& path)
{
    return path.contains(tavoAfpHeader) || path.contains(tavoSmbHeader) || path.contains(tavoFtpHeader);
}

QString textController::stripHeaderFromPath(const QString& path)
{
    if (path.isEmpty())
        return QString();
    if (hasNetworkHeader(path))
        return stripLastSlashFromPath(path.mid(tavoFtpHeader.size()));
    return stripLastSlashFromPath(path);
}

QString textController::addPathComponentWithHeader(const QString& path, const QString& component)
{
    const QString header = getHeaderFromPath(path);
    const QString rest = pathWithoutHeader(path);
    const QString composed = rest.isEmpty() ? QString(header + component) : QString(header + rest + slash + component);
    return stripLastSlashFromPath(composed);
}

QString textController::deleteLastPathComponentWithHeader(const QString& path)
{
    const QString header = getHeaderFromPath(path);
    if (header.isNull())
        return QString();
    const QString rest = pathWithoutHeader(path);
    if (rest.isEmpty())
        return QString();
    const QString shorter = deleteLastComponentPlain(rest);
    if (shorter.isEmpty())
        return QString();
    return header + shorter;
}

QString textController::enclosingPathOfFtpPath(const QString& path)
{
    if (path.isNull())
        return QString();
    QString rest = path;
    rest.remove(tavoFtpHeader);
    return tavoFtpHeader + deleteLastComponentPlain(rest);
}

QStringList textController::separateAddressAndSubDirFromPath(const QString& path)
{
    const QString rest = pathWithoutHeader(path);
    if (rest.isEmpty())
        return { QString(), QString() };
    const qsizetype cut = rest.indexOf(slash);
    if (cut < 0)
        return { rest + slash, QString("") };
    return { rest.left(cut + 1), rest.mid(cut + 1) };
}

bool textController::pathsInSameVolume(const QStringList& paths)
{
    QSet<QString> names;
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        const QString name = getVolumeName(path);
        if (!name.isEmpty())
            names.insert(name);
        if (names.size() > 1)
            return false;
    }
    return true;
}

QString textController::getVolumeName(const QString& path)
{
    if (path.isEmpty())
        return QString();
    return platform::Volumes::volumeName(path);
}

bool textController::containHiddenPropery(const QString& path)
{
    const QString first = getFirstPathComponentFromPath(path);
    if (first == varDirectoryInVolume || first == tmpDirectoryInVolume || first == privateDirectoryInVolume
        || first == systemDirectoryInVolume)
        return true;
    for (QStringView part : QStringView(path).split(slash)) {
        if (part.startsWith(hiddenFilePrefix))
            return true;
    }
    return false;
}

QString textController::checkRoot(const QString& path)
{
    if (path.isEmpty())
        return QString();
    if (hasNetworkHeader(path))
        return path;
    if (getFirstPathComponentFromPath(path) == volumesDiskInVolume)
        return path.mid(1);
    // Only a leading folder that ends at a component boundary is the program's own data folder;
    // the same text further inside a path belongs to that path.
    const QString library
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tavrin");
    if (path == library)
        return QString("");
    if (path.startsWith(library + slash)) {
        QString rest = path.mid(library.size());
        return rest.startsWith(slash) ? rest.mid(1) : rest;
    }
    const QString volume = getVolumeName(path);
    if (volume.isNull())
        return QString();
    return appendPathComponent(volume, path);
}

QString textController::convertedUrlPathFromAddress(const QString& address, const QString& subDir, const QString& user,
    const QString& password, qint32 port, qint64 networkType)
{
    const urlParts parts = urlPartsFrom(address, subDir, user, password);
    if (parts.host.isNull())
        return QString();
    QString hostPart = parts.host;
    if (!parts.user.isEmpty()) {
        QString login = percentEncodedUserInfo(parts.user);
        if (!parts.password.isEmpty())
            login += QLatin1Char(':') + percentEncodedUserInfo(parts.password);
        hostPart = login + QLatin1Char('@') + hostPart;
    }
    QString base;
    const QString scheme = schemeForNetworkType(networkType);
    if (!scheme.isNull())
        base = scheme + QStringLiteral("://") + hostPart;
    if (networkType == 2)
        base += QLatin1Char(':') + QString::number(ftpPort(port));
    const QString result = parts.hasSubPath ? base + slash + parts.subPath : base;
    if (result.isEmpty())
        return QString("");
    return result.normalized(QString::NormalizationForm_C);
}

QUrl textController::convertUrlFromAddress(const QString& address, const QString& subDir, const QString& user,
    const QString& password, qint32 port, qint64 networkType, bool isPercentEncoding)
{
    const QString text = convertedUrlPathFromAddress(address, subDir, user, password, port, networkType);
    if (text.isEmpty())
        return QUrl();
    if (isPercentEncoding) {
        const QUrl url = QUrl::fromEncoded(QUrl::toPercentEncoding(text, userInfoSubDelims()), QUrl::StrictMode);
        return url.isValid() ? url : QUrl();
    }
    // Built from its parts, so "#", "?" or "%" in a folder name stay part of the path.
    const urlParts parts = urlPartsFrom(address, subDir, user, password);
    QUrl url;
    const QString scheme = schemeForNetworkType(networkType);
    if (!scheme.isNull()) {
        url.setScheme(scheme);
        if (!parts.user.isEmpty()) {
            url.setUserName(parts.user, QUrl::DecodedMode);
            if (!parts.password.isEmpty())
                url.setPassword(parts.password, QUrl::DecodedMode);
        }
        url.setHost(parts.host, QUrl::DecodedMode);
        if (networkType == 2) {
            // The text names a port outside the valid range; QUrl would take -1 as "no port".
            if (port < 0 || port > 65535)
                return QUrl();
            url.setPort(ftpPort(port));
        }
    }
    if (parts.hasSubPath)
        url.setPath(slash + parts.subPath, QUrl::DecodedMode);
    return url.isValid() ? url : QUrl();
}
