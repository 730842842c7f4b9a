/*
 * Times building the Open With menu for a comic book against GIO's plain listing of the
 * applications for the same type. Twenty desktop entries are registered in a temporary data folder
 * before the application object is made, and a small archive becomes the shared item the menu is
 * built for. Both sides check that at least those twenty turn up, so a lookup that finds too
 * little cannot pass as a fast one. The menu may take 2.0 times the floor.
 */
#include "benchGoals.h"

#include "items/FileListItem.h"
#include "ui/FBApplicationsMenu.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// GLib's headers use "signals" as a field name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace {

constexpr int applicationCount = 20;
constexpr int repeats = 5;
constexpr const char* comicType = "application/vnd.comicbook+zip";

std::shared_ptr<FileListItem> g_book;

void floorListApplications(benchmark::State& state)
{
    for (auto _ : state) {
        GList* all = g_app_info_get_all_for_type(comicType);
        int count = 0;
        for (GList* node = all; node; node = node->next) {
            benchmark::DoNotOptimize(g_app_info_get_name(G_APP_INFO(node->data)));
            ++count;
        }
        // The caller owns both the list and a reference to each entry, so the floor also pays for
        // releasing them.
        g_list_free_full(all, g_object_unref);
        // A lower bound and not an exact match, since the system's own data folders may add
        // applications for this type. The break is needed because SkipWithError does not leave a
        // range-for loop by itself.
        if (count < applicationCount) {
            state.SkipWithError("fewer applications than registered");
            break;
        }
    }
}

void buildOpenWithMenu(benchmark::State& state)
{
    for (auto _ : state) {
        // Created and destroyed in each iteration, so the time covers the menu's teardown as well
        // as its construction.
        FBApplicationsMenu menu(g_book);
        if (menu.actions().size() < applicationCount) {
            state.SkipWithError("the menu lists fewer applications than registered");
            break;
        }
        // The size check above guarantees that there is a first action.
        benchmark::DoNotOptimize(menu.actions().constFirst());
    }
}

// Twenty desktop entries that open comic books, in a data folder of their own.
void registerApplications(const QString& dataHome)
{
    const QString folder = dataHome + QStringLiteral("/applications");
    QDir().mkpath(folder);
    // The type's index, as update-desktop-database writes it: GIO finds applications of a type through it.
    QByteArray cache = QByteArray("[MIME Cache]\n") + comicType + '=';
    for (int index = 0; index < applicationCount; ++index) {
        // Two digits padded with zero: index 3 gives "bench-reader-03.desktop". The same name goes
        // into the index and onto the file, and GIO needs the two to agree.
        const QString name = QStringLiteral("bench-reader-%1.desktop").arg(index, 2, 10, QLatin1Char('0'));
        cache += name.toUtf8() + ';';
        QFile entry(folder + QLatin1Char('/') + name);
        if (!entry.open(QIODevice::WriteOnly))
            continue;
        // arg() replaces only numbered markers, so %f stays in the text as the desktop entry's
        // placeholder for the file to open.
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Reader %1\nExec=true %f\n"
                                   "Icon=image-x-generic\nMimeType=%2;\n")
                        .arg(index)
                        .arg(QString::fromLatin1(comicType))
                        .toUtf8());
    }
    QFile index(folder + QStringLiteral("/mimeinfo.cache"));
    if (index.open(QIODevice::WriteOnly))
        index.write(cache + '\n');
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    // Each variable points to a subfolder bearing its own name, which is why the entries go to
    // "/XDG_DATA_HOME" below. This has to precede the first use of GLib, which remembers the user
    // data folder once it has looked it up.
    for (const char* var : { "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME" })
        qputenv(var, QFile::encodeName(home.path() + QLatin1Char('/') + QString::fromLatin1(var)));
    registerApplications(home.path() + QStringLiteral("/XDG_DATA_HOME"));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const QString book = home.path() + QStringLiteral("/book.cbz");
    QFile file(book);
    // Four signature bytes and 18 zero bytes form the 22-byte end record, which alone makes a ZIP
    // archive without entries.
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    file.close();
    g_book = FileListItem::initWithPath(book, localNetworkType, false);

    benchmark::RegisterBenchmark("floorListApplications", floorListApplications)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(repeats);
    benchmark::RegisterBenchmark("buildOpenWithMenu", buildOpenWithMenu)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(repeats);
    // The fastest repetition: on a shared machine other programs only ever add time.
    const int missed = runBenchmarksAgainstGoals({
        { "buildOpenWithMenu/repeats:5", "floorListApplications/repeats:5", 2.0, benchFigure::fastestRealTime },
    });
    // Lets go of the item before app and the temporary folder are destroyed.
    g_book.reset();
    return missed ? 1 : 0;
}
