/*
 * Keeps one process-wide service behind a mutex and works out which folder a source belongs to.
 * Shared ownership keeps a replaced service alive for callers that still hold it.
 */
#include "document/enclosingFileListsService.h"

#include "document/readItemSource.h"
#include "textController.h"

#include <mutex>

namespace {

std::mutex serviceMutex;

std::shared_ptr<enclosingFileListsService>& installedService()
{
    static std::shared_ptr<enclosingFileListsService> installed;
    return installed;
}

} // namespace

std::shared_ptr<enclosingFileListsService> enclosingFileListsService::service()
{
    std::lock_guard<std::mutex> guard(serviceMutex);
    std::shared_ptr<enclosingFileListsService>& installed = installedService();
    // Also reached after setService(nullptr): the next call makes a fresh inert default, so
    // callers never get null.
    if (!installed)
        installed = std::make_shared<enclosingFileListsService>();
    return installed;
}

void enclosingFileListsService::setService(std::shared_ptr<enclosingFileListsService> service)
{
    std::lock_guard<std::mutex> guard(serviceMutex);
    installedService() = std::move(service);
}

QString enclosingFileListsService::enclosingFolderPathFromItemSource(const std::shared_ptr<readItemSource>& source)
{
    if (!source)
        return QString();
    // A source nested in another answers with the folder of that outer source, so its neighbours
    // are not sought inside the container.
    std::shared_ptr<readItemSource> outer = source->originalEnclosingReadSource();
    const std::shared_ptr<readItemSource>& base = outer ? outer : source;
    if (base->isOnline())
        return textController::normalizeString(textController::enclosingPathOfFtpPath(base->fullPath()));
    return textController::normalizeString(textController::deleteLastPathComponent(base->fullPath()));
}
