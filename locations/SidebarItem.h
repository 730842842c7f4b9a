#pragma once

#include <QString>
#include <QtGlobal>

// Network kinds of a sidebar entry, stored as these integers.
enum sidebarNetworkType : int {
    sidebarLocal = -1,
    sidebarAfp = 0,
    sidebarSmb = 1,
    sidebarFtp = 2,
};

// One sidebar entry, the fields a browsable item copies from it.
struct SidebarItem {
    // Local: the path; servers: scheme header, host and sub-folder; the history entry: a marker.
    QString fullPath;
    int networkType = sidebarLocal;
    QString idString;
    QString passwordString;
    qint64 portNumber = 0;
    bool passiveMode = false;
    qint64 encoding = 0;

    // YES for any network type outside -1 to 1.
    bool isOnline() const { return networkType < sidebarLocal || networkType > sidebarSmb; }
};
