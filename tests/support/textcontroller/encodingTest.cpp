#include "textController.h"

#include "platform/StringEncoding.h"

#include <gtest/gtest.h>

using platform::StringEncoding;

TEST(textControllerEncodings, ConvertedString)
{
    struct Case {
        const char* name;
        QString text;
        quint32 from;
        quint32 to;
        QByteArray expected; // null = NULL
    };
    const Case cases[] = {
        { "korean", QStringLiteral("한국어"), 4, 0x80000940, QByteArray("\xC7\xD1\xB1\xB9\xBE\xEE") },
        { "japanese", QStringLiteral("日本語.zip"), 4, 8, QByteArray("\x93\xFA\x96\x7B\x8C\xEA.zip") },
        { "unmappable", QStringLiteral("a한b"), 4, 1, QByteArray("a?b") },
        { "composed on the way", QStringLiteral("e\u0301"), 4, 5, QByteArray("e?") },
        // UTF-8 bytes of non-ASCII text are not ASCII.
        { "invalid source", QStringLiteral("한"), 1, 4, QByteArray() },
        // UTF-8 bytes read as Latin 1 are valid, one character per byte.
        { "latin1 reading", QStringLiteral("é"), 5, 4, QByteArray("\xC3\x83\xC2\xA9") },
        { "empty", QString(""), 4, 4, QByteArray() },
        { "unknown source", QStringLiteral("a"), 77, 4, QByteArray() },
        { "unknown target", QStringLiteral("a"), 4, 77, QByteArray() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = textController::getConvertedString(c.text, c.from, c.to);
        EXPECT_EQ(bytes.isNull(), c.expected.isNull());
        EXPECT_EQ(bytes, c.expected);
        if (!bytes.isNull()) {
            EXPECT_EQ(bytes.constData()[bytes.size()], '\0'); // NUL-terminated for C callers
        }
    }
}
