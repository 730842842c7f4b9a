// A window of another process that starts a drag of one file when pressed, as a file manager does:
// the source of the cross-process drop check (dropEndToEnd.py). It offers the file's URI as
// text/uri-list with the copy action only, and prints how the drag ended.

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class dragSource : public QWidget {
public:
    explicit dragSource(QUrl url)
        : m_url(std::move(url))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(250, 200, 0)); }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls({ m_url });
        drag->setMimeData(data);
        std::printf("drag started\n");
        std::fflush(stdout);
        const Qt::DropAction result = drag->exec(Qt::CopyAction);
        std::printf("drag ended: %s\n", result == Qt::CopyAction ? "copy" : "none");
        std::fflush(stdout);
    }

private:
    QUrl m_url;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: dragSource FILE\n");
        return 2;
    }
    dragSource window(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    window.setWindowTitle(QStringLiteral("Drag Source"));
    window.resize(160, 160);
    window.show();
    return app.exec();
}
