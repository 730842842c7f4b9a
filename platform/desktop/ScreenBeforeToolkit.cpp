#include "platform/desktop/ScreenBeforeToolkit.h"

#include <QByteArrayList>

#include <cstdlib>
#include <memory>

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

namespace platform {

namespace {

// The toolkit's own scale settings: with any of them, its screens are sized its way.
constexpr const char* scaleVariables[] = { "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING",
    "QT_USE_PHYSICAL_DPI", "QT_FONT_DPI", "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_AUTO_SCREEN_SCALE_FACTOR" };

// The toolkit speaks to the X server: named so, or left to choose outside a Wayland session.
bool toolkitUsesX(const std::function<QByteArray(const char*)>& environment)
{
    const QByteArray platform = environment("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        return platform == "xcb";
    return environment("WAYLAND_DISPLAY").isEmpty() && environment("XDG_SESSION_TYPE") != "wayland"
        && !environment("DISPLAY").isEmpty();
}

// The font resolution the resources set ("Xft.dpi"), 0 when they set none.
double resourceDpi(const QByteArray& resources)
{
    for (const QByteArray& line : resources.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.startsWith("Xft.dpi:"))
            continue;
        bool ok = false;
        const double dpi = trimmed.mid(8).trimmed().toDouble(&ok);
        return ok ? dpi : -1;
    }
    return 0;
}

struct connectionCloser {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

} // namespace

std::optional<ScreenGuess> screenGuessFrom(const std::function<QByteArray(const char*)>& environment,
    const QByteArray& resources, const QList<QSize>& monitors, int primary)
{
    if (!toolkitUsesX(environment))
        return std::nullopt;
    for (const char* name : scaleVariables)
        if (!environment(name).isEmpty())
            return std::nullopt;
    const double dpi = resourceDpi(resources);
    if (dpi != 0 && dpi != 96)
        return std::nullopt;
    // The toolkit's primary screen is the primary monitor; a lone monitor is primary.
    const int index = primary >= 0 ? primary : monitors.size() == 1 ? 0 : -1;
    if (index < 0 || index >= monitors.size() || monitors.at(index).isEmpty())
        return std::nullopt;
    return ScreenGuess { monitors.at(index), 1.0 };
}

std::optional<ScreenGuess> screenBeforeToolkit()
{
    const auto environment = [](const char* name) { return qgetenv(name); };
    if (!toolkitUsesX(environment))
        return std::nullopt;
    int screenNumber = 0;
    const std::unique_ptr<xcb_connection_t, connectionCloser> connection(xcb_connect(nullptr, &screenNumber));
    if (!connection || xcb_connection_has_error(connection.get()))
        return std::nullopt;
    xcb_connection_t* c = connection.get();
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return std::nullopt;
    const xcb_window_t root = screens.data->root;
    // Both questions go out before either answer is waited for.
    const xcb_get_property_cookie_t resourcesAsked
        = xcb_get_property(c, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 16);
    const xcb_randr_get_monitors_cookie_t monitorsAsked = xcb_randr_get_monitors(c, root, 1);
    QByteArray resources;
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, resourcesAsked, nullptr)) {
        resources
            = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        std::free(reply);
    }
    QList<QSize> monitors;
    int primary = -1;
    xcb_randr_get_monitors_reply_t* reply = xcb_randr_get_monitors_reply(c, monitorsAsked, nullptr);
    if (!reply)
        return std::nullopt;
    for (xcb_randr_monitor_info_iterator_t it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        if (it.data->primary)
            primary = int(monitors.size());
        monitors.append(QSize(it.data->width, it.data->height));
    }
    std::free(reply);
    return screenGuessFrom(environment, resources, monitors, primary);
}

} // namespace platform
