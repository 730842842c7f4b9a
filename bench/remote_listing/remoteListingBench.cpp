// The remote control's folder listing (command 20001) over 127.0.0.1 on a granted folder of 10,000 files:
// from the request to the last byte of the reply. Floor: readdir + lstat of the same entries and libplist's
// binary write of a plain plist of the same 10,000 four-string arrays. Goals: at most 3 times the floor, and
// the resident size within 1 MiB of where it started after 100 such requests.
#include "access/AppSandboxFileAccessPersist.h"
#include "benchGoals.h"
#include "benchMemory.h"
#include "benchPrivateHome.h"
#include "platform/desktop/LoopbackPeripheral.h"
#include "remote/remoconController.h"
#include "remote/remoconMessage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

constexpr int folderFiles = 10000;
constexpr int memoryRequests = 100;

QString folder;
std::unique_ptr<remoconController> remote;

// One request as the companion makes it; the reply's size, or -1.
qint64 requestListing()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(remote->tcpPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    const QByteArray request = remoconMessage::encode({ QStringLiteral("20001"), folder }) + "\r\n";
    (void)!::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
    QByteArray reply;
    char chunk[64 * 1024];
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        // The server answers from this thread's event loop: it runs between reads.
        QCoreApplication::processEvents();
        pollfd wait { fd, POLLIN, 0 };
        if (::poll(&wait, 1, 1) <= 0)
            continue;
        const ssize_t count = ::recv(fd, chunk, sizeof(chunk), 0);
        if (count <= 0)
            break;
        reply.append(chunk, count);
        if (remoconMessage::decode(reply))
            break;
    }
    ::close(fd);
    return remoconMessage::decode(reply) ? reply.size() : -1;
}

// readdir + lstat of the folder, and libplist's binary write of the same listing as a plain plist.
size_t floorListing()
{
    const std::string root = folder.toStdString();
    DIR* listing = ::opendir(root.c_str());
    plist_t entries = plist_new_array();
    long number = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.' && (!entry->d_name[1] || (entry->d_name[1] == '.' && !entry->d_name[2])))
            continue;
        struct stat info { };
        if (::lstat((root + '/' + entry->d_name).c_str(), &info) != 0)
            continue;
        plist_t row = plist_new_array();
        plist_array_append_item(row, plist_new_string(std::to_string(++number).c_str()));
        plist_array_append_item(row, plist_new_string(entry->d_name));
        plist_array_append_item(row, plist_new_string(std::to_string(info.st_size).c_str()));
        plist_array_append_item(row, plist_new_string(S_ISREG(info.st_mode) ? "0" : "1"));
        plist_array_append_item(entries, row);
    }
    ::closedir(listing);
    plist_t top = plist_new_array();
    plist_array_append_item(top, plist_new_string("20001"));
    plist_array_append_item(top, entries);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(top, &bytes, &length);
    free(bytes);
    plist_free(top);
    return length;
}

void BM_floorListing(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(floorListing());
}

void BM_remoteListing(benchmark::State& state)
{
    for (auto _ : state) {
        if (requestListing() < 0) {
            state.SkipWithError("no reply");
            return;
        }
    }
}

BENCHMARK(BM_floorListing)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_remoteListing)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!benchUsePrivateHome(home))
        return 1;
    QCoreApplication app(argc, argv);
    folder = QDir(home.path()).canonicalPath() + QStringLiteral("/Shelf");
    QDir().mkpath(folder);
    for (int i = 0; i < folderFiles; ++i) {
        const std::string path = folder.toStdString() + "/page" + std::to_string(i) + ".jpg";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        (void)!::write(fd, "0123456789", size_t(1 + i % 10));
        ::close(fd);
    }
    AppSandboxFileAccessPersist().setBookmarkData(QByteArray("grant"), QUrl::fromLocalFile(folder));

    remoconController::environment parts;
    parts.makePeripheral = [] { return std::make_unique<platform::LoopbackPeripheral>(false); };
    parts.tcpPort = 0;
    parts.tcp.loopbackOnly = true;
    remote = std::make_unique<remoconController>(parts);
    remote->VellomirConnectOn();
    if (!remote->isRunning() || requestListing() < 0) {
        std::fprintf(stderr, "the remote control does not answer\n");
        return 1;
    }
    // Warm: the folder in the cache, the first allocations made.
    for (int i = 0; i < 5; ++i)
        requestListing();
    const long before = benchResidentKiB();
    for (int i = 0; i < memoryRequests; ++i)
        requestListing();
    const long after = benchResidentKiB();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchGoalReporter reporter({ { "BM_remoteListing", "BM_floorListing", 3.0 } });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.judge("resident growth after 100 listings, kB", double(after - before), 1024);
    remote.reset();
    return reporter.exitCode();
}
