// BlueZ and a phone for the remote control's end-to-end check: owns "org.bluez" on the bus given (which
// the program takes for the system bus), with one powered adapter and a device named "Anna's phone".
// It prints what the program does there, one line each ("RegisterApplication /path",
// "RegisterAdvertisement LocalName=… ServiceUUIDs=…", "UnregisterApplication /path",
// "UnregisterAdvertisement", "notification HEX"), and plays the phone on the lines read from its input:
// "subscribe" (to the notify characteristic), "write HEX" (to the write characteristic); each answered
// with "subscribe ok|failed" or "write ok|failed".
//
// Usage: fakeBluez BUS-ADDRESS
#include "../platform/fakeBluez.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

const QString notifyUuid = QStringLiteral("54709C0C-DFA7-4180-B9B1-610D3D9EED05");
const QString writeUuid = QStringLiteral("7FDC37C0-C561-46A4-85D9-E1DF1E005703");

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fakeBluez BUS-ADDRESS\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), QStringLiteral("fakeBluez"));
    fakeBluez bluez(bus, true, QStringLiteral("Anna's phone"));
    if (!bus.isConnected() || !bluez.serve()) {
        std::fprintf(stderr, "fakeBluez: cannot own org.bluez on %s\n", argv[1]);
        return 1;
    }
    bluez.onEvent = [&bluez](const QString& event) {
        if (event == QLatin1String("notification"))
            say(QStringLiteral("notification ") + QString::fromLatin1(bluez.notifications.last().toHex()));
        else
            say(event);
    };

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char chunk[4096];
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof(chunk));
        if (count <= 0) {
            app.quit();
            return;
        }
        pending.append(chunk, count);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (line == QLatin1String("subscribe")) {
                bluez.startNotify(bluez.characteristicPath(notifyUuid),
                    [](bool ok) { say(ok ? QStringLiteral("subscribe ok") : QStringLiteral("subscribe failed")); });
            } else if (line.startsWith(QLatin1String("write "))) {
                bluez.writeValue(bluez.characteristicPath(writeUuid), QByteArray::fromHex(line.mid(6).toLatin1()),
                    [](bool ok) { say(ok ? QStringLiteral("write ok") : QStringLiteral("write failed")); });
            }
        }
    });
    say(QStringLiteral("ready"));
    return app.exec();
}
