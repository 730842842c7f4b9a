#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace platform {

// Our thumbnail service: a picture of a file, taken from the freedesktop thumbnail cache that every
// desktop program shares, or made by the maker registered for the file's kind and then stored there.
//
// Cache: $XDG_CACHE_HOME/thumbnails/{normal,large,x-large,xx-large} hold pictures whose longer side
// is at most 128, 256, 512 and 1024; the file name is the MD5 of the file's URI. An entry serves
// when its Thumb::URI and Thumb::MTime match the file and its sides are at most 1024, whichever
// program wrote it. Entries are written as a private temporary file renamed into place; nothing is
// written for files inside the cache itself or inside "tavoTemp", and failures are never recorded.
// Requests above 1024 are made at their own size and not cached.
//
// All operations may be called from any thread at the same time.
class Thumbnailer {
public:
    // The longest side the cache holds.
    static constexpr int largestCachedSide = 1024;
    // Sources with more pixels than this are refused.
    static constexpr qint64 largestSourcePixels = 256LL * 1000 * 1000;

    // Makes a picture of the file at path whose longer side is at most side (never enlarged),
    // or a null image when it cannot. Called on the requesting thread.
    using Maker = std::function<QImage(const QString& path, int side)>;

    // A thumbnailer with the image maker registered for every kind the image reader reads (at the
    // first question about makers: the list loads every image format plug-in).
    Thumbnailer();
    virtual ~Thumbnailer();
    Thumbnailer(const Thumbnailer&) = delete;
    Thumbnailer& operator=(const Thumbnailer&) = delete;

    // The installed thumbnailer, or the program's own one.
    static Thumbnailer& sharedInstance();
    // Installs a replacement (not owned), such as a test's fake; null restores the program's own.
    static void setSharedInstance(Thumbnailer* thumbnailer);

    // The picture of the file fitted into the floor of size (never enlarged), or a null image.
    // asIcon asks for the icon-mode picture; ours carry no decoration, so both modes look alike.
    virtual QImage thumbnail(const QString& path, const QSizeF& size, bool asIcon);
    // Whether a maker is registered for the kind of the file at path.
    virtual bool canMake(const QString& path) const;

    // Registers maker for a MIME type name; a type's aliases and the types it inherits from find it
    // too. A later registration for the same type replaces the earlier one.
    void registerMaker(const QString& mimeType, Maker maker);
    // Runs registrations (which call registerMaker) at the first question about makers (thumbnail,
    // canMake) or the first registerMaker after this call, whichever comes first, in the order
    // given: for makers whose kinds are costly to list while the program starts.
    void registerMakersWhenAsked(std::function<void(Thumbnailer&)> registrations);

    // The image maker: scaled decoding, EXIF orientation applied, sources above
    // largestSourcePixels refused.
    static QImage makeImageThumbnail(const QString& path, int side);
    // The header size of every image in the file (nothing is decoded): the largest width and,
    // separately, the largest height; an empty size when the file holds no readable image.
    static QSize imageHeaderSize(const QString& path);

    // Cache layout, for the cache's users and tests.
    static QString cacheRoot();
    // The smallest cache side covering longerSide, or 0 above largestCachedSide.
    static int cacheSideFor(int longerSide);
    // "normal", "large", "x-large" or "xx-large" for a cache side; empty for any other side.
    static QString cacheFolderName(int side);
    // The URI of a local file as GLib spells it (the absolute path, percent-encoded); empty on failure.
    static QString fileUri(const QString& path);
    // Where the cache keeps the picture of uri at a cache side.
    static QString cacheFilePath(const QString& uri, int side);

private:
    Maker makerFor(const QString& path) const;
    // Runs the registrations still waiting; a registration's own registerMaker calls find none.
    void runWaitingRegistrations();

    mutable std::mutex m_mutex;
    QList<std::pair<QString, Maker>> m_makers;
    // Held while waiting registrations run, so that a question asked meanwhile waits for their
    // makers; recursive, as they register through registerMaker.
    std::recursive_mutex m_registering;
    QList<std::function<void(Thumbnailer&)>> m_waitingRegistrations;
};

} // namespace platform
