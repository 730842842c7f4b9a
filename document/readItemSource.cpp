/*
 * Turns a folder, an archive, a PDF or a server location into an ordered list of pages, and keeps
 * that list while the book is open. A source is made by one of the init functions, which settles
 * its type from the path; makeReadSource then starts the listing for that type. The folder and PDF
 * listings add pages to m_readSource as they go, report to the completion handler and watch
 * m_abort, and completeMakeReadSource sorts the list and makes the handler's last call. Pages call
 * back through ReadItemDelegate when they need their data. List, lookup tables and most properties
 * are shared between threads under platform::synchronized(this), and any change to the list must
 * clear m_pageIndexValid.
 */
#include "document/readItemSource.h"

#include "access/AppSandboxFileAccess.h"
#include "access/UndoStringOfEffect.h"
#include "access/VolumeURL.h"
#include "document/documentViewerInterface.h"
#include "document/firstPageAhead.h"
#include "document/firstPageStamp.h"
#include "document/imaging/pdfDocumentRef.h"
#include "document/imaging/pdfPageRef.h"
#include "document/pageLayout.h"
#include "items/Rates.h"
#include "items/tavoSortDescriptor.h"
#include "kindra.h"
#include "platform/TempFolder.h"
#include "platform/UserDefaults.h"
#include "textController.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace {

// Trailing slashes are dropped first, so "/books/a/" gives "a" and not an empty name. The root "/"
// keeps its one slash and gives an empty string.
QString lastPathComponent(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? p : p.mid(slash + 1);
}

QString parentFolder(const QString& path)
{
    return textController::deleteLastPathComponent(path);
}

// Cuts at the last dot: "vol.1.zip" becomes "vol.1". A name whose only dot leads it, such as
// ".hidden", is returned whole, since cutting there would leave nothing.
QString deletingPathExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? name : name.left(dot);
}

bool isExistingDirectory(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isDir();
}

// toStdString gives UTF-8, which std::filesystem takes as it stands for a narrow path on POSIX
// systems; fromFsPath goes the same way back, so a name survives the round trip.
std::filesystem::path toFsPath(const QString& path)
{
    return std::filesystem::path(path.toStdString());
}

QString fromFsPath(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// Pages of a PDF listing join the source this many at a time.
constexpr int pdfListingChunk = 64;

} // namespace

// ---- initialisers ----

void readItemSource::adoptViewer(documentViewerInterface* viewer)
{
    m_viewer = viewer;
    // Null when the viewer's class is not also a QObject; preparePage hands this pointer to the
    // pages.
    m_viewerObject = dynamic_cast<QObject*>(viewer);
    // Read here, on the caller's thread, so that listings on workers never ask the viewer.
    m_openSubFolders = viewer->isOpenSubFolders();
    m_itemSettings = viewer->itemSettings();
    m_ftpClient = viewer->ftpQueueManager();
    m_makeCacheFileForSlowNetwork
        = platform::UserDefaults::standard().boolForKey(QStringLiteral("makeCacheFileForSlowNetwork"));
}

// Takes the viewer's values second hand, so the enclosing source must have adopted its own before
// a nested one is made.
void readItemSource::adoptEnclosingSource(
    const std::shared_ptr<readItemSource>& enclosingSource, documentViewerInterface* viewer)
{
    m_viewer = viewer;
    m_viewerObject = enclosingSource->m_viewerObject;
    // Nested sources are made on workers: they take the viewer's values from their enclosing source.
    m_openSubFolders = enclosingSource->m_openSubFolders;
    m_itemSettings = enclosingSource->m_itemSettings;
    m_ftpClient = enclosingSource->m_ftpClient;
    m_makeCacheFileForSlowNetwork = enclosingSource->m_makeCacheFileForSlowNetwork;
    // A shared reference: the enclosing source outlives this one, and with it the temporary
    // folders its destructor removes, one of which may hold this source's file.
    m_enclosingSource = enclosingSource;
}

void readItemSource::noteParentDevice()
{
    // A book is taken for deleted only while its folder is still on this device: an unmounted disk
    // or a dropped share loses the folder, or shows the mount point's own device instead.
    struct stat st { };
    // The parent is asked rather than the book itself, so the device is known even when the book
    // is gone. When stat fails, m_parentDevice keeps the value it had.
    const QByteArray parent = QFile::encodeName(parentFolder(m_fullPath));
    if (!parent.isEmpty() && ::stat(parent.constData(), &st) == 0)
        m_parentDevice = qint64(st.st_dev);
}

// The disk is read before the lock is taken, so other threads do not wait for a slow volume. Rates
// are replaced each time, but date and size only when a valid date was read, so a missing file
// does not wipe what was known.
void readItemSource::readFileFacts()
{
    const QString path = fullPath();
    const readItemFileFacts facts = readItemFileFacts::read(path);
    platform::synchronized(this, [&] {
        m_rates = facts.rates;
        if (facts.modificationDate.isValid()) {
            m_modificationDate = facts.modificationDate;
            m_fileSize = facts.fileSize;
        }
    });
}

// Null only for an empty path or no viewer; a path of no known kind still gives a source, of the
// unreadable type, whose listing reports failure. The path's kind is settled by the first test
// that fits, so the order of the tests matters.
std::shared_ptr<readItemSource> readItemSource::initWithPath(const QString& path, documentViewerInterface* viewer)
{
    if (path.isEmpty() || !viewer)
        return nullptr;
    std::shared_ptr<readItemSource> source(new readItemSource());
    source->adoptViewer(viewer);
    QString full = path;
    // Asked before the archive and PDF tests, so an existing folder named "a.zip" opens as a
    // folder.
    if (isExistingDirectory(path)) {
        source->m_type = readItemSourceFolder;
    } else if (kindra::isArchive(path)) {
        source->m_type = kindra::detectArchiveType(path);
    } else if (kindra::isPDF(path)) {
        source->m_type = readItemSourcePdf;
    } else if (kindra::isImage(path)) {
        // An image opens the folder around it: "/books/a/03.jpg" gives the full path "/books/a"
        // and the key path "/books/a/03.jpg". The key path also narrows the listing to images, see
        // canAddItemAtPath.
        source->m_type = readItemSourceFolder;
        source->m_keyPath = path;
        full = parentFolder(path);
    } else {
        source->m_type = readItemSourceUnreadable;
    }
    // Set before the calls below, because readFileFacts, setupCategoryAndWriter and
    // noteParentDevice all work from the full path.
    source->m_fullPath = full;
    source->readFileFacts();
    source->m_isFolder = source->m_type == readItemSourceFolder;
    source->setupCategoryAndWriter();
    // A PDF stays untitled until it is listed: doMakeReadSourceInPdf takes the title from the
    // document's own information, or from the file name when that is empty.
    if (source->m_type != readItemSourcePdf)
        source->m_title = lastPathComponent(full);
    // Must come before setupVolumeURLWithPath, which decides by m_networkType whether to look up a
    // volume at all.
    source->m_networkType = UndoStringOfEffect::getNetworkType(full);
    source->setupVolumeURLWithPath(full);
    source->noteParentDevice();
    return source;
}

// Makes the source for a book found inside another. Unlike initWithPath it falls back to the
// multi-format archive type, never to unreadable, and sets no volume URL, since sourceVolumeURL
// asks the outermost source.
std::shared_ptr<readItemSource> readItemSource::initWithInnerFile(
    const QString& path, const std::shared_ptr<readItemSource>& enclosingSource, documentViewerInterface* viewer)
{
    if (path.isEmpty() || !viewer || !enclosingSource)
        return nullptr;
    std::shared_ptr<readItemSource> source(new readItemSource());
    source->adoptEnclosingSource(enclosingSource, viewer);
    if (kindra::isArchive(path))
        source->m_type = kindra::detectArchiveType(path);
    else if (kindra::isPDF(path))
        source->m_type = readItemSourcePdf;
    else if (isExistingDirectory(path))
        source->m_type = readItemSourceFolder;
    else
        source->m_type = readItemSourceMultiFormatArchive;
    source->m_fullPath = path;
    // A downloaded archive reads its pages from the server's copy: the server stays its record.
    if (enclosingSource->isOnline())
        source->m_sourceFtpServer = enclosingSource->sourceFtpServer();
    // An entry written out of an archive lives in its own temporary sub-folder, which goes with it.
    if (enclosingSource->nestedTemporaryFolders().contains(parentFolder(path)))
        source->m_temporaryPath = parentFolder(path);
    source->readFileFacts();
    // Stays false even when the type chosen above is a folder, so m_isFolder and m_type can differ
    // for a nested source.
    source->m_isFolder = false;
    source->setupCategoryAndWriter();
    if (source->m_type != readItemSourcePdf)
        source->m_title = lastPathComponent(path);
    source->m_networkType = UndoStringOfEffect::getNetworkType(path);
    source->noteParentDevice();
    return source;
}

readItemSource::~readItemSource()
{
    // Raised first, so that work still testing the flag ends while the access and the temporary
    // folders are being given up.
    m_abort.store(true);
    stopAccess();
    // Nested entries this archive wrote out go with it (the sources opened from them held it).
    for (const QString& folder : m_nestedTemporaryFolders) {
        // Only folders under the temporary root are deleted; a recorded path anywhere else stays
        // on disk.
        if (platform::TempFolder::isInsideRoot(folder))
            platform::TempFolder::remove(folder);
    }
}

// ---- opening ----

void readItemSource::makeReadSourceWithCompletionHanlder(completionHandler handler)
{
    // Stored before the listing starts, because progress and completion both fetch the handler
    // from this member. Completion takes it out again, so each new listing needs its handler set
    // anew.
    platform::synchronized(this, [&] { m_completionHandler = std::move(handler); });
    makeReadSource();
}

// Starts one listing for the source's type. The order at the top matters: the old abort is cleared
// first, then access is opened, and only then is any file read.
void readItemSource::makeReadSource()
{
    // An abort left over from an earlier listing would otherwise end this one at its first check.
    setAbort(false);
    startAccess();
    // The copy takes over from here; none of the listings below is started by this call.
    if (shouldMakeSlowNetworkCopy()) {
        makeSlowNetworkCopy();
        return;
    }
    switch (m_type) {
    case readItemSourceMultiFormatArchive:
    case readItemSourceZip:
    case readItemSourceRar:
        makeArchiveListing();
        break;
    case readItemSourcePdf:
        makeReadSourceInPdf(fullPath());
        break;
    case readItemSourceFolder:
        makeReadSourceInFolder(fullPath());
        break;
    case readItemSourceFtpFolder:
        makeFtpFolderReadSourceInServer(sourceFtpServer());
        break;
    case readItemSourceFtpArchive:
        makeFtpArchiveReadSourceInServer(sourceFtpServer());
        break;
    // An unreadable source has nothing to list, but the handler must still get its last call, so
    // completion runs at once with 0.
    default:
        completeMakeReadSource({}, 0);
        break;
    }
}

void readItemSource::makeArchiveListing()
{
    doMakeReadSourceInArchive(fullPath());
}

// The common end of a listing. Only whether pages is empty matters here: the sorting works on
// m_readSource, which the listing has already filled. The sort comes before the handler's call, so
// the handler finds the pages in their final order.
void readItemSource::completeMakeReadSource(const QList<std::shared_ptr<ReadItem>>& pages, qint8 success)
{
    if (success == 1) {
        if (!pages.isEmpty())
            reorderFiles();
        std::shared_ptr<readItemSource> outer = originalEnclosingReadSource();
        // The range test relies on the numeric order of the type constants, so a new type placed
        // between these two is included. The presenter goes to the outermost source, or to this
        // one when it is not nested.
        if (m_type >= readItemSourceMultiFormatArchive && m_type <= readItemSourceFolder)
            (outer ? outer.get() : this)->setFilePresetner();
    }
    m_isProgressMaking.store(false);
    completionHandler handler;
    // Taken out under the lock and called outside it: a second completion finds no handler and
    // returns, and the handler is free to call this source or set a new handler.
    platform::synchronized(this, [&] { std::swap(handler, m_completionHandler); });
    if (!handler)
        return;
    // Starts from the current abort state and is passed both as a value and through a pointer. A
    // handler that leaves it true, or sets it, leaves the source aborted.
    bool stop = m_abort.load();
    handler(true, success, QString(), -1, 100, nullptr, stop, &stop);
    if (stop)
        m_abort.store(true);
}

void readItemSource::updateAddressBarAndProgressBarWithPercent(double percent, const QString& message)
{
    // Written as a negated range so that a NaN percent is refused along with 0, negatives and
    // values over 100. A call that carries a message shows no percentage.
    if (!(percent > 0 && percent <= 100) || !message.isEmpty())
        return;
    QString name = title();
    if (name.isEmpty())
        name = lastPathComponent(fullPath());
    // The percentage is cut, not rounded: a book titled "Book" at 42.7 shows "Book (42%)", and
    // 99.9 still shows 99.
    checkCompletionHandlerWithAddressBox(QStringLiteral("%1 (%2%)").arg(name).arg(int(percent)), 1, percent, nullptr);
}

// ---- progress ----

void readItemSource::checkCompletionHandlerWhileEnumeration()
{
    // Carries no text, style or value. Its use is to let the handler set its stop flag, which the
    // folder listing tests straight afterwards through m_abort.
    checkCompletionHandlerWithAddressBox(QString(), -1, -1, nullptr);
}

void readItemSource::checkCompletionHandlerWithAddressBox(const QString& text)
{
    checkCompletionHandlerWithAddressBox(text, -1, -1, nullptr);
}

void readItemSource::checkCompletionHandlerWithInnerFileDict(const readItemInnerFile& innerFile)
{
    checkCompletionHandlerWithAddressBox(QString(), -1, -1, &innerFile);
}

void readItemSource::checkCompletionHandlerWithProgressBarStyle(int style)
{
    checkCompletionHandlerWithAddressBox(QString(), style, -1, nullptr);
}

// The other progress calls all end here. Once the source is aborted the handler hears no more
// progress, only the last call from completeMakeReadSource.
void readItemSource::checkCompletionHandlerWithAddressBox(
    const QString& text, int style, double value, const readItemInnerFile* innerFile)
{
    if (m_abort.load())
        return;
    // Copied under the lock and called without it, so the handler may use this source's locked
    // methods, and a completion on another thread cannot destroy the function during the call.
    const completionHandler handler = platform::synchronized(this, [&] { return m_completionHandler; });
    if (!handler)
        return;
    bool stop = false;
    handler(false, 0, text, style, value, innerFile, false, &stop);
    if (stop)
        setAbort(true);
}

// ---- listing ----

bool readItemSource::canAddItemAtPath(const QString& path) const
{
    // With a key path the folder was opened for one of its images, so archives and PDFs lying
    // beside it are left out. Without one, all comic formats are accepted.
    if (!keyPath().isEmpty())
        return kindra::isImage(path);
    return kindra::isComicsFormats(path);
}

// Paths of everything beneath path, sub-folders included and unsorted; empty when sub-folders are
// not to be opened or path is no folder. An error ends the walk and what was found until then is
// returned.
QStringList readItemSource::getEnumeratorUnderPath(const QString& path) const
{
    QStringList entries;
    if (!m_openSubFolders || !isExistingDirectory(path))
        return entries;
    namespace fs = std::filesystem;
    std::error_code error;
    // Directory links are not followed, so a link loop ends.
    fs::recursive_directory_iterator it(toFsPath(path), fs::directory_options::skip_permission_denied, error);
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] == '.') {
            // Skipping the entry alone would still walk into a hidden folder and list its visible
            // files.
            it.disable_recursion_pending();
            continue;
        }
        entries.append(fromFsPath(it->path()));
    }
    return entries;
}

void readItemSource::makeReadSourceInFolder(const QString& path)
{
    if (!path.isEmpty())
        doMakeReadSourceInFolder(path);
}

void readItemSource::makeReadSourceInPdf(const QString& path)
{
    if (!path.isEmpty())
        doMakeReadSourceInPdf(path);
}

// Ties a new page to this source. The delegate is how the page later asks for its data, and
// shared_from_this requires that the source is already owned by a shared_ptr, as the init
// functions ensure.
std::shared_ptr<ReadItem> readItemSource::preparePage(const std::shared_ptr<ReadItem>& page)
{
    if (m_itemSettings)
        page->setItemSettings(m_itemSettings);
    page->setViewerObject(m_viewerObject);
    page->setDelegate(std::static_pointer_cast<ReadItemDelegate>(shared_from_this()));
    return page;
}

// Walks the folder on the calling thread. Images become pages; archives and PDFs are not opened
// here but passed to the handler as inner files, with this source as their enclosing one.
void readItemSource::doMakeReadSourceInFolder(const QString& folder)
{
    m_isProgressMaking.store(true);
    namespace fs = std::filesystem;
    QList<std::shared_ptr<ReadItem>> pages;
    bool stopped = false;
    // Visits one entry; false stops the listing.
    auto visit = [&](const fs::directory_entry& entry) {
        checkCompletionHandlerWhileEnumeration();
        // Tested right after the handler was called, since that call may just have set the abort.
        if (m_abort.load())
            return false;
        const QString path = fromFsPath(entry.path());
        // A file of another kind is passed over; returning false here would stop the whole
        // listing.
        if (!canAddItemAtPath(path))
            return true;
        if (kindra::isImage(path)) {
            std::shared_ptr<ReadItem> page
                = preparePage(ReadItem::initWithPath(path, folder, nullptr, readItemFileFacts::read(path)));
            pages.append(page);
            // Each page joins the list at once, so lookups from other threads see the book grow.
            // The lookup tables are marked stale under the same lock.
            platform::synchronized(this, [&] {
                m_readSource.append(page);
                m_pageIndexValid = false;
            });
            checkCompletionHandlerWithAddressBox(page->title());
        } else if (kindra::isArchiveOrPDF(path) || kindra::isPDF(path)) {
            readItemInnerFile inner;
            inner.category = innerFileLocal;
            inner.path = path;
            inner.enclosingSource = shared_from_this();
            checkCompletionHandlerWithInnerFileDict(inner);
        }
        return true;
    };
    // Filled instead of an exception being thrown. An error ends the walk, and the pages found
    // before it are still kept and reported.
    std::error_code error;
    if (isExistingDirectory(folder)) {
        if (m_openSubFolders) {
            fs::recursive_directory_iterator it(toFsPath(folder), fs::directory_options::skip_permission_denied, error);
            for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
                const std::string name = it->path().filename().string();
                if (!name.empty() && name[0] == '.') {
                    it.disable_recursion_pending();
                    continue;
                }
                if (!visit(*it)) {
                    stopped = true;
                    break;
                }
            }
        } else {
            fs::directory_iterator it(toFsPath(folder), fs::directory_options::skip_permission_denied, error);
            for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
                const std::string name = it->path().filename().string();
                if (!name.empty() && name[0] == '.')
                    continue;
                if (!visit(*it)) {
                    stopped = true;
                    break;
                }
            }
        }
    }
    // m_abort is asked again because the handler can set it while the last entry's title is
    // reported, after visit made its own test. The partial list is emptied, so an aborted listing
    // leaves no pages behind.
    if (stopped || m_abort.load()) {
        platform::synchronized(this, [&] {
            m_readSource.clear();
            m_pageIndexValid = false;
        });
        completeMakeReadSource({}, 0);
        return;
    }
    // Only images count as pages: a folder holding nothing but archives reports 0 even though they
    // were passed to the handler.
    completeMakeReadSource(pages, pages.isEmpty() ? 0 : 1);
}

bool readItemSource::setPdfDocumentFromPath(const QString& path)
{
    // The old document goes first, so a failed opening leaves none rather than that of the
    // previous path.
    platform::synchronized(this, [&] { m_pdfDocument.reset(); });
    if (!kindra::isPDF(path))
        return false;
    // The book named when the program started was opened meanwhile.
    std::shared_ptr<pdfDocumentRef> document = firstPageAhead::takePdfDocument(path);
    if (!document)
        document = pdfDocumentRef::createFromFile(path);
    // Counts below 0 or above maxPdfPageCount are refused here, before the listing reserves room
    // and makes a page for each. A count of 0 passes, and the listing then reports 0 for lack of
    // pages.
    if (document && (document->pageCount() < 0 || document->pageCount() > maxPdfPageCount))
        document.reset();
    platform::synchronized(this, [&] { m_pdfDocument = document; });
    return document != nullptr;
}

void readItemSource::doMakeReadSourceInPdf(const QString& path)
{
    m_isProgressMaking.store(true);
    QList<std::shared_ptr<ReadItem>> pages;
    if (!setPdfDocumentFromPath(path)) {
        // No return here: with no pages made, the code falls through to the common end, which
        // reports 0 with this title set.
        setTitle(QObject::tr("unknown PDF"));
    } else {
        const std::shared_ptr<pdfDocumentRef> document = pdfDocument();
        const QString docTitle = document->info(QStringLiteral("Title"));
        setTitle(docTitle.isEmpty() ? lastPathComponent(fullPath()) : docTitle);
        // The file's facts are read once and shared by every page.
        const readItemFileFacts facts = readItemFileFacts::read(path);
        const int count = document->pageCount();
        pages.reserve(count);
        // Pages join the listing a chunk at a time under one lock, and the address box hears of each
        // chunk's first page: the box shows one text per refresh anyway.
        for (int first = 0; first < count && !m_abort.load(); first += pdfListingChunk) {
            // The last chunk may be short: 150 pages run as 0 to 63, 64 to 127 and 128 to 149. The
            // abort is tested once per chunk, so up to 64 more pages are made after it is set.
            const int end = std::min(count, first + pdfListingChunk);
            for (int i = first; i < end; ++i)
                pages.append(preparePage(ReadItem::initWithIndex(i, path, nullptr, facts)));
            platform::synchronized(this, [&] {
                for (int i = first; i < end; ++i)
                    m_readSource.append(pages.at(i));
                m_pageIndexValid = false;
            });
            checkCompletionHandlerWithAddressBox(getAddressBoxTitleOfItem(pages.at(first).get()));
        }
    }
    if (m_abort.load()) {
        platform::synchronized(this, [&] {
            m_readSource.clear();
            m_pageIndexValid = false;
        });
        completeMakeReadSource({}, 0);
        return;
    }
    completeMakeReadSource(pages, pages.isEmpty() ? 0 : 1);
}

// ---- ReadItemDelegate ----

bool readItemSource::makeDataFromPdfItem(ReadItem* item, int makeType)
{
    // Requests for save data or original data are refused, as a PDF page has no file bytes of its
    // own to give.
    if (!item || (makeType != readItemMakeImage && makeType != readItemMakeThumbnail))
        return false;
    const qint64 index = indexOfItem(item);
    const std::shared_ptr<pdfDocumentRef> document = pdfDocument();
    if (index == readItemNotFound || !document)
        return false;
    // A thumbnail request leaves the page prepared ahead untouched for the image request that
    // follows. The rendering itself is done once per source, guarded by m_firstPageRenderedAhead.
    const bool firstPageImage = index == 0 && makeType == readItemMakeImage;
    std::shared_ptr<pdfPageRef> page = firstPageImage ? firstPageAhead::takePdfFirstPage(document) : nullptr;
    if (!page)
        page = pdfPageRef::create(document, int(index));
    // The book's first page is rendered here, on the worker making it, at the size the page view
    // will ask for, instead of on the main thread at the first paint.
    if (page && firstPageImage && !m_firstPageRenderedAhead.exchange(true))
        renderFirstPageAhead(*item, *page);
    if (makeType == readItemMakeThumbnail)
        item->processThumbImageFromPdfPage(page);
    else
        item->processImageDataFromPdfPage(page);
    // True says the request reached the item, not that it succeeded: a page that could not be made
    // is passed on as null.
    return true;
}

// An empty size is the answer when there is no item, the item is not in the list, or the document
// or its page cannot be had.
QSizeF readItemSource::pdfItemCropBoxSize(ReadItem* item)
{
    if (!item)
        return QSizeF();
    // The page record holds the crop box from the page's dictionary: nothing is drawn to measure it.
    const qint64 index = indexOfItem(item);
    const std::shared_ptr<pdfDocumentRef> document = pdfDocument();
    if (index == readItemNotFound || !document)
        return QSizeF();
    const std::shared_ptr<pdfPageRef> page = pdfPageRef::create(document, int(index));
    return page ? page->cropBoxSize() : QSizeF();
}

void readItemSource::renderFirstPageAhead(const ReadItem& item, pdfPageRef& page)
{
    // Kept as a local copy because draw refers into it until the rendering below has been started.
    const viewerItemSettings::values settings = item.currentSettings();
    const pageDrawBox& draw = settings.drawBox;
    // Only the plain page, fitted as it stands, is foreseen; any other drawing renders at the paint.
    if (draw.box.isEmpty() || draw.shownAtFullSize || !(draw.devicePixelRatio > 0) || page.rotation() != 0
        || item.transformation() != transformationAsStored || item.isUsingEffects()
        || item.trimmingMargin() != trimmingModeOff)
        return;
    renderPageAheadFor(page, draw);
}

void readItemSource::renderPageAheadFor(pdfPageRef& page, const pageDrawBox& draw)
{
    const QSize picture = pageLayout::pictureSizeForDrawBox(page.cropBoxSize(), draw);
    const QSizeF crop = page.cropBoxSize();
    // Tested before the divisions below: a crop box without width or height would give endless
    // scales.
    if (picture.isEmpty() || crop.isEmpty())
        return;
    // The page view draws the whole page into a picture of that size, which asks for this rendering.
    const double xScale = picture.width() / crop.width();
    // Two scales, because the picture is in whole pixels: a 595 by 842 crop box in a 707 by 1000
    // picture gives about 1.1882 across and 1.1876 down. A PDF unit is 1/72 inch, so 72 times a
    // scale is the resolution; a scale of 2 renders at 144.
    const double yScale = picture.height() / crop.height();
    // Made while the program started, for the same screen or a larger one.
    if (page.hasRenderingAheadFor(72.0 * xScale, 72.0 * yScale))
        return;
    // Told the screen's box before the window is laid out, the page is rendered for it: the page area
    // is no larger, and its drawing is brought down from this rendering.
    if (draw.provisional)
        page.renderAheadCovering(72.0 * xScale, 72.0 * yScale);
    else
        page.renderAhead(
            72.0 * xScale, 72.0 * yScale, QRect(QPoint(0, 0), page.renderedSize(72.0 * xScale, 72.0 * yScale)));
    firstPageStamp::openingStep("pdf page rendered ahead", page.index());
}

bool readItemSource::makeDataFromArchiveItem(ReadItem* item, int makeType)
{
    // shared_from_this keeps the page alive through the call, and so needs a page already owned by
    // a shared_ptr. A null item answers false.
    return item && makeDataFromArchiveItem(item->shared_from_this(), makeType);
}

// ---- lookups ----

qint64 readItemSource::numberOfItems() const
{
    return platform::synchronized(this, [&] { return qint64(m_readSource.size()); });
}

qint64 readItemSource::lastIndex() const
{
    // An empty list gives readItemNotFound and not -1, so callers must compare with that constant.
    const qint64 count = numberOfItems();
    return count == 0 ? readItemNotFound : count - 1;
}

std::shared_ptr<ReadItem> readItemSource::itemAtIndex(qint64 index) const
{
    return platform::synchronized(this, [&]() -> std::shared_ptr<ReadItem> {
        // Range test and read share one lock, so the list cannot shrink between them.
        if (index < 0 || index >= m_readSource.size())
            return nullptr;
        return m_readSource.at(index);
    });
}

// The pointer serves only as a hash key and is not followed, so a page that has left the list
// simply answers readItemNotFound.
qint64 readItemSource::indexOfItem(const ReadItem* item) const
{
    if (!item)
        return readItemNotFound;
    return platform::synchronized(this, [&]() -> qint64 {
        ensurePageIndexLocked();
        const auto it = m_pagePosition.constFind(item);
        return it == m_pagePosition.constEnd() ? readItemNotFound : qint64(it.value());
    });
}

// Rebuilds both lookup tables in one pass when the list has changed. The caller must hold this
// source's lock. The tables keep plain pointers, which hold good only because m_readSource owns
// the pages and every change to it marks the tables stale.
void readItemSource::ensurePageIndexLocked() const
{
    if (m_pageIndexValid)
        return;
    m_pageByKey.clear();
    m_pagePosition.clear();
    m_pageByKey.reserve(m_readSource.size());
    m_pagePosition.reserve(m_readSource.size());
    for (qsizetype i = 0; i < m_readSource.size(); ++i) {
        ReadItem* page = m_readSource.at(i).get();
        // The first page of a key wins, as a walk from the front would find it.
        const QString key = page->normalizedKeyTitle();
        if (!m_pageByKey.contains(key))
            m_pageByKey.insert(key, page);
        // Done for every page, also one whose key is taken. If pages 0 and 2 share a key,
        // indexOfItem still gives 2 for the later one, while indexOfPath gives 0.
        m_pagePosition.insert(page, i);
    }
    m_pageIndexValid = true;
}

// To be called after a page's path has changed: the tables hold the keys as they were when built,
// and would go on finding the page under its old path.
void readItemSource::pagePathsChanged()
{
    platform::synchronized(this, [&] { m_pageIndexValid = false; });
}

std::shared_ptr<ReadItem> readItemSource::itemOfPath(const QString& path) const
{
    // Normalised like the keys in the table, so that two spellings of one path meet.
    const QString key = textController::normalizeString(path);
    if (key.isEmpty())
        return nullptr;
    return platform::synchronized(this, [&]() -> std::shared_ptr<ReadItem> {
        ensurePageIndexLocked();
        ReadItem* page = m_pageByKey.value(key);
        // Made into a shared pointer while the lock still holds the list, and so the page, in
        // place.
        return page ? page->shared_from_this() : nullptr;
    });
}

qint64 readItemSource::indexOfPath(const QString& path) const
{
    const QString key = textController::normalizeString(path);
    if (key.isEmpty())
        return readItemNotFound;
    return platform::synchronized(this, [&]() -> qint64 {
        ensurePageIndexLocked();
        ReadItem* page = m_pageByKey.value(key);
        // value needs no test of its own: both tables are filled together, so a page found by key
        // has a position too.
        return page ? qint64(m_pagePosition.value(page)) : readItemNotFound;
    });
}

std::shared_ptr<ReadItem> readItemSource::itemHasImageUID(const QString& imageUID) const
{
    // Walks a copy of the list, so the lock is not held while pages are asked. The first match
    // wins, and the cost grows with the number of pages.
    for (const std::shared_ptr<ReadItem>& page : readSource()) {
        if (page->imageUID() == imageUID)
            return page;
    }
    return nullptr;
}

// Lookup and removal lock separately; if another thread takes the page out in between, the answer
// is false. Of several pages with the same key, one call removes the first.
bool readItemSource::removeItemOfPath(const QString& path)
{
    const std::shared_ptr<ReadItem> page = itemOfPath(path);
    return page && removeItems({ page }) > 0;
}

// Pages are matched by identity through a set, so one pass over the list is enough however many
// are named. The result is the number that left the list: items not in it, or named twice, do not
// add to it.
qint64 readItemSource::removeItems(const QList<std::shared_ptr<ReadItem>>& items)
{
    if (items.isEmpty())
        return 0;
    QSet<const ReadItem*> doomed;
    for (const std::shared_ptr<ReadItem>& item : items)
        doomed.insert(item.get());
    return platform::synchronized(this, [&] {
        const qsizetype before = m_readSource.size();
        m_readSource.removeIf([&](const std::shared_ptr<ReadItem>& page) { return doomed.contains(page.get()); });
        const qint64 removed = qint64(before - m_readSource.size());
        if (removed > 0)
            m_pageIndexValid = false;
        return removed;
    });
}

QList<std::shared_ptr<ReadItem>> readItemSource::readSource() const
{
    return platform::synchronized(this, [&] { return m_readSource; });
}

namespace {

// Whether the pages, all of one document, run by page index up (1), down (-1) or neither (0).
int pdfPageRun(const QList<std::shared_ptr<ReadItem>>& pages)
{
    // An empty run counts as upward, as does a single page, for which no comparison is made.
    if (pages.isEmpty())
        return 1;
    const QString path = pages.first()->fullPath();
    bool up = true, down = true;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const ReadItem& page = *pages.at(i);
        if (page.type() != readItemKindPdfPage || page.fullPath() != path)
            return 0;
        if (i > 0) {
            const qint64 previous = pages.at(i - 1)->indexNumber(), index = page.indexNumber();
            // Strict comparisons, so a repeated index is neither run. Indexes 0, 1, 2 give 1; 2,
            // 1, 0 give -1; 0, 2, 1 give 0.
            up = up && previous < index;
            down = down && previous > index;
        }
    }
    return up ? 1 : (down ? -1 : 0);
}

} // namespace

void readItemSource::reorderFiles()
{
    const qint64 order = sortOrder();
    // Sorted on a copy so that lookups never wait for the comparisons.
    QList<std::shared_ptr<ReadItem>> pages = readSource();
    // A page's title key is its document's path and its index, so a document listed in page order is
    // already in name order and needs only turning round for the reverse: no collation.
    const int run = m_type == readItemSourcePdf && (order == sortOrderName || order == sortOrderNameReverse)
        ? pdfPageRun(pages)
        : 0;
    // Already in the wanted order: upward for name, downward for its reverse. A run of 0 matches
    // neither value, so such lists go on to the full sort.
    if (run == (order == sortOrderName ? 1 : -1))
        return;
    if (run != 0)
        std::reverse(pages.begin(), pages.end());
    else
        sortWithTavoSortOrder(pages, int(order));
    platform::synchronized(this, [&] {
        // Pages may have joined or left while the copy was sorted. Storing it then would undo that
        // change, so the sorted copy is dropped and the list stays as it is.
        if (pages.size() == m_readSource.size()) {
            m_readSource = pages;
            m_pageIndexValid = false;
        }
    });
}

// ---- properties ----

QString readItemSource::fullPath() const
{
    return platform::synchronized(this, [&] { return m_fullPath; });
}

void readItemSource::setFullPath(const QString& path)
{
    platform::synchronized(this, [&] {
        m_fullPath = path;
        // The path has caught up with the reported move, so the separate record is no longer
        // needed. A report of some other path is kept.
        if (m_reportedFullPath == path)
            m_reportedFullPath.clear();
    });
}

QString readItemSource::reportedFullPath() const
{
    return platform::synchronized(this, [&] { return m_reportedFullPath.isEmpty() ? m_fullPath : m_reportedFullPath; });
}

void readItemSource::noteReportedMove(const QString& newPath)
{
    // Records a move without touching m_fullPath: after a report of "/b/x.zip" for "/a/x.zip",
    // fullPath still gives the old place and reportedFullPath the new one. A report of the current
    // path, as when a file is moved back, clears the record.
    platform::synchronized(this, [&] { m_reportedFullPath = newPath == m_fullPath ? QString() : newPath; });
}

QString readItemSource::normalizedFullPath() const
{
    return textController::normalizeString(fullPath());
}

QString readItemSource::title() const
{
    return platform::synchronized(this, [&] { return m_title; });
}

void readItemSource::setTitle(const QString& title)
{
    platform::synchronized(this, [&] {
        if (m_title != title)
            m_title = title;
    });
}

QString readItemSource::rates() const
{
    return platform::synchronized(this, [&] { return m_rates; });
}

void readItemSource::setRates(const QString& rates)
{
    platform::synchronized(this, [&] {
        if (m_rates != rates)
            m_rates = rates;
    });
}

QDateTime readItemSource::modificationDate() const
{
    return platform::synchronized(this, [&] { return m_modificationDate; });
}

void readItemSource::setModificationDate(const QDateTime& date)
{
    platform::synchronized(this, [&] {
        if (m_modificationDate != date)
            m_modificationDate = date;
    });
}

qint64 readItemSource::fileSize() const
{
    return platform::synchronized(this, [&] { return m_fileSize; });
}

void readItemSource::setFileSize(qint64 size)
{
    platform::synchronized(this, [&] { m_fileSize = size; });
}

QString readItemSource::category() const
{
    return platform::synchronized(this, [&] { return m_category; });
}

QString readItemSource::writer() const
{
    return platform::synchronized(this, [&] { return m_writer; });
}

QString readItemSource::keyPath() const
{
    return platform::synchronized(this, [&] { return m_keyPath; });
}

QString readItemSource::temporaryPath() const
{
    return platform::synchronized(this, [&] { return m_temporaryPath; });
}

void readItemSource::setTemporaryPath(const QString& path)
{
    platform::synchronized(this, [&] { m_temporaryPath = path; });
}

// The outermost source of a nested chain, or null, not this source, when it is not nested; callers
// fall back to themselves.
std::shared_ptr<readItemSource> readItemSource::originalEnclosingReadSource() const
{
    std::shared_ptr<readItemSource> outer = m_enclosingSource;
    while (outer && outer->m_enclosingSource)
        outer = outer->m_enclosingSource;
    return outer;
}

// Counts this source too: a book opened directly has depth 1, an archive inside it 2.
int readItemSource::enclosingDepth() const
{
    int depth = 1;
    for (std::shared_ptr<readItemSource> s = m_enclosingSource; s; s = s->m_enclosingSource)
        ++depth;
    return depth;
}

// A nested book is named by its place in the enclosing one, not by the temporary file it is read
// from: "b.zip" inside "/books/a.zip" gives "/books/a.zip/b.zip". The key is built from the title,
// so setTitle on a nested source changes it.
QString readItemSource::keyTitle() const
{
    if (m_enclosingSource) {
        const QString base = m_enclosingSource->fullPath();
        return base.endsWith(QLatin1Char('/')) ? QString(base + title()) : QString(base + QLatin1Char('/') + title());
    }
    return fullPath();
}

QString readItemSource::normalizedKeyTitle() const
{
    return textController::normalizeString(keyTitle());
}

int readItemSource::sourceNetworkType() const
{
    const std::shared_ptr<readItemSource> outer = originalEnclosingReadSource();
    return outer ? outer->m_networkType : m_networkType;
}

QUrl readItemSource::sourceVolumeURL() const
{
    const std::shared_ptr<readItemSource> outer = originalEnclosingReadSource();
    // Goes one step at most, as the outermost source has no enclosing one.
    if (outer)
        return outer->sourceVolumeURL();
    return platform::synchronized(this, [&] { return m_volumeURL; });
}

std::weak_ptr<readItemSourceDelegate> readItemSource::delegate() const
{
    return platform::synchronized(this, [&] { return m_delegate; });
}

void readItemSource::setDelegate(const std::weak_ptr<readItemSourceDelegate>& delegate)
{
    platform::synchronized(this, [&] { m_delegate = delegate; });
}

std::shared_ptr<pdfDocumentRef> readItemSource::pdfDocument() const
{
    return platform::synchronized(this, [&] { return m_pdfDocument; });
}

QString readItemSource::getAddressBoxTitleOfItem(const ReadItem* item) const
{
    if (!item)
        return QString();
    // Both texts are put in by a single arg call, so a "%2" inside a book's title is not taken for
    // a placeholder.
    if (m_type == readItemSourcePdf)
        return QStringLiteral("%1 - %2").arg(title(), item->title());
    return item->title();
}

void readItemSource::setupCategoryAndWriter()
{
    const QStringList parts
        = textController::getCategoryAndWriterFrom(deletingPathExtension(lastPathComponent(fullPath())));
    platform::synchronized(this, [&] {
        // value gives an empty string when a part is missing, so a name without category or writer
        // needs no case of its own.
        m_category = parts.value(0);
        m_writer = parts.value(1);
    });
}

void readItemSource::setupVolumeURLWithPath(const QString& path)
{
    // For the other network types m_volumeURL stays as it was, unset for a new source.
    if (m_networkType != 0 && m_networkType != 1)
        return;
    const QUrl url = VolumeURL::getVolumeUrlFromPath(path);
    platform::synchronized(this, [&] { m_volumeURL = url; });
}

// ---- access and teardown ----

QString readItemSource::getCanAccessEnclosingPath() const
{
    // A nested book's own path may lie in a temporary folder, so access is judged by the folder
    // around the outermost file.
    const std::shared_ptr<readItemSource> outer = originalEnclosingReadSource();
    return parentFolder(outer ? outer->fullPath() : fullPath());
}

// True only when this call opened the access. An online source needs none, and m_hasAccess keeps a
// second call from opening it twice, so false does not by itself mean that access is missing.
bool readItemSource::startAccess()
{
    if (isOnline() || m_hasAccess.load())
        return false;
    const bool nestedLocal = m_enclosingSource && !m_enclosingSource->isOnline();
    const QString base = nestedLocal ? getCanAccessEnclosingPath() : fullPath();
    std::shared_ptr<AppSandboxFileAccess> access = AppSandboxFileAccess::fileAccess();
    const QString parent = parentFolder(base);
    // A stored bookmark for the parent folder is preferred to the path itself: for "/books/a.zip"
    // opened directly, "/books" is tried first.
    const bool useParent = access && !parent.isEmpty() && access->canAccessBookmarkDataAtPath(parent);
    const bool started = startAccessPath(useParent ? parent : base, false);
    m_hasAccess.store(started);
    return started;
}

// Stops running work but leaves the list in place. The abort is set only during a listing; the
// pages are told in any case, from a copy of the list, so their prepareRemove runs without this
// source's lock.
void readItemSource::prepareRemove()
{
    if (m_isProgressMaking.load())
        setAbort(true);
    // FTP pages stop their transfers; local pages stop their decoding.
    for (const std::shared_ptr<ReadItem>& page : readSource())
        page->prepareRemove();
}
