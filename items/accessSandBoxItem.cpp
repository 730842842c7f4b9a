#include "items/accessSandBoxItem.h"

#include "access/AppSandboxFileAccess.h"
#include "platform/PermissionTester.h"
#include "platform/ScopedAccess.h"

#include <QFileInfo>

accessSandBoxItem::~accessSandBoxItem()
{
    stopAccess();
}

bool accessSandBoxItem::startAccessPath(const QString& path, bool isUsingDefaultPath)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    const QString tested = isUsingDefaultPath ? QStringLiteral("/") : path;
    // Readable is enough: a writer asks for its own write access through the access service.
    if (platform::PermissionTester::shared()->isReadableFileAtPath(tested))
        return true;
    return processAccessPath(path, isUsingDefaultPath, true);
}

bool accessSandBoxItem::processAccessPath(const QString& path, bool useDefault, bool withStart)
{
    if (!withStart || path.isEmpty())
        return false;
    const std::shared_ptr<AppSandboxFileAccess> service = AppSandboxFileAccess::fileAccess();
    // No grant is stored ahead of asking: that would record a grant the user never gave.
    const QUrl url = QUrl::fromLocalFile(path);
    stopAccess();
    m_resolvedAccessUrl = service->allowedURL(url, true, true, useDefault);
    if (m_resolvedAccessUrl.isEmpty())
        return false;
    platform::ScopedAccess::shared()->startAccessingSecurityScopedResource(m_resolvedAccessUrl);
    return true;
}

bool accessSandBoxItem::stopAccess()
{
    if (m_resolvedAccessUrl.isEmpty())
        return false;
    platform::ScopedAccess::shared()->stopAccessingSecurityScopedResource(m_resolvedAccessUrl);
    m_resolvedAccessUrl = QUrl();
    return true;
}
