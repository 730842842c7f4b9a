#pragma once

#include <QString>
#include <QUrl>

#include <memory>

// Volume and alias queries on URLs.
class VolumeURL {
public:
    VolumeURL() = delete;

    // Finds alias files and their targets. The system's form knows no alias files (Linux has none;
    // symbolic links are followed by the file calls themselves); tests install a fake.
    class AliasResolver {
    public:
        virtual ~AliasResolver() = default;
        virtual bool isAlias(const QUrl& url) = 0;
        // False when no file can be an alias, so that listings need not ask entry by entry.
        virtual bool knowsAliases() const { return true; }
        // The target of an alias, or an empty URL.
        virtual QUrl aliasOriginalURL(const QUrl& url) = 0;
    };

    // The URL with which the volume holding path can be mounted again, or an empty URL for a
    // local volume. It never carries a password.
    static QUrl getVolumeUrlFromPath(const QString& path);

    static bool isAlias(const QUrl& url);
    static QUrl aliasOriginalURL(const QUrl& url);

    static std::shared_ptr<AliasResolver> aliasResolver();
    // Null restores the system's resolver.
    static void setAliasResolver(std::shared_ptr<AliasResolver> resolver);
};
