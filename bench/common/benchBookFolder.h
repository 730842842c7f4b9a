#pragma once
// A large folder of empty books, named the way a collection is ("(Cat 12) [Writer 7] Title 012345.cbz"),
// made once per benchmark run.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// Makes root/name with count empty books (categories cycle over 40, writers over 25) and answers its path.
inline QString makeBenchBookFolder(const QString& root, const QString& name, int count)
{
    const QString folderPath = root + QLatin1Char('/') + name;
    QDir().mkpath(folderPath);
    const QByteArray folder = QFile::encodeName(folderPath);
    for (int i = 0; i < count; ++i) {
        char file[96];
        std::snprintf(file, sizeof file, "/(Cat %d) [Writer %d] Title %06d.cbz", i % 40, i % 25, i);
        const QByteArray path = folder + file;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
    return folderPath;
}
