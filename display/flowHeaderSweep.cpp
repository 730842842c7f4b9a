#include "display/flowHeaderSweep.h"

#include "document/ReadItem.h"
#include "document/imaging/imageSource.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/DispatchQueue.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <mutex>
#include <optional>

namespace {

// The pixel size an image's first bytes give, if they hold a readable header.
std::optional<QSizeF> headerSize(const QByteArray& prefix)
{
    const std::shared_ptr<imageSource> source = imageSource::create(prefix);
    if (!source)
        return std::nullopt;
    const imageProperties properties = source->propertiesAt(0);
    if (!properties.pixelWidth || !properties.pixelHeight || *properties.pixelWidth <= 0
        || *properties.pixelHeight <= 0)
        return std::nullopt;
    return QSizeF(*properties.pixelWidth, *properties.pixelHeight);
}

} // namespace

QList<qint64> flowHeaderSweep::outwardOrder(qint64 from, qint64 count)
{
    QList<qint64> order;
    if (count <= 0)
        return order;
    from = std::clamp<qint64>(from, 0, count - 1);
    order.reserve(count);
    order.append(from);
    for (qint64 step = 1; order.size() < count; ++step) {
        if (from + step < count)
            order.append(from + step);
        if (from - step >= 0)
            order.append(from - step);
    }
    return order;
}

bool flowHeaderSweep::readHeaderSize(ReadItem& item)
{
    const QSizeF known = item.imageSize();
    if (known.width() > 0 && known.height() > 0)
        return false;
    if (item.imageType() == readItemPdfPage || item.imageType() == readItemEpsOrAiImage)
        return false;
    // Only a page that is a file of its own: an archive entry or a remote page has no such path.
    const QString path = item.fullPath();
    if (path.isEmpty() || path.contains(QLatin1String("://")) || !QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray prefix = file.read(firstReadBytes);
    std::optional<QSizeF> size = headerSize(prefix);
    // A header reaching past the first read (large metadata before the dimensions) gets the whole prefix.
    if (!size && prefix.size() == firstReadBytes) {
        prefix += file.read(prefixBytes - firstReadBytes);
        size = headerSize(prefix);
    }
    if (!size)
        return false;
    // The decoded page may have set its size meanwhile; that one stays.
    const QSizeF now = item.imageSize();
    if (now.width() > 0 && now.height() > 0)
        return false;
    item.setOriginalImageSize(*size);
    return true;
}

std::shared_ptr<std::atomic<bool>> flowHeaderSweep::start(const std::shared_ptr<readItemSourceGroupInterface>& group,
    qint64 from, std::function<void(bool ready)> progress, std::function<bool()> ready)
{
    auto stop = std::make_shared<std::atomic<bool>>(false);
    if (!group)
        return stop;
    std::weak_ptr<readItemSourceGroupInterface> weakGroup = group;
    // Workers answer the readiness question one at a time: it walks state the answer keeps.
    auto readyLock = std::make_shared<std::mutex>();
    auto report = [progress, ready, readyLock] {
        if (!progress)
            return;
        bool isReady = false;
        if (ready) {
            const std::lock_guard lock(*readyLock);
            isReady = ready();
        }
        platform::mainQueue()->async([progress, isReady] { progress(isReady); });
    };
    // The workers take the pages of the outward order in turn. Each reports what it set, so the
    // report after the last size set, whichever worker made it, sees every size.
    for (int worker = 0; worker < workerCount; ++worker) {
        platform::DispatchQueue::global()->async([weakGroup, from, stop, report, worker] {
            const std::shared_ptr<readItemSourceGroupInterface> owner = weakGroup.lock();
            if (!owner)
                return;
            int sinceReport = 0;
            const QList<qint64> order = outwardOrder(from, owner->numberOfItems());
            for (qsizetype k = worker; k < order.size(); k += workerCount) {
                if (stop->load())
                    return;
                const std::shared_ptr<ReadItem> page = owner->itemAtIndex(order[k]);
                if (page && readHeaderSize(*page) && ++sinceReport >= progressEvery) {
                    sinceReport = 0;
                    report();
                }
            }
            // The last batch's news; a worker that set nothing new has nothing to say.
            if (sinceReport > 0 && !stop->load())
                report();
        });
    }
    return stop;
}
