/*
 * Writes the listing tree as nested HTML list elements. appendHtml goes depth first and appends
 * every node to one shared string: a folder gets a row and, when it has children, an inner list
 * around theirs; a file gets its icon, name, size and date. Names and extensions pass through
 * appendEscaped because they are text from the archive. Depth sets only the tabs; the nesting
 * comes from the recursion.
 */
#include "archivedFileItem.h"

#include "archivedFileKeys.h"
#include "textController.h"

// A depth past the last component gives an empty name, since at() needs a valid index.
archivedFileItem::archivedFileItem(const QStringList& components, quint64 depth, const QDateTime& fileDate,
    qint64 uncompressedFileSize, bool isFinalItem, bool isDirectory, bool finalItemIsDirectory)
    : m_fileName(depth < quint64(components.size()) ? components.at(qsizetype(depth)) : QString())
    , m_fileDate(fileDate)
    , m_uncompressedFileSize(uncompressedFileSize)
    , m_depth(depth)
    , m_isFinalItem(isFinalItem)
    , m_isDirectory(isDirectory)
    , m_finalItemIsDirectory(finalItemIsDirectory)
{ }

void archivedFileItem::addChild(std::shared_ptr<archivedFileItem> child)
{
    m_children.push_back(std::move(child));
}

QStringView archivedFileItem::extensionOf(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // The view points into name's own characters and must not outlive them. a.tar.gz gives gz, and
    // a name ending in a dot gives an empty view.
    return dot < 0 ? QStringView() : name.sliced(dot + 1);
}

void archivedFileItem::appendEscaped(QString& out, QStringView text)
{
    // Start of the text not yet written: for a&b, the a and the reference go out at index 1, plain
    // becomes 2, and the b follows after the loop.
    qsizetype plain = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const char* reference = nullptr;
        switch (c) {
        case u'&':
            reference = "&amp;";
            break;
        case u'<':
            reference = "&lt;";
            break;
        case u'>':
            reference = "&gt;";
            break;
        case u'"':
            reference = "&quot;";
            break;
        default:
            // Continues the for loop, so an ordinary character only lengthens the run that is
            // copied in one piece later.
            continue;
        }
        out += text.sliced(plain, i - plain);
        out += QLatin1String(reference);
        plain = i + 1;
    }
    out += text.sliced(plain);
}

namespace {

void appendIndent(QString& out, quint64 depth)
{
    out += QString(qsizetype(depth), u'\t');
}

void appendDatePart(QString& out, const QDateTime& date)
{
    out += QLatin1String("<div class = \"fileDate\">");
    const QString text = date.isValid() ? textController::getDateStringFrom(date) : QString();
    out += text.isEmpty() ? QStringLiteral("-") : text;
    out += QLatin1String("</div>");
}

void appendSizePart(QString& out, qint64 size)
{
    out += QLatin1String("<div class = \"fileSize\">");
    out += size == archivedFileItem::noSize ? QStringLiteral("-") : textController::sizeStringFromSize(size);
    out += QLatin1String("</div>");
}

void appendFolderRowStart(QString& out, const archivedFileItem& item)
{
    appendIndent(out, item.depth());
    out += QLatin1String("<li><div class = \"cellContainer\"><img src = \"cid:");
    out += qlFolderIcon;
    out += QLatin1String("\" width = \"16\" class = \"iconInList\"><div class = \"folder\">");
    archivedFileItem::appendEscaped(out, item.fileName());
    out += QLatin1String("</div>");
    appendDatePart(out, item.fileDate());
    out += QLatin1String("</div>");
}

} // namespace

void archivedFileItem::appendHtml(QString& out) const
{
    // Children are tested before m_isDirectory, so an item created as a file still shows as a
    // folder once another path runs through it.
    if (hasChildren()) {
        appendFolderRowStart(out, *this);
        out += u'\n';
        appendIndent(out, m_depth);
        // A folder at depth 1 has its row after one tab and this list after two, level with its
        // children's rows.
        out += QLatin1String("\t<ul>\n");
        for (const auto& child : m_children)
            child->appendHtml(out);
        appendIndent(out, m_depth);
        out += QLatin1String("\t</ul>\n");
        appendIndent(out, m_depth);
        out += QLatin1String("</li>\n");
        return;
    }
    if (m_isDirectory) {
        appendFolderRowStart(out, *this);
        out += QLatin1String("</li>\n");
        return;
    }
    appendIndent(out, m_depth);
    out += QLatin1String("<li><div class = \"cellContainer\"><img src = \"cid:");
    const QStringView extension = extensionOf(m_fileName);
    if (extension.isEmpty())
        out += qlGenericDocument;
    else
        appendEscaped(out, extension);
    out += QLatin1String("\" width = \"16\" class = \"iconInList\"><div class = \"fileName\">");
    appendEscaped(out, m_fileName);
    out += QLatin1String("</div>");
    appendSizePart(out, m_uncompressedFileSize);
    appendDatePart(out, m_fileDate);
    out += QLatin1String("</div></li>\n");
}

QString archivedFileItem::htmlString() const
{
    QString out;
    appendHtml(out);
    return out;
}
