#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>

#include <memory>
#include <optional>

// Reads PNG files, animated ones included: the chunk layout, the acTL/fcTL/fdAT records and each frame's own
// pixels (through libpng, one frame at a time). Compositing frames onto a canvas is the caller's job.
class apngReader {
public:
    enum disposeOp : int { disposeNone = 0, disposeBackground = 1, disposePrevious = 2 };
    struct frameRecord {
        QRect region;
        quint16 delayNum = 0;
        quint16 delayDen = 0;
        int dispose = disposeNone;
        bool blendOver = false;
        // Where the frame's compressed data lie: offset and length of each IDAT or fdAT payload.
        QList<QPair<qsizetype, qsizetype>> data;
        bool fromDefaultImage = false;
        // The frame's delay in seconds (a denominator of 0 means 100).
        double delay() const { return double(delayNum) / (delayDen == 0 ? 100.0 : double(delayDen)); }
    };

    // A reader over PNG bytes (kept, not copied), or null when they are not a PNG, a length runs past the end,
    // or the canvas is over the pixel cap. A broken animation falls back to the still default image.
    static std::unique_ptr<apngReader> open(const QByteArray& bytes);

    QSize canvasSize() const { return m_canvas; }
    bool isAnimated() const { return m_animated; }
    // The acTL plays (0 = endless); absent for a still PNG.
    std::optional<int> plays() const { return m_plays; }
    int frameCount() const { return int(m_frames.size()); }
    const frameRecord& frameAt(int index) const { return m_frames.at(index); }
    // The pixels of one frame's region, ARGB32 premultiplied; null when they do not decode.
    QImage decodeFrame(int index) const;

private:
    bool parse();
    QImage decodePng(const QByteArray& png, const QSize& expected) const;

    QByteArray m_bytes;
    QSize m_canvas;
    bool m_animated = false;
    std::optional<int> m_plays;
    QList<frameRecord> m_frames;
    // IHDR payload and the chunks between it and the first image data that every frame needs (PLTE, tRNS …).
    QByteArray m_ihdr;
    QList<QPair<qsizetype, qsizetype>> m_sharedChunks;
};
