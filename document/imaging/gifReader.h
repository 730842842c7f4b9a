#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>

#include <memory>
#include <optional>

// Reads GIF files record by record through giflib: the frame records (region, disposal, delay, transparency)
// in one pass without decompressing, then any one frame's pixels on demand. Compositing is the caller's job.
class gifReader {
public:
    enum disposal : int { disposeNone = 0, disposeBackground = 1, disposePrevious = 2 };
    struct frameRecord {
        // The part of the frame its compressed data can reach, clipped to the canvas (may be empty): only
        // these pixels are ever decoded.
        QRect region;
        // The region as written in the file.
        QRect written;
        // Where the frame lies on the canvas: as written, or moved inside a canvas the file gave no size.
        QRect placed;
        // Rows of the frame its compressed data can reach (LZW expands a code to at most 4,096 pixels).
        int reachedRows = 0;
        int dispose = disposeNone;
        int transparentIndex = -1;
        // Seconds as written (hundredths / 100); absent without a Graphic Control Extension.
        std::optional<double> delay;
        // Offset of the frame's image descriptor in the file.
        qsizetype offset = 0;
    };

    // A reader over GIF bytes (kept, not copied), or null when they are not a GIF, hold no frame, hold more
    // than the frame cap, or the canvas is over the pixel cap. A truncated file keeps its complete frames.
    // A logical screen of no size takes the first frame's own size; a canvas, like a frame, is bounded by
    // what the compressed data can reach.
    static std::unique_ptr<gifReader> open(const QByteArray& bytes);

    QSize canvasSize() const { return m_canvas; }
    // The NETSCAPE (or ANIMEXTS) loop count; absent when the file has none.
    std::optional<int> loopCount() const { return m_loopCount; }
    int frameCount() const { return int(m_frames.size()); }
    const frameRecord& frameAt(int index) const { return m_frames.at(index); }
    // The pixels of one frame's clipped region, ARGB32 premultiplied, transparent where the frame is; rows
    // missing from a damaged frame stay transparent. Null only when the frame cannot be started.
    QImage decodeFrame(int index) const;

private:
    bool parse();

    QByteArray m_bytes;
    qsizetype m_headerLength = 0;
    QSize m_canvas;
    std::optional<int> m_loopCount;
    QList<frameRecord> m_frames;
};
