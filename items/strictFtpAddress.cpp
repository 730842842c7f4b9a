#include "items/strictFtpAddress.h"

#include <QUrl>

bool isStrictFtpAddress(const QString& address, const QString& user)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("ftp") || url.host().isEmpty())
        return false;
    // The authority as written must read the same once decoded: an escaped "@", "/" or ":" would
    // name another user or host.
    const QString written = address.section(QLatin1Char('/'), 2, 2);
    if (written.contains(QLatin1Char('%')))
        return false;
    if (url.host(QUrl::FullyDecoded) != url.host(QUrl::FullyEncoded)
        || url.userName(QUrl::FullyDecoded) != url.userName(QUrl::FullyEncoded))
        return false;
    return url.userName().isEmpty() || url.userName() == user;
}
