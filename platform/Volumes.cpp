#include "platform/Volumes.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStorageInfo>
#include <QSysInfo>

namespace platform {
namespace {

class SystemVolumeProvider final : public Volumes::Provider {
public:
    std::optional<VolumeInfo> volumeForPath(const QString& path) override
    {
        if (path.isEmpty())
            return std::nullopt;
        QStorageInfo info(path);
        if (!info.isValid())
            return std::nullopt;
        VolumeInfo v;
        v.mountPoint = info.rootPath();
        v.source = QString::fromLocal8Bit(info.device());
        v.fsType = QString::fromLatin1(info.fileSystemType());
        // QStorageInfo falls back to the mount point's name when there is no label; keep the two apart.
        const QString name = info.name();
        const QString last = v.mountPoint.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
        v.label = (name == last) ? QString() : name;
        return v;
    }
};

QMutex& providerMutex()
{
    static QMutex m;
    return m;
}

std::shared_ptr<Volumes::Provider>& providerSlot()
{
    static std::shared_ptr<Volumes::Provider> p = std::make_shared<SystemVolumeProvider>();
    return p;
}

std::shared_ptr<Volumes::Provider> currentProvider()
{
    QMutexLocker lock(&providerMutex());
    return providerSlot();
}

} // namespace

std::optional<VolumeInfo> Volumes::volumeForPath(const QString& path)
{
    return currentProvider()->volumeForPath(path);
}

QString Volumes::volumeName(const QString& path)
{
    const std::optional<VolumeInfo> v = volumeForPath(path);
    if (!v)
        return QString();
    if (!v->label.isEmpty())
        return v->label;
    if (v->mountPoint == QLatin1String("/"))
        return QSysInfo::machineHostName();
    const QString last = v->mountPoint.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    return last.isNull() ? QString("") : last;
}

void Volumes::setProvider(std::shared_ptr<Provider> provider)
{
    QMutexLocker lock(&providerMutex());
    providerSlot() = provider ? std::move(provider) : std::make_shared<SystemVolumeProvider>();
}

} // namespace platform
