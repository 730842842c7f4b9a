// Speed and memory of FTP books and slow-network copies, each against a floor measured in the same
// run against the same local server:
//  - a 2000x3000 JPEG page, from request to bitmap, against curl_easy_perform into memory and
//    tjDecompress2;
//  - a folder of 500 images listed as a book (one level), against the same listing through the FTP
//    client alone;
//  - a 200 MiB cbz opened from the server (download, then the nested archive listed), against a curl
//    download to a file and libzip opening and listing it;
//  - a 1 GiB tree of 200 files copied from a share into the temporary folder, against a read/write
//    loop with 1 MiB buffers;
//  - resident growth during a cbz download and during a tree copy.
#include "benchGoals.h"

#include "document/ReadItem.h"
#include "document/documentViewerInterface.h"
#include "document/readItemSource.h"
#include "document/readItemSourceGroup.h"
#include "ftp/ftpManager.h"
#include "ftp/ftpServer.h"
#include "ftp/requestFtpOperationDelegate.h"
#include "items/FileListItem.h"
#include "platform/StringEncoding.h"
#include "platform/TempFolder.h"
#include "platform/UserDefaults.h"
#include "platform/Volumes.h"
#include "tasks/FBFileManager.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <turbojpeg.h>
#include <zip.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The page benchmarks rely on these sizes: one compares the decoded width with pageWidth, and the
// curl floor sizes its pixel buffer from both.
constexpr int pageWidth = 2000;
constexpr int pageHeight = 3000;
constexpr int folderImages = 500;
constexpr qint64 cbzBytes = qint64(200) << 20;
constexpr int treeFiles = 200;
// Divided by 200 files this is 5,368,709 bytes per file, so the tree is 24 bytes short of a full
// GiB.
constexpr qint64 treeBytes = qint64(1) << 30;

qint64 residentBytes()
{
    // statm counts pages: the second number is the resident part, turned into bytes below. If it
    // cannot be read the result is 0.
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return qint64(resident) * sysconf(_SC_PAGESIZE);
}

// The served files, the share and the server, for the whole run.
struct benchData {
    // Holds served/, which the server publishes, and share/, which shareProvider presents as a
    // network mount. The chunk file and the floor's download folder sit beside them, outside what
    // is served.
    QTemporaryDir root { QDir::currentPath() + QStringLiteral("/ftp-document-bench-XXXXXX") };
    QProcess server;
    int port = 0;

    // The local path of a served file. The same name given to url() addresses it through the
    // server, so page/page.jpg names one file in both.
    QString served(const QString& name) const { return root.filePath(QStringLiteral("served/") + name); }
    QString url(const QString& name) const { return QStringLiteral("ftp://127.0.0.1:%1/%2").arg(port).arg(name); }
    QString tree() const { return root.filePath(QStringLiteral("share/tree")); }

    // Makes all data before starting the server and stops at the first failure. The data therefore
    // exists completely before any request can come.
    bool make()
    {
        QDir().mkpath(served(QStringLiteral("page")));
        QDir().mkpath(served(QStringLiteral("folder")));
        // A page with detail, so that it compresses like a scan and not like a flat fill.
        QImage page(pageWidth, pageHeight, QImage::Format_RGB32);
        for (int y = 0; y < pageHeight; ++y) {
            auto* line = reinterpret_cast<QRgb*>(page.scanLine(y));
            // The three channels follow different patterns: at x = 1, y = 2 they are 9, 6 and 15.
            for (int x = 0; x < pageWidth; ++x)
                line[x] = qRgb((x * 7 + y) & 0xFF, (y * 3) & 0xFF, ((x ^ y) * 5) & 0xFF);
        }
        if (!page.save(served(QStringLiteral("page/page.jpg")), "JPEG", 90))
            return false;
        // The listing benchmarks check only the number of files, so tiny images are enough.
        QImage small(4, 4, QImage::Format_RGB32);
        small.fill(Qt::gray);
        for (int i = 0; i < folderImages; ++i) {
            // Numbers are padded to four digits, p0000.jpg to p0499.jpg, so sorting by name and by
            // number gives the same order.
            if (!small.save(served(QStringLiteral("folder/p%1.jpg").arg(i, 4, 10, QLatin1Char('0'))), "JPEG"))
                return false;
        }
        return makeCbz() && makeTree() && startServer();
    }

    // Builds an archive of one image and 50 stored entries of 4 MiB, all read from the same chunk
    // file. Only the cover is an image, which is why BM_ftpCbzOpen expects exactly one item.
    bool makeCbz()
    {
        const QString chunk = root.filePath(QStringLiteral("chunk.bin"));
        QFile chunkFile(chunk);
        if (!chunkFile.open(QIODevice::WriteOnly))
            return false;
        QByteArray block(4 << 20, '\0');
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = char((i * 131) >> 3);
        chunkFile.write(block);
        // libzip opens the chunk by its path, so its bytes have to be written out before the
        // archive is closed.
        chunkFile.close();
        int error = 0;
        zip_t* archive = zip_open(
            QFile::encodeName(served(QStringLiteral("big.cbz"))).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!archive)
            return false;
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        QImage(8, 12, QImage::Format_RGB32).save(&png, "PNG");
        // libzip does not copy this buffer and reads it only in zip_close. The bytes must stay
        // alive and unchanged until then, which the static storage ensures.
        static QByteArray pngBytes = png.data();
        // The last argument, 0, leaves the buffer's ownership here, so libzip will not free memory
        // that belongs to the QByteArray.
        zip_source_t* cover = zip_source_buffer(archive, pngBytes.constData(), zip_uint64_t(pngBytes.size()), 0);
        zip_file_add(archive, "p000.png", cover, ZIP_FL_OVERWRITE);
        for (int i = 0; i < int(cbzBytes / block.size()); ++i) {
            // Start 0 and length -1 take the whole file. Each entry needs a source of its own,
            // because adding it hands the source over to the archive.
            zip_source_t* source = zip_source_file(archive, QFile::encodeName(chunk).constData(), 0, -1);
            const QByteArray name = "data/chunk" + QByteArray::number(i) + ".bin";
            const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_OVERWRITE);
            // Stored without compression, so the archive really is about 200 MiB. The repeating
            // block would otherwise shrink and the download would be much shorter.
            zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        }
        // The entries are read and the archive is written only here, so errors with the chunk file
        // or the disk show up in this result.
        return zip_close(archive) == 0;
    }

    bool makeTree()
    {
        QByteArray block(1 << 20, '\0');
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = char(i * 17);
        const qint64 perFile = treeBytes / treeFiles;
        for (int i = 0; i < treeFiles; ++i) {
            // Spreads the files over v0 to v9, 20 in each, so a copy has to create subfolders as
            // well.
            const QString folder = tree() + QStringLiteral("/v%1").arg(i % 10);
            QDir().mkpath(folder);
            QFile file(folder + QStringLiteral("/f%1.bin").arg(i));
            if (!file.open(QIODevice::WriteOnly))
                return false;
            // The last write is cut to what remains: five blocks of 1 MiB and then 125,829 bytes.
            for (qint64 written = 0; written < perFile; written += block.size())
                file.write(block.constData(), std::min<qint64>(block.size(), perFile - written));
        }
        return true;
    }

    bool startServer()
    {
        // Only the served folder is the server's root, so the share tree cannot be reached over
        // FTP.
        server.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral(TAVRIN_FTP_SERVER_SCRIPT), QStringLiteral("--root"), served(QString()),
                QStringLiteral("--anonymous") });
        QByteArray out;
        const QDeadlineTimer deadline(5000);
        // Waits for one full line, which may arrive in several pieces, for at most five seconds.
        while (!deadline.hasExpired() && !out.contains('\n')) {
            server.waitForReadyRead(100);
            out += server.readAllStandardOutput();
        }
        // Output that does not begin with "PORT " leaves the port at 0, and make() then fails.
        port = out.startsWith("PORT ") ? out.mid(5).trimmed().toInt() : 0;
        return port > 0;
    }

    ~benchData()
    {
        // Runs before the members are destroyed, so the server is asked to stop, and given up to
        // three seconds, before its root folder is deleted.
        server.terminate();
        server.waitForFinished(3000);
    }
};

// Points to main's object while the benchmarks run. They use it unchecked.
benchData* data = nullptr;

// Paths under the share folder are on a CIFS mount; the rest on the local disk.
class shareProvider : public platform::Volumes::Provider {
public:
    explicit shareProvider(QString share)
        : m_share(std::move(share))
    { }
    std::optional<platform::VolumeInfo> volumeForPath(const QString& path) override
    {
        // The added slash keeps a sibling such as share2 from matching. The share folder itself
        // does not match either, only paths below it, and tree() is one of those.
        if (path.startsWith(m_share + QLatin1Char('/')))
            return platform::VolumeInfo { m_share, QStringLiteral("//nas/books"), QStringLiteral("cifs"), {} };
        return platform::VolumeInfo { QStringLiteral("/"), QStringLiteral("/dev/sda1"), QStringLiteral("ext4"), {} };
    }

private:
    QString m_share;
};

// Wakes spinUntil's wait: a handler called on another thread sets its flag, then posts this.
void wakeMainThread()
{
    // The empty call does nothing; its arrival in the queue ends the wait. The flag must be set
    // before posting, or the loop could wake, still see the old value and sleep until the next
    // tick.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { }, Qt::QueuedConnection);
}

class benchViewer : public QObject, public documentViewerInterface {
public:
    // The value -99 means no answer yet. It is atomic because the answer can come on another
    // thread than the one that polls it.
    std::atomic<int> status { -99 };
    // The page and listing benchmarks turn this off to stay at one level. The cbz benchmark leaves
    // it on because the archive inside the download has to be opened too.
    bool deep = true;
    // One client per viewer, created before the timed loops, so making it is not part of any pass.
    std::shared_ptr<ftpManager> client = ftpManager::create();
    bool isOpenSubFolders() const override { return deep; }
    std::shared_ptr<ftpManager> ftpQueueManager() const override { return client; }
    void completeMakeSourceGroup(int loadingStatus) override
    {
        status = loadingStatus;
        wakeMainThread();
    }
};

// Runs the loop until done() holds; the peak resident size seen meanwhile goes to peak. The loop
// sleeps until an event comes (processEvents with a time limit never sleeps: a busy loop there
// would take a core from the work measured). The timer bounds a wait no event ends and samples
// the resident size.
template <typename Pred> void spinUntil(Pred done, qint64* peak = nullptr)
{
    // Nothing is connected to the timer. Its event alone is enough to end the wait below, so
    // done() is checked again at least about every 50 ms, or 10 ms when memory is sampled.
    QTimer tick;
    tick.start(peak ? 10 : 50);
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Sampled after each wake-up, so a spike shorter than the gap between two samples can be
        // missed.
        if (peak)
            *peak = std::max(*peak, residentBytes());
    }
}

std::shared_ptr<FileListItem> ftpItem(const QString& name, bool isFolder)
{
    auto item = FileListItem::initWithFtp(
        data->url(name), QStringLiteral("anonymous"), QString(""), 0, true, platform::StringEncoding::UTF8);
    item->setIsFolder(isFolder);
    // Only a file gets a size here. It is read from the local copy of the served file, so no
    // request to the server is needed for it.
    if (!isFolder)
        FBFileManager::sharedInstance().registerFileInfoWithFileSizeForKeyFotItem(
            QFileInfo(data->served(name)).size(), item->fullPath(), item.get());
    return item;
}

// Opens one source by itself and waits for its final call; answers its success.
int openSource(const std::shared_ptr<readItemSource>& source, qint64* peak = nullptr)
{
    // Shared with the handler, which holds its own reference, so a late call after this function
    // has returned still writes to valid memory.
    auto success = std::make_shared<std::atomic<int>>(-99);
    source->makeReadSourceWithCompletionHanlder(
        [success](bool complete, qint8 s, const QString&, int, double, const readItemInnerFile*, bool, bool*) {
            // Calls that are not final are ignored; only the last one carries the result.
            if (complete) {
                *success = s;
                wakeMainThread();
            }
        });
    spinUntil([&] { return success->load() != -99; }, peak);
    // The callers treat 1 as success and any other value as failure.
    return success->load();
}

// Takes the caller's pointer by reference and empties it, then waits until the group's sources are
// really gone. Work left over from one pass therefore cannot run into the next timed one.
void closeGroup(std::shared_ptr<readItemSourceGroup>& group)
{
    group->prepareRemove();
    group->removeTemporaryFiles();
    // Weak references must be gathered before the reset, while the group can still list its
    // sources, and they must be weak so that they do not keep the sources alive themselves.
    std::vector<std::weak_ptr<readItemSource>> sources;
    for (const std::shared_ptr<readItemSource>& source : group->readSources())
        sources.push_back(source);
    group.reset();
    // Another owner may still hold a source after the reset, so the event loop keeps running until
    // each one has expired.
    for (const std::weak_ptr<readItemSource>& source : sources)
        spinUntil([&] { return source.expired(); });
}

// ---- a page ----

void BM_ftpPageToBitmap(benchmark::State& state)
{
    benchViewer viewer;
    viewer.deep = false;
    auto source = readItemSource::initWithFtpItem(ftpItem(QStringLiteral("page"), true), &viewer);
    // The source is opened once, outside the loop. The passes time only the fetching and decoding
    // of its single page.
    if (openSource(source) != 1 || source->numberOfItems() != 1) {
        state.SkipWithError("the page folder did not open");
        return;
    }
    const std::shared_ptr<ReadItem> page = source->itemAtIndex(0);
    for (auto _ : state) {
        // A new flag per pass, so a late call from one pass cannot end the wait of the next.
        auto finished = std::make_shared<std::atomic<bool>>(false);
        page->makeImageDataWithReplace(true, [finished](bool done, int, bool*) {
            if (done) {
                *finished = true;
                wakeMainThread();
            }
        });
        spinUntil([&] { return finished->load(); });
        // The callback's end does not say whether an image was made, so the width is checked; an
        // empty image has width 0.
        if (page->imageData().width() != pageWidth)
            state.SkipWithError("the page did not decode");
        state.PauseTiming();
        // Drops this pass's images outside the timed part, so the next pass does not start with a
        // finished bitmap.
        page->removeImages();
        state.ResumeTiming();
    }
}

size_t appendToBytes(char* bytes, size_t size, size_t count, void* target)
{
    static_cast<QByteArray*>(target)->append(bytes, qsizetype(size * count));
    // Returning the full byte count tells curl that everything was taken; any other number would
    // end the transfer with an error.
    return size * count;
}

void BM_ftpPageCurlFloor(benchmark::State& state)
{
    const QByteArray url = data->url(QStringLiteral("page/page.jpg")).toLatin1();
    tjhandle decoder = tjInitDecompress();
    // The decoder and the 24,000,000 bytes of pixels (2000 x 3000 x 4) are made once, so the floor
    // times only the transfer and the decoding.
    std::vector<unsigned char> pixels(size_t(pageWidth) * pageHeight * 4);
    for (auto _ : state) {
        QByteArray bytes;
        // The handle is new in each pass and so has no connection to reuse; connecting and logging
        // in are timed.
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &appendToBytes);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bytes);
        if (curl_easy_perform(easy) != CURLE_OK)
            state.SkipWithError("curl failed");
        curl_easy_cleanup(easy);
        // A pitch of 0 means tightly packed rows, here 2000 x 4 = 8000 bytes, which fits the size
        // of the pixel buffer.
        if (tjDecompress2(decoder, reinterpret_cast<const unsigned char*>(bytes.constData()),
                (unsigned long)bytes.size(), pixels.data(), pageWidth, 0, pageHeight, TJPF_BGRA, 0)
            != 0)
            state.SkipWithError("decoding failed");
    }
    tjDestroy(decoder);
}

// ---- a folder listing ----

void BM_ftpFolderListing(benchmark::State& state)
{
    benchViewer viewer;
    viewer.deep = false;
    for (auto _ : state) {
        // A new source is made for each pass, so no pass can reuse the item list of an earlier
        // source object. Its release at the end of the pass is timed as well.
        auto source = readItemSource::initWithFtpItem(ftpItem(QStringLiteral("folder"), true), &viewer);
        if (openSource(source) != 1 || source->numberOfItems() != folderImages)
            state.SkipWithError("the folder did not list");
    }
}

class listingWaiter : public requestFtpOperationDelegate {
public:
    unsigned answeredOperations() const override { return didFinishMakeFileListOperation; }
    void didFinishMakeFileList(const ftpListingResult& lists, const std::shared_ptr<requestFtp>&) override
    {
        // A missing list becomes -1, which never equals the expected 500, so a failed listing is
        // not mistaken for an empty folder.
        count = lists ? int(lists->size()) : -1;
        // Set after the count, because the waiting loop reads the count as soon as it sees this
        // flag.
        done = true;
        wakeMainThread();
    }
    bool done = false;
    int count = 0;
};

void BM_ftpFolderListingFloor(benchmark::State& state)
{
    auto client = ftpManager::create();
    for (auto _ : state) {
        // The flag is never reset, so each pass needs its own waiter; a used one would end the
        // wait at once.
        auto waiter = std::make_shared<listingWaiter>();
        client->addFtpListWithServer(ftpServer::setAnonymousAddress(
                                         data->url(QStringLiteral("folder")), 0, true, platform::StringEncoding::UTF8),
            ftpActionListFull, waiter);
        spinUntil([&] { return waiter->done; });
        if (waiter->count != folderImages)
            state.SkipWithError("the listing failed");
    }
}

// ---- a cbz ----

void BM_ftpCbzOpen(benchmark::State& state)
{
    benchViewer viewer;
    for (auto _ : state) {
        // Must be reset before the group starts, or the wait below would end at once on the
        // previous pass's status.
        viewer.status = -99;
        auto group = readItemSourceGroup::initWithFtpItems({ ftpItem(QStringLiteral("big.cbz"), false) }, &viewer);
        group->makeSourceGroupWithEvent(1);
        spinUntil([&] { return viewer.status != -99; });
        // Ready alone is not enough: the one item shows that the nested archive was listed and its
        // cover found.
        if (viewer.status != loadingStatusReady || group->numberOfItems() != 1)
            state.SkipWithError("the cbz did not open");
        state.PauseTiming();
        // Closing waits for the sources to end and removes the downloaded copy, neither of which
        // belongs to opening a book.
        closeGroup(group);
        state.ResumeTiming();
    }
}

size_t writeToFile(char* bytes, size_t size, size_t count, void* file)
{
    // Turns fwrite's item count into the byte count that curl compares with what it handed over.
    return std::fwrite(bytes, size, count, static_cast<FILE*>(file)) * size;
}

void BM_ftpCbzCurlZipFloor(benchmark::State& state)
{
    const QByteArray url = data->url(QStringLiteral("big.cbz")).toLatin1();
    // Lies in the bench's root folder but outside served/, so the floor's copy never appears on
    // the server.
    QTemporaryDir folder(data->root.filePath(QStringLiteral("floor-XXXXXX")));
    const QByteArray path = QFile::encodeName(folder.filePath(QStringLiteral("big.cbz")));
    for (auto _ : state) {
        FILE* file = std::fopen(path.constData(), "wb");
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeToFile);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, file);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 32768L);
        if (curl_easy_perform(easy) != CURLE_OK)
            state.SkipWithError("curl failed");
        curl_easy_cleanup(easy);
        // Must come before zip_open: closing flushes the last buffered bytes, and a zip's
        // directory is at the end of the file.
        std::fclose(file);
        int error = 0;
        zip_t* archive = zip_open(path.constData(), ZIP_RDONLY, &error);
        if (!archive) {
            state.SkipWithError("libzip failed");
            continue;
        }
        const zip_int64_t count = zip_get_num_entries(archive, 0);
        // Asks for each of the 51 names, in raw form so that no character conversion is added to
        // the floor.
        for (zip_int64_t i = 0; i < count; ++i)
            benchmark::DoNotOptimize(zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW));
        // Closes the archive without writing anything, as it was only read.
        zip_discard(archive);
        state.PauseTiming();
        QFile::remove(QFile::decodeName(path));
        state.ResumeTiming();
    }
}

// ---- a tree copy ----

void BM_networkTreeCopy(benchmark::State& state)
{
    benchViewer viewer;
    for (auto _ : state) {
        auto source = readItemSource::initWithPath(data->tree(), &viewer);
        // The first check makes sure that the tree counts as a slow share. Without it the
        // benchmark could time opening the folder in place, with no copy made.
        if (!source->shouldMakeSlowNetworkCopy() || openSource(source) != 1)
            state.SkipWithError("the copy failed");
        state.PauseTiming();
        // Each copy takes 1 GiB of disk, so it is removed before the next repetition, with the
        // clock stopped.
        platform::TempFolder::remove(source->temporaryPath());
        state.ResumeTiming();
    }
}

void copyTreeFloor(const QString& from, const QString& to, std::vector<char>& buffer)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keeps the path below the source folder: with from = /a/tree and to = /t/tree,
        // /a/tree/v3/f13.bin becomes /t/tree/v3/f13.bin.
        const QString target = to + path.mid(from.size());
        QDir().mkpath(QFileInfo(target).path());
        const int in = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        // O_EXCL refuses a file that already exists, so the target has to be a fresh folder in
        // each pass.
        const int out = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        // Ends at 0 for the end of the file, and also at -1 for a read error. The last read of a
        // file is usually shorter than the buffer, so n bytes are written and not the buffer's
        // size.
        for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;)
            benchmark::DoNotOptimize(::write(out, buffer.data(), size_t(n)));
        ::close(in);
        ::close(out);
    }
}

void BM_networkTreeCopyFloor(benchmark::State& state)
{
    // One buffer of 1 MiB serves all files and passes, so its allocation is not timed.
    std::vector<char> buffer(size_t(1) << 20);
    for (auto _ : state) {
        // Making the folder is timed, since the copy being compared also has to create its target.
        const QString folder = platform::TempFolder::makeUniqueFolder();
        copyTreeFloor(data->tree(), folder + QStringLiteral("/tree"), buffer);
        state.PauseTiming();
        platform::TempFolder::remove(folder);
        state.ResumeTiming();
    }
}

// ---- memory ----

void BM_memoryGrowth(benchmark::State& state)
{
    benchViewer viewer;
    qint64 downloadGrowth = 0, copyGrowth = 0;
    // The first transfer and copy set up their libraries once; that is not per-book memory.
    {
        // Opened in a scope of its own, so this source is released before the first base is read.
        auto warm = readItemSource::initWithFtpItem(ftpItem(QStringLiteral("page"), true), &viewer);
        openSource(warm);
    }
    for (auto _ : state) {
        auto download = readItemSource::initWithFtpItem(ftpItem(QStringLiteral("big.cbz"), false), &viewer);
        // The peak starts at the base, so the growth cannot be negative even if no sample exceeds
        // it.
        qint64 before = residentBytes(), peak = before;
        if (openSource(download, &peak) != 1)
            state.SkipWithError("the download failed");
        downloadGrowth = peak - before;
        platform::TempFolder::remove(download->temporaryPath());

        auto copy = readItemSource::initWithPath(data->tree(), &viewer);
        // The base is read again because the download source is still alive here; what it holds
        // must not count as growth of the copy.
        before = residentBytes();
        peak = before;
        if (openSource(copy, &peak) != 1)
            state.SkipWithError("the copy failed");
        copyGrowth = peak - before;
        platform::TempFolder::remove(copy->temporaryPath());
    }
    // The counters keep the last pass's values. With the single iteration registered below, that
    // is the only one.
    state.counters["download_growth_MiB"] = double(downloadGrowth) / (1 << 20);
    state.counters["copy_growth_MiB"] = double(copyGrowth) / (1 << 20);
}

} // namespace

// The repetitions give several figures per benchmark; the goals in main ask for the fastest wall
// time, which is the least disturbed by other load.
BENCHMARK(BM_ftpPageToBitmap)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);
BENCHMARK(BM_ftpPageCurlFloor)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);
BENCHMARK(BM_ftpFolderListing)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);
BENCHMARK(BM_ftpFolderListingFloor)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);
BENCHMARK(BM_ftpCbzOpen)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3);
BENCHMARK(BM_ftpCbzCurlZipFloor)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3);
// One iteration already copies 1 GiB, so the samples come from five repetitions instead.
BENCHMARK(BM_networkTreeCopy)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_networkTreeCopyFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_memoryGrowth)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    // The run's settings and temporary folder stay inside its own folder, away from the user's.
    const QString home = QDir::currentPath() + QStringLiteral("/ftp-document-bench-home");
    QDir().mkpath(home);
    // Set before the application object and any settings are created, so nothing can pick up the
    // user's own folders first.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/cache")));
    QGuiApplication app(argc, argv);
    // Done once, before the FTP clients and the floors use curl from possibly several threads; the
    // matching cleanup comes after the last transfer.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchData files;
    if (!files.make()) {
        std::fprintf(stderr, "the bench data or the FTP test server could not be made\n");
        return 1;
    }
    data = &files;
    platform::TempFolder::startRun();
    // Turns on copying from slow shares, which BM_networkTreeCopy and the copy part of
    // BM_memoryGrowth depend on.
    platform::UserDefaults::standard().setObject(true, QStringLiteral("makeCacheFileForSlowNetwork"));
    // The tree is really on the local disk. This provider makes it look like a CIFS mount, so both
    // sides of the copy comparison read from the same disk.
    platform::Volumes::setProvider(std::make_shared<shareProvider>(files.root.filePath(QStringLiteral("share"))));

    benchmark::Initialize(&argc, argv);
    benchGoalReporter reporter({
        { "BM_ftpPageToBitmap", "BM_ftpPageCurlFloor", 1.3, benchFigure::fastestRealTime },
        { "BM_ftpFolderListing", "BM_ftpFolderListingFloor", 1.3, benchFigure::fastestRealTime },
        { "BM_ftpCbzOpen", "BM_ftpCbzCurlZipFloor", 1.15, benchFigure::fastestRealTime },
        { "BM_networkTreeCopy", "BM_networkTreeCopyFloor", 1.2, benchFigure::fastestRealTime },
    });
    // The limit is 8 MiB against an archive of about 200 MiB, so a download that held the whole
    // file in memory would miss it clearly.
    reporter.addGoal(
        "resident growth while a cbz downloads, MiB",
        [](const benchGoalReporter& r) { return r.counter("BM_memoryGrowth", "download_growth_MiB"); }, 8);
    reporter.addGoal(
        "resident growth while a tree is copied, MiB",
        [](const benchGoalReporter& r) { return r.counter("BM_memoryGrowth", "copy_growth_MiB"); }, 8);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The provider and the temporary run are undone while files still exists, since its folder is
    // deleted only when main returns.
    platform::Volumes::setProvider(nullptr);
    platform::TempFolder::endRun();
    data = nullptr;
    curl_global_cleanup();
    QDir(home).removeRecursively();
    return reporter.exitCode();
}
