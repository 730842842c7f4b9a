#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The archives libarchive cannot read (solid RAR 4, encrypted RAR and 7z) are read by the "lsar" and
// "unar" programs, run as subprocesses with argument lists, never through a shell. A password given
// by the user goes on their command line (they take it no other way), where other local processes
// can see it while they run. Takes no page record so the thumbnailer's listing library can reuse it.
class unarBackend {
public:
    static constexpr int maxEntries = 100000;
    static constexpr qint64 maxListingBytes = qint64(64) * 1024 * 1024;

    struct entry {
        qint64 index = 0;
        QString name;
        qint64 size = 0;
        QDateTime modificationDate;
        bool isEncrypted = false;
        bool isSolid = false;
        bool isDirectory = false;
    };

    struct listing {
        bool ok = false;
        QString error; // null on success
        bool isEncrypted = false;
        bool isSolid = false;
        QList<entry> entries;
    };

    enum class readError { none, missingProgram, tooLarge, stopped, failed };
    using chunkSink = std::function<bool(const char* data, qint64 len)>;

    // True when both programs are found on the search path.
    static bool isAvailable();
    // Replaces the folders searched for the programs; an empty list restores PATH.
    static void setSearchPathsForTesting(const QStringList& folders);

    // Parses "lsar -j" output; bounded in size and entry count.
    static listing parseListing(const QByteArray& json);
    // Runs "lsar -j" on path, with password when not empty.
    static listing list(const QString& path, const QByteArray& password, const std::atomic<bool>* stop = nullptr);
    // Streams entry index through "unar -o -"; a wrong password gives failed (no bytes come out).
    static readError extract(const QString& path, qint64 index, const QByteArray& password, qint64 maxBytes,
        const chunkSink& sink, const std::atomic<bool>* stop = nullptr);

    // One background pass that extracts a whole solid archive into a fresh temporary sub-folder and
    // serves entries from there as they appear, so no page decompresses the archive again.
    class solidExtraction {
    public:
        solidExtraction(const QString& path, const QByteArray& password, const QList<entry>& entries);
        ~solidExtraction();
        solidExtraction(const solidExtraction&) = delete;
        solidExtraction& operator=(const solidExtraction&) = delete;

        // Waits until entry index is complete (or the pass ended) and streams it.
        readError read(qint64 index, qint64 maxBytes, const chunkSink& sink, const std::atomic<bool>* stop = nullptr);
        QString folder() const { return m_folder; }

    private:
        void run(QString path, QByteArray password);
        bool isComplete(qint64 position) const;

        QString m_folder;
        QList<entry> m_entries;
        mutable std::mutex m_mutex;
        std::condition_variable m_changed;
        bool m_finished = false;
        std::atomic<bool> m_stop { false };
        std::thread m_thread;
    };

private:
    static QString program(const QString& name);
};
