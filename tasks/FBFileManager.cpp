/*
 * Sets up the file information service and joins its parts: the cache, the function that measures
 * sizes, an operation queue, a delayed flush and an observer for discount notifications. The
 * constructor fills in defaults for the options left empty, and the destructor takes the
 * connections down again before it waits for running work.
 */
#include "tasks/FBFileManager.h"

#include "access/CanAccessAtSourcePaths.h"
#include "ftp/ftpConstants.h"
#include "items/FileListItem.h"

namespace {

// The cache the service is made with: 1 megabyte, entries without users kept 60 seconds.
constexpr int fileInfoCacheCostLimitMB = 1;
constexpr int fileInfoCacheExpirySeconds = 60;

} // namespace

FBFileManager& FBFileManager::sharedInstance()
{
    // Never destroyed: items are released on any thread until the very end of the program.
    static FBFileManager* shared = [] {
        // The static initialiser runs once even when several threads arrive together. An interface
        // instance that was set earlier stays in place.
        auto* manager = new FBFileManager;
        if (!FBFileManagerInterface::sharedInstance())
            FBFileManagerInterface::setSharedInstance(manager);
        return manager;
    }();
    return *shared;
}

fileInformationService& fileInformationService::sharedInstance()
{
    // Both accessors lead to the same object, whatever instance the interface holds.
    return FBFileManager::sharedInstance();
}

FBFileManager::FBFileManager()
    : FBFileManager(Options {})
{ }

FBFileManager::FBFileManager(Options options)
    : m_center(options.center ? options.center : &platform::NotificationCenter::defaultCenter())
    , m_measureSize(options.measureSize ? std::move(options.measureSize)
                                        : SizeMeasure(&CanAccessAtSourcePaths::calculateSizeAtPath))
    , m_fileInfoCache(FBFileInfoCache::initWithCostLimitMB(
          fileInfoCacheCostLimitMB, fileInfoCacheExpirySeconds, std::move(options.now)))
    , m_infoOperationQueue(QStringLiteral("rupek.tavrin2.fileInfo"))
    , m_flush([this] { startUpdateFileInfoProcess(); }, delayTimeForRetry, std::move(options.flushClock))
    , m_taskOptions(std::move(options.taskOptions))
{
    setUpTasks();
    // Operations run one at a time, so measurements do not overlap on this queue.
    m_infoOperationQueue.setMaxConcurrentOperationCount(1);
    m_discountToken = m_center->addObserver(fileListItemDiscountNotificationName, nullptr,
        [this](const platform::Notification& notification) { discountFileInfoAccessWithNotification(notification); });
}

FBFileManager::~FBFileManager()
{
    // The order matters: the observer and the flush go before the queue is cancelled and awaited,
    // and the wait comes last while the members that a running operation uses still exist.
    tearDownTasks();
    m_center->removeObserver(m_discountToken);
    m_flush.cancel();
    cancelAllFileInfoOperations();
    // A running measurement still reports to this service.
    m_infoOperationQueue.waitUntilAllOperationsAreFinished();
}

void FBFileManager::measureSizeAtPath(const QString& path,
    const std::function<void(bool finished, bool succeeded, bool* stop, qint64 size)>& handler) const
{
    m_measureSize(path, handler);
}
