#include "ftpReadStream.h"

#include "platform/MainThread.h"

#include <QHash>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <curl/curl.h>

#include <cmath>
#include <map>

// The one curl multi handle of the process, driven by curl's socket API on the main thread:
// a pair of socket notifiers per socket curl watches and one single-shot timer.
class ftpCurlMulti {
public:
    static ftpCurlMulti& instance()
    {
        static ftpCurlMulti* multi = new ftpCurlMulti; // lives as long as the process
        return *multi;
    }

    CURLM* handle() const { return m_multi; }

    bool add(const std::shared_ptr<ftpReadStream>& stream)
    {
        if (curl_multi_add_handle(m_multi, static_cast<CURL*>(stream->m_easy)) != CURLM_OK)
            return false;
        m_streams[stream->m_easy] = stream;
        if (!m_pollTimer.isActive())
            m_pollTimer.start();
        return true;
    }

    // Removes a stream's handle now, or once curl has returned when it is inside a callback.
    void remove(ftpReadStream* stream)
    {
        if (m_driving > 0) {
            m_pendingRemoval.push_back(stream->m_easy);
            return;
        }
        removeNow(stream->m_easy);
    }

private:
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    ftpCurlMulti()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        m_multi = curl_multi_init();
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &ftpCurlMulti::socketCallback);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &ftpCurlMulti::timerCallback);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { drive(CURL_SOCKET_TIMEOUT, 0); });
        m_pollTimer.setInterval(pollIntervalMs);
        QObject::connect(&m_pollTimer, &QTimer::timeout, [this] { drive(CURL_SOCKET_BAD, -1); });
    }

    void removeNow(void* easy)
    {
        auto it = m_streams.find(easy);
        if (it == m_streams.end())
            return;
        // Keep the stream alive until curl has let go of its handle.
        std::shared_ptr<ftpReadStream> keep = it->second;
        m_streams.erase(it);
        curl_multi_remove_handle(m_multi, static_cast<CURL*>(easy));
        keep->m_added = false;
        if (m_streams.empty())
            m_pollTimer.stop();
    }

    void drive(curl_socket_t socket, int mask)
    {
        int running = 0;
        ++m_driving;
        if (mask < 0)
            curl_multi_perform(m_multi, &running);
        else
            curl_multi_socket_action(m_multi, socket, mask, &running);
        --m_driving;
        if (m_driving == 0)
            afterDrive();
    }

    void afterDrive()
    {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            auto it = m_streams.find(message->easy_handle);
            if (it == m_streams.end())
                continue;
            std::shared_ptr<ftpReadStream> stream = it->second;
            removeNow(message->easy_handle);
            stream->finished(int(message->data.result));
        }
        while (!m_pendingRemoval.empty()) {
            void* easy = m_pendingRemoval.back();
            m_pendingRemoval.pop_back();
            removeNow(easy);
        }
        // curl does not call the timer callback when its next time-out keeps the value it had,
        // even after that timer fired: without this a transfer can wait with nothing to wake it.
        long timeoutMs = -1;
        if (!m_streams.empty() && curl_multi_timeout(m_multi, &timeoutMs) == CURLM_OK && timeoutMs >= 0)
            m_timer.start(int(qMin<long>(timeoutMs, 24L * 3600 * 1000)));
    }

    static int socketCallback(CURL*, curl_socket_t socket, int what, void* userp, void*)
    {
        auto* self = static_cast<ftpCurlMulti*>(userp);
        Watch& watch = self->m_watches[socket];
        auto update = [&](QSocketNotifier*& notifier, QSocketNotifier::Type type, bool wanted, int mask) {
            if (wanted && !notifier) {
                notifier = new QSocketNotifier(qintptr(socket), type);
                QObject::connect(
                    notifier, &QSocketNotifier::activated, [self, socket, mask] { self->drive(socket, mask); });
            } else if (!wanted && notifier) {
                notifier->setEnabled(false);
                notifier->deleteLater();
                notifier = nullptr;
            }
        };
        const bool remove = what == CURL_POLL_REMOVE;
        update(watch.read, QSocketNotifier::Read, !remove && (what & CURL_POLL_IN), CURL_CSELECT_IN);
        update(watch.write, QSocketNotifier::Write, !remove && (what & CURL_POLL_OUT), CURL_CSELECT_OUT);
        if (remove)
            self->m_watches.remove(socket);
        return 0;
    }

    static int timerCallback(CURLM*, long timeoutMs, void* userp)
    {
        auto* self = static_cast<ftpCurlMulti*>(userp);
        if (timeoutMs < 0)
            self->m_timer.stop();
        else
            self->m_timer.start(int(qMin<long>(timeoutMs, 24L * 3600 * 1000)));
        return 0;
    }

    // This curl can leave a transfer between two protocol steps with neither a socket nor a timer
    // to wake it (seen when a reused FTP connection answers EPSV at once); a light poll while
    // transfers run moves such a transfer on.
    static constexpr int pollIntervalMs = 10;

    CURLM* m_multi = nullptr;
    QTimer m_timer;
    QTimer m_pollTimer;
    QHash<curl_socket_t, Watch> m_watches;
    std::map<void*, std::shared_ptr<ftpReadStream>> m_streams;
    std::vector<void*> m_pendingRemoval;
    int m_driving = 0;
};

std::shared_ptr<ftpReadStream> ftpReadStream::create(const Options& options, EventHandler handler)
{
    return std::shared_ptr<ftpReadStream>(new ftpReadStream(options, std::move(handler)));
}

ftpReadStream::ftpReadStream(const Options& options, EventHandler handler)
    : m_options(options)
    , m_handler(std::move(handler))
{
    ftpCurlMulti::instance();
    CURL* easy = curl_easy_init();
    m_easy = easy;
    if (!easy)
        return;
    curl_easy_setopt(easy, CURLOPT_URL, m_options.url.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, long(readBufferSize));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &ftpReadStream::writeCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &ftpReadStream::prereqCallback);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    if (!m_options.user.isEmpty()) {
        const QByteArray user = m_options.user.toUtf8(), password = m_options.password.toUtf8();
        curl_easy_setopt(easy, CURLOPT_USERNAME, user.constData()); // curl keeps its own copy
        curl_easy_setopt(easy, CURLOPT_PASSWORD, password.constData());
    }
    if (m_options.port > 0)
        curl_easy_setopt(easy, CURLOPT_PORT, long(m_options.port));
    if (!m_options.passive)
        curl_easy_setopt(easy, CURLOPT_FTPPORT, "-");
    if (m_options.ownConnection) {
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    }
    // curl measures these in whole seconds.
    const long stalled = qMax(1L, long(std::ceil(m_options.stalledSeconds)));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, stalled);
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, stalled);
}

ftpReadStream::~ftpReadStream()
{
    if (m_easy)
        curl_easy_cleanup(static_cast<CURL*>(m_easy));
}

bool ftpReadStream::open()
{
    if (!m_easy || m_closed || m_added)
        return false;
    if (!ftpCurlMulti::instance().add(shared_from_this()))
        return false;
    // curl asks for a 0 ms timer when a handle is added; the transfer begins on that pass.
    m_added = true;
    return true;
}

void ftpReadStream::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_handler = nullptr;
    if (m_added)
        ftpCurlMulti::instance().remove(this);
}

qint64 ftpReadStream::expectedSize() const
{
    curl_off_t size = -1;
    if (!m_easy || curl_easy_getinfo(static_cast<CURL*>(m_easy), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) != CURLE_OK)
        return -1;
    return qint64(size);
}

bool ftpReadStream::loginDenied() const
{
    return m_result == CURLE_LOGIN_DENIED;
}

void ftpReadStream::deliver(Event event, QByteArrayView bytes)
{
    if (m_closed || !m_handler)
        return;
    // The handler may drop the last outside reference to this stream.
    std::shared_ptr<ftpReadStream> keep = shared_from_this();
    EventHandler handler = m_handler;
    handler(event, bytes);
}

void ftpReadStream::finished(int result)
{
    m_result = result;
    deliver(result == CURLE_OK ? Event::endEncountered : Event::errorOccurred);
}

size_t ftpReadStream::writeCallback(char* data, size_t size, size_t count, void* self)
{
    auto* stream = static_cast<ftpReadStream*>(self);
    const size_t total = size * count;
    if (stream->m_closed)
        return CURL_WRITEFUNC_ERROR;
    stream->deliver(Event::bytesAvailable, QByteArrayView(data, qsizetype(total)));
    return stream->m_closed ? CURL_WRITEFUNC_ERROR : total;
}

int ftpReadStream::prereqCallback(void* self, char*, char*, int, int)
{
    auto* stream = static_cast<ftpReadStream*>(self);
    if (stream->m_closed)
        return CURL_PREREQFUNC_ABORT;
    if (!stream->m_opened) {
        stream->m_opened = true;
        stream->deliver(Event::openCompleted);
    }
    return stream->m_closed ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}
