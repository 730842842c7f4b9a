#include "app/openPanel.h"

#include "platform/UserDefaults.h"
#include "ui/windowPlacement.h"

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

QString fileDialogOpenPanel::frameName()
{
    return QStringLiteral("tavoOpenPanel");
}

QList<QUrl> fileDialogOpenPanel::runModal(const QStringList& extensions, QWidget* parent)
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
    const int answer = dialog.exec();
    frame.saveNow();
    if (answer != QDialog::Accepted)
        return {};
    return dialog.chosen;
}
