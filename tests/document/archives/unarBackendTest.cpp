/*
 * Checks how JSON listings become entries and archive flags, and that each call reports failure
 * when the program is nowhere on the search path.
 */
#include "document/archives/unarBackend.h"

#include <gtest/gtest.h>

TEST(unarBackend, parsesListingsAndRefusesBrokenOnes)
{
    const QByteArray listing = R"({"lsarFormatVersion":2,"lsarContents":[
        {"XADFileName":"001.jpg","XADIndex":0,"XADFileSize":631,"XADIsEncrypted":1,
         "XADLastModificationDate":"2026-12-14 17:05:17 +0000"},
        {"XADFileName":"sub","XADIndex":1,"XADIsDirectory":1},
        {"XADFileName":"002.jpg","XADIndex":2,"XADFileSize":632,"XADIsSolid":1},
        {"XADFileName":"bad index","XADIndex":-4}],
        "lsarProperties":{"XADIsEncrypted":1}})";
    const auto parsed = unarBackend::parseListing(listing);
    ASSERT_TRUE(parsed.ok);
    EXPECT_TRUE(parsed.isEncrypted);
    EXPECT_TRUE(parsed.isSolid);
    // Four records go in and three come out: the one with index -4 is dropped while the directory
    // stays, so 002.jpg is entries[2].
    ASSERT_EQ(parsed.entries.size(), 3);
    EXPECT_EQ(parsed.entries[0].name, QStringLiteral("001.jpg"));
    EXPECT_EQ(parsed.entries[0].size, 631);
    EXPECT_EQ(parsed.entries[0].modificationDate, QDateTime(QDate(2026, 12, 14), QTime(17, 5, 17), Qt::UTC));
    EXPECT_TRUE(parsed.entries[1].isDirectory);
    EXPECT_EQ(parsed.entries[2].index, 2);

    // The inputs fail at different points: an error code without contents, text that is no JSON,
    // an array at the top, and contents that are an object instead of an array.
    for (const QByteArray& broken : { QByteArray(R"({"lsarFormatVersion":2,"lsarError":11})"), QByteArray("not json"),
             QByteArray("[]"), QByteArray(R"({"lsarContents":{}})") }) {
        const auto result = unarBackend::parseListing(broken);
        EXPECT_FALSE(result.ok) << broken.constData();
        EXPECT_FALSE(result.error.isNull());
    }
}

TEST(unarBackend, aMissingProgramIsReportedNotRun)
{
    // The setter is static, so this folder would stay in force for later tests; the last line
    // replaces it.
    unarBackend::setSearchPathsForTesting({ QStringLiteral("/nonexistent-folder") });
    EXPECT_FALSE(unarBackend::isAvailable());
    EXPECT_FALSE(unarBackend::list(QStringLiteral("/nonexistent.cb7"), {}).ok);
    EXPECT_EQ(
        unarBackend::extract(QStringLiteral("/nonexistent.cb7"), 0, {}, 100, [](const char*, qint64) { return true; }),
        unarBackend::readError::missingProgram);
    unarBackend::setSearchPathsForTesting({});
}
