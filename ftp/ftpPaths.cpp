/*
 * Joins and splits FTP addresses as plain strings; joining and taking the last component both go
 * through the one function that normalizes and trims.
 */
#include "ftpPaths.h"

namespace ftpPaths {

QString stripLastSlash(const QString& path)
{
    if (path.isEmpty())
        return {};
    QString result = path.normalized(QString::NormalizationForm_C);
    if (result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

QString addComponent(const QString& address, const QString& component)
{
    const qsizetype headerEnd = address.indexOf(QLatin1String("://"));
    const QString header = headerEnd >= 0 ? address.left(headerEnd + 3) : QString();
    QString rest = headerEnd >= 0 ? address.mid(headerEnd + 3) : address;
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    const QString joined
        = rest.isEmpty() ? QString(header + component) : QString(header + rest + QLatin1Char('/') + component);
    return stripLastSlash(joined);
}

QString lastComponent(const QString& path)
{
    return stripLastSlash(path).section(QLatin1Char('/'), -1);
}

} // namespace ftpPaths
