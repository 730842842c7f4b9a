#include "app/openPanel.h"

#include "platform/UserDefaults.h"
#include "ui/windowPlacement.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeView>
#include <QString>

namespace {

// Confirming a selection that holds folders opens them instead of entering the first one.
class filesAndFoldersDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    QList<QUrl> chosen;

    void accept() override
    {
        // A folder typed by hand is where the user wants to go, not what to open: the selection in
        // the list sets the name box without marking it modified.
        if (QLineEdit* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            name && name->isModified() && !name->text().isEmpty()) {
            QString typed = name->text();
            if (typed.startsWith(QLatin1String("~/")) || typed == QLatin1String("~"))
                typed = QDir::homePath() + typed.mid(1);
            const QFileInfo info(QDir(directory().absolutePath()), typed);
            if (info.isDir()) {
                setDirectory(info.absoluteFilePath());
                name->clear();
                name->setModified(false);
                return;
            }
        }
        const QStringList selected = selectedFiles();
        QList<QUrl> urls;
        for (const QString& path : selected) {
            if (!QFileInfo::exists(path)) {
                QFileDialog::accept(); // lets the dialog report the missing name
                return;
            }
            urls.append(QUrl::fromLocalFile(QDir::cleanPath(path)));
        }
        if (urls.isEmpty())
            return;
        chosen = urls;
        QDialog::accept();
    }
};

} // namespace

QString fileDialogOpenPanel::frameName()
{
    return QStringLiteral("tavoOpenPanel");
}

QList<QUrl> fileDialogOpenPanel::runModal(const QStringList& extensions, QWidget* parent, const QString& folder)
{
    filesAndFoldersDialog dialog(parent);
    dialog.setObjectName(frameName());
    // Qt's own size cuts the size and date columns; the user's last frame wins.
    dialog.resize(defaultWidth, defaultHeight);
    windowFrameAutosave frame(&dialog, frameName(), platform::UserDefaults::standard());
    frame.restore();
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    QStringList patterns;
    for (const QString& extension : extensions)
        patterns.append(QStringLiteral("*.") + extension);
    dialog.setNameFilter(QFileDialog::tr("Readable files (%1)").arg(patterns.join(QLatin1Char(' '))));
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        dialog.setDirectory(folder);
    // The detail view's name column takes what is left, so the size and date are never cut.
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    const int answer = dialog.exec();
    frame.saveNow();
    if (answer != QDialog::Accepted)
        return {};
    return dialog.chosen;
}
