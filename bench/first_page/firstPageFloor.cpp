// The floor the first-page benchmark holds the reader against: the least a program can do to show a
// book's first page. It opens a cbz with libzip (the reader's zip library), decodes the first entry with
// TurboJPEG at the smallest DCT scale that still covers the window, or renders a PDF's first page with
// Poppler at the window's size, and paints it scaled to fit a 1600 × 1000 QWidget. With
// TAVRIN_FIRST_PAGE_STAMP set it prints the same stamp line the reader prints when the first frame
// holding the page has been painted.
//   first_page_floor BOOK.cbz|BOOK.pdf

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <poppler-qt6.h>
#include <turbojpeg.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int windowWidth = 1600;
constexpr int windowHeight = 1000;

void printStamp()
{
    const char* enabled = std::getenv("TAVRIN_FIRST_PAGE_STAMP");
    if (!enabled || !*enabled)
        return;
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "tavrin-first-page %lld.%09ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec);
    std::fflush(stderr);
}

// The first entry's bytes; empty when the archive or the entry cannot be read.
QByteArray firstEntry(const QString& path)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return {};
    QByteArray bytes;
    zip_stat_t stat;
    if (zip_get_num_entries(archive, 0) > 0 && zip_stat_index(archive, 0, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)
        && stat.size < (1u << 30)) {
        if (zip_file_t* file = zip_fopen_index(archive, 0, 0)) {
            bytes.resize(qsizetype(stat.size));
            if (zip_fread(file, bytes.data(), stat.size) != zip_int64_t(stat.size))
                bytes.clear();
            zip_fclose(file);
        }
    }
    zip_close(archive);
    return bytes;
}

// The JPEG decoded at the smallest scale that still fills the window's fit size.
QImage decodeScaled(const QByteArray& jpeg)
{
    tjhandle handle = tjInitDecompress();
    if (!handle)
        return {};
    QImage image;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.constData());
    if (tjDecompressHeader3(handle, data, jpeg.size(), &width, &height, &subsampling, &colourspace) == 0) {
        const double fit = std::min(double(windowWidth) / width, double(windowHeight) / height);
        int count = 0;
        const tjscalingfactor* factors = tjGetScalingFactors(&count);
        int bestWidth = width, bestHeight = height;
        for (int i = 0; i < count; ++i) {
            const int w = TJSCALED(width, factors[i]), h = TJSCALED(height, factors[i]);
            if (w >= width * fit && h >= height * fit && w < bestWidth) {
                bestWidth = w;
                bestHeight = h;
            }
        }
        image = QImage(bestWidth, bestHeight, QImage::Format_RGB32);
        if (tjDecompress2(
                handle, data, jpeg.size(), image.bits(), bestWidth, int(image.bytesPerLine()), bestHeight, TJPF_BGRX, 0)
            != 0)
            image = QImage();
    }
    tjDestroy(handle);
    return image;
}

QImage renderPdfPage(const QString& path)
{
    std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    if (!document || document->isLocked() || document->numPages() < 1)
        return {};
    std::unique_ptr<Poppler::Page> page = document->page(0);
    if (!page)
        return {};
    const QSizeF points = page->pageSizeF();
    if (points.isEmpty())
        return {};
    const double fit = std::min(windowWidth / points.width(), windowHeight / points.height());
    return page->renderToImage(72.0 * fit, 72.0 * fit);
}

class pageWidget : public QWidget {
public:
    explicit pageWidget(QImage page)
        : m_page(std::move(page))
    { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::darkGray);
        if (m_page.isNull())
            return;
        const QSizeF fitted = QSizeF(m_page.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_page);
        painter.end();
        if (!m_stamped) {
            m_stamped = true;
            printStamp();
        }
    }

private:
    QImage m_page;
    bool m_stamped = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fputs("usage: first_page_floor BOOK.cbz|BOOK.pdf\n", stderr);
        return 2;
    }
    const QString path = QFile::decodeName(argv[1]);
    const QImage page = path.endsWith(QLatin1String(".pdf")) ? renderPdfPage(path) : decodeScaled(firstEntry(path));
    if (page.isNull()) {
        std::fputs("first_page_floor: the first page could not be read\n", stderr);
        return 1;
    }
    pageWidget window(page);
    window.resize(windowWidth, windowHeight);
    window.show();
    return app.exec();
}
