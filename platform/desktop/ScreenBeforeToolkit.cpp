#include "platform/desktop/ScreenBeforeToolkit.h"

#include "platform/OnDemandLibrary.h"

#include <QByteArrayList>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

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

// The X client library and its RandR extension are loaded when a screen is first asked for: the toolkit
// loads them with its X platform anyway, and a start that guesses nothing does not pay for them.
#define TAVRIN_XCB_FUNCTIONS(X)                                                                                        \
    X(xcb_connect)                                                                                                     \
    X(xcb_connection_has_error)                                                                                        \
    X(xcb_disconnect)                                                                                                  \
    X(xcb_get_setup)                                                                                                   \
    X(xcb_setup_roots_iterator)                                                                                        \
    X(xcb_screen_next)                                                                                                 \
    X(xcb_get_property)                                                                                                \
    X(xcb_get_property_reply)                                                                                          \
    X(xcb_get_property_value)                                                                                          \
    X(xcb_get_property_value_length)
struct xcbTable {
    TAVRIN_ON_DEMAND_FUNCTIONS(TAVRIN_XCB_FUNCTIONS)
};
#define TAVRIN_XCB_RANDR_FUNCTIONS(X)                                                                                  \
    X(xcb_randr_get_monitors)                                                                                          \
    X(xcb_randr_get_monitors_reply)                                                                                    \
    X(xcb_randr_get_monitors_monitors_iterator)                                                                        \
    X(xcb_randr_monitor_info_next)
struct xcbRandrTable {
    TAVRIN_ON_DEMAND_FUNCTIONS(TAVRIN_XCB_RANDR_FUNCTIONS)
};

const platform::OnDemandFunctions<xcbTable>& xcb()
{
    static const auto loaded = platform::OnDemandFunctions<xcbTable>::loadSystem("libxcb.so.1");
    return loaded;
}

const platform::OnDemandFunctions<xcbRandrTable>& xcbRandr()
{
    static const auto loaded = platform::OnDemandFunctions<xcbRandrTable>::loadSystem("libxcb-randr.so.0");
    return loaded;
}

// The connection the screen was asked on, kept until the toolkit has its own: a server whose last
// client leaves resets, and drops a connection still being set up then, the toolkit's included.
struct keptConnection {
    std::mutex mutex;
    xcb_connection_t* connection = nullptr;
    bool toolkitConnected = false;
};

keptConnection& kept()
{
    static keptConnection* made = new keptConnection;
    return *made;
}

// Keeps c open while the toolkit may still be connecting, else closes it.
void keepOrClose(xcb_connection_t* c)
{
    keptConnection& k = kept();
    {
        std::lock_guard lock(k.mutex);
        if (!k.toolkitConnected && !k.connection) {
            k.connection = c;
            return;
        }
    }
    xcb().xcb_disconnect(c);
}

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

void toolkitHasConnected()
{
    keptConnection& k = kept();
    xcb_connection_t* c = nullptr;
    {
        std::lock_guard lock(k.mutex);
        k.toolkitConnected = true;
        c = std::exchange(k.connection, nullptr);
    }
    if (c)
        xcb().xcb_disconnect(c);
}

std::optional<QByteArray> defaultXAuthorityFile(bool authorityNamed, const QByteArray& display, const QByteArray& home)
{
    if (authorityNamed || display.isEmpty() || home.isEmpty())
        return std::nullopt;
    // As libXau names it: a one-character home (the root) gets no second slash.
    return home + (home.size() == 1 ? ".Xauthority" : "/.Xauthority");
}

void nameDefaultXAuthorityFile()
{
    if (const std::optional<QByteArray> file
        = defaultXAuthorityFile(qEnvironmentVariableIsSet("XAUTHORITY"), qgetenv("DISPLAY"), qgetenv("HOME")))
        qputenv("XAUTHORITY", *file);
}

std::optional<ScreenGuess> screenBeforeToolkit()
{
    const auto environment = [](const char* name) { return qgetenv(name); };
    if (!toolkitUsesX(environment))
        return std::nullopt;
    const auto& x = xcb();
    const auto& randr = xcbRandr();
    if (!x.complete || !randr.complete)
        return std::nullopt;
    int screenNumber = 0;
    const std::unique_ptr<xcb_connection_t, decltype(&keepOrClose)> connection(
        x.xcb_connect(nullptr, &screenNumber), &keepOrClose);
    if (!connection || x.xcb_connection_has_error(connection.get()))
        return std::nullopt;
    xcb_connection_t* c = connection.get();
    xcb_screen_iterator_t screens = x.xcb_setup_roots_iterator(x.xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        x.xcb_screen_next(&screens);
    if (!screens.rem)
        return std::nullopt;
    const xcb_window_t root = screens.data->root;
    // Both questions go out before either answer is waited for.
    const xcb_get_property_cookie_t resourcesAsked
        = x.xcb_get_property(c, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 16);
    const xcb_randr_get_monitors_cookie_t monitorsAsked = randr.xcb_randr_get_monitors(c, root, 1);
    QByteArray resources;
    if (xcb_get_property_reply_t* reply = x.xcb_get_property_reply(c, resourcesAsked, nullptr)) {
        resources = QByteArray(
            static_cast<const char*>(x.xcb_get_property_value(reply)), x.xcb_get_property_value_length(reply));
        std::free(reply);
    }
    xcb_randr_get_monitors_reply_t* reply = randr.xcb_randr_get_monitors_reply(c, monitorsAsked, nullptr);
    if (!reply)
        return std::nullopt;
    QList<QSize> monitors;
    int primary = -1;
    for (xcb_randr_monitor_info_iterator_t it = randr.xcb_randr_get_monitors_monitors_iterator(reply); it.rem;
         randr.xcb_randr_monitor_info_next(&it)) {
        if (it.data->primary)
            primary = int(monitors.size());
        monitors.append(QSize(it.data->width, it.data->height));
    }
    std::free(reply);
    return screenGuessFrom(environment, resources, monitors, primary);
}

} // namespace platform
