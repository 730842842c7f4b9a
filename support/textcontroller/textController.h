#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

class QCollator;
class QFont;
class QRegularExpression;
class QTextDocumentFragment;
class QWidget;
class textScanner;

// Network headers of paths.
extern const QString tavoAfpHeader; // "afp://"
extern const QString tavoSmbHeader; // "smb://"
extern const QString tavoFtpHeader; // "ftp://"
// File-system type names of mounted network volumes.
extern const QString tavoAfp; // "afpfs"
extern const QString tavoSmb; // "smbfs"
// The groups a file name carries: category in round brackets, writer in square brackets.
extern const QString roundBracketHeader; // "("
extern const QString roundBracketFooter; // ")"
extern const QString squareBracketHeader; // "["
extern const QString squareBracketFooter; // "]"
extern const QString hiddenFilePrefix; // "."
extern const QString customIconResourceName; // "Icon\r"
extern const QString volumesDiskInVolume; // "/Volumes/"
extern const QString systemDirectoryInVolume; // "/System/"
extern const QString usersDirectoryInVolume; // "/Users/"
extern const QString libraryDirectoryInVolume; // "/Library/"
extern const QString varDirectoryInVolume; // "/var/"
extern const QString privateDirectoryInVolume; // "/private/"
extern const QString tmpDirectoryInVolume; // "/tmp/"
extern const QString tavoDateFormat; // "yyyy-MM-dd"

// The group kinds of getStringIn() and the bracket operations.
inline constexpr int betweenRoundBrackets = 0;
inline constexpr int betweenSquareBrackets = 1;

extern "C" {
extern const double tavoTextControllerVersionNumber;
extern const unsigned char tavoTextControllerVersionString[];
}

// Path, URL, size, date and file-name utilities shared by every part of the program. No state:
// every function is a pure function of its arguments (apart from the volume queries) and may be
// called from any thread at the same time. Path results come back in NFC form so that paths that
// differ only in composition compare equal. Null QString = absent text, QString("") = empty text.
class textController {
public:
    textController() = delete;

    // ---- Normalisation
    static QString normalizeString(const QString& text);
    static QString unNormalizeString(const QString& text);

    // ---- Slashes and components
    static QString stripLastSlashFromPath(const QString& path);
    static QString stripFirstSlashFromPath(const QString& path);
    static QString getFirstPathComponentFromPath(const QString& path);
    static QString deleteLastPathComponent(const QString& path);

    // ---- Network headers
    static QString getHeaderFromPath(const QString& path);
    static bool hasNetworkHeader(const QString& path);
    static QString stripHeaderFromPath(const QString& path);
    static QString addPathComponentWithHeader(const QString& path, const QString& component);
    static QString deleteLastPathComponentWithHeader(const QString& path);
    static QString enclosingPathOfFtpPath(const QString& path);
    // {address ending in "/", sub-directory}; two null strings for an empty path.
    static QStringList separateAddressAndSubDirFromPath(const QString& path);

    // ---- Volumes and hidden places
    static bool pathsInSameVolume(const QStringList& paths);
    static QString getVolumeName(const QString& path);
    static bool containHiddenPropery(const QString& path);
    static QString checkRoot(const QString& path);

    // ---- URL composing (network types: 0 AFP, 1 SMB, 2 FTP)
    // User and password are percent-encoded in the text; a host that could change what the URL
    // names ("/", "@", white space, controls) gives null.
    static QString convertedUrlPathFromAddress(const QString& address, const QString& subDir, const QString& user,
        const QString& password, qint32 port, qint64 networkType);
    static QUrl convertUrlFromAddress(const QString& address, const QString& subDir, const QString& user,
        const QString& password, qint32 port, qint64 networkType, bool isPercentEncoding);

    // ---- Ordering
    // The localized comparison of titles and archive entry names: the system locale (the C locale as
    // US English), numbers by value, case ignored. One per thread, since a collator prepares itself lazily.
    static const QCollator& titleCollator();

    // ---- Sizes and dates
    static QString sizeStringFromSize(qint64 size);
    static QString convertStringFromFileSize(float value, const QString& unit);
    static QString getDateStringFrom(const QDateTime& date);

    // ---- File-name groups (kind: betweenRoundBrackets or betweenSquareBrackets)
    static QString getCategoryFrom(const QString& text);
    static QString getWriterFrom(const QString& text);
    static QStringList getCategoryAndWriterFrom(const QString& text);
    static QString getStringIn(const QString& text, int kind);
    static QStringList getStringsIn(const QString& text, const QString& from, const QString& to);
    static QString searchString(textScanner& scanner, const QString& from, const QString& to);
    static QString makeShortTitleFrom(const QString& text);
    static QString stripBracketIn(const QString& text, int kind);
    static QString getStrippedString(const QString& text, const QRegularExpression& regex, int kind);
    static bool checkFrontBracketInString(const QString& text, int kind);
    static QStringList getMatchingArrayIn(const QString& text, const QRegularExpression& regex);
    static QString stripSpaceInheaderOfString(const QString& text);
    static QString removeTabChracterAtHeader(const QString& text);
    static bool isContainOnlySpace(const QString& text);

    // ---- Search
    static bool andSearchString(const QString& text, const QString& words);

    // ---- View helpers (widgets)
    // font null = the application's font. The document never loads outside resources.
    static QTextDocumentFragment stringFromHTML(const QString& html, const QFont* font);
    // field is a QLabel or QLineEdit; imageView may be null.
    static void setSizeToStringLength(QWidget* field, QWidget* cellView, QWidget* imageView, bool toMaxWidth);
    // The width setSizeToStringLength gives the field.
    static qreal fieldWidthForStringLength(qreal textWidth, qreal cellWidth, qreal imageWidth, bool toMaxWidth);

    // ---- Text encodings (codes of platform::StringEncoding)
    // The UTF-8 file-system bytes of text read in fromEncoding, written in toEncoding with "?" for
    // what it cannot hold; null for an empty text, unknown codes or bytes invalid in fromEncoding.
    static QByteArray getConvertedString(const QString& text, quint32 fromEncoding, quint32 toEncoding);
};
