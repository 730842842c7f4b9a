#pragma once

#include "ftpConstants.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>

// The FTP read stream of one attempt: one libcurl easy handle in the process-wide multi handle,
// driven on the main thread. Events arrive on the main thread, in this order: openCompleted once
// the control connection is up and the login accepted (before LIST or RETR), bytesAvailable for
// every piece of at most readBufferSize bytes, then endEncountered or errorOccurred. After
// close() no event arrives. Everything here is main-thread only.
class TAVO_FTP_EXPORT ftpReadStream : public std::enable_shared_from_this<ftpReadStream> {
public:
    static constexpr qsizetype readBufferSize = 32768;

    enum class Event { openCompleted, bytesAvailable, endEncountered, errorOccurred };
    using EventHandler = std::function<void(Event event, QByteArrayView bytes)>;

    struct Options {
        QByteArray url; // percent-escaped; ends in "/" for a listing
        QString user; // empty: curl's anonymous login
        QString password;
        bool passive = true;
        bool ownConnection = false; // downloads: a fresh connection, never reused
        int port = 0; // 0: the port the URL names (or the standard one)
        double stalledSeconds = 30;
    };

    static std::shared_ptr<ftpReadStream> create(const Options& options, EventHandler handler);
    ~ftpReadStream();
    ftpReadStream(const ftpReadStream&) = delete;
    ftpReadStream& operator=(const ftpReadStream&) = delete;

    // Adds the transfer to the multi handle; false when curl refuses it.
    bool open();
    // Ends the transfer; safe at any time, inside an event handler included (the removal then
    // waits until curl has returned).
    void close();
    bool isClosed() const { return m_closed; }

    // The transfer's size as the server announced it, or -1.
    qint64 expectedSize() const;
    // curl's result of a finished transfer (0 while running).
    int resultCode() const { return m_result; }
    // The result was a refused login.
    bool loginDenied() const;

private:
    friend class ftpCurlMulti;
    ftpReadStream(const Options& options, EventHandler handler);

    static size_t writeCallback(char* data, size_t size, size_t count, void* self);
    static int prereqCallback(void* self, char* primaryIp, char* localIp, int primaryPort, int localPort);
    void deliver(Event event, QByteArrayView bytes = {});
    void finished(int result);

    Options m_options;
    EventHandler m_handler;
    void* m_easy = nullptr;
    bool m_added = false;
    bool m_closed = false;
    bool m_opened = false;
    int m_result = 0;
};
