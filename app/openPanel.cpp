#include "app/openPanel.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QString>

namespace {

// Confirming a selection that holds folders opens them instead of entering the first one.
class filesAndFoldersDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    QList<QUrl> chosen;

    void accept() override
    {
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

QList<QUrl> fileDialogOpenPanel::runModal(const QStringList& extensions, QWidget* parent)
{
    filesAndFoldersDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    QStringList patterns;
    for (const QString& extension : extensions)
        patterns.append(QStringLiteral("*.") + extension);
    dialog.setNameFilter(QFileDialog::tr("Readable files (%1)").arg(patterns.join(QLatin1Char(' '))));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.chosen;
}
