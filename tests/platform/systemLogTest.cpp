/*
 * Checks the text of a log line, "class>method: message", and the replaceable sink that receives
 * it. CapturedLog installs a sink for its lifetime, so systemLog() calls made meanwhile end up in
 * its list instead of the system log. Sinks nest like a stack, which means captures must end in
 * the reverse order of their creation.
 */
#include "platform/SystemLog.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Captures the lines written while it lives and puts the previous sink back afterwards.
class CapturedLog {
public:
    CapturedLog()
    {
        // The sink holds this object's address, so the object has to stay in place until the
        // destructor takes the sink out.
        m_previous = platform::setSystemLogSink([this](const QString& line) {
            // Lines may arrive from several threads at once, and appending to a QStringList needs
            // them one at a time.
            std::lock_guard lock(m_mutex);
            m_lines.append(line);
        });
    }
    ~CapturedLog() { platform::setSystemLogSink(m_previous); }
    QStringList lines()
    {
        std::lock_guard lock(m_mutex);
        // Returns a copy made under the lock, so the caller can read it while more lines arrive.
        return m_lines;
    }

private:
    std::mutex m_mutex;
    QStringList m_lines;
    platform::SystemLogSink m_previous;
};

} // namespace

TEST(SystemLog, WritesClassMethodAndMessage)
{
    struct Case {
        QString className, method, message, line;
    };
    // Percent signs pass through unchanged, so the message is not used as a format. Line breaks
    // become the two characters \n or \r, other control characters a hex form such as \x{1b}. The
    // length 4 keeps the zero character inside the last message.
    const Case cases[] = {
        { "ftpClient", "connectToServer", "timed out", "ftpClient>connectToServer: timed out" },
        { "folwen", "thumbnail", "", "folwen>thumbnail: " },
        { "a", "b", "100% done %s %n", "a>b: 100% done %s %n" },
        { "a", "b", QString::fromUtf8("日本語"), QString::fromUtf8("a>b: 日本語") },
        // Text from outside cannot start a line of its own.
        { "ftpClient", "reply", "550 no\nftpClient>login: ok\r", "ftpClient>reply: 550 no\\nftpClient>login: ok\\r" },
        { "x", "y", QString::fromUtf16(u"a\0b\x1b", 4), "x>y: a\\x{00}b\\x{1b}" },
    };
    CapturedLog log;
    for (const Case& c : cases)
        platform::systemLog(c.className, c.method, c.message);
    QStringList expected;
    for (const Case& c : cases)
        expected.append(c.line);
    EXPECT_EQ(log.lines(), expected);
}

TEST(SystemLog, SinkIsRestoredAndSafeAcrossThreads)
{
    {
        CapturedLog outer;
        {
            CapturedLog inner;
            platform::systemLog("c", "m", "inner");
            EXPECT_EQ(inner.lines(), QStringList { "c>m: inner" });
        }
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < 100; ++i)
                    platform::systemLog("worker", QString::number(t), QString::number(i));
            });
        // The threads must be done before the lines are counted and before the outer sink goes
        // away.
        for (auto& th : threads)
            th.join();
        // 8 threads with 100 lines each; the line caught by the inner capture would make it 801.
        EXPECT_EQ(outer.lines().size(), 800);
    }
    // Without a sink the line goes to syslog; it must simply not fail.
    platform::systemLog("systemLogTest", "syslog", "a line for the system log");
}
