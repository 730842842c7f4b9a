#pragma once

#include "platform/StringEncoding.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Turns the raw name bytes of archive entries into text. Archives rarely say which encoding their
// names use, so the encoding is detected from the bytes (a fresh detector per call) and decoding is
// strict: bytes that are not valid in the chosen encoding give a null string, never mojibake, so the
// caller can fall back. Takes no page record so the thumbnailer's listing library can reuse it.
class entryNameDecoder {
public:
    // Longest name handed to the detector; longer names are cut before detection only.
    static constexpr int maxDetectedBytes = 64 * 1024;

    // True when bytes are valid UTF-8 (ASCII included).
    static bool isValidUtf8(const QByteArray& bytes);
    static bool isAscii(const QByteArray& bytes);

    // The encoding number the detector answers for bytes: UTF8 for valid UTF-8 with non-ASCII bytes,
    // ASCII for plain ASCII, 0 when the detector has no answer or names one the registry lacks.
    static platform::StringEncoding::Code detectEncoding(const QByteArray& bytes);
    // One detection over every name joined, for names too short to judge alone.
    static platform::StringEncoding::Code detectEncodingOfNames(const QList<QByteArray>& names);

    // The registry number of a detector's (or iconv's) encoding name, 0 when unknown.
    static platform::StringEncoding::Code encodingForCharsetName(const QByteArray& name);

    // bytes in code; null when code is 0 or unknown or the bytes are invalid in it.
    static QString decode(const QByteArray& bytes, platform::StringEncoding::Code code);
};
