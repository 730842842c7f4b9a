#pragma once

#include <QByteArray>
#include <QString>

// Text helpers that name volumes by their network kind and turn hexadecimal text into bytes.
class UndoStringOfEffect {
public:
    UndoStringOfEffect() = delete;

    // Network kinds of a path's volume.
    enum NetworkType : int { networkTypeOther = -1, networkTypeAfp = 0, networkTypeSmb = 1 };

    // The file-system type name of the volume holding path ("afpfs", "smbfs", "ext4", …), or null.
    static QString networkType(const QString& path);
    static int getNetworkType(const QString& path);
    static QByteArray CreateDataWithHexString(const QString& text);
};
