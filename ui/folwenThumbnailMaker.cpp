#include "ui/folwenThumbnailMaker.h"

#include "kindra.h"
#include "platform/SystemLog.h"
#include "platform/TempFolder.h"
#include "platform/desktop/Thumbnailer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>

#include <algorithm>

namespace {

// What of the host's standard error is kept for the log.
constexpr qint64 maxReportBytes = 4096;

} // namespace

folwenThumbnailMaker::folwenThumbnailMaker(QString hostPath, int timeoutMs)
    : m_hostPath(std::move(hostPath))
    , m_timeoutMs(timeoutMs)
{ }

QString folwenThumbnailMaker::defaultHostPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/folwen-thumbnailer");
}

QStringList folwenThumbnailMaker::mimeTypes()
{
    QStringList types;
    const QMimeDatabase database;
    const QStringList extensions = kindra::canQuicklookFileArray();
    for (const QString& extension : extensions) {
        const QString name = QStringLiteral("x.") + extension;
        if (!kindra::isQuicklookArchiveOrPDF(name))
            continue;
        const QMimeType type = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
        if (type.isValid() && !type.isDefault() && !types.contains(type.name()))
            types.append(type.name());
    }
    return types;
}

void folwenThumbnailMaker::registerWithThumbnailer()
{
    // The kinds are read from the type database and the image reader's plug-ins, which a start that
    // opens a book does not wait for: they are listed when the thumbnailer is first asked.
    const auto maker = std::make_shared<folwenThumbnailMaker>();
    platform::Thumbnailer::sharedInstance().registerMakersWhenAsked([maker](platform::Thumbnailer& thumbnailer) {
        for (const QString& type : mimeTypes())
            thumbnailer.registerMaker(type, [maker](const QString& path, int side) { return maker->make(path, side); });
    });
}

QImage folwenThumbnailMaker::make(const QString& path, int side) const
{
    // Types inherit from the archive types (office documents from zip): only the archives and documents the
    // reader takes.
    if (!kindra::isQuicklookArchiveOrPDF(path) || !QFileInfo(m_hostPath).isExecutable())
        return QImage();
    const QString folder = platform::TempFolder::makeUniqueFolder();
    if (folder.isEmpty())
        return QImage();
    const QString output = folder + QStringLiteral("/thumbnail.png");
    QProcess host;
    // The host says on standard error why it made nothing: that goes to the log, not to the terminal.
    host.setStandardOutputFile(QProcess::nullDevice());
    host.start(m_hostPath,
        { QStringLiteral("-s"), QString::number(std::clamp(side, 1, 1024)), QStringLiteral("--"), path, output });
    QImage image;
    if (!host.waitForFinished(m_timeoutMs)) {
        host.kill();
        host.waitForFinished(-1);
        platform::systemLog(QStringLiteral("folwenThumbnailMaker"), QStringLiteral("make"),
            QStringLiteral("the thumbnailer ran past its time limit and was ended"));
    } else if (host.exitStatus() == QProcess::NormalExit && host.exitCode() == 0) {
        image = QImage(output);
    } else {
        const QString said = QString::fromLocal8Bit(host.readAllStandardError().left(maxReportBytes)).trimmed();
        platform::systemLog(QStringLiteral("folwenThumbnailMaker"), QStringLiteral("make"),
            said.isEmpty() ? QStringLiteral("the thumbnailer made nothing") : said);
    }
    QDir(folder).removeRecursively();
    return image;
}
