/*
 * Unpacks one archive entry to disk so that it can be opened as a file. The write settles a byte
 * limit first, then lets the entry's streamer push chunks into the created file. Once the folder
 * exists, a failure on the way removes it, so the caller has a folder to look after only when it
 * gets a path back.
 */
#include "document/archives/nestedEntryWriter.h"

#include "platform/TempFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

QString nestedEntryWriter::fileNameForEntry(const QString& entryName)
{
    QString name = entryName;
    // Backslashes count as separators too, and trailing slashes go first or the last component
    // would be empty: "a\b.cbz/" gives "b.cbz" to sanitise.
    name.replace(u'\\', u'/');
    while (name.endsWith(u'/'))
        name.chop(1);
    return platform::TempFolder::sanitizedFileName(name.mid(name.lastIndexOf(u'/') + 1));
}

QString nestedEntryWriter::write(
    const archiveEntryStreamer& data, qint64 declaredSize, const QString& entryName, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return QString();
    };
    if (!data)
        return fail(QStringLiteral("no data"));
    if (declaredSize > maxEntryBytes)
        return fail(QStringLiteral("the nested file is too large"));
    const QString folder = platform::TempFolder::makeUniqueFolder();
    if (folder.isEmpty())
        return fail(QStringLiteral("no temporary folder"));
    const qint64 available = QStorageInfo(folder).bytesAvailable();
    qint64 limit = maxEntryBytes;
    // A negative figure means the free space is unknown, and then only the size limit holds. With
    // 3 GiB free the limit becomes 2 GiB.
    if (available >= 0)
        limit = std::min(limit, available - freeSpaceMargin);
    if (limit <= 0 || declaredSize > limit) {
        platform::TempFolder::remove(folder);
        return fail(QStringLiteral("not enough free space for the nested file"));
    }
    const QString fileName = fileNameForEntry(entryName);
    auto created = platform::TempFolder::createFile(folder, fileName);
    const QString expected = QDir(folder).filePath(fileName);
    if (!created || QFileInfo(created.path).absolutePath() != QFileInfo(folder).absoluteFilePath()
        || created.path != expected) {
        platform::TempFolder::remove(folder);
        return fail(QStringLiteral("the nested file cannot be created"));
    }
    bool writeFailed = false;
    // The limit goes along because the declared size is only the archive's claim.
    const bool complete = data(limit, [&](const char* bytes, qint64 len) {
        if (created.file->write(bytes, len) != len) {
            writeFailed = true;
            return false;
        }
        return true;
    });
    created.file->close();
    if (!complete || writeFailed) {
        platform::TempFolder::remove(folder);
        return fail(QStringLiteral("the nested file cannot be read"));
    }
    return created.path;
}
