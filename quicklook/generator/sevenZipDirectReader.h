#pragma once

#include <QString>

#include <functional>

// Reads one entry of a 7z archive without decompressing the stream before it, for the common case of a
// folder of one LZMA2 (or copy) coder. Pages of a comic are incompressible, so their LZMA2 stream is almost
// all stored chunks: the chunk headers are walked (a few bytes each) up to the entry, stored chunks in the
// entry are read straight from the file, and compressed chunks near it go through liblzma from the last chunk
// that resets the coder's state, with the stored bytes before it as the dictionary. Anything else (other
// coders, filters, encryption, a state that cannot be rebuilt from stored bytes) answers unsupported and the
// caller reads the entry through libarchive; so does a damaged archive, which libarchive then reports.
class sevenZipDirectReader {
public:
    enum class outcome {
        read, // the entry is in the buffer and matches its CRC (when the archive stores one)
        unsupported, // the archive or the entry is not one this reader handles
        damaged, // the archive contradicts itself, is cut short or the entry's CRC does not match
        tooLarge, // the entry holds more than the buffer
        stopped, // keepGoing answered false
    };

    // Reads entry fileIndex (its position in the archive's file list, as libarchive numbers entries) whole
    // into buffer, which holds capacity bytes; its length through length. expectedName, when not null, is the
    // entry's name as listed: another name answers unsupported. keepGoing is asked now and then; why says
    // what went wrong.
    static outcome readEntry(const QString& path, qint64 fileIndex, const QString& expectedName, char* buffer,
        qint64 capacity, qint64* length, const std::function<bool()>& keepGoing = {}, QString* why = nullptr);
};
