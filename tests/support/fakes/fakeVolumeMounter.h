#pragma once

// A mounter that records what it is asked and answers as the test says, shared by the browser's
// sidebar and history pane tests and the viewer's intro panel tests.
#include "platform/VolumeMounter.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace fakes {

class fakeVolumeMounter : public platform::VolumeMounter {
public:
    struct mountCall {
        QUrl url;
        QString user;
        QString password;
    };
    QList<mountCall> mounts;
    QStringList unmounts;
    int cancels = 0;
    QHash<QString, QString> mountPaths; // share URL text -> local folder
    QStringList roots;
    QStringList ejectables;
    Completion pending;

    void mount(const QUrl& url, const QString& user, const QString& password, Completion done) override
    {
        if (pending)
            cancel();
        mounts.append({ url, user, password });
        pending = std::move(done);
    }
    void cancel() override
    {
        if (pending)
            ++cancels;
        pending = nullptr;
    }
    bool isMounting() const override { return bool(pending); }
    void unmount(const QString& path, UnmountCompletion done) override
    {
        unmounts.append(path);
        if (done)
            done(true, QString());
    }
    QString mountPathFor(const QUrl& url) override { return mountPaths.value(url.toString()); }
    bool isEjectable(const QString& path) override { return ejectables.contains(path); }
    QStringList mountRoots() override { return roots; }
    // Ends the pending mount as the tool would.
    void finish(int status, const QString& message = QString())
    {
        Completion done = std::move(pending);
        pending = nullptr;
        if (done)
            done(status, message);
    }
};

} // namespace fakes
