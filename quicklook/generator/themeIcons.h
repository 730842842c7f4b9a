#pragma once

#include "archiveListPage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The list preview's icons from the desktop's icon theme: MIME types' icon names looked up in the GTK theme the
// user chose (gtk-3.0's settings.ini), then Adwaita, then hicolor, and written as PNG. Needs a QGuiApplication,
// which it makes offscreen when there is none.
class themeIcons {
public:
    // Icons of the archive file, the folder, an extension's file type and a generic document.
    static archiveListPage::iconSource source();
    // The icon theme named in a GTK settings.ini; empty when it names none.
    static QString gtkIconTheme(const QString& settingsFile);
    // PNG of the first of names the themes have, side × side pixels; null when none is found.
    static QByteArray pngOfIcon(const QStringList& names, int side);
};
