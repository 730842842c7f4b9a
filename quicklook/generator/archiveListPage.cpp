/*
 * Builds the HTML text of an archive's list preview and the icon and style sheet data that text
 * refers to. getFileList appends piece after piece to the template: the heading, a table of facts
 * about the archive, the tree that archivedFile builds from the entries, and a notice for long
 * listings. attachments gathers the data under the names the markup uses after "cid:", so a name
 * changed in one must change in the other. The two share no state, so both have to be given the
 * same path and entries.
 */
#include "archiveListPage.h"

#include "quicklook/archivedfile/archivedFile.h"
#include "quicklook/archivedfile/archivedFileItem.h"
#include "quicklook/archivedfile/archivedFileKeys.h"
#include "support/textcontroller/textController.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QSet>

namespace {

// The page's texts are looked up by their English text, which shows when there is no translation.
QString localized(const char* english)
{
    // The context is the parser's name, so translations have to be filed under it to be found.
    return QCoreApplication::translate("QVPartialArchiveParser", english);
}

QString escaped(QStringView text)
{
    QString out;
    archivedFileItem::appendEscaped(out, text);
    return out;
}

// Commas go in from the right, so an insertion does not move the places still to be handled:
// 1234567 becomes 1234,567 at 4 and then 1,234,567 at 1. The loop stops before the first digit,
// which keeps -123 from turning into -,123.
QString groupedDecimal(qint64 value)
{
    QString digits = QString::number(value);
    const qsizetype firstDigit = digits.startsWith(u'-') ? 1 : 0;
    for (qsizetype at = digits.size() - 3; at > firstDigit; at -= 3)
        digits.insert(at, u',');
    return digits;
}

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole path.
QString fileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QVariantMap attachment(const QByteArray& data, const QString& mimeType)
{
    return { { QStringLiteral("data"), data }, { QStringLiteral("mimeType"), mimeType } };
}

} // namespace

QList<archiveListPage::row> archiveListPage::setupGeneralFileSystemInfo(const QString& path, qint64 itemCount)
{
    QList<row> rows;
    rows.append({ QStringLiteral("Path:"), path });
    const QFileInfo info(path);
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    if (modified.isValid())
        rows.append({ QStringLiteral("Modification Date:"),
            modified.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) });
    if (info.exists())
        rows.append({ QStringLiteral("File Size:"), groupedDecimal(info.size()) + QStringLiteral(" bytes") });
    rows.append({ QStringLiteral("Item Count:"), QString::number(itemCount) });
    return rows;
}

QString archiveListPage::dlWithDictionaryArray(const QList<row>& rows)
{
    QString out = QStringLiteral("\t<dl>\n");
    // Both texts go into one arg call, so a "%1" or "%2" inside a path stays as it is instead of
    // being filled in. Only the value is escaped, so a label has to be ready-made HTML.
    for (const row& r : rows)
        out += QStringLiteral("\t\t<dt>%1</dt><dd>%2</dd>\n").arg(r.key, escaped(r.val));
    out += QStringLiteral("\t</dl>\n");
    return out;
}

QString archiveListPage::archiveIconName(const QString& path)
{
    return fileNameOf(path) + QStringLiteral("_icon");
}

QByteArray archiveListPage::getFileList(
    const QString& path, const QVariantList& entries, bool hasPassword, const QByteArray& templateText)
{
    if (entries.isEmpty() || templateText.isEmpty())
        return {};
    QString page = QString::fromUtf8(templateText);
    page += QStringLiteral("<div class=\"titleWrapper\">\n");
    page += QStringLiteral("\t<div class = \"iconSection\">\n\t\t<img class = \"icon\" src = \"cid:%1\" align = "
                           "\"left\" width = \"128\">\n\t</div>\n")
                .arg(escaped(archiveIconName(path)));
    page += QStringLiteral("\t<div class = \"titleSection\">\n\t\t<h1>%1</h1>\n").arg(escaped(fileNameOf(path)));
    page += dlWithDictionaryArray(setupGeneralFileSystemInfo(path, entries.size()));
    page += QStringLiteral("\t</div>\n</div>\n");
    // The h2 opened here is closed by one of the two branches below.
    page += QStringLiteral("<div class = \"listSection\">\n<h2 class = \"content\">%1").arg(localized("Contents:"));
    if (hasPassword)
        page += QStringLiteral("%1 </h2>\n").arg(localized("This Archive is password protected."));
    else
        page += QStringLiteral("</h2>\n");

    const archivedFile tree(entries);
    if (!tree.fileItems().empty()) {
        page += QStringLiteral("<ul class = \"tree\">\n");
        for (const auto& item : tree.fileItems())
            item->appendHtml(page);
        page += QStringLiteral("</ul>\n</div>\n");
    } else {
        page += QStringLiteral("</div>\n");
    }

    if (entries.size() > qlFileListMaxLimit) {
        // The translated text carries the opening div tag, which is closed by hand below, so a
        // translation has to keep that tag and the literal %li where the count goes. A listing of
        // exactly qlFileListMaxLimit entries gets no notice.
        QString notice = localized("\t\t<div class = \"countLimitAlertWrapper\">This archive has %li files. Quick "
                                   "Look can't display any more.");
        notice.replace(QStringLiteral("%li"), QString::number(entries.size()));
        page += notice + QStringLiteral("</div>\n");
    }
    // Nothing here opens body or html, so the template has to leave both open.
    page += QStringLiteral("</body></html>");
    return page.toUtf8();
}

QVariantMap archiveListPage::getIconProperties(const QVariantList& entries, const iconSource& icons)
{
    QVariantMap out;
    QSet<QString> seen;
    for (const QVariant& value : entries) {
        const QString path = textController::stripLastSlashFromPath(value.toMap().value(archivedFilePath).toString());
        const QString name = fileNameOf(path);
        const QStringView extension = archivedFileItem::extensionOf(name);
        const QString key = extension.isEmpty() ? qlGenericDocument : extension.toString();
        if (seen.contains(key))
            continue;
        // Marked as seen before the icon is asked for, so an extension without an icon costs one
        // lookup and not one per entry.
        seen.insert(key);
        const QByteArray png = extension.isEmpty() ? (icons.genericDocument ? icons.genericDocument() : QByteArray())
                                                   : (icons.forExtension ? icons.forExtension(key) : QByteArray());
        if (!png.isEmpty())
            out.insert(key, attachment(png, QStringLiteral("image/png")));
    }
    return out;
}

QVariantMap archiveListPage::attachments(
    const QString& path, const QVariantList& entries, const iconSource& icons, const QByteArray& styleSheet)
{
    QVariantMap out;
    // An unset callback is tested first because calling an empty std::function throws; it counts
    // as having no icon.
    if (const QByteArray png = icons.forFile ? icons.forFile(path) : QByteArray(); !png.isEmpty())
        out.insert(archiveIconName(path), attachment(png, QStringLiteral("image/png")));
    if (const QByteArray png = icons.folder ? icons.folder() : QByteArray(); !png.isEmpty())
        out.insert(qlFolderIcon, attachment(png, QStringLiteral("image/png")));
    const QVariantMap perExtension = getIconProperties(entries, icons);
    for (auto it = perExtension.cbegin(); it != perExtension.cend(); ++it)
        out.insert(it.key(), it.value());
    if (!styleSheet.isEmpty())
        out.insert(QStringLiteral("listStyle.css"), attachment(styleSheet, QStringLiteral("text/css")));
    return out;
}
