#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class ReadItem;
class tavoDefaultARCArchiver;

// The answer to a password question: OK with the typed text, or Cancel with a null string.
using archiverPasswordHandler = std::function<void(bool ok, const QString& password)>;

// A handler that runs answer at most once, and answers (NO, null) when the last copy goes without
// having been called, so a worker waiting for the user is always released (closed window, dropped
// viewer, quit).
inline archiverPasswordHandler makeArchiverPasswordHandler(archiverPasswordHandler answer)
{
    struct once {
        archiverPasswordHandler answer;
        std::atomic<bool> called { false };
        void call(bool ok, const QString& password)
        {
            if (!called.exchange(true) && answer)
                answer(ok, password);
        }
        ~once() { call(false, QString()); }
    };
    auto state = std::make_shared<once>();
    state->answer = std::move(answer);
    return [state](bool ok, const QString& password) { state->call(ok, password); };
}

// Receives a nested entry's bytes in chunks; false stops the copy.
using archiveChunkSink = std::function<bool(const char* data, qint64 len)>;
// Streams a nested entry to sink, bounded by maxBytes; true when every byte arrived. Valid only
// during the saveTempDataFile call it is handed to.
using archiveEntryStreamer = std::function<bool(qint64 maxBytes, const archiveChunkSink& sink)>;

// What an archive reader reports to the read source that owns it. Listing runs on the source's
// worker thread; so do these calls, except that the password question is asked on the main thread.
// Every function has an inert default so that an implementer overrides only what it handles.
class tavoArchiverDelegate {
public:
    virtual ~tavoArchiverDelegate() = default;

    // Listing has ended; success when the reader's own rule held.
    virtual void completeMakeArchiverWithSuccess(bool success) { (void)success; }
    // An entry that is itself an archive or a PDF: its bytes (streamed, declaredSize as the archive
    // states it) and its decoded name inside the archive.
    virtual void saveTempDataFile(const archiveEntryStreamer& data, qint64 declaredSize, const QString& savePath)
    {
        (void)data;
        (void)declaredSize;
        (void)savePath;
    }
    // Asks the user for the archive's password on the main thread. handler must be answered once;
    // dropping it unanswered answers Cancel. The default asks nobody and answers Cancel at once.
    virtual void showPasswordAlertOfArchiver(tavoDefaultARCArchiver* archiver, const archiverPasswordHandler& handler)
    {
        (void)archiver;
        handler(false, QString());
    }
    // A page found in the listing, in archive order.
    virtual void addReadItem(const std::shared_ptr<ReadItem>& item) { (void)item; }
    // The pages added so far.
    virtual qint64 numberOfItems() const { return 0; }
    virtual std::shared_ptr<ReadItem> itemAtIndex(qint64 index) const
    {
        (void)index;
        return nullptr;
    }
    // Why the archive cannot be opened, in words for the viewer's address box; completion NO follows.
    virtual void archiverFailedWithReason(const QString& reason) { (void)reason; }
};
