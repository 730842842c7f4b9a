/*
 * Reads a GIF held in memory in two stages. Opening it scans the records once, noting each frame's
 * offset, placement, timing and the rows its data can fill, without decompressing pixels; a frame
 * is decompressed only when asked for. For that the stream callback serves the file's header and
 * then jumps to the frame's recorded offset, so earlier frames need not be decoded. Both stages
 * use a giflib handle of their own and share the bytes, the header length and the frame list,
 * which the scan must fill first. A decoded image covers its own frame's region and is not
 * combined with other frames.
 */
#include "document/imaging/gifReader.h"

#include "document/imaging/canvasBounds.h"
#include "document/imaging/describedMemory.h"
#include "document/imaging/imageProperties.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

namespace {

// The stream giflib reads: the file's header, then (for a frame decode) the file from that frame on.
struct gifStream {
    // Borrowed, so the array must outlive the stream.
    const QByteArray* bytes = nullptr;
    qsizetype headerLength = 0; // 0 while the whole file is read in order
    qsizetype jumpTo = 0;
    qsizetype position = 0; // position in the file of the next byte served
    bool jumped = false;
};

// The read callback given to giflib: returns how many bytes it copied, 0 at the end. While a jump
// is pending, a read stops at the header's end even if more was wanted, and the next call
// continues from jumpTo.
int readGif(GifFileType* gif, GifByteType* out, int wanted)
{
    auto* s = static_cast<gifStream*>(gif->UserData);
    if (wanted <= 0)
        return 0;
    if (s->headerLength > 0 && !s->jumped && s->position >= s->headerLength) {
        s->position = s->jumpTo;
        s->jumped = true;
    }
    qsizetype limit = s->bytes->size();
    if (s->headerLength > 0 && !s->jumped)
        limit = s->headerLength;
    const qsizetype n = qMin<qsizetype>(wanted, limit - s->position);
    if (n <= 0)
        return 0;
    std::memcpy(out, s->bytes->constData() + s->position, size_t(n));
    s->position += n;
    return int(n);
}

// Owns the giflib handle and closes it on every return path. The stream must outlive it, so
// callers declare the stream first. gif is null when opening fails.
struct gifHandle {
    GifFileType* gif = nullptr;
    explicit gifHandle(gifStream* stream)
    {
        int error = 0;
        gif = DGifOpen(stream, readGif, &error);
    }
    ~gifHandle()
    {
        if (gif) {
            int error = 0;
            DGifCloseFile(gif, &error);
        }
    }
};

// Reads an extension to its end, which giflib signals with a null block; the next record can be
// read only from there. A null block on entry is already the end.
bool skipExtensionBlocks(GifFileType* gif, GifByteType* block)
{
    while (block) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK)
            return false;
    }
    return true;
}

} // namespace

std::unique_ptr<gifReader> gifReader::open(const QByteArray& bytes)
{
    // 13 bytes are the 6 of the signature and the 7 of the screen descriptor.
    if (bytes.size() < 13 || !(bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")))
        return nullptr;
    std::unique_ptr<gifReader> reader(new gifReader);
    reader->m_bytes = bytes;
    if (!reader->parse())
        return nullptr;
    return reader;
}

bool gifReader::parse()
{
    gifStream stream;
    stream.bytes = &m_bytes;
    gifHandle handle(&stream);
    GifFileType* gif = handle.gif;
    if (!gif)
        return false;
    // Opening has consumed the screen descriptor and any global colour table, so this position is
    // where the first record starts. decodeFrame replays exactly these bytes.
    m_headerLength = stream.position;
    QSize canvas(gif->SWidth, gif->SHeight);
    // A graphics control extension describes the image that follows it, so it is held here until
    // that image arrives; if two come in a row, the later one counts.
    GraphicsControlBlock pending {};
    bool hasPending = false;
    QList<frameRecord> frames;
    bool done = false;
    while (!done) {
        GifRecordType record;
        // Damage between records ends the scan, but the frames found so far are kept.
        if (DGifGetRecordType(gif, &record) != GIF_OK)
            break;
        switch (record) {
        case IMAGE_DESC_RECORD_TYPE: {
            // The record type byte has already been read; stepping back over it lets decodeFrame
            // ask for the record type again at this offset.
            const qsizetype offset = stream.position - 1;
            if (DGifGetImageDesc(gif) != GIF_OK) {
                done = true;
                break;
            }
            const GifImageDesc& desc = gif->Image;
            frameRecord f;
            f.written = QRect(desc.Left, desc.Top, desc.Width, desc.Height);
            const bool interlaced = desc.Interlace;
            f.offset = offset;
            if (hasPending) {
                // Hundredths of a second become seconds: a DelayTime of 5 gives 0.05.
                f.delay = pending.DelayTime / 100.0;
                f.transparentIndex = pending.TransparentColor;
                f.dispose = pending.DisposalMode == DISPOSE_BACKGROUND ? disposeBackground
                    : pending.DisposalMode == DISPOSE_PREVIOUS         ? disposePrevious
                                                                       : disposeNone;
            }
            // Cleared so that a following frame without its own control block does not inherit
            // this one's values.
            hasPending = false;
            int codeSize = 0;
            GifByteType* block = nullptr;
            // Walks the compressed blocks without decoding them. The first byte of each is its
            // length, so blocks of 255, 255 and 40 add up to 550 bytes, from which the reached
            // rows are worked out. A null block marks the proper end of the data.
            bool complete = DGifGetCode(gif, &codeSize, &block) == GIF_OK;
            qint64 dataBytes = 0;
            while (complete && block) {
                dataBytes += block[0];
                complete = DGifGetCodeNext(gif, &block) == GIF_OK;
            }
            f.reachedRows = reachedRows(desc.Width, desc.Height, lzwReachablePixels(dataBytes, codeSize), interlaced);
            if (!complete) {
                // A frame cut short still shows what it holds, as the last one.
                frames.append(f);
                done = true;
                break;
            }
            frames.append(f);
            // Too many frames refuse the whole file instead of dropping the surplus; exactly
            // imagingMaxFrames still passes.
            if (frames.size() > imagingMaxFrames)
                return false;
            break;
        }
        case EXTENSION_RECORD_TYPE: {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) != GIF_OK) {
                done = true;
                break;
            }
            // ext[0] is the block's length and its data start at ext + 1, so the length is tested
            // before the data are used.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                GraphicsControlBlock gcb {};
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) {
                    pending = gcb;
                    hasPending = true;
                }
            } else if (code == APPLICATION_EXT_FUNC_CODE && ext && ext[0] == 11
                && (std::memcmp(ext + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(ext + 1, "ANIMEXTS1.0", 11) == 0)) {
                // The loop count sits in the block after the application name: an id of 1, then
                // the low and high bytes, so 2C 01 gives 300.
                if (DGifGetExtensionNext(gif, &ext) != GIF_OK) {
                    done = true;
                    break;
                }
                if (ext && ext[0] >= 3 && ext[1] == 1 && !m_loopCount)
                    m_loopCount = ext[2] | (ext[3] << 8);
            }
            // Runs for unknown extensions too, since their blocks must also be consumed before the
            // next record.
            if (!skipExtensionBlocks(gif, ext))
                done = true;
            break;
        }
        case TERMINATE_RECORD_TYPE:
        default:
            done = true;
            break;
        }
    }
    if (frames.isEmpty())
        return false;
    // A screen of no size takes the first frame's own size (as far as its data reach), and every frame's
    // offset is moved inside it: the offsets alone describe no pixels.
    const bool screenless = canvas.isEmpty();
    if (screenless)
        canvas = QSize(frames.first().written.width(), frames.first().reachedRows);
    // A declared size over the cap is refused as such, whatever its frames reach.
    if (qint64(canvas.width()) * canvas.height() > imagingMaxPixels)
        return false;
    QList<QRect> reached;
    for (frameRecord& f : frames) {
        f.placed = f.written;
        if (screenless) {
            // On a canvas 100 wide, a frame 40 wide at x = 90 moves to 60. The inner max keeps the
            // upper bound from going below 0, which std::clamp does not allow.
            f.placed.moveTo(std::clamp(f.written.x(), 0, std::max(0, canvas.width() - f.written.width())),
                std::clamp(f.written.y(), 0, std::max(0, canvas.height() - f.written.height())));
        }
        reached.append(QRect(f.placed.topLeft(), QSize(f.written.width(), f.reachedRows)));
    }
    // A huge screen keeps only the part its frames reach; frames are placed relative to that part.
    const QRect kept = describedCanvas(canvas, reached);
    // Frames far apart still span a canvas: it must be one the data can justify.
    const qint64 keptPixels = qint64(kept.width()) * kept.height();
    if (kept.isEmpty() || keptPixels > describedMemory::pixelsFor(m_bytes.size(), describedMemory::lzwRatio * 4, imagingMaxPixels))
        return false;
    m_canvas = kept.size();
    for (qsizetype i = 0; i < frames.size(); ++i) {
        // With kept starting at (100, 50), a frame at (120, 60) moves to (20, 10). placed keeps
        // the full written size while region is cut to the reached rows and the canvas;
        // decodeFrame needs both to match source pixels to output.
        frames[i].placed.translate(-kept.topLeft());
        frames[i].region = reached.at(i).translated(-kept.topLeft()).intersected(QRect(QPoint(0, 0), m_canvas));
    }
    m_frames = frames;
    return true;
}

// Builds a fresh stream and handle each time, so frames can be asked for in any order. A null
// image means failure; data that break off midway still give an image, its missing rows
// transparent.
QImage gifReader::decodeFrame(int index) const
{
    if (index < 0 || index >= m_frames.size())
        return QImage();
    const frameRecord& f = m_frames.at(index);
    gifStream stream;
    stream.bytes = &m_bytes;
    stream.headerLength = m_headerLength;
    stream.jumpTo = f.offset;
    gifHandle handle(&stream);
    GifFileType* gif = handle.gif;
    GifRecordType record;
    // This first read after the header triggers the jump in readGif, so the record must be the
    // image descriptor found by parse.
    if (!gif || DGifGetRecordType(gif, &record) != GIF_OK || record != IMAGE_DESC_RECORD_TYPE
        || DGifGetImageDesc(gif) != GIF_OK)
        return QImage();
    const GifImageDesc& desc = gif->Image;
    // The region was computed from the scanned rectangle, so a different one here would make the
    // column indexes below wrong.
    if (QRect(desc.Left, desc.Top, desc.Width, desc.Height) != f.written || f.written.width() <= 0)
        return QImage();
    // A frame's own colour table takes precedence over the global one.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    QRgb palette[256];
    // Every byte value gets an entry, so a pixel index beyond a short colour table shows opaque
    // black.
    for (int i = 0; i < 256; ++i)
        palette[i] = qRgba(0, 0, 0, 255);
    if (map && map->Colors) {
        for (int i = 0; i < qMin(map->ColorCount, 256); ++i)
            palette[i] = qRgba(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue, 255);
    }
    // Done after the colours are loaded so that it overrides them. With alpha only 0 or 255, the
    // entries are already valid premultiplied colours.
    if (f.transparentIndex >= 0 && f.transparentIndex < 256)
        palette[f.transparentIndex] = 0;

    // A frame that reaches no pixels gives a transparent 1 × 1 image, keeping null for failure.
    QImage out(f.region.size().isEmpty() ? QSize(1, 1) : f.region.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return QImage();
    out.fill(Qt::transparent);
    if (f.region.isEmpty())
        return out;
    QByteArray line(desc.Width, '\0');
    // Interlaced frames give their rows in four passes.
    static const int passStart[4] = { 0, 4, 2, 1 };
    static const int passStep[4] = { 8, 8, 4, 2 };
    int pass = 0, nextRow = 0;
    for (int i = 0; i < desc.Height; ++i) {
        int row = i;
        if (desc.Interlace) {
            // A loop, because a low frame can skip a whole pass: at height 3 the rows come as 0,
            // 2, 1, with the pass starting at 4 empty.
            while (pass < 4 && nextRow >= desc.Height) {
                ++pass;
                if (pass < 4)
                    nextRow = passStart[pass];
            }
            if (pass >= 4)
                break;
            row = nextRow;
            nextRow += passStep[pass];
        }
        // Rows outside the region are decompressed as well, since the data can only be read in
        // sequence.
        if (DGifGetLine(gif, reinterpret_cast<GifPixelType*>(line.data()), desc.Width) != GIF_OK)
            break;
        const int y = f.placed.top() + row - f.region.top();
        // Rows come in order without interlacing: past the reached region nothing more is wanted.
        if (!desc.Interlace && y >= out.height())
            break;
        // An interlaced row outside the region is skipped without stopping, as later passes return
        // to rows higher up.
        if (y < 0 || y >= out.height())
            continue;
        QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        const uchar* src = reinterpret_cast<const uchar*>(line.constData());
        // The offset skips columns cut off at the left: with placed at −3 and region at 0, output
        // column 0 takes source column 3.
        for (int x = 0; x < out.width(); ++x)
            dst[x] = palette[src[f.region.left() - f.placed.left() + x]];
    }
    return out;
}
