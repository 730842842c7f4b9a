// The archived page as it travels on drags and the pasteboard: a round trip per kind of page, the
// keys and value types as another reader of the format sees them, and hostile archives.
#include "document/ReadItemArchive.h"

#include "ftp/ftpServer.h"
#include "platform/KeyedArchiver.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <limits>

#include <gtest/gtest.h>

namespace {

// Every test gets its bytes from here, so both the Python reader and the altered archives start
// from what the archiver really writes. The variant wrapper makes the page the root object.
QByteArray archiveTestEncode(const std::shared_ptr<ReadItemArchive>& page)
{
    return platform::KeyedArchiver::archivedDataWithRootObject(platform::keyedObjectVariant(page));
}

// Fills every field the tests compare except sourceFtpServer, which the caller adds when the page
// needs one. The index and the two transformation codes are neighbouring integers, so swapped
// arguments would still compile.
std::shared_ptr<ReadItemArchive> archiveTestPage(qint32 type, const QString& fullPath, const QString& enclosing,
    qint64 index, qint32 transformation, qint32 byMetadata, bool effects)
{
    auto page = std::make_shared<ReadItemArchive>();
    page->type = type;
    page->fullPath = fullPath;
    page->enclosingPath = enclosing;
    page->indexNumber = index;
    page->transformation = transformation;
    page->transformationByMetadata = byMetadata;
    page->isUsingEffects = effects;
    return page;
}

// The one sample page that carries a server. Its index 4, clockwise transformation and as-stored
// metadata code are also what the table of altered archives expects wherever a variant leaves a
// field alone, so a change here must be carried over there.
std::shared_ptr<ReadItemArchive> archiveTestFtpPage()
{
    auto page = archiveTestPage(readItemKindFtpFile, QStringLiteral("host.example/book/p05.jpg"),
        QStringLiteral("host.example/book"), 4, transformationTurnClockwise, transformationAsStored, false);
    page->sourceFtpServer = ftpServer::setFtpAddress(
        QStringLiteral("host.example/book"), QStringLiteral("reader"), QStringLiteral("s3cretWord"), 2121, true, 4);
    return page;
}

// Runs the script with the arguments under the system's Python; its standard output.
QByteArray archiveTestPython(const QString& script, const QStringList& arguments)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList { QStringLiteral("-c"), script } + arguments);
    // Not starting, running past 60 seconds and exiting non-zero all end here. The failure is
    // recorded without stopping the caller, which gets an empty array and then trips over its own
    // check of the line count or of the variant files.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        ADD_FAILURE() << python.readAllStandardError().toStdString();
        return QByteArray();
    }
    return python.readAllStandardOutput();
}

TEST(readItemArchive, everyKindOfPageComesBackWithItsFieldsAndNoPassword)
{
    // One row for each of five kinds. The fourth has empty paths and the largest 32-bit index, to
    // show that both survive the trip. The FTP page must stay at position 4, because the last
    // check of the test reads rows[4].
    const std::shared_ptr<ReadItemArchive> rows[] = {
        archiveTestPage(readItemKindFolderFile, QStringLiteral("/books/b/p01.jpg"), QStringLiteral("/books/b"), 0,
            transformationAsStored, transformationAsStored, false),
        archiveTestPage(readItemKindArchiveEntry, QStringLiteral("dir/p02.jpg"), QStringLiteral("/books/x.cbz"), 1,
            transformationTransposed, transformationTurnClockwise, true),
        archiveTestPage(readItemKindPdfPage, QStringLiteral("/books/book.pdf"), QStringLiteral("/books/book.pdf"), 2,
            transformationTurnClockwise, transformationTurnClockwise, false),
        archiveTestPage(readItemKindMultiFormatArchiveEntry, QString(), QString(), std::numeric_limits<qint32>::max(),
            transformationTurnCounterClockwise, transformationMirrorLeftRight, false),
        archiveTestFtpPage(),
    };
    for (const std::shared_ptr<ReadItemArchive>& page : rows) {
        SCOPED_TRACE(page->fullPath.toStdString());
        const QByteArray bytes = archiveTestEncode(page);
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_FALSE(bytes.contains("s3cretWord"));
        // The search above finds the password stored as one byte per character; this one finds it
        // as UTF-16 in the machine's byte order. Ten characters of two bytes each give the length
        // of 20, which has to change along with the password.
        EXPECT_FALSE(bytes.contains(QByteArray(reinterpret_cast<const char*>(QStringLiteral("s3cretWord").utf16()), 20)));
        const std::shared_ptr<ReadItemArchive> back = ReadItemArchive::fromUntrustedData(bytes);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->fullPath, page->fullPath);
        EXPECT_EQ(back->enclosingPath, page->enclosingPath);
        EXPECT_EQ(back->type, page->type);
        EXPECT_EQ(back->indexNumber, page->indexNumber);
        EXPECT_EQ(back->transformation, page->transformation);
        EXPECT_EQ(back->transformationByMetadata, page->transformationByMetadata);
        EXPECT_EQ(back->isUsingEffects, page->isUsingEffects);
        // Decoding builds a new server object, so only its presence can be compared, not the
        // pointer.
        EXPECT_EQ(bool(back->sourceFtpServer), bool(page->sourceFtpServer));
        if (back->sourceFtpServer) {
            EXPECT_EQ(back->sourceFtpServer->port(), 2121);
            EXPECT_EQ(back->sourceFtpServer->idString(), QStringLiteral("reader"));
            EXPECT_TRUE(back->sourceFtpServer->passwordString().isEmpty());
        }
    }
    // The sender's record keeps its password.
    EXPECT_EQ(rows[4]->sourceFtpServer->passwordString(), QStringLiteral("s3cretWord"));
}

// Another reader of the format sees exactly the page's keys, with their types.
TEST(readItemArchive, theKeysAndTypesAreThoseOtherReadersExpect)
{
    tavrintest::BuildTreeTempDir dir;
    const QString local = dir.filePath(QStringLiteral("local.plist"));
    const QString remote = dir.filePath(QStringLiteral("remote.plist"));
    for (const auto& [path, page] : { std::pair { local, archiveTestPage(readItemKindArchiveEntry,
                                          QStringLiteral("a.jpg"), QStringLiteral("/b.zip"), 3, 6, 1, true) },
             std::pair { remote, archiveTestFtpPage() } }) {
        // The file is closed at the end of each pass, which flushes the bytes before Python opens
        // them.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(archiveTestEncode(page));
    }
    // In a keyed archive, strings and objects sit in the $objects list and the page refers to them
    // by UID, while numbers and booleans are stored in place. The script follows each UID to name
    // the type behind it, then prints two lines per file: the sorted keys with their types, and
    // the class name.
    const QString script = QStringLiteral(R"(
import plistlib, sys
for path in sys.argv[1:]:
    archive = plistlib.load(open(path, 'rb'))
    objects = archive['$objects']
    page = objects[archive['$top']['root'].data]
    names = []
    for key in sorted(page):
        value = page[key]
        kind = type(value).__name__
        if isinstance(value, plistlib.UID):
            target = objects[value.data]
            kind = 'class' if key == '$class' else type(target).__name__ if not isinstance(target, dict) else 'object'
        names.append(key + ':' + kind)
    print(' '.join(names))
    print(objects[page['$class'].data]['$classname'])
)");
    const QStringList lines
        = QString::fromUtf8(archiveTestPython(script, { local, remote })).split(u'\n', Qt::SkipEmptyParts);
    // Two files at two lines each make four; stopping here keeps the at() calls below within
    // range.
    ASSERT_EQ(lines.size(), 4);
    // Python tells bool from int, so a flag written as a number would fail here. The page without
    // a server must leave out the sourceFtpServer key altogether.
    EXPECT_EQ(lines.at(0).toStdString(),
        "$class:class enclosingPath:str fullPath:str indexNumber:int isUsingEffects:bool transformation:int "
        "transformationByMetadata:int type:int");
    EXPECT_EQ(lines.at(1).toStdString(), "ReadItem");
    EXPECT_EQ(lines.at(2).toStdString(),
        "$class:class enclosingPath:str fullPath:str indexNumber:int isUsingEffects:bool sourceFtpServer:object "
        "transformation:int transformationByMetadata:int type:int");
    EXPECT_EQ(lines.at(3).toStdString(), "ReadItem");
}

TEST(readItemArchive, hostileArchivesAreRefusedOrClampedWithoutHarm)
{
    tavrintest::BuildTreeTempDir dir;
    const QString base = dir.filePath(QStringLiteral("base.plist"));
    {
        // The block closes the file, so the whole archive is on disk before the script loads it.
        QFile file(base);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(archiveTestEncode(archiveTestFtpPage()));
    }
    // Each variant changes the page object (or the bytes) of a real archive.
    const QString script = QStringLiteral(R"(
import plistlib, sys, copy
base, out = sys.argv[1], sys.argv[2]
archive = plistlib.load(open(base, 'rb'))
objects = archive['$objects']
root = archive['$top']['root'].data
def variant(name, change):
    a = copy.deepcopy(archive)
    change(a, a['$objects'], a['$objects'][root])
    open(out + '/' + name, 'wb').write(plistlib.dumps(a, fmt=plistlib.FMT_BINARY))
def add(objs, value):
    objs.append(value)
    return plistlib.UID(len(objs) - 1)
def set_password(a, objs, page):
    server = objs[page['sourceFtpServer'].data]
    server['_passwordString'] = add(objs, 'planted')
def set_path(value):
    def change(a, objs, page):
        page['fullPath'] = add(objs, value)
    return change
variant('type9', lambda a, o, p: p.__setitem__('type', 9))
variant('typeNegative', lambda a, o, p: p.__setitem__('type', -1))
variant('indexNegative', lambda a, o, p: p.__setitem__('indexNumber', -5))
variant('indexHuge', lambda a, o, p: p.__setitem__('indexNumber', 2**31))
variant('codeNegative', lambda a, o, p: p.__setitem__('transformation', -1))
variant('codeNine', lambda a, o, p: p.__setitem__('transformationByMetadata', 9))
variant('noNumbers', lambda a, o, p: [p.pop(k) for k in ('transformation', 'transformationByMetadata', 'isUsingEffects', 'indexNumber')])
variant('bigPath', set_path('/' + 'x' * (10 * 1024 * 1024)))
variant('nulPath', set_path('/a\x00b.jpg'))
variant('pathAsData', lambda a, o, p: p.__setitem__('fullPath', add(o, b'/etc/passwd')))
variant('password', set_password)
variant('cycle', lambda a, o, p: p.__setitem__('fullPath', plistlib.UID(root)))
open(out + '/truncated', 'wb').write(open(base, 'rb').read()[:-20])
)");
    // Each change works on a deep copy, so a variant differs from the base in its own edit alone.
    // The truncated file loses its last 20 bytes, which cuts into the 32-byte trailer a binary
    // property list ends with.
    archiveTestPython(script, { base, dir.path() });
    // A bad type or index refuses the whole page, while a bad transformation code only falls back
    // to as-stored: codeNegative turns -1 into that and keeps index 4. indexHuge is 2^31, one
    // above the largest index the round trip accepts. With the numbers missing, the index reads as
    // 0. The numeric columns of refused rows are never compared.
    const struct {
        const char* name;
        bool accepted;
        qint32 transformation;
        qint32 byMetadata;
        qint64 index;
    } rows[] = {
        { "type9", false, 0, 0, 0 },
        { "typeNegative", false, 0, 0, 0 },
        { "indexNegative", false, 0, 0, 0 },
        { "indexHuge", false, 0, 0, 0 },
        { "codeNegative", true, transformationAsStored, transformationAsStored, 4 },
        { "codeNine", true, transformationTurnClockwise, transformationAsStored, 4 },
        { "noNumbers", true, transformationAsStored, transformationAsStored, 0 },
        { "bigPath", false, 0, 0, 0 },
        { "nulPath", true, transformationTurnClockwise, transformationAsStored, 4 },
        { "pathAsData", false, 0, 0, 0 },
        { "password", true, transformationTurnClockwise, transformationAsStored, 4 },
        { "cycle", false, 0, 0, 0 },
        { "truncated", false, 0, 0, 0 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QFile file(dir.filePath(QLatin1String(row.name)));
        // This also catches a script that failed before writing the variant.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::shared_ptr<ReadItemArchive> page = ReadItemArchive::fromUntrustedData(file.readAll());
        // Must stop the test on a mismatch, since an accepted row goes on to dereference the page.
        ASSERT_EQ(page != nullptr, row.accepted);
        if (!page)
            continue;
        EXPECT_EQ(page->transformation, row.transformation);
        EXPECT_EQ(page->transformationByMetadata, row.byMetadata);
        EXPECT_EQ(page->indexNumber, row.index);
        // Holds for every accepted row: the base stores false, and noNumbers, which drops the key,
        // must read as false too.
        EXPECT_FALSE(page->isUsingEffects);
        // The property-list reader ends a string at NUL: what arrives never holds one.
        EXPECT_FALSE(page->fullPath.contains(QChar(0)));
        // No variant removes the server, so each accepted page must still have one.
        ASSERT_NE(page->sourceFtpServer, nullptr);
        // The password variant plants a value under _passwordString in the server object; decoding
        // must ignore it.
        EXPECT_TRUE(page->sourceFtpServer->passwordString().isEmpty());
    }
}

} // namespace
