/*
 * Sorts paths into file kinds, mostly by extension and in some functions by leading bytes, MIME
 * type or an installed hook. The extension lists are built once, on first use, into a hash from
 * lower-case extension to a bit mask, so most tests are one lookup checked against a mask and
 * never touch the disk. The header tests open the file, and detectArchiveType joins both ways: the
 * extension says whether a path is an archive, the leading bytes say which. The hook behind
 * isPackages can be replaced while the program runs and is guarded by a mutex.
 */
#include "kindra.h"

#include <QByteArrayList>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLibrary>
#include <QLibraryInfo>
#include <QMimeDatabase>
#include <QMimeType>
#include <QMutex>
#include <QMutexLocker>
#include <QPluginLoader>
#include <QSet>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One bit per table and per fixed list, so that each test is a single hashed lookup.
enum Kind : quint32 {
    imageKind = 1u << 0,
    quicklookArchiveKind = 1u << 1,
    noQuicklookArchiveKind = 1u << 2,
    quicklookMovieKind = 1u << 3,
    noQuicklookMovieKind = 1u << 4,
    subtitleKind = 1u << 5,
    zipKind = 1u << 6,
    rarKind = 1u << 7,
    sevenZipKind = 1u << 8,
    pdfKind = 1u << 9,
    epsKind = 1u << 10,
    aiKind = 1u << 11,
    webpKind = 1u << 12,
    gifKind = 1u << 13,
    pngKind = 1u << 14,
    psdKind = 1u << 15,
    tifKind = 1u << 16,
    jpgKind = 1u << 17,
    heifKind = 1u << 18,
    cameraRawKind = 1u << 19,
};

constexpr quint32 archiveKinds = quicklookArchiveKind | noQuicklookArchiveKind;
// Takes in eps beside pdf, so the archive-or-PDF tests accept an eps file too; ai is left out.
constexpr quint32 archiveOrPdfKinds = archiveKinds | pdfKind | epsKind;
constexpr quint32 movieKinds = quicklookMovieKind | noQuicklookMovieKind;

// Longer extensions than this skip the lookup on the ASCII path: no entry is that long.
constexpr qsizetype maxTableExtension = 8;

QStringList listOf(std::initializer_list<const char16_t*> names)
{
    QStringList list;
    list.reserve(qsizetype(names.size()));
    for (const char16_t* name : names)
        list.append(QString::fromUtf16(name));
    return list;
}

// Members are initialised in the order they are declared, so the literal lists are complete before
// the constructor hashes and joins them.
struct Tables {
    QStringList archiveFileForQuicklookArray = listOf({ u"zip", u"cbz", u"rar", u"cbr", u"7z", u"cb7", u"lzh", u"lha",
        u"tar", u"cbt", u"gz", u"bz2", u"lzma", u"xz", u"cab", u"nsis", u"sit", u"sitx", u"dd", u"cpt", u"pit", u"cpio",
        u"z", u"arj", u"arc", u"pak", u"ace", u"zoo", u"adf", u"dms", u"lzx", u"pp", u"lbr", u"sqz", u"zzz", u"xar",
        u"rpm", u"alz", u"nsa", u"sar", u"nds", u"zipx", u"bz2" });
    QStringList archiveFileForNoQuicklookArray = listOf({ u"msi" });
    QStringList movieFileForQuicklookArray = listOf({ u"mov", u"mp4", u"m4v", u"avi", u"wmv", u"asf", u"3gp", u"mkv",
        u"rm", u"rmvb", u"mpg", u"mpeg", u"flv", u"f4v", u"divx" });
    QStringList movieFileForNoQuikclookArray = listOf({ u"iso", u"bdiso" });
    QStringList subtitleFileArray = listOf({ u"smi", u"srt", u"ass" });
    QStringList fileFormatArray = listOf({ u"jpg", u"jpe", u"jpeg", u"jfif", u"jif", u"jp2", u"gif", u"giff", u"png",
        u"pngf", u"bmp", u"bmpf", u"bmpp", u"tif", u"tiff", u"psd", u"raw", u"dng", u"rw2", u"cr2", u"cr3", u"arw",
        u"nef", u"eps", u"ai", u"webp", u"exr", u"heif", u"heic" });

    // The single tests' lists, kept here so that the hash's keys have storage that never moves.
    QStringList fixedNames;
    QHash<QStringView, quint32> kinds;

    QStringList defaultFileArray;
    QStringList supportedImageArray;
    QStringList canQuicklookFileArray;
    QStringList supportedFileArray;

    Tables()
    {
        add(archiveFileForQuicklookArray, quicklookArchiveKind);
        add(archiveFileForNoQuicklookArray, noQuicklookArchiveKind);
        add(movieFileForQuicklookArray, quicklookMovieKind);
        add(movieFileForNoQuikclookArray, noQuicklookMovieKind);
        add(subtitleFileArray, subtitleKind);
        add(fileFormatArray, imageKind);

        struct FixedList {
            Kind kind;
            // Seven is the length of the longest list, the camera raw one; a longer list needs a
            // larger size here.
            std::array<const char16_t*, 7> names; // unused places stay null
        };
        // A name that stands only here answers its own single test. To count as an image, archive
        // or movie it must also be in one of the lists above.
        static constexpr FixedList fixed[] = {
            { zipKind, { u"zip", u"cbz" } },
            { rarKind, { u"rar", u"cbr" } },
            { sevenZipKind, { u"7z", u"cb7" } },
            { pdfKind, { u"pdf" } },
            { epsKind, { u"eps" } },
            { aiKind, { u"ai" } },
            { webpKind, { u"webp" } },
            { gifKind, { u"gif" } },
            { pngKind, { u"png" } },
            { psdKind, { u"psd" } },
            { tifKind, { u"tif", u"tiff" } },
            { jpgKind, { u"jpg", u"jpeg" } },
            { heifKind, { u"heif", u"heic" } },
            { cameraRawKind, { u"raw", u"dng", u"rw2", u"cr2", u"cr3", u"arw", u"nef" } },
        };
        for (const FixedList& list : fixed) {
            QStringList names;
            for (const char16_t* name : list.names) {
                if (name)
                    names.append(QString::fromUtf16(name));
            }
            // names dies with this round of the loop, but the copies in fixedNames share its
            // strings' data, which keeps the views stored by add() valid.
            fixedNames += names;
            add(names, list.kind);
        }

        // pdf is added here and not in fileFormatArray, so isImage refuses a pdf although all four
        // joined lists contain it.
        defaultFileArray = QStringList { QStringLiteral("pdf") } + fileFormatArray;
        supportedImageArray = defaultFileArray + archiveFileForQuicklookArray + archiveFileForNoQuicklookArray;
        canQuicklookFileArray = defaultFileArray + archiveFileForQuicklookArray + movieFileForQuicklookArray;
        supportedFileArray = defaultFileArray + archiveFileForQuicklookArray + archiveFileForNoQuicklookArray
            + movieFileForQuicklookArray + movieFileForNoQuikclookArray + subtitleFileArray;
    }

    // The views point into strings these lists share and never change, so they stay valid.
    void add(const QStringList& names, Kind kind)
    {
        // Bits are merged because a name may stand in several lists: "zip" gets
        // quicklookArchiveKind and zipKind, 2 + 64 = 66. A repeated name such as "bz2" just sets
        // the same bit again.
        for (const QString& name : names)
            kinds[QStringView(name)] |= kind;
    }
};

// The local static is built by the first caller, with other threads waiting for it, and is only
// read afterwards, so lookups need no lock.
const Tables& tables()
{
    static const Tables t;
    return t;
}

// The text after the last "." of the last component, trailing "/" ignored; empty when none.
QStringView extensionOf(QStringView path)
{
    // The result is a view into path and must not outlive it. "/a/b.tar.gz/" loses its slash and
    // gives "gz"; ".zip" gives "zip", as a leading dot counts like any other; "a." gives nothing.
    qsizetype end = path.size();
    while (end > 0 && path[end - 1] == u'/')
        --end;
    for (qsizetype i = end - 1; i >= 0; --i) {
        const char16_t c = path[i].unicode();
        // Stops at the component's start, so the dot of a folder, as in "/my.dir/readme", is not
        // taken for an extension.
        if (c == u'/')
            break;
        if (c == u'.')
            return path.sliced(i + 1, end - i - 1);
    }
    return QStringView();
}

// Keeps at least one character while trimming, so "/" and "//" both give "/", while "a/b//" gives
// "b". The result is a view into path.
QStringView lastPathComponentOf(QStringView path)
{
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == u'/')
        --end;
    const QStringView trimmed = path.first(end);
    if (trimmed == u"/")
        return trimmed;
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    return slash < 0 ? trimmed : trimmed.sliced(slash + 1);
}

// Gives all bits of the path's extension, or 0 for a missing or unknown one. "photo.JPEG" is
// looked up as "jpeg" and gives imageKind and jpgKind, 1 + 131072 = 131073.
quint32 kindsOf(const QString& path)
{
    const QStringView extension = extensionOf(path);
    if (extension.isEmpty())
        return 0;
    const auto& kinds = tables().kinds;
    // Lower-case ASCII in place without allocating; anything else takes Unicode's full rules.
    std::array<char16_t, maxTableExtension> lower;
    bool ascii = true;
    for (qsizetype i = 0; i < extension.size() && ascii; ++i) {
        const char16_t c = extension[i].unicode();
        if (c >= 0x80)
            ascii = false;
        else if (i < maxTableExtension)
            lower[size_t(i)] = (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
    }
    if (ascii) {
        // lower holds only the first eight characters, so a longer extension must leave here: a
        // view of its full length would run past the array.
        if (extension.size() > maxTableExtension)
            return 0;
        return kinds.value(QStringView(lower.data(), extension.size()), 0);
    }
    // Some characters outside ASCII have an ASCII lower case: the Kelvin sign U+212A becomes "k",
    // so an "mkv" spelled with it is still found.
    const QString unicodeLower = extension.toString().toLower();
    return kinds.value(QStringView(unicodeLower), 0);
}

// One shared bit is enough, so a combined mask means "any of these kinds".
bool hasKind(const QString& path, quint32 mask)
{
    return (kindsOf(path) & mask) != 0;
}

// The first four bytes of a regular file. Anything else (FIFO, device, folder, unreadable, short)
// gives nothing, and is never waited on.
std::optional<std::array<unsigned char, 4>> firstFourBytes(const QString& path)
{
    // The system calls end a name at its first null character, so a path holding one would open a
    // different, shorter path.
    if (path.isEmpty() || path.contains(QChar(0)))
        return std::nullopt;
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    // stat follows symbolic links, so a link to a regular file passes. Checking before open keeps
    // devices and FIFOs from being opened at all in the usual case.
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // Should a FIFO have taken the file's place since stat, O_NONBLOCK keeps the open from waiting
    // for a writer; O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::array<unsigned char, 4> bytes {};
    size_t got = 0;
    // The file may have been swapped since stat; only the open file's own type counts.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // A read may return fewer bytes than asked, so it is repeated from offset got. A
        // three-byte file stops at got = 3 and yields nothing.
        while (got < bytes.size()) {
            const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, off_t(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += size_t(n);
        }
    }
    ::close(fd);
    if (got != bytes.size())
        return std::nullopt;
    return bytes;
}

constexpr std::array<unsigned char, 4> zipSignature { 0x50, 0x4B, 0x03, 0x04 };
constexpr std::array<unsigned char, 4> rarSignature { 0x52, 0x61, 0x72, 0x21 };

QMutex& packagesHookMutex()
{
    static QMutex m;
    return m;
}

// Use the slot only while holding packagesHookMutex. It holds a shared pointer so that a caller
// can keep the hook alive after letting go of the lock.
std::shared_ptr<const std::function<bool(const QString&)>>& packagesHookSlot()
{
    static std::shared_ptr<const std::function<bool(const QString&)>> hook;
    return hook;
}

} // namespace

// Only the path's side is lowered, so extensions must be given in lower case and without the dot:
// "A.JPG" matches "jpg" but not "JPG".
bool kindra::checkPath(const QString& path, const QStringList& extensions)
{
    return extensions.contains(extensionOf(path).toString().toLower());
}

bool kindra::isImage(const QString& path)
{
    return hasKind(path, imageKind);
}

bool kindra::isQuicklookArchive(const QString& path)
{
    return hasKind(path, quicklookArchiveKind);
}

bool kindra::isArchive(const QString& path)
{
    return hasKind(path, archiveKinds);
}

bool kindra::isArchiveOrPDF(const QString& path)
{
    return hasKind(path, archiveOrPdfKinds);
}

bool kindra::isQuicklookArchiveOrPDF(const QString& path)
{
    return hasKind(path, quicklookArchiveKind | pdfKind | epsKind);
}

bool kindra::isQuickLookMovie(const QString& path)
{
    return hasKind(path, quicklookMovieKind);
}

// Covers the disc images, iso and bdiso, which count as movies but get no thumbnail.
bool kindra::isNoQuickLookMovie(const QString& path)
{
    return hasKind(path, noQuicklookMovieKind);
}

bool kindra::isMovie(const QString& path)
{
    return hasKind(path, movieKinds);
}

bool kindra::isSubtitle(const QString& path)
{
    return hasKind(path, subtitleKind);
}

bool kindra::isZip(const QString& path)
{
    return hasKind(path, zipKind);
}

bool kindra::isRar(const QString& path)
{
    return hasKind(path, rarKind);
}

bool kindra::isSevenZIP(const QString& path)
{
    return hasKind(path, sevenZipKind);
}

bool kindra::isPDF(const QString& path)
{
    return hasKind(path, pdfKind);
}

bool kindra::isEPS(const QString& path)
{
    return hasKind(path, epsKind);
}

bool kindra::isAI(const QString& path)
{
    return hasKind(path, aiKind);
}

bool kindra::isWebp(const QString& path)
{
    return hasKind(path, webpKind);
}

bool kindra::isGif(const QString& path)
{
    return hasKind(path, gifKind);
}

bool kindra::isPng(const QString& path)
{
    return hasKind(path, pngKind);
}

bool kindra::isPsd(const QString& path)
{
    return hasKind(path, psdKind);
}

bool kindra::isTif(const QString& path)
{
    return hasKind(path, tifKind);
}

bool kindra::isJpg(const QString& path)
{
    return hasKind(path, jpgKind);
}

bool kindra::isHEIF(const QString& path)
{
    return hasKind(path, heifKind);
}

bool kindra::isCameraRaw(const QString& path)
{
    return hasKind(path, cameraRawKind);
}

// Means the eps and ai formats; a pdf itself answers false here.
bool kindra::isPDFImage(const QString& path)
{
    return hasKind(path, epsKind | aiKind);
}

bool kindra::canUseImageSourceCopyMethod(const QString& path)
{
    return hasKind(path, jpgKind | psdKind | tifKind);
}

// Accepts what canUseImageSourceCopyMethod accepts, and heif and heic besides.
bool kindra::canChangeMetadataOnly(const QString& path)
{
    return hasKind(path, jpgKind | psdKind | tifKind | heifKind);
}

// Two Apple type identifiers are translated to MIME names; any other text is looked up as a MIME
// name itself, so "image/jpeg" works too. An unknown name gives an invalid type and false.
bool kindra::canUseImageSourceCopyMethodWithUTI(const QString& type)
{
    QString name = type;
    if (type == QLatin1String("public.jpeg"))
        name = QStringLiteral("image/jpeg");
    else if (type == QLatin1String("public.tiff"))
        name = QStringLiteral("image/tiff");
    if (name.isEmpty())
        return false;
    const QMimeType mime = QMimeDatabase().mimeTypeForName(name);
    // inherits() is true for the type itself and for types the database derives from it, so a
    // format declared as a kind of TIFF passes.
    return mime.isValid()
        && (mime.inherits(QStringLiteral("image/jpeg")) || mime.inherits(QStringLiteral("image/tiff")));
}

bool kindra::isComicsFormats(const QString& path)
{
    return hasKind(path, imageKind | archiveOrPdfKinds);
}

bool kindra::isSupportedFormats(const QString& path)
{
    return hasKind(path, imageKind | archiveOrPdfKinds | movieKinds | subtitleKind);
}

// Leaves out msi, iso, bdiso and the subtitles: "disc.iso" passes isSupportedFormats but not this
// test.
bool kindra::canCreateQuicklookThumbnails(const QString& path)
{
    return hasKind(path, imageKind | quicklookArchiveKind | pdfKind | epsKind | quicklookMovieKind);
}

// Looks at the last component alone: "/x/.cache/" answers true, "/.hidden/a.jpg" false.
bool kindra::isResource(const QString& path)
{
    return lastPathComponentOf(path).startsWith(u'.');
}

bool kindra::isPackages(const QString& path)
{
    // The pointer is copied under the lock and called after it is released, so a hook may itself
    // call setPackagesHook without deadlock, and one replaced meanwhile lives until its call
    // returns. Without a hook the answer is false.
    std::shared_ptr<const std::function<bool(const QString&)>> hook;
    {
        QMutexLocker lock(&packagesHookMutex());
        hook = packagesHookSlot();
    }
    return hook && (*hook)(path);
}

// An empty function removes the hook. A call already running on another thread finishes with the
// hook it copied.
void kindra::setPackagesHook(std::function<bool(const QString&)> hook)
{
    auto shared = hook ? std::make_shared<const std::function<bool(const QString&)>>(std::move(hook)) : nullptr;
    QMutexLocker lock(&packagesHookMutex());
    packagesHookSlot() = std::move(shared);
}

namespace {

// The MIME types the image reader reads: its built-in formats and those its format plug-ins declare.
// The plug-ins' declarations are read from their metadata without loading them, so asking costs no
// GUI library (the thumbnailer process asks this too).
QSet<QString> readableImageMimeTypes()
{
    QSet<QString> names { QStringLiteral("image/bmp"), QStringLiteral("image/png"),
        QStringLiteral("image/x-portable-bitmap"), QStringLiteral("image/x-portable-graymap"),
        QStringLiteral("image/x-portable-pixmap"), QStringLiteral("image/x-xbitmap"),
        QStringLiteral("image/x-xpixmap") };
    // The plug-in folder is often among the library paths already; seen keeps a file reached twice
    // from being examined twice.
    QStringList folders = QCoreApplication::libraryPaths();
    folders.append(QLibraryInfo::path(QLibraryInfo::PluginsPath));
    QSet<QString> seen;
    for (const QString& folder : std::as_const(folders)) {
        const QDir formats(folder + QStringLiteral("/imageformats"));
        const QStringList files = formats.entryList(QDir::Files);
        for (const QString& file : files) {
            const QString path = formats.absoluteFilePath(file);
            if (seen.contains(path) || !QLibrary::isLibrary(path))
                continue;
            seen.insert(path);
            const QJsonObject metaData = QPluginLoader(path).metaData();
            // The folder may hold plug-ins of another interface, and only image handlers count. A
            // file without metadata gives an empty interface name and is skipped the same way.
            if (!metaData.value(QStringLiteral("IID"))
                     .toString()
                     .contains(QLatin1String("QImageIOHandlerFactoryInterface")))
                continue;
            const QJsonArray types
                = metaData.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("MimeTypes")).toArray();
            for (const QJsonValue& type : types)
                names.insert(type.toString());
        }
    }
    return names;
}

} // namespace

bool kindra::isImageInDb(const QString& extension)
{
    // Collected on the first call and kept for the life of the process, so library paths added
    // later have no effect on the answers.
    static const QSet<QString> readable = readableImageMimeTypes();
    // The name is made up and matched by extension only, so no file has to exist and none is
    // opened.
    const QMimeType mime
        = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    // An unknown extension comes back as the database's default type, not as an invalid one, so
    // both are checked. PDF is refused even if a plug-in declares it.
    if (!mime.isValid() || mime.isDefault() || mime.name() == QLatin1String("application/pdf"))
        return false;
    if (readable.contains(mime.name()))
        return true;
    // The reader may list a type under one of its other names.
    const QStringList aliases = mime.aliases();
    for (const QString& alias : aliases) {
        if (readable.contains(alias))
            return true;
    }
    return false;
}

// The argument is ignored, as in the three functions below. Qt shares the list until it is written
// to, so a caller's changes never reach the table.
QStringList kindra::defaultFileArray(const QVariant&)
{
    return tables().defaultFileArray;
}

// Names the same extensions that isComicsFormats accepts; a change to one needs the same change to
// the other.
QStringList kindra::supportedImageArray(const QVariant&)
{
    return tables().supportedImageArray;
}

// Matches canCreateQuicklookThumbnails in the same way, without msi, the disc images and the
// subtitles.
QStringList kindra::canQuicklookFileArray(const QVariant&)
{
    return tables().canQuicklookFileArray;
}

// Matches isSupportedFormats, with every list joined.
QStringList kindra::supportedFileArray(const QVariant&)
{
    return tables().supportedFileArray;
}

// The extension plays no part: a zip renamed to "a.jpg" still answers true, while an unreadable or
// shorter file answers false.
bool kindra::isZipFromHeader(const QString& path)
{
    const auto bytes = firstFourBytes(path);
    return bytes && *bytes == zipSignature;
}

bool kindra::isRarFromHeader(const QString& path)
{
    const auto bytes = firstFourBytes(path);
    return bytes && *bytes == rarSignature;
}

int kindra::detectArchiveType(const QString& path)
{
    if (!isArchive(path))
        return notArchiveType;
    // An FTP address cannot be opened as a local file, so the extension alone decides: cbz gives
    // zipArchiveType, cbr rarArchiveType, and 7z otherArchiveType.
    if (path.contains(QLatin1String("ftp://"), Qt::CaseInsensitive)) {
        if (isZip(path))
            return zipArchiveType;
        return isRar(path) ? rarArchiveType : otherArchiveType;
    }
    const auto bytes = firstFourBytes(path);
    // A file that cannot be read is still an archive by name, so it is reported as
    // otherArchiveType and not as notArchiveType.
    if (!bytes)
        return otherArchiveType;
    // The content wins over the name: a "book.cbr" that is really a zip is reported as
    // zipArchiveType.
    if (*bytes == zipSignature)
        return zipArchiveType;
    return *bytes == rarSignature ? rarArchiveType : otherArchiveType;
}
