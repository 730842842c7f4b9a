/*
 * Asks GIO which applications open a MIME type and copies what it tells into plain Qt entries; the
 * file lookup first finds the type, then takes the same path.
 */
#include "platform/desktop/Applications.h"

#include <QByteArray>
#include <QMimeDatabase>

// GLib's headers use "signals" as a field name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace platform {

QList<Applications::Entry> Applications::applicationsForMimeType(const QString& mimeType)
{
    QList<Entry> entries;
    if (mimeType.isEmpty())
        return entries;
    const QByteArray type = mimeType.toUtf8();
    GList* all = g_app_info_get_all_for_type(type.constData());
    for (GList* node = all; node; node = node->next) {
        auto* info = G_APP_INFO(node->data);
        Entry entry;
        if (const char* id = g_app_info_get_id(info))
            entry.desktopId = QString::fromUtf8(id);
        if (const char* name = g_app_info_get_name(info))
            entry.name = QString::fromUtf8(name);
        if (GIcon* icon = g_app_info_get_icon(info); icon && G_IS_THEMED_ICON(icon)) {
            // Names run from the most specific to the more general, so the first is taken.
            const char* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
            if (names && names[0])
                entry.iconName = QString::fromUtf8(names[0]);
        }
        if (G_IS_DESKTOP_APP_INFO(info)) {
            if (const char* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info)))
                entry.desktopFilePath = QString::fromUtf8(file);
        }
        entries.append(entry);
    }
    // The strings read above belong to the infos, so the entries hold copies by the time each
    // reference and the list are released.
    g_list_free_full(all, g_object_unref);
    return entries;
}

QList<Applications::Entry> Applications::applicationsForFile(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    // The default type, application/octet-stream, says only that nothing was recognised, so it is
    // not looked up.
    if (!type.isValid() || type.isDefault())
        return {};
    return applicationsForMimeType(type.name());
}

} // namespace platform
