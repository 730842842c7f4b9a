#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace platform {

// The application's launcher icon: a short badge text over it. The desktop shows it when its launcher
// listens to the launcher-entry signal; elsewhere setting it changes nothing but the stored text.
class DockTile {
public:
    virtual ~DockTile() = default;

    // The text now shown ("" for none).
    virtual QString badgeLabel() const = 0;
    // Shows label ("" removes the badge); an equal text is not sent again.
    virtual void setBadgeLabel(const QString& label) = 0;

    // The application's tile: the launcher-entry one on the user's session bus unless replaced.
    static DockTile& shared();
    // Replaces the shared tile (tests); null restores the session bus one.
    static void setShared(std::shared_ptr<DockTile> tile);
};

// Publishes the badge as the "com.canonical.Unity.LauncherEntry" "Update" signal of the desktop entry's
// application URI. "N/M" shows as count N and progress N/M; any other text (an empty one included)
// hides both. Nothing is sent without a connected bus.
class LauncherEntryDockTile : public DockTile {
public:
    static constexpr const char* objectPath = "/rupek/tavrin/LauncherEntry";
    static constexpr const char* interfaceName = "com.canonical.Unity.LauncherEntry";
    static constexpr const char* applicationUri = "application://tavrin.desktop";

    // The bus is asked for when the first text is sent: the user's session bus unless one is given.
    explicit LauncherEntryDockTile(std::function<QDBusConnection()> bus = {});

    QString badgeLabel() const override;
    void setBadgeLabel(const QString& label) override;

    // The properties the signal carries for label.
    static QVariantMap properties(const QString& label);

private:
    std::function<QDBusConnection()> m_bus;
    QString m_label;
};

// Keeps every text it was given, for tests.
class RecordingDockTile : public DockTile {
public:
    QString badgeLabel() const override { return m_label; }
    void setBadgeLabel(const QString& label) override
    {
        if (label == m_label)
            return;
        m_label = label;
        labels.append(label);
    }

    // Each text set, in order; an equal text is not recorded again.
    QStringList labels;

private:
    QString m_label;
};

} // namespace platform
