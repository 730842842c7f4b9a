#pragma once

#include <QByteArray>
#include <QUrl>

// A store of access grants (bookmark data) by URL.
class AppSandboxFileAccessProtocol {
public:
    virtual ~AppSandboxFileAccessProtocol() = default;

    // The data of the nearest grant: the URL itself, then each folder above it, then the root;
    // empty data when none is stored.
    virtual QByteArray bookmarkDataForURL(const QUrl& url) = 0;
    virtual void setBookmarkData(const QByteArray& data, const QUrl& url) = 0;
    // Removes the grant stored under exactly this URL.
    virtual void clearBookmarkDataForURL(const QUrl& url) = 0;
};
