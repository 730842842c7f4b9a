/*
 * Turns an archive's flat list of paths into a tree. The constructor does all of it: each path is
 * split at its slashes and walked from the top, reusing the nodes already made and creating the
 * rest under the last one found. The folder test decides the kind of a path's last component only,
 * as those before it must be folders.
 */
#include "archivedFile.h"

#include "archivedFileKeys.h"
#include "platform/SystemLog.h"
#include "textController.h"

#include <QHash>

archivedFile::archivedFile(const QVariantList& infoDicts)
{
    makeChildrenWithPaths(infoDicts);
}

bool archivedFile::getFinalIsDirectoryAtInfoDict(const QVariantMap& infoDict)
{
    if (infoDict.value(archivedFileIsDirectory).toBool())
        return true;
    const QString path = textController::stripLastSlashFromPath(infoDict.value(archivedFilePath).toString());
    const qsizetype slash = path.lastIndexOf(u'/');
    // An empty extension counts as a folder, which takes in README as well as a name that ends in
    // a dot.
    return archivedFileItem::extensionOf(QStringView(path).sliced(slash + 1)).isEmpty();
}

void archivedFile::makeChildrenWithPaths(const QVariantList& infoDicts)
{
    // Every folder or file made so far, by its path prefix inside the archive.
    QHash<QString, archivedFileItem*> byPrefix;
    // Counts list positions, not nodes: entries skipped for an empty path or excess depth use up
    // the limit too.
    qint64 taken = 0;
    for (const QVariant& value : infoDicts) {
        if (taken == qlFileListMaxLimit) {
            platform::systemLog(QStringLiteral("archivedFile"), QStringLiteral("makeChildrenWithPaths"),
                QStringLiteral("listing stops at %1 entries").arg(qlFileListMaxLimit));
            return;
        }
        ++taken;
        const QVariantMap info = value.toMap();
        const QString path = textController::stripLastSlashFromPath(info.value(archivedFilePath).toString());
        if (path.isEmpty())
            continue;
        const QStringList components = path.split(u'/');
        const qsizetype n = components.size();
        if (n > maxComponents) {
            platform::systemLog(QStringLiteral("archivedFile"), QStringLiteral("makeChildrenWithPaths"),
                QStringLiteral("an entry of %1 levels is left out").arg(n));
            continue;
        }
        const QVariant sizeValue = info.value(archivedFileOriginalSize);
        const qint64 size = sizeValue.isValid() ? sizeValue.toLongLong() : archivedFileItem::noSize;
        const QDateTime date = info.value(archivedFileModifiedDate).toDateTime();
        const bool lastIsFolder = getFinalIsDirectoryAtInfoDict(info);

        archivedFileItem* parent = nullptr;
        // Starts at -1 because no slash precedes the first component: a/b/c.txt gives the ends 1,
        // 3 and 9, so a, a/b and a/b/c.txt.
        qsizetype prefixEnd = -1;
        for (qsizetype j = 0; j < n; ++j) {
            prefixEnd += components.at(j).size() + 1;
            const QString prefix = path.left(prefixEnd);
            // The first entry to name a prefix wins: a folder listed after its contents keeps the
            // date of the entry that created it.
            if (archivedFileItem* existing = byPrefix.value(prefix)) {
                parent = existing;
                continue;
            }
            auto made = std::make_shared<archivedFileItem>(
                components, quint64(j), date, size, j >= n - 1, j < n - 1 ? true : lastIsFolder, lastIsFolder);
            // The raw pointer stays good while the vectors grow, because the shared_ptr in the
            // tree owns the node.
            byPrefix.insert(prefix, made.get());
            if (parent)
                parent->addChild(made);
            else
                m_fileItems.push_back(made);
            parent = made.get();
        }
    }
}
