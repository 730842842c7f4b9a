// A window of another process that starts a drag of one file when pressed, as a file manager does:
// the source of the cross-process drop check (dropEndToEnd.py). It offers the file's URI as
// text/uri-list with the copy action only (copy and move with --move), and prints how the drag ended.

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
    dragSource(QUrl url, bool offerMove)
        : m_url(std::move(url))
        , m_offerMove(offerMove)
    { }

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
        const Qt::DropAction result
            = drag->exec(m_offerMove ? Qt::CopyAction | Qt::MoveAction : Qt::DropActions(Qt::CopyAction));
        std::printf("drag ended: %s\n", result == Qt::CopyAction ? "copy" : result == Qt::MoveAction ? "move" : "none");
        std::fflush(stdout);
    }

private:
    QUrl m_url;
    bool m_offerMove = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool offerMove = argc == 3 && QByteArray(argv[2]) == "--move";
    if (argc != 2 && !offerMove) {
        std::fprintf(stderr, "usage: dragSource FILE [--move]\n");
        return 2;
    }
    dragSource window(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])), offerMove);
    window.setWindowTitle(QStringLiteral("Drag Source"));
    window.resize(160, 160);
    window.show();
    return app.exec();
}
