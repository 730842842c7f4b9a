// Program entry: the application object, then the event loop.
#include <QApplication>
#include <QMainWindow>

#include <clocale>

int main(int argc, char** argv)
{
    // libarchive returns no names for UTF-8 zip entries under the "C" locale.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavrin"));
    QApplication::setOrganizationDomain(QStringLiteral("rupek"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tavrin"));
    window.resize(960, 640);
    window.show();
    return app.exec();
}
