/*
 * Builds the whole menu in the constructor: applications are gathered and filtered, sorted, then
 * turned into actions parented to the menu, which deletes them with itself. Each action carries
 * the desktop file path and a shared reference to the item, so the item stays alive as long as the
 * action does.
 */
#include "ui/FBApplicationsMenu.h"

#include "items/FileListItem.h"
#include "platform/desktop/Applications.h"
#include "ui/responderChain.h"

#include <QCollator>
#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

FBApplicationsMenuItem::FBApplicationsMenuItem(
    const QString& title, const QString& applicationUrl, const std::shared_ptr<FileListItem>& item, QObject* parent)
    : QAction(title, parent)
    , m_applicationUrl(applicationUrl)
{
    setData(QVariant::fromValue(item));
    setProperty(responderChain::actionNameProperty, QString::fromLatin1(FBApplicationsMenu::actionName));
}

FBApplicationsMenu::FBApplicationsMenu(const std::shared_ptr<FileListItem>& item, QWidget* parent)
    : QMenu(QCoreApplication::translate("Localizable", "Open With"), parent)
{
    QList<platform::Applications::Entry> entries;
    // The null test has to come first, since the later ones dereference item. A file that no
    // longer exists leaves entries empty.
    if (item && item->networkType() != ftpNetworkType && !item->fullPath().isEmpty()
        && QFileInfo::exists(item->fullPath())) {
        for (const platform::Applications::Entry& entry :
            platform::Applications::applicationsForFile(item->fullPath())) {
            // Only entries GIO read from a desktop file can be started by it.
            if (entry.desktopId != QLatin1String(ownDesktopId) && !entry.desktopFilePath.isEmpty())
                entries.append(entry);
        }
    }
    QCollator collator;
    // Runs of digits compare as numbers, so "App 2" comes before "App 10".
    collator.setNumericMode(true);
    // Stable, so entries whose names compare equal keep the order applicationsForFile gave them.
    std::stable_sort(entries.begin(), entries.end(),
        [&collator](const auto& a, const auto& b) { return collator.compare(a.name, b.name) < 0; });
    for (const platform::Applications::Entry& entry : entries)
        addAction(new FBApplicationsMenuItem(entry.name, entry.desktopFilePath, item, this));
    if (entries.isEmpty()) {
        QAction* none = addAction(QCoreApplication::translate("Localizable", "<None>"));
        none->setEnabled(false);
    }
}
