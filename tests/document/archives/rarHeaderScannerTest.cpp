/*
 * Checks what rarHeaderScanner finds in the headers of RAR 4 and RAR 5 files: the version, the
 * archive flags and the entry list. The fixtures come in pairs, one for each version, and the two
 * must give the same answers apart from the version. Damaged input is passed as bytes in memory,
 * where the scan has to end with an error or a negative result.
 */
#include "archiveTestSupport.h"

#include "document/archives/rarHeaderScanner.h"

using namespace archivetest;

TEST(rarHeaderScanner, flagsTable)
{
    struct row {
        const char* file;
        int version;
        bool solid, headerEncrypted, volume, encryptedEntries;
    };
    // An archive with encrypted headers sets headerEncrypted but not encryptedEntries, so a caller
    // that wants to know about encryption has to look at both.
    const QList<row> rows {
        { "plain-rar4.cbr", 4, false, false, false, false },
        { "plain-rar5.cbr", 5, false, false, false, false },
        { "encrypted-entry-rar4.cbr", 4, false, false, false, true },
        { "encrypted-entry-rar5.cbr", 5, false, false, false, true },
        { "encrypted-headers-rar4.cbr", 4, false, true, false, false },
        { "encrypted-headers-rar5.cbr", 5, false, true, false, false },
        { "solid-rar4.cbr", 4, true, false, false, false },
        { "solid-rar5.cbr", 5, true, false, false, false },
        { "volume-rar4.cbr", 4, false, false, true, false },
        { "volume-rar5.cbr", 5, false, false, true, false },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.file);
        const auto scan = rarHeaderScanner::scanFile(fixture(QString::fromUtf8(r.file)));
        EXPECT_TRUE(scan.isRar);
        // A null error string means the scan succeeded.
        EXPECT_TRUE(scan.error.isNull()) << scan.error.toStdString();
        EXPECT_EQ(scan.version, r.version);
        EXPECT_EQ(scan.isSolid, r.solid);
        EXPECT_EQ(scan.isHeaderEncrypted, r.headerEncrypted);
        EXPECT_EQ(scan.isVolume, r.volume);
        EXPECT_EQ(scan.hasEncryptedEntries(), r.encryptedEntries);
    }
}

TEST(rarHeaderScanner, entriesOfAPlainArchive)
{
    for (const char* file : { "plain-rar4.cbr", "plain-rar5.cbr" }) {
        SCOPED_TRACE(file);
        const auto scan = rarHeaderScanner::scanFile(fixture(QString::fromUtf8(file)));
        QStringList names;
        QList<bool> folders;
        for (const auto& e : scan.entries) {
            names.append(e.name);
            folders.append(e.isDirectory);
        }
        // The scanner lists entries in archive order with nothing filtered out: folders and hidden
        // files are still here, and the reader drops them later.
        EXPECT_EQ(names, (QStringList { "001.jpg", "sub", "sub/002.jpg", ".hidden.jpg", "inner.cbz" }));
        EXPECT_EQ(folders, (QList<bool> { false, true, false, false, false }));
        EXPECT_EQ(scan.entries[0].unpackedSize, fileBytes(fixture("page0.jpg")).size());
    }
}

TEST(rarHeaderScanner, damagedInputGivesAnErrorNotACrash)
{
    const QByteArray whole = fileBytes(fixture("plain-rar5.cbr"));
    const QByteArray whole4 = fileBytes(fixture("plain-rar4.cbr"));
    EXPECT_FALSE(rarHeaderScanner::scanBytes("not a rar").isRar);
    EXPECT_FALSE(rarHeaderScanner::scanBytes(QByteArray()).isRar);
    for (const QByteArray& bytes : { whole, whole4 }) {
        // Cuts of 8 to 39 bytes end the data at 32 places in the first headers. The results vary
        // and are not compared; the scan just has to return.
        for (qsizetype cut = 8; cut < 40; ++cut)
            rarHeaderScanner::scanBytes(bytes.left(cut));
    }
    // A header size beyond the file.
    QByteArray broken = whole4.left(7) + QByteArray::fromHex("0000730000ffff");
    // The input is 7 + 7 = 14 bytes long, far less than its header claims.
    EXPECT_FALSE(rarHeaderScanner::scanBytes(broken).error.isNull());
    // The same for RAR 5, with 8 + 9 = 17 bytes in all.
    QByteArray huge = whole.left(8) + QByteArray::fromHex("00000000ffffffff0f");
    EXPECT_FALSE(rarHeaderScanner::scanBytes(huge).error.isNull());
}
