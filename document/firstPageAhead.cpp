#include "document/firstPageAhead.h"

#include "document/archives/tavoDefaultARCArchiver.h"
#include "document/archives/zipArchive.h"
#include "document/firstPageStamp.h"
#include "document/imaging/imageSource.h"
#include "document/imaging/imageTypeIdentifiers.h"
#include "document/imaging/keptBitmap.h"
#include "document/imaging/pdfDocumentRef.h"
#include "document/imaging/pdfPageRef.h"
#include "document/readItemSource.h"
#include "kindra.h"
#include "textController.h"

#include <QCollator>
#include <QFileInfo>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

struct firstPageAhead::state {
    enum class stage {
        reading, // the book is being opened and its first page read
        ready, // the page is read and waits for the screen's box
        decoding, // the page is being decoded (of a PDF: rendered)
        done,
        over, // given up, taken or let go: nothing more happens
    };
    bool isPdf = false;
    std::mutex mutex;
    std::condition_variable changed;
    stage at = stage::reading;
    QString canonicalPath;
    std::shared_ptr<imageSource> source;
    QSize stored;
    bool turned = false;
    std::optional<pageDrawBox> box;
    QString boxPath; // the book the box was told for, as one file
    std::optional<pageDrawBox> guessed; // the box guessed before the viewer could tell it
    bool forGuess = false; // the decode under way or done is for the guessed box
    int longSide = 0; // the longer side the decode covers
    QImage image;
    // Of a PDF: the document, whether the listing took it, and page 1 with its rendering once made.
    std::shared_ptr<pdfDocumentRef> pdf;
    bool pdfTaken = false;
    std::shared_ptr<pdfPageRef> pdfPage;

    // Called with the mutex held: the decode under way or done is for a guess the told box differs
    // from, and will be made again for the box (or given up).
    bool disagreesWithTheBox() const
    {
        if (!forGuess || !box)
            return false;
        if (boxPath != canonicalPath)
            return true;
        const QSize kept = keptBitmap::sizeFor(stored, turned, *box);
        return std::max(kept.width(), kept.height()) != longSide;
    }

    // Called with the mutex held.
    void end()
    {
        at = stage::over;
        source.reset();
        image = QImage();
        pdf.reset();
        pdfPage.reset();
        changed.notify_all();
    }
};

namespace {

using stage = firstPageAhead::state::stage;

std::mutex g_currentMutex;
std::weak_ptr<firstPageAhead::state> g_current;

std::shared_ptr<firstPageAhead::state> current()
{
    std::lock_guard lock(g_currentMutex);
    return g_current.lock();
}

// The index of the book's first page in name order, or -1: the pages are the entries the listing
// takes, and the order is the titles' collation. An encrypted page asks for a password first: none.
qint64 firstPageIndex(const zipArchive& zip, QString& name)
{
    const QCollator& collator = textController::titleCollator();
    qint64 first = -1;
    zipArchive::entryInfo info;
    for (qint64 i = 0; i < zip.count(); ++i) {
        if (!zip.entry(i, info) || info.isDirectory)
            continue;
        const QString entryName = info.isUtf8Flagged ? QString::fromUtf8(info.rawName) : info.libraryName;
        if (tavoDefaultARCArchiver::roleOfEntry(entryName, true) != tavoDefaultARCArchiver::entryRole::page)
            continue;
        if (info.isEncrypted)
            return -1;
        if (first < 0 || collator.compare(entryName, name) < 0) {
            first = i;
            name = entryName;
        }
    }
    return first;
}

void readAndDecode(const std::shared_ptr<firstPageAhead::state>& s, const QString& path)
{
    const auto giveUp = [&s] {
        std::lock_guard lock(s->mutex);
        s->end();
    };
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const std::unique_ptr<zipArchive> zip = canonical.isEmpty() ? nullptr : zipArchive::open(canonical);
    QString name;
    const qint64 index = zip ? firstPageIndex(*zip, name) : -1;
    if (index < 0)
        return giveUp();
    const QByteArray bytes = zip->readAll(index, QByteArray(), tavoDefaultARCArchiver::maxPageBytes);
    // Only a JPEG, the usual page, is decoded ahead: its decoder is the program's own, while other kinds
    // may load image plug-ins, which wait for the application object.
    if (!bytes.startsWith("\xff\xd8\xff"))
        return giveUp();
    const std::shared_ptr<imageSource> source
        = imageSource::create(bytes, imageTypeIdentifiers::preferredIdentifierForPath(name));
    if (!source || source->type() != jpegTypeIdentifier || source->count() != 1)
        return giveUp();
    const imageProperties facts = source->propertiesAt(0);
    const int orientation = facts.orientation.value_or(1);
    std::unique_lock lock(s->mutex);
    if (s->at != stage::reading)
        return;
    s->at = stage::ready;
    s->canonicalPath = canonical;
    s->source = source;
    s->stored = QSize(facts.pixelWidth.value_or(0), facts.pixelHeight.value_or(0));
    s->turned = orientation >= 5 && orientation <= 8;
    s->changed.wait(lock, [&s] { return s->at != stage::ready || s->box || s->guessed; });
    for (;;) {
        if (s->at != stage::ready)
            return;
        // The box the viewer told, else the one guessed before it could.
        s->forGuess = !s->box;
        // A book opened under another name is the same book only if both names lead to one file.
        if (!s->forGuess && s->boxPath != s->canonicalPath)
            return s->end();
        // A page kept whole is decoded whole, not through a covering decode: nothing to do ahead.
        const QSize kept = keptBitmap::sizeFor(s->stored, s->turned, s->forGuess ? *s->guessed : *s->box);
        if (s->stored.isEmpty() || kept == s->stored)
            return s->end();
        s->longSide = std::max(kept.width(), kept.height());
        s->at = stage::decoding;
        s->changed.notify_all();
        const bool forGuess = s->forGuess;
        lock.unlock();
        firstPageStamp::openingStep(forGuess ? "decode ahead starts for the guessed screen" : "decode ahead starts");
        QImage image = source->coveringImageAt(0, kept);
        firstPageStamp::openingStep("decode ahead ends");
        lock.lock();
        if (s->at != stage::decoding)
            return;
        if (image.isNull())
            return s->end();
        s->image = std::move(image);
        s->at = stage::done;
        s->changed.notify_all();
        if (!forGuess)
            return;
        // A page decoded for the guess waits for the viewer's box: one that differs has it decoded again.
        s->changed.wait(lock, [&s] { return s->at != stage::done || s->box; });
        if (s->at != stage::done || !s->disagreesWithTheBox())
            return;
        s->image = QImage();
        s->at = stage::ready;
    }
}

// Page 1 of a PDF is rendered only for the box the viewer tells when it opens the book afresh: a
// rendering holds the document, and a book reopened at another page would wait for it.
void openAndRender(const std::shared_ptr<firstPageAhead::state>& s, const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    std::shared_ptr<pdfDocumentRef> document
        = canonical.isEmpty() ? nullptr : pdfDocumentRef::createFromFile(canonical);
    const int count = document ? document->pageCount() : -1;
    // A document the listing refuses is not kept.
    const bool listed = count >= 0 && count <= readItemSource::maxPdfPageCount;
    const std::shared_ptr<pdfPageRef> page = listed && count > 0 ? pdfPageRef::create(document, 0) : nullptr;
    std::unique_lock lock(s->mutex);
    if (s->at != stage::reading)
        return;
    if (!listed)
        return s->end();
    s->canonicalPath = canonical;
    s->pdf = document;
    // A turned page is drawn through a transform that no rendering ahead foresees.
    s->at = page && page->rotation() == 0 ? stage::ready : stage::done;
    s->changed.notify_all();
    s->changed.wait(lock, [&s] { return s->at != stage::ready || s->box; });
    if (s->at != stage::ready)
        return;
    // A box told for another file leaves the page to be rendered as usual.
    if (s->boxPath != canonical) {
        s->at = stage::done;
        s->changed.notify_all();
        return;
    }
    const pageDrawBox box = *s->box;
    s->pdfPage = page;
    s->at = stage::decoding;
    s->changed.notify_all();
    lock.unlock();
    firstPageStamp::openingStep("pdf page ahead starts");
    readItemSource::renderPageAheadFor(*page, box);
    lock.lock();
    if (s->at == stage::decoding)
        s->at = stage::done;
    s->changed.notify_all();
}

} // namespace

firstPageAhead::firstPageAhead(const QString& path, boxGuess guess)
{
    const bool pdf = !path.isEmpty() && kindra::isPDF(path);
    if (path.isEmpty() || (!pdf && !kindra::isZip(path)))
        return;
    m_state = std::make_shared<state>();
    m_state->isPdf = pdf;
    {
        std::lock_guard lock(g_currentMutex);
        g_current = m_state;
    }
    m_thread = std::thread([s = m_state, path] {
        if (s->isPdf)
            openAndRender(s, path);
        else
            readAndDecode(s, path);
    });
    // The screen is asked of the X server while the page is read.
    if (!pdf && guess) {
        m_guessThread = std::thread([s = m_state, guess = std::move(guess)] {
            std::optional<pageDrawBox> guessed = guess();
            std::lock_guard lock(s->mutex);
            s->guessed = std::move(guessed);
            s->changed.notify_all();
        });
    }
}

firstPageAhead::~firstPageAhead()
{
    if (!m_state)
        return;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->end();
    }
    for (std::thread* worker : { &m_thread, &m_guessThread })
        if (worker->joinable())
            worker->join();
    std::lock_guard lock(g_currentMutex);
    g_current.reset();
}

void firstPageAhead::decodeFor(const QString& path, const pageDrawBox& box)
{
    const std::shared_ptr<state> s = current();
    if (!s)
        return;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    std::lock_guard lock(s->mutex);
    if (s->at == stage::over || s->box)
        return;
    s->box = box;
    s->boxPath = canonical;
    s->changed.notify_all();
}

void firstPageAhead::abandonUntold()
{
    const std::shared_ptr<state> s = current();
    if (!s)
        return;
    std::lock_guard lock(s->mutex);
    if (!s->box)
        s->end();
}

void firstPageAhead::letGo()
{
    const std::shared_ptr<state> s = current();
    if (!s)
        return;
    std::lock_guard lock(s->mutex);
    if (s->at != stage::over)
        s->end();
}

QImage firstPageAhead::take(const imageSource& source, const QSize& size)
{
    const std::shared_ptr<state> s = current();
    if (!s)
        return QImage();
    std::unique_lock lock(s->mutex);
    if (s->isPdf)
        return QImage();
    if (!s->box) {
        s->end();
        return QImage();
    }
    // Once told its box, the page is read and decoded ahead of anyone asking: its decode is waited
    // for rather than made twice. Another page, or the page at another size, leaves it for its asker.
    // A decode for a guess the box differs from is waited past: the page is decoded again for the box.
    s->changed.wait(lock, [&s] {
        return s->at == stage::over
            || ((s->at == stage::decoding || s->at == stage::done) && !s->disagreesWithTheBox());
    });
    if (s->at == stage::over || s->longSide != std::max(size.width(), size.height()) || !source.decodesAs(*s->source))
        return QImage();
    s->changed.wait(lock, [&s] { return s->at != stage::decoding; });
    QImage image = s->at == stage::done ? std::move(s->image) : QImage();
    s->end();
    if (!image.isNull())
        firstPageStamp::openingStep("decode ahead taken");
    return image;
}

std::shared_ptr<pdfDocumentRef> firstPageAhead::takePdfDocument(const QString& path)
{
    const std::shared_ptr<state> s = current();
    if (!s || !s->isPdf)
        return nullptr;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    std::unique_lock lock(s->mutex);
    // The document being opened is waited for rather than opened twice.
    s->changed.wait(lock, [&s] { return s->at != stage::reading; });
    if (s->at == stage::over || !s->pdf || s->pdfTaken || canonical.isEmpty() || canonical != s->canonicalPath)
        return nullptr;
    s->pdfTaken = true;
    return s->pdf;
}

std::shared_ptr<pdfPageRef> firstPageAhead::takePdfFirstPage(const std::shared_ptr<pdfDocumentRef>& document)
{
    const std::shared_ptr<state> s = current();
    if (!s || !s->isPdf || !document)
        return nullptr;
    std::unique_lock lock(s->mutex);
    if (s->pdf != document)
        return nullptr;
    // A rendering under way, or about to start for the box told, is waited for.
    s->changed.wait(
        lock, [&s] { return s->at == stage::over || s->at == stage::done || (s->at == stage::ready && !s->box); });
    std::shared_ptr<pdfPageRef> page = s->at == stage::done ? s->pdfPage : nullptr;
    s->end();
    if (page)
        firstPageStamp::openingStep("pdf page ahead taken");
    return page;
}
