/*
 * Runs one thumbnail or preview request in its own process and reports the outcome as an exit
 * code. run() parses the arguments, sets a memory limit, a SIGBUS handler and a watchdog, then
 * loads the generator module and calls it with a file URI. The module calls back through a
 * function table into a request object, which owns the pixel buffers and the deadline. Results
 * reach the disk through writeBeside(), whose temporary path is shared with the watchdog and the
 * signal handler so that they can remove a half-written file.
 */
#include "thumbnailerHost.h"

#include "folwenPlugin.h"

#include "document/imaging/pngEncoder.h"
#include "platform/TempFolder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using steadyClock = std::chrono::steady_clock;

constexpr int largestSize = 1024;
constexpr double thumbnailSeconds = 30.0;
constexpr double previewSeconds = 60.0;
// How long after the deadline a call that does not return is ended.
constexpr auto watchdogGrace = std::chrono::seconds(2);

// The temporary file being written, for the watchdog to remove; written before the file is created.
char g_temporaryPath[PATH_MAX + 64];
// True only while g_temporaryPath names a file this process created. The path is filled in before
// this is set, so the watchdog and the SIGBUS handler never read a partial name.
std::atomic<bool> g_temporaryExists { false };

bool sanitizedBuild()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

void limitAddressSpace()
{
    // Sanitizers reserve far more address space than they use.
    if (sanitizedBuild())
        return;
    struct rlimit limit;
    // The cast makes the product 64-bit; in plain int, 2 × 1024³ would overflow. The hard limit is
    // lowered too, so the soft one cannot simply be raised again.
    limit.rlim_cur = limit.rlim_max = rlim_t(2) * 1024 * 1024 * 1024;
    setrlimit(RLIMIT_AS, &limit);
}

// Ends the process with the time-limit status when a call is still running past the deadline.
void startWatchdog(steadyClock::time_point deadline)
{
    std::thread([deadline] {
        std::mutex mutex;
        std::condition_variable never;
        std::unique_lock lock(mutex);
        // Nobody notifies this condition, so a return without timeout is a spurious wake-up and
        // the wait resumes.
        while (never.wait_until(lock, deadline + watchdogGrace) != std::cv_status::timeout) { }
        if (g_temporaryExists.load())
            unlink(g_temporaryPath);
        static const char message[] = "folwen-thumbnailer: time limit\n";
        (void)!write(STDERR_FILENO, message, sizeof message - 1);
        // _exit skips destructors and exit handlers, which could block or crash while the main
        // thread is still inside the module.
        _exit(thumbnailerHost::timeLimit);
    }).detach();
}

// A stored cover is decoded straight from the mapped archive: a file cut short while it is read (a download
// still being written) faults there instead of failing a read. That ends the request as nothing made.
void endOnMappedFileFault()
{
    struct sigaction action = {};
    // Only async-signal-safe calls are allowed in here, hence write and unlink instead of stdio.
    action.sa_handler = [](int) {
        if (g_temporaryExists.load())
            unlink(g_temporaryPath);
        static const char message[] = "folwen-thumbnailer: the file changed while it was read\n";
        (void)!write(STDERR_FILENO, message, sizeof message - 1);
        _exit(thumbnailerHost::nothingMade);
    };
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool hasScheme(const std::string& text, std::string& scheme)
{
    const size_t colon = text.find("://");
    if (colon == std::string::npos || colon == 0)
        return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok)
            return false;
    }
    scheme = text.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return true;
}

std::string absolutePath(const std::string& path)
{
    // Only joins the working directory to the name; "..", "." and symbolic links stay unresolved.
    // If getcwd fails the path comes back relative.
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        return path;
    return std::string(cwd) + "/" + path;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // "/a/b" gives "/a", and "/a" gives "/" instead of an empty string. A bare name has given "."
    // above.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string executableFolder()
{
    char buffer[PATH_MAX];
    // readlink does not terminate its result, so one byte is held back for the terminator set
    // below.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return ".";
    buffer[length] = '\0';
    return folderOf(buffer);
}

// The plug-in module: installed beside lib/, else where the build tree puts it.
void* openModule()
{
    const std::string folder = executableFolder();
    for (const char* relative : { "/../lib/tavrin/libFolwen.so", "/../lib/libFolwen.so" }) {
        const std::string candidate = folder + relative;
        // A candidate that cannot be read is passed over silently; one that is there but fails to
        // load is reported, and the next is tried.
        if (access(candidate.c_str(), R_OK) != 0)
            continue;
        // Bound lazily: a thumbnail calls few of the functions the module and its libraries import, and
        // resolving them all first is a good part of what loading them costs.
        if (void* module = dlopen(candidate.c_str(), RTLD_LAZY | RTLD_LOCAL))
            return module;
        std::fprintf(stderr, "folwen-thumbnailer: %s\n", dlerror());
    }
    std::fprintf(stderr, "folwen-thumbnailer: the Folwen module is not installed\n");
    return nullptr;
}

// The host's side of a thumbnail request.
struct thumbnailRequest {
    // Must stay the first member: the module gets the address of base and hands it back, and of()
    // casts that pointer to the whole request.
    folwenThumbnailRequestHandle base;
    int size = 256;
    steadyClock::time_point deadline;
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
    ptrdiff_t stride = 0;
    // Set when the module finishes its drawing. run() writes no thumbnail without it, so an
    // abandoned context is not saved.
    bool flushed = false;

    static thumbnailRequest* of(void* request) { return static_cast<thumbnailRequest*>(request); }

    static uint8_t* createContext(void* request, double width, double height, int isBitmap, int* pixelWidth,
        int* pixelHeight, ptrdiff_t* stride, double* scale)
    {
        (void)isBitmap; // sizes in points and in pixels are fitted alike: the host's scale is the fit
        thumbnailRequest* self = of(request);
        // The negated comparisons refuse NaN as well. The upper bound keeps infinities and absurd
        // sizes away from the fit.
        if (!(width >= 1) || !(height >= 1) || width > 1e6 || height > 1e6 || !pixelWidth || !pixelHeight || !stride
            || !scale)
            return nullptr;
        double fit = 1.0;
        thumbnailerHost::fitCanvas(width, height, self->size, self->width, self->height, fit);
        self->stride = ptrdiff_t(self->width) * 4;
        // Zeroed pixels are transparent in premultiplied form, so parts left undrawn stay clear.
        // With size at most 1024 the buffer is at most 4 MiB.
        self->pixels.assign(size_t(self->stride) * size_t(self->height), 0);
        self->flushed = false;
        *pixelWidth = self->width;
        *pixelHeight = self->height;
        *stride = self->stride;
        *scale = fit;
        // The request keeps ownership; the pointer holds until the next createContext or the end
        // of the request.
        return self->pixels.data();
    }
    static void flush(void* request) { of(request)->flushed = true; }
    // Cancelling is cooperative: the module has to ask. A call that never asks is ended by the
    // watchdog instead.
    static int isCancelled(void* request) { return steadyClock::now() >= of(request)->deadline ? 1 : 0; }
};

const folwenThumbnailRequestTable thumbnailTable
    = { &thumbnailRequest::createContext, &thumbnailRequest::flush, &thumbnailRequest::isCancelled };

// Writes bytes to a new private file beside output and renames it over output.
bool writeBeside(const std::string& output, const char* data, size_t length)
{
    // The temporary file shares the output's folder, and so normally its file system, which rename
    // needs to replace the output in one step. Readers see the old file or the complete new one.
    const std::string folder = folderOf(absolutePath(output));
    std::snprintf(g_temporaryPath, sizeof g_temporaryPath, "%s/.folwen-thumbnailer-%ld-%u.tmp", folder.c_str(),
        long(getpid()), unsigned(std::chrono::steady_clock::now().time_since_epoch().count() & 0xffffffu));
    // O_EXCL makes a name already taken an error instead of overwriting that file; no second name
    // is tried.
    const int fd = open(g_temporaryPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fprintf(
            stderr, "folwen-thumbnailer: cannot create a file beside %s: %s\n", output.c_str(), std::strerror(errno));
        return false;
    }
    g_temporaryExists = true;
    size_t left = length;
    bool ok = true;
    while (left > 0) {
        const ssize_t n = write(fd, data, left);
        // A signal before any byte was written is no failure, so the same write is repeated. Short
        // writes are handled by advancing data and left.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        data += n;
        left -= size_t(n);
    }
    // close stands first so that the descriptor is closed even after a failed write. Its own error
    // counts too, as some file systems report write errors only then.
    ok = close(fd) == 0 && ok;
    if (ok && rename(g_temporaryPath, output.c_str()) == 0) {
        g_temporaryExists = false;
        return true;
    }
    std::fprintf(stderr, "folwen-thumbnailer: cannot write %s: %s\n", output.c_str(), std::strerror(errno));
    unlink(g_temporaryPath);
    g_temporaryExists = false;
    return false;
}

bool writeBeside(const std::string& output, const QByteArray& bytes)
{
    return writeBeside(output, bytes.constData(), size_t(bytes.size()));
}

// The host's side of a preview request: each page becomes page-001.png, page-002.png … in the folder as it
// ends; the list becomes index.html with its attachments as files and attachments.json (attachment name →
// file and MIME type).
struct previewRequest {
    // Must stay the first member, since of() casts the address of base back to the whole request.
    folwenPreviewRequestHandle base;
    std::string folder;
    steadyClock::time_point deadline;
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
    // True between beginPage and endPage; it makes an endPage without an open page do nothing.
    bool pageOpen = false;
    int pagesWritten = 0;
    bool listWritten = false;
    bool failed = false;

    // A page that fits in memory: each side at most this many pixels, and at most maxPixels in all.
    static constexpr int maxSide = 32767;
    // At four bytes a pixel this is 1 GiB, half of the address space limit. 32767 × 8192 passes,
    // while 32767 × 32767 does not although each side is allowed.
    static constexpr qint64 maxPixels = qint64(16384) * 16384;

    static previewRequest* of(void* request) { return static_cast<previewRequest*>(request); }

    static uint8_t* beginPage(void* request, int width, int height, ptrdiff_t* stride)
    {
        previewRequest* self = of(request);
        // Once a write has failed, further pages are refused with null as well.
        if (!stride || width <= 0 || height <= 0 || width > maxSide || height > maxSide
            || qint64(width) * height > maxPixels || self->failed)
            return nullptr;
        self->width = width;
        self->height = height;
        self->pixels.assign(size_t(width) * 4 * size_t(height), 0);
        self->pageOpen = true;
        *stride = ptrdiff_t(width) * 4;
        return self->pixels.data();
    }
    static void endPage(void* request)
    {
        previewRequest* self = of(request);
        if (!self->pageOpen)
            return;
        self->pageOpen = false;
        const QByteArray png = pngEncoder::encodePremultiplied(
            self->pixels.data(), self->width, self->height, qsizetype(self->width) * 4);
        // Frees the page's memory before the next one is begun; a page may take up to 1 GiB.
        self->pixels = {};
        char name[32];
        // The number comes from pages already written, so the files run from page-001.png without
        // gaps.
        std::snprintf(name, sizeof name, "/page-%03d.png", self->pagesWritten + 1);
        if (png.isEmpty() || !writeBeside(self->folder + name, png)) {
            self->failed = true;
            return;
        }
        ++self->pagesWritten;
    }
    static void setData(void* request, const uint8_t* bytes, size_t length, const char* contentType,
        const folwenPreviewAttachment* attachments, size_t attachmentCount)
    {
        previewRequest* self = of(request);
        // Only the first complete HTML list is taken; other content types are ignored without
        // marking the request as failed.
        if (!bytes || !contentType || std::strcmp(contentType, "text/html") != 0 || self->listWritten)
            return;
        // Attachment names come from the archive: each is written under a name that is one plain file name,
        // none of the preview's own files and none taken before.
        QSet<QString> taken { QStringLiteral("index.html"), QStringLiteral("attachments.json") };
        QJsonObject index;
        for (size_t i = 0; i < attachmentCount && attachments; ++i) {
            const folwenPreviewAttachment& a = attachments[i];
            // Skips entries without a name or MIME type, or with a length but no bytes. Null bytes
            // with length 0 give an empty file.
            if (!a.name || !a.mimeType || (!a.bytes && a.length > 0))
                continue;
            const QString base = platform::TempFolder::sanitizedFileName(QString::fromUtf8(a.name));
            QString file = base;
            // Counts up until the name is free and does not start with a dot: an attachment called
            // "index.html" becomes "_2-index.html", and a second one "_3-index.html".
            for (int n = 2; taken.contains(file) || file.startsWith(u'.'); ++n)
                file = QStringLiteral("_%1-%2").arg(n).arg(base);
            taken.insert(file);
            if (!writeBeside(
                    self->folder + "/" + file.toStdString(), reinterpret_cast<const char*>(a.bytes), a.length)) {
                self->failed = true;
                return;
            }
            // The key is the name as the module gave it, not the cleaned file name, so a reader
            // can go from that name to the file. For a repeated name the last entry stands.
            index.insert(QString::fromUtf8(a.name),
                QJsonObject {
                    { QStringLiteral("file"), file }, { QStringLiteral("mimeType"), QString::fromUtf8(a.mimeType) } });
        }
        const QByteArray json = QJsonDocument(index).toJson();
        // index.html goes last, so by the time it appears its attachments and their index are in
        // place.
        if (!writeBeside(self->folder + "/attachments.json", json)
            || !writeBeside(self->folder + "/index.html", reinterpret_cast<const char*>(bytes), length)) {
            self->failed = true;
            return;
        }
        self->listWritten = true;
    }
    static int isCancelled(void* request) { return steadyClock::now() >= of(request)->deadline ? 1 : 0; }
};

const folwenPreviewRequestTable previewTable
    = { &previewRequest::beginPage, &previewRequest::endPage, &previewRequest::setData, &previewRequest::isCancelled };

// The folder a preview is written into: made (private) when it does not exist; false when it is no folder.
bool preparePreviewFolder(const std::string& folder)
{
    // Makes only the last folder of the path; its parent must exist.
    if (mkdir(folder.c_str(), 0700) == 0)
        return true;
    struct stat info;
    // errno still belongs to mkdir here. stat follows symbolic links, so a link to a folder is
    // accepted, and what is in the folder stays.
    if (errno == EEXIST && stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return true;
    std::fprintf(stderr, "folwen-thumbnailer: %s is no folder that can be written\n", folder.c_str());
    return false;
}

void printUsage()
{
    std::fprintf(stderr,
        "usage: folwen-thumbnailer [-s SIZE] [--timeout S] [--] INPUT OUTPUT\n"
        "       folwen-thumbnailer --preview OUTDIR [--timeout S] [--] INPUT\n");
}

} // namespace

bool thumbnailerHost::parseArguments(const std::vector<std::string>& arguments, options& out, std::string& error)
{
    out = options();
    bool timeoutGiven = false;
    std::string previewFolder;
    std::vector<std::string> positional;
    // Set by "--": everything after it is a file name, even with a leading dash.
    bool onlyPositional = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (!onlyPositional && a == "--") {
            onlyPositional = true;
        } else if (!onlyPositional && (a == "-s" || a == "--size" || a == "--timeout" || a == "--preview")) {
            if (i + 1 >= arguments.size()) {
                error = a + " needs a value";
                return false;
            }
            const std::string& value = arguments[++i];
            if (a == "--preview") {
                out.preview = true;
                previewFolder = value;
                continue;
            }
            char* end = nullptr;
            if (a == "--timeout") {
                const double seconds = std::strtod(value.c_str(), &end);
                // An empty value needs its own test, because strtod then stops at the terminator
                // and *end looks fine. Trailing text such as "5s" is refused, and the negated
                // comparison refuses NaN.
                if (value.empty() || *end || !(seconds > 0) || seconds > 3600) {
                    error = "the time limit must be between 0 and 3600 seconds";
                    return false;
                }
                out.timeoutSeconds = seconds;
                timeoutGiven = true;
            } else {
                const long size = std::strtol(value.c_str(), &end, 10);
                // An overflowing number comes back from strtol as LONG_MAX or LONG_MIN, so the
                // range test refuses it before the cast to int.
                if (value.empty() || *end || size < 1 || size > largestSize) {
                    error = "SIZE must be between 1 and 1024";
                    return false;
                }
                out.size = int(size);
            }
        } else if (!onlyPositional && a.size() > 1 && a[0] == '-') {
            error = "unknown option " + a;
            return false;
        } else {
            positional.push_back(a);
        }
    }
    if (out.preview) {
        if (positional.size() != 1 || previewFolder.empty()) {
            error = "a preview takes one INPUT";
            return false;
        }
        out.input = positional[0];
        out.output = previewFolder;
        // The default depends on the mode, known only once all arguments are read; the flag keeps
        // an explicit value from being replaced.
        if (!timeoutGiven)
            out.timeoutSeconds = previewSeconds;
    } else {
        if (positional.size() != 2) {
            error = "a thumbnail takes INPUT and OUTPUT";
            return false;
        }
        out.input = positional[0];
        out.output = positional[1];
        if (!timeoutGiven)
            out.timeoutSeconds = thumbnailSeconds;
    }
    return true;
}

bool thumbnailerHost::localPathOf(const std::string& input, std::string& path)
{
    std::string scheme;
    if (!hasScheme(input, scheme)) {
        path = input;
        return !input.empty();
    }
    if (scheme != "file")
        return false;
    std::string rest = input.substr(7); // after "file://"
    if (rest.rfind("localhost/", 0) == 0)
        rest = rest.substr(9);
    if (rest.empty() || rest[0] != '/')
        return false; // another host's file
    // Query and fragment are cut before decoding, so an encoded "%3F" or "%23" remains part of the
    // file name.
    const size_t cut = rest.find_first_of("?#");
    if (cut != std::string::npos)
        rest = rest.substr(0, cut);
    std::string decoded;
    decoded.reserve(rest.size());
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            decoded += rest[i];
            continue;
        }
        const int hi = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
        const int lo = i + 2 < rest.size() ? hexValue(rest[i + 2]) : -1;
        // Refuses cut-off or non-hex escapes, and "%00", because a zero byte would end the path
        // early in C calls.
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0))
            return false;
        decoded += char(hi * 16 + lo);
        i += 2;
    }
    path = decoded;
    return true;
}

std::string thumbnailerHost::fileUriOf(const std::string& absolutePath)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // Works byte by byte: "é" in UTF-8 becomes "%C3%A9". The unsigned type keeps c >> 4 within 0
    // to 15 for bytes above 127.
    for (const unsigned char c : absolutePath) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/'
            || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            uri += char(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

void thumbnailerHost::fitCanvas(double width, double height, int size, int& pixelWidth, int& pixelHeight, double& scale)
{
    const double longer = std::max(width, height);
    // Never enlarges. 600 × 800 at size 256 gives 0.32 and 192 × 256; 100 × 50 stays as it is.
    scale = std::min(1.0, double(size) / longer);
    // A very thin canvas would round to nothing: 10 × 10000 at 256 gives a width of 0.256, which
    // is raised to 1.
    pixelWidth = std::max(1, int(std::lround(width * scale)));
    pixelHeight = std::max(1, int(std::lround(height * scale)));
}

int thumbnailerHost::run(int argc, char** argv)
{
    options o;
    std::string error;
    if (!parseArguments(std::vector<std::string>(argv + 1, argv + argc), o, error)) {
        std::fprintf(stderr, "folwen-thumbnailer: %s\n", error.c_str());
        printUsage();
        return usage;
    }
    std::string path;
    if (!localPathOf(o.input, path)) {
        std::fprintf(stderr, "folwen-thumbnailer: only local files are read: %s\n", o.input.c_str());
        return usage;
    }
    // Done before the module is loaded, so an unusable folder ends the request early.
    if (o.preview && !preparePreviewFolder(o.output))
        return nothingMade;
    // The limits and the watchdog are in place before the module is loaded, so loading and
    // generating both run under them.
    limitAddressSpace();
    endOnMappedFileFault();
    const auto deadline = steadyClock::now()
        + std::chrono::duration_cast<steadyClock::duration>(std::chrono::duration<double>(o.timeoutSeconds));
    startWatchdog(deadline);

    void* module = openModule();
    if (!module)
        return nothingMade;
    const auto factory = reinterpret_cast<folwenFactoryFunction>(dlsym(module, "QuickLookGeneratorPluginFactory"));
    auto* instance = factory ? static_cast<folwenInstance*>(factory(nullptr, FOLWEN_GENERATOR_TYPE_ID)) : nullptr;
    if (!instance)
        return nothingMade;
    void* generator = nullptr;
    // On success generator holds a reference of its own, released after the generate call. On
    // failure only the factory's reference exists, and it is dropped here.
    if (instance->table->queryInterface(instance, FOLWEN_GENERATOR_CALLBACKS_ID, &generator) != folwenNoError) {
        instance->table->release(instance);
        return nothingMade;
    }
    instance->table->release(instance); // the query's reference keeps it
    auto* callbacks = static_cast<folwenInstance*>(generator);
    // The working directory is added first, because a file URI needs an absolute path.
    const std::string uri = fileUriOf(absolutePath(path));

    if (o.preview) {
        previewRequest request;
        request.base.table = &previewTable;
        request.folder = o.output;
        request.deadline = deadline;
        // The returned status is not used; the outcome is judged by what the request received.
        callbacks->table->generatePreviewForURL(generator, &request.base, uri.c_str(), nullptr, nullptr);
        callbacks->table->release(generator);
        // Writes a page the module began but did not end; without an open page this does nothing.
        previewRequest::endPage(&request);
        // Past the deadline the result is the time-limit status, even if pages were written; those
        // files stay in the folder.
        if (steadyClock::now() >= deadline) {
            std::fprintf(stderr, "folwen-thumbnailer: time limit\n");
            return timeLimit;
        }
        // Standard output tells the caller which kind of preview was made. Pages take precedence
        // over a list.
        if (request.pagesWritten > 0) {
            std::printf("pages %d\n", request.pagesWritten);
            return written;
        }
        if (request.listWritten) {
            std::printf("list\n");
            return written;
        }
        return nothingMade;
    }

    thumbnailRequest request;
    request.base.table = &thumbnailTable;
    request.size = o.size;
    request.deadline = deadline;
    callbacks->table->generateThumbnailForURL(
        generator, &request.base, uri.c_str(), nullptr, nullptr, double(o.size), double(o.size));
    callbacks->table->release(generator);
    // Checked before encoding, so a drawing cut short by cancellation is not saved as a thumbnail.
    if (steadyClock::now() >= deadline) {
        std::fprintf(stderr, "folwen-thumbnailer: time limit\n");
        return timeLimit;
    }
    // No flush, or no context ever made, means there is no picture, and the output file is left
    // untouched.
    if (!request.flushed || request.pixels.empty())
        return nothingMade;
    const QByteArray png = pngEncoder::encodePremultiplied(
        request.pixels.data(), request.width, request.height, qsizetype(request.stride));
    if (png.isEmpty() || !writeBeside(o.output, png))
        return nothingMade;
    return written;
}
