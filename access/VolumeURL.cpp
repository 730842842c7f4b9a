/*
 * Answers volume questions through the platform layer and alias questions through one process-wide
 * resolver, held in a slot that a mutex guards and that starts with NoAliasResolver.
 */
#include "access/VolumeURL.h"

#include "platform/Volumes.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

class NoAliasResolver final : public VolumeURL::AliasResolver {
public:
    bool isAlias(const QUrl&) override { return false; }
    bool knowsAliases() const override { return false; }
    QUrl aliasOriginalURL(const QUrl&) override { return QUrl(); }
};

QMutex& resolverMutex()
{
    static QMutex m;
    return m;
}

std::shared_ptr<VolumeURL::AliasResolver>& resolverSlot()
{
    static std::shared_ptr<VolumeURL::AliasResolver> r = std::make_shared<NoAliasResolver>();
    return r;
}

} // namespace

QUrl VolumeURL::getVolumeUrlFromPath(const QString& path)
{
    if (path.isEmpty())
        return QUrl();
    return platform::Volumes::remountUrl(path);
}

bool VolumeURL::isAlias(const QUrl& url)
{
    // A URL that is not a local file is refused before the resolver is asked.
    return url.isLocalFile() && aliasResolver()->isAlias(url);
}

QUrl VolumeURL::aliasOriginalURL(const QUrl& url)
{
    if (!isAlias(url))
        return QUrl();
    return aliasResolver()->aliasOriginalURL(url);
}

std::shared_ptr<VolumeURL::AliasResolver> VolumeURL::aliasResolver()
{
    // The copy is taken under the lock, so the caller's resolver stays alive even if
    // setAliasResolver replaces it meanwhile.
    QMutexLocker lock(&resolverMutex());
    return resolverSlot();
}

void VolumeURL::setAliasResolver(std::shared_ptr<AliasResolver> resolver)
{
    QMutexLocker lock(&resolverMutex());
    // The slot is never left null, which lets isAlias call through it unchecked.
    resolverSlot() = resolver ? std::move(resolver) : std::make_shared<NoAliasResolver>();
}
