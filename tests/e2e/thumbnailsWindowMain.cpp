// The thumbnails test window as a program of its own, for the end-to-end check under Xvfb:
//   thumbnailsTestWindow FOLDER STYLE [BOOKMARKED_PAGE]
// It opens the folder in a real read group, shows the thumbnails over the page area in STYLE (0 bar,
// 1 grid) and prints each request the thumbnails make of the viewer on its own line. Ctrl+Q quits.

#include "tests/display/thumbnailsTestWindow.h"
#include "ui/settingsTable.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QShortcut>

#include <clocale>

int main(int argc, char** argv)
{
    std::setlocale(LC_CTYPE, "C.UTF-8");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: thumbnailsTestWindow FOLDER STYLE [BOOKMARKED_PAGE]\n");
        return 2;
    }
    registerSettingsTable();
    thumbnailswindow::window window(args.at(2).toInt(), 1);
    window.resize(1000, 700);
    const auto waitUntil = [](const std::function<bool()>& condition) {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > 60000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return true;
    };
    if (!window.openFolder(args.at(1), waitUntil)) {
        std::fprintf(stderr, "the folder has no pages\n");
        return 1;
    }
    if (args.size() > 3) {
        if (const auto page = window.viewer.group->itemAtIndex(args.at(3).toLongLong()))
            page->setIsBookmarked(true);
    }
    window.show();
    window.showThumbnails();
    QShortcut quit(QKeySequence(QStringLiteral("Ctrl+Q")), &window);
    QObject::connect(&quit, &QShortcut::activated, &app, &QApplication::quit);
    return app.exec();
}
