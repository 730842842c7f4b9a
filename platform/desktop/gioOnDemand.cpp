// The GIO and GObject functions of the desktop's application list and launcher, loaded from their
// libraries the first time one is called. GIO brings GObject, GModule, libffi, libmount, libblkid and
// SELinux's library; linked, they were all loaded and relocated at every start before the first page,
// for features (the movie player's application, opening a file with one) a run reading books rarely
// reaches. These definitions take the place of the libraries' inside this library only (they are
// hidden), so nothing here links GIO or GObject. GLib itself stays linked: the toolkit loads it anyway.
//
// A list or an entry asked for when GIO cannot be loaded is empty (no applications, no entry); the
// other functions are only reached with objects GIO made, so with GObject loaded.
#include "platform/OnDemandLibrary.h"

// GLib's headers use "signals" as a field name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

#define TAVRIN_GIO_HIDDEN __attribute__((visibility("hidden")))

namespace {

#define TAVRIN_GOBJECT_FUNCTIONS(X) X(g_object_unref) X(g_type_check_instance_cast) X(g_type_check_instance_is_a)

#define TAVRIN_GIO_FUNCTIONS(X)                                                                                        \
    X(g_app_info_get_all_for_type)                                                                                     \
    X(g_app_info_get_id)                                                                                               \
    X(g_app_info_get_name)                                                                                             \
    X(g_app_info_get_icon)                                                                                             \
    X(g_app_info_get_type)                                                                                             \
    X(g_app_info_launch_uris)                                                                                          \
    X(g_app_launch_context_new)                                                                                        \
    X(g_app_launch_context_unsetenv)                                                                                   \
    X(g_desktop_app_info_get_filename)                                                                                 \
    X(g_desktop_app_info_get_type)                                                                                     \
    X(g_desktop_app_info_new_from_filename)                                                                            \
    X(g_themed_icon_get_names)                                                                                         \
    X(g_themed_icon_get_type)

struct gobjectTable {
    TAVRIN_ON_DEMAND_FUNCTIONS(TAVRIN_GOBJECT_FUNCTIONS)
};
struct gioTable {
    TAVRIN_ON_DEMAND_FUNCTIONS(TAVRIN_GIO_FUNCTIONS)
};

// Each loaded once, on the first call from any thread; complete only when the library and every function
// were found.
const platform::OnDemandFunctions<gobjectTable>& gobject()
{
    static const auto loaded = platform::OnDemandFunctions<gobjectTable>::loadSystem("libgobject-2.0.so.0");
    return loaded;
}

const platform::OnDemandFunctions<gioTable>& gio()
{
    static const auto loaded = platform::OnDemandFunctions<gioTable>::loadSystem("libgio-2.0.so.0");
    return loaded;
}

} // namespace

extern "C" {

TAVRIN_GIO_HIDDEN void g_object_unref(gpointer object)
{
    if (const auto& f = gobject(); f.complete)
        f.g_object_unref(object);
}

TAVRIN_GIO_HIDDEN GTypeInstance* g_type_check_instance_cast(GTypeInstance* instance, GType type)
{
    const auto& f = gobject();
    return f.complete ? f.g_type_check_instance_cast(instance, type) : instance;
}

TAVRIN_GIO_HIDDEN gboolean g_type_check_instance_is_a(GTypeInstance* instance, GType type)
{
    const auto& f = gobject();
    return f.complete ? f.g_type_check_instance_is_a(instance, type) : FALSE;
}

TAVRIN_GIO_HIDDEN GList* g_app_info_get_all_for_type(const char* contentType)
{
    const auto& f = gio();
    return f.complete ? f.g_app_info_get_all_for_type(contentType) : nullptr;
}

TAVRIN_GIO_HIDDEN const char* g_app_info_get_id(GAppInfo* info)
{
    const auto& f = gio();
    return f.complete ? f.g_app_info_get_id(info) : nullptr;
}

TAVRIN_GIO_HIDDEN const char* g_app_info_get_name(GAppInfo* info)
{
    const auto& f = gio();
    return f.complete ? f.g_app_info_get_name(info) : nullptr;
}

TAVRIN_GIO_HIDDEN GIcon* g_app_info_get_icon(GAppInfo* info)
{
    const auto& f = gio();
    return f.complete ? f.g_app_info_get_icon(info) : nullptr;
}

TAVRIN_GIO_HIDDEN GType g_app_info_get_type(void)
{
    const auto& f = gio();
    return f.complete ? f.g_app_info_get_type() : G_TYPE_INVALID;
}

TAVRIN_GIO_HIDDEN gboolean g_app_info_launch_uris(
    GAppInfo* info, GList* uris, GAppLaunchContext* context, GError** error)
{
    const auto& f = gio();
    return f.complete ? f.g_app_info_launch_uris(info, uris, context, error) : FALSE;
}

TAVRIN_GIO_HIDDEN GAppLaunchContext* g_app_launch_context_new(void)
{
    const auto& f = gio();
    return f.complete ? f.g_app_launch_context_new() : nullptr;
}

TAVRIN_GIO_HIDDEN void g_app_launch_context_unsetenv(GAppLaunchContext* context, const char* variable)
{
    if (const auto& f = gio(); f.complete && context)
        f.g_app_launch_context_unsetenv(context, variable);
}

TAVRIN_GIO_HIDDEN const char* g_desktop_app_info_get_filename(GDesktopAppInfo* info)
{
    const auto& f = gio();
    return f.complete ? f.g_desktop_app_info_get_filename(info) : nullptr;
}

TAVRIN_GIO_HIDDEN GType g_desktop_app_info_get_type(void)
{
    const auto& f = gio();
    return f.complete ? f.g_desktop_app_info_get_type() : G_TYPE_INVALID;
}

TAVRIN_GIO_HIDDEN GDesktopAppInfo* g_desktop_app_info_new_from_filename(const char* filename)
{
    const auto& f = gio();
    return f.complete ? f.g_desktop_app_info_new_from_filename(filename) : nullptr;
}

TAVRIN_GIO_HIDDEN const gchar* const* g_themed_icon_get_names(GThemedIcon* icon)
{
    const auto& f = gio();
    return f.complete ? f.g_themed_icon_get_names(icon) : nullptr;
}

TAVRIN_GIO_HIDDEN GType g_themed_icon_get_type(void)
{
    const auto& f = gio();
    return f.complete ? f.g_themed_icon_get_type() : G_TYPE_INVALID;
}

} // extern "C"
