#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class pdfDocumentRef;

// Turns PostScript (EPS) into PDF with Ghostscript. The PostScript is outside data, so it runs in
// Ghostscript's safe mode, as an argument list without a shell, in a private folder, under CPU
// and memory limits and a wall-clock limit, and is killed when the caller stops it.
class epsConverter {
public:
    epsConverter() = delete;

    // Limits of one conversion.
    static constexpr int cpuSeconds = 30;
    static constexpr qint64 addressSpaceBytes = qint64(2) << 30;
    static constexpr int wallClockMs = 30000;
    static constexpr int stopPollMs = 50;
    // The largest PDF read back.
    static constexpr qint64 maxPdfBytes = qint64(512) << 20;

    // The PDF bytes of the EPS bytes; null when Ghostscript is missing, fails, runs out of time or
    // is stopped (shouldStop is asked every stopPollMs). timeoutMs 0 means wallClockMs.
    static QByteArray newPDFCFDataWithPostScriptDataFromData(
        const QByteArray& postScript, const std::function<bool()>& shouldStop = {}, int timeoutMs = 0);
    // The PDF document of the EPS file at path; null on any failure.
    static std::shared_ptr<pdfDocumentRef> newPDFDocumentWithPostScriptDataAtURL(const QString& path);
    // The Ghostscript program found on PATH; null when there is none.
    static QString ghostscriptPath();
};
