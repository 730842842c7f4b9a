#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

class QWidget;

// The modal open panel of the File menu's Open command.
class openPanelInterface {
public:
    virtual ~openPanelInterface() = default;
    // Lets the user choose files and folders (several at once) whose extensions are among
    // extensions, starting in folder (the last folder shown when it is empty); the chosen URLs, or
    // none when the user cancelled.
    virtual QList<QUrl> runModal(const QStringList& extensions, QWidget* parent, const QString& folder) = 0;
};

// The production panel: Qt's own file dialog (not the desktop's, which cannot choose files and
// folders together) whose Open button also takes selected folders. A folder path typed into the
// name box is entered, as in any file chooser, not opened.
// Its frame is remembered under "NSWindow Frame tavoOpenPanel", like the other windows'.
class fileDialogOpenPanel : public openPanelInterface {
public:
    static constexpr int defaultWidth = 900;
    static constexpr int defaultHeight = 560;
    static QString frameName();

    QList<QUrl> runModal(const QStringList& extensions, QWidget* parent, const QString& folder) override;
};
