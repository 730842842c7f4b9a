/*
 * Splits a PNG into chunks, gathers the animation frames they describe and decodes one frame at a
 * time through libpng. open() runs parse() once, which records offsets into the kept bytes instead
 * of copying image data; decodeFrame() reads through those offsets later, so m_bytes must not
 * change while the reader lives. A frame other than the full default image is rewrapped as a PNG
 * of its own. Faults in the frame records leave a still picture, while a bad header, a frame count
 * out of range or missing image data gives no reader.
 */
#include "document/imaging/apngReader.h"

#include "document/imaging/canvasBounds.h"
#include "document/imaging/imageProperties.h"
#include "document/imaging/largeImage.h"

#include <png.h>

#include <array>
#include <cstring>

namespace {

const uchar pngSignature[8] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
constexpr quint32 maxChunkLength = 0x7FFFFFFF;

quint32 be32(const uchar* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
}
quint16 be16(const uchar* p)
{
    return quint16((p[0] << 8) | p[1]);
}

void putBe32(QByteArray& out, quint32 v)
{
    const char b[4] = { char(v >> 24), char(v >> 16), char(v >> 8), char(v) };
    out.append(b, 4);
}

// The chunk CRC of the PNG specification (the zlib polynomial), kept here so only libpng is linked.
quint32 pngCrc(const uchar* data, qsizetype length)
{
    // Built once, on the first call: each entry is the CRC step for one byte value, so the loop
    // below handles a byte per lookup instead of eight bit shifts.
    static const auto table = [] {
        std::array<quint32, 256> t {};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < length; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void appendChunk(QByteArray& out, const char type[4], const uchar* data, qsizetype length)
{
    putBe32(out, quint32(length));
    // The CRC covers the type and the payload but not the length, so the start is noted after the
    // length has been written.
    const qsizetype start = out.size();
    out.append(type, 4);
    if (length > 0)
        out.append(reinterpret_cast<const char*>(data), length);
    putBe32(out, pngCrc(reinterpret_cast<const uchar*>(out.constData() + start), 4 + length));
}

bool isType(const uchar* p, const char* type)
{
    return std::memcmp(p, type, 4) == 0;
}

// Bits of one pixel by the IHDR's bit depth and colour type.
int bitsPerPixelOf(const QByteArray& ihdr)
{
    if (ihdr.size() < 10)
        return 1;
    const int depth = uchar(ihdr.at(8));
    // Colour types 2, 4 and 6 carry three, two and four samples per pixel, the others one: type 6
    // at depth 8 gives 32 bits.
    switch (uchar(ihdr.at(9))) {
    case 2:
        return depth * 3;
    case 4:
        return depth * 2;
    case 6:
        return depth * 4;
    default:
        return depth;
    }
}

qint64 dataBytesOf(const QList<QPair<qsizetype, qsizetype>>& data)
{
    qint64 total = 0;
    for (const auto& part : data)
        total += part.second;
    return total;
}

} // namespace

std::unique_ptr<apngReader> apngReader::open(const QByteArray& bytes)
{
    // The signature takes 8 bytes and a whole IHDR chunk 25: length 4, type 4, payload 13 and CRC
    // 4.
    if (bytes.size() < 8 + 25 || std::memcmp(bytes.constData(), pngSignature, 8) != 0)
        return nullptr;
    std::unique_ptr<apngReader> reader(new apngReader);
    reader->m_bytes = bytes;
    if (!reader->parse())
        return nullptr;
    return reader;
}

bool apngReader::parse()
{
    const uchar* data = reinterpret_cast<const uchar*>(m_bytes.constData());
    const qsizetype size = m_bytes.size();
    qsizetype pos = 8;
    bool seenIdat = false, seenIhdr = false, animationBroken = false;
    quint32 declaredFrames = 0;
    // fcTL and fdAT records share this one counter, which starts at 0, so a missing or reordered
    // record of either kind shows up as a mismatch.
    quint32 expectedSequence = 0;
    frameRecord defaultFrame;
    defaultFrame.fromDefaultImage = true;
    QList<frameRecord> frames;
    frameRecord* gathering = nullptr; // the frame whose data chunks are being gathered
    bool defaultIsFrame = false;

    // Each chunk has 12 bytes besides its payload: length, type and CRC at 4 each.
    while (pos + 12 <= size) {
        const quint32 length = be32(data + pos);
        const uchar* type = data + pos + 4;
        if (length > maxChunkLength || pos + 12 + qsizetype(length) > size)
            break; // a truncated file keeps what was complete
        const uchar* body = data + pos + 8;
        const qsizetype bodyPos = pos + 8;
        if (!seenIhdr) {
            if (!isType(type, "IHDR") || length != 13)
                return false;
            seenIhdr = true;
            const quint32 w = be32(body), h = be32(body + 4);
            // The limit on each side equals the largest int, so the conversions to int below keep
            // their values; the product is taken in 64 bits.
            if (w == 0 || h == 0 || w > maxChunkLength || h > maxChunkLength || qint64(w) * h > imagingMaxPixels)
                return false;
            m_canvas = QSize(int(w), int(h));
            m_ihdr = QByteArray(reinterpret_cast<const char*>(body), 13);
        } else if (isType(type, "IEND")) {
            break;
        } else if (isType(type, "IDAT")) {
            // The default image is the first animation frame only when exactly one fcTL came
            // before the first IDAT.
            if (!seenIdat)
                defaultIsFrame = frames.size() == 1;
            seenIdat = true;
            defaultFrame.data.append({ bodyPos, qsizetype(length) });
        } else if (isType(type, "acTL")) {
            // Only an acTL ahead of the image data counts, and a second one is ignored.
            if (length == 8 && !seenIdat && declaredFrames == 0) {
                declaredFrames = be32(body);
                m_plays = int(qMin<quint32>(be32(body + 4), quint32(std::numeric_limits<int>::max())));
                if (declaredFrames == 0 || declaredFrames > quint32(imagingMaxFrames))
                    return false;
            }
        } else if (isType(type, "fcTL")) {
            if (declaredFrames == 0 || animationBroken) {
                // The continue skips the step at the end of the loop, so the position is moved on
                // here.
                pos += 12 + length;
                continue;
            }
            if (length != 26 || be32(body) != expectedSequence++ || quint32(frames.size()) >= declaredFrames) {
                animationBroken = true;
            } else {
                frameRecord f;
                const quint32 w = be32(body + 4), h = be32(body + 8), x = be32(body + 12), y = be32(body + 16);
                f.delayNum = be16(body + 20);
                f.delayDen = be16(body + 22);
                f.dispose = body[24];
                f.blendOver = body[25] == 1;
                // The sums are 64-bit so that they cannot wrap: x = 4294967295 with w = 2 gives
                // 4294967297, which fails the test, and not 1, which would pass it.
                if (w == 0 || h == 0 || qint64(x) + w > m_canvas.width() || qint64(y) + h > m_canvas.height()
                    || body[24] > 2 || body[25] > 1) {
                    animationBroken = true;
                } else {
                    f.region = QRect(int(x), int(y), int(w), int(h));
                    frames.append(f);
                    // Appending may move the records in memory, so this pointer is taken again
                    // after each append.
                    gathering = &frames.last();
                    // The first frame may not restore to a canvas that never existed.
                    if (frames.size() == 1 && f.dispose == disposePrevious)
                        frames.last().dispose = disposeBackground;
                }
            }
        } else if (isType(type, "fdAT")) {
            if (declaredFrames != 0 && !animationBroken) {
                // An fdAT payload opens with a 4-byte sequence number, which is left out of the
                // recorded range. While the default image is the only frame so far, its data come
                // from IDAT, so an fdAT at that point breaks the animation.
                if (length < 4 || be32(body) != expectedSequence++ || !gathering
                    || (defaultIsFrame && frames.size() == 1))
                    animationBroken = true;
                else
                    gathering->data.append({ bodyPos + 4, qsizetype(length) - 4 });
            }
        } else if (!seenIdat) {
            // The range covers the whole chunk with its length, type and CRC, so decodeFrame() can
            // copy it unchanged.
            m_sharedChunks.append({ pos, qsizetype(length) + 12 });
        }
        pos += 12 + length;
    }
    if (!seenIhdr || !seenIdat)
        return false;
    // A header may declare a canvas far larger than its data can fill: such a file is refused rather
    // than decoded into gigabytes of nothing.
    const int bits = bitsPerPixelOf(m_ihdr);
    if (!deflateCanDescribe(m_canvas.width(), m_canvas.height(), bits, dataBytesOf(defaultFrame.data)))
        return false;
    for (const frameRecord& f : frames) {
        // Frames without data are passed over here because a first frame made of the default image
        // receives its data only in the next step; those still empty after that are caught below.
        if (!f.data.isEmpty() && !deflateCanDescribe(f.region.width(), f.region.height(), bits, dataBytesOf(f.data)))
            animationBroken = true;
    }
    // The first fcTL supplied the timing and region, and the IDAT chunks gathered separately
    // supply the pixels. Such a frame has to cover the whole canvas.
    if (defaultIsFrame && !frames.isEmpty()) {
        frames.first().fromDefaultImage = true;
        frames.first().data = defaultFrame.data;
        if (frames.first().region != QRect(QPoint(0, 0), m_canvas))
            animationBroken = true;
    }
    bool frameWithoutData = false;
    for (const frameRecord& f : frames)
        frameWithoutData = frameWithoutData || f.data.isEmpty();
    // The count must match exactly: if acTL announces 3 frames and the file ends after 2, the
    // still image is used.
    if (declaredFrames == 0 || animationBroken || frameWithoutData || quint32(frames.size()) != declaredFrames) {
        // A still PNG, or an animation that cannot be trusted: its default image is the only frame.
        m_animated = false;
        m_plays.reset();
        defaultFrame.region = QRect(QPoint(0, 0), m_canvas);
        m_frames = { defaultFrame };
        return true;
    }
    m_animated = true;
    m_frames = frames;
    return true;
}

QImage apngReader::decodeFrame(int index) const
{
    if (index < 0 || index >= m_frames.size())
        return QImage();
    const frameRecord& f = m_frames.at(index);
    const uchar* data = reinterpret_cast<const uchar*>(m_bytes.constData());
    // The default image at full size is the file itself; other frames become a PNG of their own.
    if (f.fromDefaultImage && f.region.size() == m_canvas)
        return decodePng(m_bytes, m_canvas);
    QByteArray png(reinterpret_cast<const char*>(pngSignature), 8);
    QByteArray ihdr = m_ihdr;
    // data() detaches this copy, so m_ihdr stays as read. Only the first 8 bytes, width and height
    // in big-endian order, are replaced; a width of 300 becomes 0, 0, 1, 44.
    uchar* h = reinterpret_cast<uchar*>(ihdr.data());
    const quint32 w = quint32(f.region.width()), ht = quint32(f.region.height());
    h[0] = uchar(w >> 24), h[1] = uchar(w >> 16), h[2] = uchar(w >> 8), h[3] = uchar(w);
    h[4] = uchar(ht >> 24), h[5] = uchar(ht >> 16), h[6] = uchar(ht >> 8), h[7] = uchar(ht);
    appendChunk(png, "IHDR", h, 13);
    for (const auto& [offset, length] : m_sharedChunks) {
        const uchar* type = data + offset + 4;
        if (isType(type, "acTL") || isType(type, "fcTL"))
            continue;
        png.append(reinterpret_cast<const char*>(data + offset), length);
    }
    // The payloads change chunk type from fdAT to IDAT, so each one needs a new header and CRC.
    for (const auto& [offset, length] : f.data)
        appendChunk(png, "IDAT", data + offset, length);
    appendChunk(png, "IEND", nullptr, 0);
    return decodePng(png, f.region.size());
}

QImage apngReader::decodePng(const QByteArray& png, const QSize& expected) const
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.constData(), size_t(png.size())))
        return QImage();
    // The output buffer is sized from expected while libpng writes by the size in its own header,
    // so the two must agree before any pixels are read.
    if (int(image.width) != expected.width() || int(image.height) != expected.height()) {
        png_image_free(&image);
        return QImage();
    }
    // This has to be read before the format is set below, since PNG_FORMAT_BGRA itself carries the
    // alpha flag.
    const bool opaque = !(image.format & PNG_FORMAT_FLAG_ALPHA);
    // BGRA in memory is ARGB32 on little-endian machines; premultiplied afterwards.
    image.format = PNG_FORMAT_BGRA;
    QImage out = largeImage::blank(expected, QImage::Format_ARGB32);
    if (out.isNull()) {
        png_image_free(&image);
        return QImage();
    }
    if (!png_image_finish_read(&image, nullptr, out.bits(), png_int_32(out.bytesPerLine()), nullptr)) {
        png_image_free(&image);
        return QImage();
    }
    // Opaque pixels are the same premultiplied; only a page with alpha needs the pass.
    if (opaque)
        out.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    else
        out.convertTo(QImage::Format_ARGB32_Premultiplied);
    return out;
}
