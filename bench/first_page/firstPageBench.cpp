// Launch to first page, as whole processes: the time from spawning a program to its first painted frame
// holding a book's first page, for the reader and for the floor program beside it (the least a Qt
// program can do to show that page), on books this program makes in a private temporary folder: a
// 200-page cbz of noisy 2000 × 3000 JPEG pages, the same book with one page, and a 200-page PDF of the
// same pages. Both programs print a CLOCK_MONOTONIC stamp when TAVRIN_FIRST_PAGE_STAMP is set; the time
// is that stamp minus the clock read just before the spawn. Runs under a private Xvfb at 1600 × 1000 when
// Xvfb is installed, else under the offscreen platform plug-in; every program runs with fresh settings.
// Each case is a median of several runs, made in rounds across the cases; the goals compare the fastest
// runs (on a shared machine other programs only ever add time), and the table shows the medians.
#include "benchComicPage.h"
#include "benchGoals.h"
#include "benchNoisyJpeg.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int runsPerCase = 7;
constexpr int pageCount = 200;
constexpr int pageVariants = 4; // distinct pages, repeated through the book
constexpr int stampTimeoutMs = 60000;

QString g_dataDir;
QString g_binDir;
std::string g_display; // ":N" of the private X server, empty under the offscreen plug-in

double monotonicSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A comic page with a scanner's grain over it, as JPEG bytes.
QByteArray noisyPageJpeg(int variant)
{
    QImage page = drawComicPage().convertToFormat(QImage::Format_RGB32);
    benchAddGrain(page, quint32(1000 + variant), 12);
    return benchEncodeJpeg(page);
}

bool writeCbz(const QString& path, const std::vector<QByteArray>& pages, int count)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        const QByteArray& page = pages[size_t(i) % pages.size()];
        zip_source_t* source = zip_source_buffer(archive, page.constData(), zip_uint64_t(page.size()), 0);
        const QByteArray name = QStringLiteral("page%1.jpg").arg(i + 1, 3, 10, QLatin1Char('0')).toUtf8();
        const zip_int64_t index = source ? zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            zip_source_free(source);
            ok = false;
        } else {
            // JPEG does not shrink: stored, as comic archives usually are.
            zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        }
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return false;
    }
    return ok;
}

bool writePdf(const QString& path, const std::vector<QByteArray>& pages, int count)
{
    std::vector<QImage> images;
    for (const QByteArray& page : pages)
        images.push_back(QImage::fromData(page, "JPEG"));
    QPdfWriter writer(path);
    writer.setResolution(300);
    writer.setPageSize(QPageSize(QSizeF(2000.0 / 300 * 25.4, 3000.0 / 300 * 25.4), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF());
    QPainter painter(&writer);
    if (!painter.isActive())
        return false;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            writer.newPage();
        const QImage& image = images[size_t(i) % images.size()];
        if (image.isNull())
            return false;
        painter.drawImage(QRectF(0, 0, writer.width(), writer.height()), image);
    }
    return painter.end();
}

// Spawns a program that writes one line to its descriptor 3 once it is ready, and returns that line;
// empty (and the program stopped) when it could not start or said nothing within ten seconds.
std::string spawnReporting(std::vector<char*> args, pid_t& pid)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    args.push_back(nullptr);
    const bool spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string line;
    pollfd pfd { fds[0], POLLIN, 0 };
    while (spawned && poll(&pfd, 1, 10000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        line += c;
    }
    close(fds[0]);
    if (!spawned || line.empty()) {
        if (spawned) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
        return {};
    }
    return line;
}

void stopSpawned(pid_t& pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

// Starts a private X server at 1600 × 1000; false when Xvfb is missing or did not answer. It does not
// reset when its last client leaves: a reset drops connections still in their setup.
pid_t g_xvfb = -1;
bool startXvfb()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return false;
    const QByteArray program = QFile::encodeName(xvfb);
    const std::string number = spawnReporting(
        { const_cast<char*>(program.constData()), const_cast<char*>("-displayfd"), const_cast<char*>("3"),
            const_cast<char*>("-screen"), const_cast<char*>("0"), const_cast<char*>("1600x1000x24"),
            const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), const_cast<char*>("-noreset") },
        g_xvfb);
    if (number.empty())
        return false;
    g_display = ":" + number;
    return true;
}

// A private session bus beside the private X server, as a desktop session has one. Without it the
// programs' bus library launches a bus through the X server the first time one is asked for (the
// reader's menu bar asks), which a user's desktop never does. Kept when this process has a bus.
pid_t g_sessionBus = -1;
std::string g_sessionBusAddress;
void startSessionBus()
{
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        return;
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        return;
    const QByteArray program = QFile::encodeName(daemon);
    g_sessionBusAddress = spawnReporting({ const_cast<char*>(program.constData()), const_cast<char*>("--session"),
                                             const_cast<char*>("--nofork"), const_cast<char*>("--print-address=3") },
        g_sessionBus);
}

// The environment of one launch: this process's, with the stamp turned on, the platform plug-in chosen,
// and the settings, data, cache and runtime folders under home (a user's first start).
std::vector<std::string> launchEnvironment(const QString& home)
{
    static const char* const replaced[] = { "DISPLAY=", "QT_QPA_PLATFORM=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",
        "XDG_CACHE_HOME=", "XDG_RUNTIME_DIR=", "HOME=", "TAVRIN_FIRST_PAGE_STAMP=", "LIBC_FATAL_STDERR_=" };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (std::none_of(std::begin(replaced), std::end(replaced),
                [&entry](const char* name) { return entry.rfind(name, 0) == 0; }))
            env.push_back(entry);
    }
    env.push_back("TAVRIN_FIRST_PAGE_STAMP=1");
    // glibc's fatal messages (a heap check, a fortified call) go to the terminal otherwise, not to the
    // output read here.
    env.push_back("LIBC_FATAL_STDERR_=1");
    if (g_display.empty()) {
        env.push_back("QT_QPA_PLATFORM=offscreen");
    } else {
        env.push_back("QT_QPA_PLATFORM=xcb");
        env.push_back("DISPLAY=" + g_display);
    }
    if (!g_sessionBusAddress.empty())
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + g_sessionBusAddress);
    env.push_back("HOME=" + home.toStdString());
    for (const char* var : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" }) {
        const QString dir = home + QLatin1Char('/') + QString::fromLatin1(var).toLower();
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.push_back(std::string(var) + "=" + dir.toStdString());
    }
    return env;
}

// Reads the child's standard error until the stamp line; the stamp in seconds, nullopt on a time-out or
// when the child ended first. text holds what was read (its tail, for a long output).
std::optional<double> readStamp(int fd, std::string& text)
{
    const double deadline = monotonicSeconds() + stampTimeoutMs / 1000.0;
    for (;;) {
        const std::size_t at = text.find("tavrin-first-page ");
        if (at != std::string::npos) {
            const std::size_t end = text.find('\n', at);
            if (end != std::string::npos)
                return std::strtod(text.c_str() + at + 18, nullptr);
        }
        const double left = deadline - monotonicSeconds();
        if (left <= 0)
            return std::nullopt;
        pollfd pfd { fd, POLLIN, 0 };
        const int ready = poll(&pfd, 1, int(left * 1000) + 1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char buffer[4096];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return std::nullopt;
        text.append(buffer, size_t(got));
        // Only the tail can hold a line still being written.
        if (text.size() > (1 << 20))
            text.erase(0, text.size() - 4096);
    }
}

// One launch: the seconds from the spawn to the stamp, or nullopt when no stamp came.
std::optional<double> timeLaunch(const QString& program, const QString& book)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/tavrin-first-page-home-XXXXXX"));
    if (!home.isValid())
        return std::nullopt;
    const std::vector<std::string> env = launchEnvironment(home.path());
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const QByteArray programBytes = QFile::encodeName(program), bookBytes = QFile::encodeName(book);
    std::vector<char*> args { const_cast<char*>(programBytes.constData()), const_cast<char*>(bookBytes.constData()),
        nullptr };
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const double started = monotonicSeconds();
    const bool spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string output;
    std::optional<double> stamp = spawned ? readStamp(fds[0], output) : std::nullopt;
    close(fds[0]);
    int status = 0;
    if (spawned) {
        // The run is over once the page is shown: how the program would quit is not timed.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    if (!stamp) {
        // Why, in the log: a program that ended by itself says how, with the last it wrote.
        std::string how = !spawned                               ? std::string("could not be started")
            : WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? std::string("wrote no stamp in time")
            : WIFSIGNALED(status)                                ? "ended by signal " + std::to_string(WTERMSIG(status))
                                                                 : "exited with " + std::to_string(WEXITSTATUS(status));
        if (output.size() > 2000)
            output.erase(0, output.size() - 2000);
        std::fprintf(stderr, "%s on %s showed no first page: it %s; its last output:\n%s\n", qPrintable(program),
            qPrintable(book), how.c_str(), output.c_str());
        return std::nullopt;
    }
    return *stamp - started;
}

QString readerPath()
{
    return g_binDir + QStringLiteral("/tavrin");
}

QString floorPath()
{
    return g_binDir + QStringLiteral("/first_page_floor");
}

// One case: a program on a book.
struct launchCase {
    const char* name;
    QString (*program)();
    const char* book;
};

// Each case's launch times in seconds, in the order they were made; empty when a launch showed nothing.
std::map<std::string, std::vector<double>> g_launchSeconds;

// One launch of a case; one that shows nothing (said in the log) is tried again.
std::optional<double> launchOnce(const launchCase& c)
{
    const QString path = g_dataDir + QLatin1Char('/') + QLatin1String(c.book);
    std::optional<double> seconds = timeLaunch(c.program(), path);
    return seconds ? seconds : timeLaunch(c.program(), path);
}

// Every case's launches, made in rounds that take one launch of each case in turn: a slow spell of the
// machine falls on all cases alike instead of on one case's block of runs. One launch of each first, so
// that every timed run finds the programs and the books in the file cache. A case that shows no first
// page makes no more launches.
void launchInRounds(const std::vector<launchCase>& cases)
{
    std::vector<bool> failed(cases.size(), false);
    for (size_t i = 0; i < cases.size(); ++i)
        failed[i] = !launchOnce(cases[i]);
    for (int round = 0; round < runsPerCase; ++round) {
        for (size_t i = 0; i < cases.size(); ++i) {
            if (failed[i])
                continue;
            const std::optional<double> seconds = launchOnce(cases[i]);
            if (!seconds) {
                failed[i] = true;
                g_launchSeconds[cases[i].name].clear();
                continue;
            }
            g_launchSeconds[cases[i].name].push_back(*seconds);
        }
    }
}

// Reports a case's launches, one per repetition.
void reportLaunches(benchmark::State& state, const char* name)
{
    const std::vector<double>& seconds = g_launchSeconds[name];
    static std::map<std::string, size_t> reported;
    size_t& next = reported[name];
    for (auto _ : state) {
        if (next >= seconds.size()) {
            state.SkipWithError("the program showed no first page (no stamp line)");
            break;
        }
        state.SetIterationTime(seconds[next++]);
    }
}

void registerCase(const char* name)
{
    benchmark::RegisterBenchmark(name, reportLaunches, name)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(runsPerCase)
        ->Unit(benchmark::kMillisecond);
}

bool makeBooks()
{
    std::vector<QByteArray> pages;
    for (int i = 0; i < pageVariants; ++i) {
        pages.push_back(noisyPageJpeg(i));
        if (pages.back().isEmpty())
            return false;
    }
    return writeCbz(g_dataDir + QStringLiteral("/book.cbz"), pages, pageCount)
        && writeCbz(g_dataDir + QStringLiteral("/one.cbz"), pages, 1)
        && writePdf(g_dataDir + QStringLiteral("/book.pdf"), pages, pageCount);
}

} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_CTYPE, "C.UTF-8");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_binDir = QCoreApplication::applicationDirPath();
    for (const QString& program : { readerPath(), floorPath() }) {
        if (!QFile::exists(program)) {
            std::fprintf(stderr, "missing %s: build the tavrin and first_page_floor targets\n", qPrintable(program));
            return 1;
        }
    }
    QTemporaryDir data(QDir::tempPath() + QStringLiteral("/tavrin-first-page-XXXXXX"));
    g_dataDir = data.path();
    if (!data.isValid() || !makeBooks()) {
        std::fputs("could not make the books\n", stderr);
        return 1;
    }
    if (!startXvfb())
        std::fputs("no Xvfb: the programs run under the offscreen platform plug-in\n", stderr);
    startSessionBus();

    const std::vector<launchCase> cases { { "floor/cbz200", floorPath, "book.cbz" },
        { "tavrin/cbz200", readerPath, "book.cbz" }, { "tavrin/cbz1", readerPath, "one.cbz" },
        { "floor/pdf200", floorPath, "book.pdf" }, { "tavrin/pdf200", readerPath, "book.pdf" } };
    launchInRounds(cases);
    for (const launchCase& c : cases)
        registerCase(c.name);
    benchGoalReporter reporter({
        { "tavrin/cbz200", "floor/cbz200", 1.1, benchFigure::fastestRealTime },
        { "tavrin/cbz200", "tavrin/cbz1", 1.1, benchFigure::fastestRealTime },
        { "tavrin/pdf200", "floor/pdf200", 1.2, benchFigure::fastestRealTime },
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const char* name : { "floor/cbz200", "tavrin/cbz200", "tavrin/cbz1", "floor/pdf200", "tavrin/pdf200" }) {
        const auto best = reporter.figure(name, benchFigure::fastestRealTime);
        const auto median = reporter.figure(name, benchFigure::realTime);
        if (best && median)
            std::printf("%-14s best %7.1f ms   median %7.1f ms\n", name, *best * 1000, *median * 1000);
    }
    stopSpawned(g_sessionBus);
    stopSpawned(g_xvfb);
    return reporter.exitCode();
}
