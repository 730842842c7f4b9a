#include "ui/themeIconsMeanwhile.h"

#include <QIcon>
#include <QString>

#include <mutex>
#include <system_error>
#include <thread>

namespace {

std::mutex g_mutex;
std::thread g_worker;

} // namespace

void themeIconsMeanwhile::start()
{
    std::lock_guard lock(g_mutex);
    if (g_worker.joinable())
        return;
    // What the platform's theme says (the theme's name, where themes lie) is asked here, on the main
    // thread: a platform theme may answer through a toolkit that only that thread may call.
    (void)QIcon::themeName();
    (void)QIcon::themeSearchPaths();
    (void)QIcon::fallbackThemeName();
    try {
        // Any themed name has the loader read the theme and the themes it inherits.
        g_worker = std::thread([] { (void)QIcon::hasThemeIcon(QStringLiteral("document-open")); });
    } catch (const std::system_error&) {
        // Out of threads: the first icon reads the theme, as without this.
    }
}

void themeIconsMeanwhile::wait()
{
    std::lock_guard lock(g_mutex);
    if (g_worker.joinable())
        g_worker.join();
}
