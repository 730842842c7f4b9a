#pragma once
// Records the launcher-entry "Update" signals a bus carries, as a launcher would hear them.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

class launcherEntryListener : public QObject {
    Q_OBJECT
public:
    struct update {
        QString applicationUri;
        QVariantMap properties;
    };

    bool listen(QDBusConnection connection)
    {
        return connection.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
            QStringLiteral("Update"), this, SLOT(received(QDBusMessage)));
    }

    QList<update> updates;

public Q_SLOTS:
    void received(const QDBusMessage& message)
    {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() != 2)
            return;
        update got { arguments.at(0).toString(), {} };
        // A dictionary arrives as a D-Bus argument to be taken apart.
        const QDBusArgument map = arguments.at(1).value<QDBusArgument>();
        map >> got.properties;
        updates.append(got);
    }
};
