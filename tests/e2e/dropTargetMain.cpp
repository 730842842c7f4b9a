// A window of another process that takes drops, as a file manager's folder does: the target of the
// cross-process drag-out check (dropEndToEnd.py). It accepts copies of anything carrying URLs and
// prints, for each local file dropped, its name, its size and the colour at the centre of the
// picture it holds, so the check can see that the file could be read at the moment of the drop.
// Started with "--save FOLDER", it also writes the page bytes a viewer's drag carries under
// "rupek.tavrin2.imageData" into FOLDER/imageData-N and prints that file's path and size.
// Started with "--paste", it reads the clipboard instead, as a paste would, prints the picture's size,
// its centre colour, the formats offered and the URLs, and ends.

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QDragEnterEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class dropTarget : public QWidget {
public:
    explicit dropTarget(const QString& saveFolder)
        : m_saveFolder(saveFolder)
    {
        setAcceptDrops(true);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 120, 250)); }

    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (event->mimeData()->hasUrls() && (event->possibleActions() & Qt::CopyAction)) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        }
    }

    void dragMoveEvent(QDragMoveEvent* event) override
    {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }

    void dropEvent(QDropEvent* event) override
    {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        for (const QUrl& url : event->mimeData()->urls()) {
            if (!url.isLocalFile()) {
                std::printf("dropped: %s (not a local file)\n", qPrintable(url.toString()));
                continue;
            }
            const QString path = url.toLocalFile();
            const QImage image(path);
            const QColor centre = image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
            std::printf("dropped: %s size %lld picture %dx%d centre %d,%d,%d path %s\n",
                qPrintable(QFileInfo(path).fileName()), static_cast<long long>(QFileInfo(path).size()), image.width(),
                image.height(), centre.red(), centre.green(), centre.blue(), qPrintable(path));
        }
        const QString imageDataType = QStringLiteral("rupek.tavrin2.imageData");
        if (!m_saveFolder.isEmpty() && event->mimeData()->hasFormat(imageDataType)) {
            const QByteArray bytes = event->mimeData()->data(imageDataType);
            const QString path = QDir(m_saveFolder).filePath(QStringLiteral("imageData-%1").arg(++m_saved));
            QFile file(path);
            if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
                std::printf("imageData: %s size %lld\n", qPrintable(path), static_cast<long long>(bytes.size()));
        }
        std::fflush(stdout);
    }

private:
    QString m_saveFolder;
    int m_saved = 0;
};

// What a paste of the clipboard reads: one line, then the program ends.
void printPaste()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    const QImage image = data ? qvariant_cast<QImage>(data->imageData()) : QImage();
    const QColor centre = image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    QStringList urls;
    for (const QUrl& url : data ? data->urls() : QList<QUrl>())
        urls.append(QString::fromUtf8(url.toEncoded()));
    std::printf("pasted: picture %dx%d centre %d,%d,%d formats %s urls %s\n", image.width(), image.height(),
        centre.red(), centre.green(), centre.blue(), qPrintable(data ? data->formats().join(QLatin1Char(',')) : QString()),
        qPrintable(urls.isEmpty() ? QStringLiteral("-") : urls.join(QLatin1Char(','))));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.contains(QStringLiteral("--paste"))) {
        QTimer::singleShot(0, &app, [] {
            printPaste();
            QApplication::quit();
        });
        return app.exec();
    }
    const qsizetype save = arguments.indexOf(QStringLiteral("--save"));
    dropTarget window(save > 0 ? arguments.value(save + 1) : QString());
    window.setWindowTitle(QStringLiteral("Drop Target"));
    window.resize(200, 200);
    window.show();
    return app.exec();
}
